// Fork-join parallelism on one small pool of std::threads, shared by the whole library.
//
// The pool starts lazily, at the first task given while more than one thread is allowed, with
// thread_count() - 1 workers beside the calling thread (more are started when the count is raised
// later; workers beyond a lowered count sit idle). With a count of 1, the default, every task runs
// inline on the calling thread and no thread is ever started.
//
// A TaskGroup's wait() runs the group's queued tasks itself while others run the rest, so a task
// may open groups of its own (nested parallelism) without a deadlock.
//
// The library's error handler is called on the thread where the failure happens. With the
// throwing handler, the first exception a group's task throws is carried to the thread that
// waits on the group and rethrown there (the other tasks still run to their end first, since
// they may refer to the waiting thread's values).
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

namespace digits {

// The threads the library may use at once, the calling thread included (>= 1). Set it before a
// computation, not during one (the driver sets it from the environment).
void set_thread_count(unsigned count);
unsigned thread_count();
// The pool's workers not running a task at this moment (watching the queue or asleep), up to
// thread_count() - 1: a hint, read without the lock, for work that would split only to use them.
unsigned idle_workers();

class TaskGroup {
public:
    TaskGroup() = default;
    ~TaskGroup();  // waits, dropping an exception not collected by wait()
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Runs `task` on some thread of the pool, or now on this one with a count of 1.
    void run(std::function<void()> task);
    // As run for each of tasks[0 .. count), queued at once: one turn of the pool's lock and one
    // round of wakes for a whole fork, rather than one per task (the tasks are moved from).
    void run_all(std::function<void()>* tasks, std::size_t count);
    // Returns when every task given to this group has ended; rethrows the first exception.
    void wait();

private:
    friend struct PoolTask;
    void finished(std::exception_ptr error);

    std::atomic<long> pending_{0};
    std::mutex error_lock_;
    std::exception_ptr error_;
};

// f() on this thread, then waits for the group's tasks; rethrows the first exception after all
// have ended, f's before the tasks'.
template <class F>
void run_here_and_wait(TaskGroup& group, F&& f) {
    std::exception_ptr error;
    try {
        f();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        group.wait();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

// f() and g(), g possibly on another thread; returns when both have ended, rethrowing the
// first exception, f's before g's. (With a count of 1 they run in turn, and g is not started
// after f throws.)
template <class F, class G>
void parallel_invoke(F&& f, G&& g) {
    if (thread_count() == 1) {
        f();
        g();
        return;
    }
    TaskGroup group;
    group.run(std::function<void()>(std::forward<G>(g)));
    run_here_and_wait(group, std::forward<F>(f));
}

}  // namespace digits
