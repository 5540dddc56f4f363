// The pool behind TaskGroup: one queue of tasks under one lock, taken by the workers and by the
// threads waiting on a group (each only its group's). A queued task wakes one worker, a group's
// last one to finish the threads asleep on that group; before sleeping, workers and waiters
// watch a while (250 microseconds, 50 with more threads than processors), since waking a
// sleeping thread costs tens of microseconds and the long products fork and join many times in
// a row.
#include "natural/thread_pool.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "natural/progress.h"

namespace digits {

struct PoolTask {
    std::function<void()> work;
    TaskGroup* group;
    ProgressSink* progress;  // the queuing thread's, so that the work counts wherever it runs

    void operator()() {
        const ProgressScope scope(progress);
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        work = nullptr;  // its captures go before the group may be woken and destroyed
        group->finished(error);
    }
};

namespace {

constexpr std::size_t kMaxBatch = 64;  // tasks queued by one turn of the lock

// Takes `hold`'s lock, trying a little while before blocking: the pool's lock is held for a few
// instructions at a time, and a thread put to sleep on it costs a wake (with eight threads, most
// of a long product's time went to such sleeps and wakes).
void take(std::unique_lock<std::mutex>& hold) {
    for (int i = 0; i < 4096; ++i) {
        if (hold.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    hold.lock();
}

class Pool {
public:
    void set_count(unsigned count) {
        std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
        take(hold);
        count_.store(count, std::memory_order_relaxed);
        // A long product forks and joins about a hundred times, and its waits between forks
        // (one side of a fork ending before the other, the serial steps between products) often
        // pass 50 microseconds: with that window a product of 10^6 words on 8 threads slept
        // 42 times in its workers and 15 in its waiters, each sleep a wake later on its
        // critical path; with 250, 5 and 1.3 times, and it ran 8 to 10% faster (the same at
        // 2.5 10^5 words). With more threads than processors a watching thread takes time
        // from one that works, so it watches briefly.
        const unsigned processors = std::thread::hardware_concurrency();
        window_.store(processors != 0 && count > processors ? 50 : 250, std::memory_order_relaxed);
    }
    // Read without the lock: every task and product asks for it.
    unsigned count() const { return count_.load(std::memory_order_relaxed); }
    unsigned idle() const {
        const unsigned workers = count() - 1, busy = unsigned(busy_.load(std::memory_order_relaxed));
        return busy < workers ? workers - busy : 0;
    }

    void push(PoolTask task) { push_all(&task, 1); }

    // Queues tasks[0 .. n) under one turn of the lock, then wakes a worker for each task beyond
    // those that workers watching the queue will take.
    void push_all(PoolTask* tasks, std::size_t n) {
        bool every;
        {
            std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
            take(hold);
            const unsigned count = count_.load(std::memory_order_relaxed);
            while (started_ + 1 < count && !refused_) {
                const unsigned index = started_;
                // Never joined: the pool lives as long as the process (an exit from any thread
                // must not wait for workers busy in a computation).
                try {
                    std::thread worker([this, index] { work(index); });
                    worker.detach();
                    ++started_;
                } catch (const std::exception&) {
                    // No more threads to be had (no memory for a stack): the ones there are,
                    // and the waiters, run every task all the same.
                    refused_ = true;
                }
            }
            for (std::size_t i = 0; i < n; ++i) tasks_.push_back(std::move(tasks[i]));
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            // One worker for one task, unless some sit idle above a lowered count: the one
            // woken might be one of them.
            every = started_ + 1 > count;
        }
        // Waiters are not told: a group's tasks are queued by the thread that waits on it,
        // before it waits. A wake costs the queuing thread a system call (and the woken one
        // tens of microseconds): workers watching the queue take tasks without one.
        const std::size_t watching = watching_.load(std::memory_order_relaxed);
        if (every) {
            work_.notify_all();
        } else {
            for (std::size_t i = std::min(watching, n); i < n; ++i) work_.notify_one();
        }
    }

    // Runs queued tasks of `group` until `done()` holds (checked under the lock). Only its own:
    // a waiter that took on unrelated work would hold its partial results meanwhile, and more
    // subtrees than threads would be live at once. Its own tasks are queued (it runs them) or
    // running elsewhere (they end), so the wait ends.
    template <class Done>
    void help_until(const TaskGroup* group, Done done) {
        std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
        take(hold);
        while (!done()) {
            // The newest of its tasks: the smallest, the oldest being what idle workers take.
            auto own = std::find_if(tasks_.rbegin(), tasks_.rend(),
                                    [group](const PoolTask& t) { return t.group == group; });
            if (own != tasks_.rend()) {
                PoolTask task = std::move(*own);
                tasks_.erase(std::next(own).base());
                queued_.store(tasks_.size(), std::memory_order_relaxed);
                hold.unlock();
                task();
                take(hold);
            } else {
                hold.unlock();
                const bool ended = watch([&] { return done(); });
                take(hold);
                if (!ended && !done()) {  // checked again under the lock
                    Sleeper me(group);
                    sleepers_.push_back(&me);
                    me.wake.wait(hold);
                    sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &me));
                }
            }
        }
    }

    // Wakes the threads asleep on `group` (all of them for null). Under the lock, so that a
    // sleeper (which needs the lock to leave its wait) is still there to be woken; `group` is
    // only compared, never read: it may be gone by now.
    void notify(const TaskGroup* group) {
        std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
        take(hold);
        for (Sleeper* s : sleepers_)
            if (group == nullptr || s->group == group) s->wake.notify_one();
    }
    void notify_workers() {
        {
            std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
            take(hold);
        }
        work_.notify_all();
    }

private:
    // Up to the watch window of checking `ready` (outside the lock); whether it held.
    template <class Ready>
    bool watch(Ready ready) const {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::microseconds(window_.load(std::memory_order_relaxed));
        do {
            for (int i = 0; i < 64; ++i)
                if (ready()) return true;
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    void work(unsigned index) {
        std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
        take(hold);
        for (;;) {
            const auto runnable = [&] { return index + 1 < count() && !tasks_.empty(); };
            // A task seen queued but taken by another worker sends this one back to watching,
            // not to sleep: with many workers most lose each race, and waking them again costs
            // more than the short tasks of a long product take.
            while (!runnable()) {
                bool seen = false;
                if (index + 1 < count()) {
                    hold.unlock();
                    watching_.fetch_add(1, std::memory_order_relaxed);
                    seen = watch([&] { return queued_.load(std::memory_order_relaxed) != 0; });
                    watching_.fetch_sub(1, std::memory_order_relaxed);
                    take(hold);
                }
                if (!seen) work_.wait(hold, runnable);
            }
            // The oldest task: the largest, left by a waiter that runs its newest itself.
            PoolTask task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            busy_.fetch_add(1, std::memory_order_relaxed);
            hold.unlock();
            task();
            busy_.fetch_sub(1, std::memory_order_relaxed);
            take(hold);
        }
    }

    // A thread waiting on a group, asleep until the group's last task finishes: one condition
    // each, since waking every sleeper at each group's end (most of them waiting on others)
    // made most wakes futile (exp(1) to 10^7 digits on 8 threads: 2658 of 2809 sleeps).
    struct Sleeper {
        explicit Sleeper(const TaskGroup* g) : group(g) {}
        const TaskGroup* group;
        std::condition_variable wake;
    };

    std::mutex lock_;
    std::vector<Sleeper*> sleepers_;  // under lock_
    std::condition_variable work_;     // for workers: a task queued, or the count changed
    std::deque<PoolTask> tasks_;
    std::atomic<std::size_t> queued_{0};  // tasks_.size(), for watching without the lock
    std::atomic<std::size_t> watching_{0};  // workers watching queued_, not asleep
    std::atomic<std::size_t> busy_{0};      // workers running a task
    unsigned started_ = 0;  // workers, detached
    std::atomic<unsigned> count_{1};  // written under the lock
    std::atomic<long> window_{50};    // microseconds of watching before a sleep (set_count)
    bool refused_ = false;  // a worker could not be started: none is tried again
};

// Made once and never destroyed: workers may still run while the process exits.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

}  // namespace

void set_thread_count(unsigned count) {
    assert(count >= 1);
    pool().set_count(std::max(count, 1u));
    pool().notify(nullptr);
    pool().notify_workers();
}

unsigned thread_count() { return pool().count(); }

unsigned idle_workers() { return pool().idle(); }

TaskGroup::~TaskGroup() {
    try {
        wait();
    } catch (...) {
    }
}

void TaskGroup::run(std::function<void()> task) {
    if (thread_count() == 1) {
        try {
            task();
        } catch (...) {
            std::lock_guard<std::mutex> hold(error_lock_);
            if (!error_) error_ = std::current_exception();
        }
        return;
    }
    pending_.fetch_add(1, std::memory_order_relaxed);
    pool().push(PoolTask{std::move(task), this, progress_sink()});
}

void TaskGroup::run_all(std::function<void()>* tasks, std::size_t count) {
    if (thread_count() == 1) {
        for (std::size_t i = 0; i < count; ++i) run(std::move(tasks[i]));
        return;
    }
    PoolTask queued[kMaxBatch];
    ProgressSink* const progress = progress_sink();
    for (std::size_t from = 0; from < count; from += kMaxBatch) {
        const std::size_t n = std::min(kMaxBatch, count - from);
        for (std::size_t i = 0; i < n; ++i) queued[i] = PoolTask{std::move(tasks[from + i]), this, progress};
        pending_.fetch_add(long(n), std::memory_order_relaxed);
        pool().push_all(queued, n);
    }
}

void TaskGroup::finished(std::exception_ptr error) {
    if (error) {
        std::lock_guard<std::mutex> hold(error_lock_);
        if (!error_) error_ = std::move(error);
    }
    // Only the last task wakes the waiters: each wake of a sleeping thread costs about as much
    // as a short task. (The pool, not the group, is touched after the count: once it is 0 the
    // group may be gone.)
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pool().notify(this);
}

void TaskGroup::wait() {
    if (pending_.load(std::memory_order_acquire) != 0)
        pool().help_until(this, [this] { return pending_.load(std::memory_order_acquire) == 0; });
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> hold(error_lock_);
        std::swap(error, error_);
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace digits
