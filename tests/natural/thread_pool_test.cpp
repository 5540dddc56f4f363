// The fork-join pool: strictly one thread at a count of 1, every task run exactly once under
// nesting at any count (no deadlock when waiters must run the tasks themselves), and exceptions
// carried from any thread to the one that joins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/error.h"
#include "natural/thread_pool.h"
#include "support/thread_count_scope.h"

namespace digits {
namespace {

std::size_t threads_of_this_process() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists();
    return n;
}

// First in the file: no earlier test of this process may have started the pool.
TEST(ThreadPool, OneThreadRunsEverythingInlineAndStartsNoThread) {
    test::ThreadCountScope one(1);
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id f_on, g_on, task_on;
    parallel_invoke([&] { f_on = std::this_thread::get_id(); }, [&] { g_on = std::this_thread::get_id(); });
    {
        TaskGroup group;
        group.run([&] { task_on = std::this_thread::get_id(); });
        group.wait();
    }
    EXPECT_EQ(f_on, self);
    EXPECT_EQ(g_on, self);
    EXPECT_EQ(task_on, self);
    EXPECT_EQ(threads_of_this_process(), 1u);
}

// The sum of i over [a, b) by a binary tree of parallel_invoke, every leaf counted.
std::uint64_t tree_sum(std::uint64_t a, std::uint64_t b, std::atomic<std::uint64_t>& leaves) {
    if (b - a == 1) {
        leaves.fetch_add(1, std::memory_order_relaxed);
        return a;
    }
    const std::uint64_t m = a + (b - a) / 2;
    std::uint64_t left = 0, right = 0;
    parallel_invoke([&] { left = tree_sum(a, m, leaves); }, [&] { right = tree_sum(m, b, leaves); });
    return left + right;
}

TEST(ThreadPool, NestedForksRunEveryTaskOnceAtEveryCount) {
    for (unsigned n : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(n);
        test::ThreadCountScope count(n);
        for (std::uint64_t size : {1u, 2u, 3u, 1000u, 20000u}) {
            std::atomic<std::uint64_t> leaves{0};
            EXPECT_EQ(tree_sum(0, size, leaves), size * (size - 1) / 2);
            EXPECT_EQ(leaves.load(), size);
        }
        // A group of many tasks, each itself forking.
        std::atomic<std::uint64_t> total{0}, leaves{0};
        {
            TaskGroup group;
            for (std::uint64_t i = 0; i < 200; ++i) group.run([&, i] { total += tree_sum(0, i + 1, leaves); });
            group.wait();
        }
        std::uint64_t want = 0;
        for (std::uint64_t i = 0; i < 200; ++i) want += i * (i + 1) / 2;
        EXPECT_EQ(total.load(), want);
    }
}

// Tasks queued at once (run_all): each runs once at every count, for batches of one, of the
// pool's batch length and beyond it (queued in several turns), each task itself forking; an
// exception from any of them reaches the waiter after all have ended.
TEST(ThreadPool, TasksQueuedAtOnceRunOnceEach) {
    for (unsigned n : {1u, 2u, 3u, 8u}) {
        test::ThreadCountScope count(n);
        for (std::size_t tasks : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(150)}) {
            SCOPED_TRACE(std::to_string(n) + " threads, " + std::to_string(tasks) + " tasks");
            std::vector<std::atomic<int>> runs(tasks);
            std::atomic<std::uint64_t> total{0}, leaves{0};
            std::vector<std::function<void()>> work(tasks);
            for (std::size_t i = 0; i < tasks; ++i)
                work[i] = [&, i] {
                    ++runs[i];
                    total += tree_sum(0, i + 1, leaves);
                };
            TaskGroup group;
            group.run_all(work.data(), tasks);
            group.wait();
            std::uint64_t want = 0;
            for (std::size_t i = 0; i < tasks; ++i) {
                EXPECT_EQ(runs[i].load(), 1) << "task " << i;
                want += i * (i + 1) / 2;
            }
            EXPECT_EQ(total.load(), want);
            std::atomic<int> ended{0};
            for (std::size_t i = 0; i < tasks; ++i)
                work[i] = [&, i] {
                    ++ended;
                    if (i == tasks / 2) throw std::runtime_error("task");
                };
            group.run_all(work.data(), tasks);
            EXPECT_THROW(group.wait(), std::runtime_error);
            EXPECT_EQ(ended.load(), int(tasks));
        }
    }
}

// idle_workers counts the workers not running a task: none at a count of 1, none while every
// worker runs one, all of them again once they are done.
TEST(ThreadPool, IdleWorkersAreThoseNotRunningATask) {
    {
        test::ThreadCountScope one(1);
        EXPECT_EQ(idle_workers(), 0u);
    }
    test::ThreadCountScope three(3);
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    TaskGroup group;
    for (int i = 0; i < 2; ++i)
        group.run([&] {
            ++started;
            while (!release) std::this_thread::yield();
        });
    // The caller runs neither task: both workers must take them.
    while (started < 2) std::this_thread::yield();
    EXPECT_EQ(idle_workers(), 0u);
    release = true;
    group.wait();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (idle_workers() != 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(idle_workers(), 2u);
}

// With two threads the second task really runs elsewhere: f waits for g, which only a second
// thread can start while f still runs.
TEST(ThreadPool, TwoThreadsRunBothHalvesAtOnce) {
    test::ThreadCountScope two(2);
    std::atomic<bool> g_started{false};
    bool f_saw_g = false;
    std::thread::id g_on;
    parallel_invoke(
        [&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!g_started.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            f_saw_g = g_started.load();
        },
        [&] {
            g_on = std::this_thread::get_id();
            g_started = true;
        });
    EXPECT_TRUE(f_saw_g);
    EXPECT_NE(g_on, std::this_thread::get_id());
}

// A waiter whose tasks all run elsewhere watches, then sleeps; only the group's last task to end
// wakes it. Tasks ending near the end of the watch (tens of microseconds), and well after it,
// in both orders: a lost wake-up would hang here.
TEST(ThreadPool, AWaiterWakesWhenItsLastTaskEnds) {
    test::ThreadCountScope three(3);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const auto pause = [](int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); };
        const int first = (round % 8) * 25, second = round % 2 ? 3000 : first / 2;
        std::atomic<int> started{0}, ended{0};
        TaskGroup group;
        group.run([&] { ++started; pause(first); ++ended; });
        group.run([&] { ++started; pause(second); ++ended; });
        // Both taken by the workers before the wait, so that it has none to run itself.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (started.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        group.wait();
        EXPECT_EQ(ended.load(), 2);
    }
}

// Several threads asleep at once, each on a group of its own (and the caller on the group of
// their tasks): each group's end wakes its own sleeper, whatever the order in which the groups
// end; a wake lost or given to a sleeper on another group would hang here.
TEST(ThreadPool, SleepersOnSeveralGroupsEachWakeAtTheirGroupsEnd) {
    test::ThreadCountScope eight(8);
    constexpr int kSleepers = 3;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> woken{0};
        TaskGroup outer;
        for (int w = 0; w < kSleepers; ++w)
            outer.run([&, w] {
                // The group's ends in turn: first to last, last to first, or all at once.
                const int order = round % 3 == 0 ? w : round % 3 == 1 ? kSleepers - 1 - w : 0;
                std::atomic<bool> started{false};
                TaskGroup inner;
                inner.run([&] {
                    started = true;
                    std::this_thread::sleep_for(std::chrono::microseconds(500 + 1500 * order));
                });
                // Taken by another thread before the wait (else this one runs it itself).
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (!started.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                inner.wait();
                ++woken;
            });
        outer.wait();
        EXPECT_EQ(woken.load(), kSleepers);
    }
}

TEST(ThreadPool, ExceptionsReachTheJoiningThread) {
    for (unsigned n : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(n);
        test::ThreadCountScope count(n);
        // From the forked half, after the other half ran to its end.
        bool f_done = false;
        EXPECT_THROW(parallel_invoke([&] { f_done = true; }, [] { throw std::runtime_error("g"); }),
                     std::runtime_error);
        EXPECT_TRUE(f_done);
        // From the calling half: a forked half still ends before the exception leaves (with one
        // thread it is never started).
        std::atomic<bool> g_done{false};
        EXPECT_THROW(parallel_invoke([] { throw std::logic_error("f"); },
                                     [&] {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         g_done = true;
                                     }),
                     std::logic_error);
        EXPECT_EQ(g_done.load(), n > 1);
        // Both throw: f's goes on.
        EXPECT_THROW(parallel_invoke([] { throw std::logic_error("f"); }, [] { throw std::runtime_error("g"); }),
                     std::logic_error);
        // From deep in a tree, through every level.
        std::atomic<std::uint64_t> leaves{0};
        std::function<void(int)> fork = [&](int depth) {
            if (depth == 0) {
                if (leaves.fetch_add(1) == 37) throw std::out_of_range("leaf");
                return;
            }
            parallel_invoke([&] { fork(depth - 1); }, [&] { fork(depth - 1); });
        };
        EXPECT_THROW(fork(8), std::out_of_range);
        EXPECT_EQ(leaves.load(), n > 1 ? 256u : 38u);  // every forked half still ran
        // A group: the first of several, and the group is usable again after it.
        TaskGroup group;
        for (int i = 0; i < 20; ++i) group.run([i] { if (i % 3 == 0) throw std::runtime_error("task"); });
        EXPECT_THROW(group.wait(), std::runtime_error);
        std::atomic<int> ran{0};
        for (int i = 0; i < 20; ++i) group.run([&] { ++ran; });
        EXPECT_NO_THROW(group.wait());
        EXPECT_EQ(ran.load(), 20);
    }
}

// A library failure on a worker, under the throwing handler, arrives on the joining thread as the
// library's Error, and the calling half's work is complete and right.
TEST(ThreadPool, LibraryErrorOnAWorkerIsRethrownOnTheJoiningThread) {
    test::ThreadCountScope two(2);
    const ErrorHandler saved = error_handler;
    error_handler = throwing_error_handler;
    BigNatural a(Digit(0x89ABCDEF)), square;
    a.lmove(5000);
    bool caught = false;
    try {
        parallel_invoke([&] { square.mul(a, a); },
                        [&] {
                            AllocationProbe probe;
                            probe.fail_at = 1;
                            allocation_probe = &probe;
                            BigNatural b;
                            try {
                                b.mul(a, a);
                            } catch (...) {
                                allocation_probe = nullptr;
                                throw;
                            }
                            allocation_probe = nullptr;
                        });
    } catch (const Error& e) {
        caught = true;
        EXPECT_EQ(e.code(), kOutOfMemory);
    }
    error_handler = saved;
    EXPECT_TRUE(caught);
    BigNatural want(Digit(0x89ABCDEF));
    want.mul(want, want);
    want.lmove(10000);
    EXPECT_EQ(square.compare(want), 0);
}

}  // namespace
}  // namespace digits
