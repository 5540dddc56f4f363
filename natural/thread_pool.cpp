// The pool behind TaskGroup: one queue of tasks under one lock, taken by the workers and by the
// threads waiting on a group (each only its group's). A queued task wakes one worker, a finished
// one the waiters; before sleeping, workers and waiters watch for work a little while, since
// waking a sleeping thread costs tens of microseconds and the long products fork and join many
// times in a row.
#include "natural/thread_pool.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <chrono>
#include <thread>
#include <utility>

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

class Pool {
public:
    void set_count(unsigned count) {
        std::lock_guard<std::mutex> hold(lock_);
        count_ = count;
    }
    unsigned count() {
        std::lock_guard<std::mutex> hold(lock_);
        return count_;
    }

    void push(PoolTask task) {
        bool every;
        {
            std::lock_guard<std::mutex> hold(lock_);
            while (started_ + 1 < count_ && !refused_) {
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
            tasks_.push_back(std::move(task));
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            // One worker for one task, unless some sit idle above a lowered count: the one
            // woken might be one of them.
            every = started_ + 1 > count_;
        }
        if (every)
            work_.notify_all();
        else
            work_.notify_one();
        changed_.notify_all();
    }

    // Runs queued tasks of `group` until `done()` holds (checked under the lock). Only its own:
    // a waiter that took on unrelated work would hold its partial results meanwhile, and more
    // subtrees than threads would be live at once. Its own tasks are queued (it runs them) or
    // running elsewhere (they end), so the wait ends.
    template <class Done>
    void help_until(const TaskGroup* group, Done done) {
        std::unique_lock<std::mutex> hold(lock_);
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
                hold.lock();
            } else {
                hold.unlock();
                const bool ended = watch([&] { return done(); });
                hold.lock();
                if (!ended && !done()) changed_.wait(hold);  // checked again under the lock
            }
        }
    }

    void notify() {
        // Taking the lock orders the change before a waiter's check of it.
        { std::lock_guard<std::mutex> hold(lock_); }
        changed_.notify_all();
    }
    void notify_workers() {
        { std::lock_guard<std::mutex> hold(lock_); }
        work_.notify_all();
    }

private:
    // Up to about 50 microseconds of checking `ready` (outside the lock); whether it held.
    template <class Ready>
    static bool watch(Ready ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        do {
            for (int i = 0; i < 64; ++i)
                if (ready()) return true;
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    void work(unsigned index) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            const auto runnable = [&] { return index + 1 < count_ && !tasks_.empty(); };
            if (!runnable()) {
                hold.unlock();
                watch([&] { return queued_.load(std::memory_order_relaxed) != 0; });
                hold.lock();
                work_.wait(hold, runnable);
            }
            // The oldest task: the largest, left by a waiter that runs its newest itself.
            PoolTask task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            hold.unlock();
            task();
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;  // for waiters: a task queued or finished
    std::condition_variable work_;     // for workers: a task queued, or the count changed
    std::deque<PoolTask> tasks_;
    std::atomic<std::size_t> queued_{0};  // tasks_.size(), for watching without the lock
    unsigned started_ = 0;  // workers, detached
    unsigned count_ = 1;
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
    pool().notify();
    pool().notify_workers();
}

unsigned thread_count() { return pool().count(); }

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

void TaskGroup::finished(std::exception_ptr error) {
    if (error) {
        std::lock_guard<std::mutex> hold(error_lock_);
        if (!error_) error_ = std::move(error);
    }
    pending_.fetch_sub(1, std::memory_order_acq_rel);
    pool().notify();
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
