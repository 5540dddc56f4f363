// The library's thread count set for a scope, the earlier count restored at its end.
#pragma once

#include "natural/thread_pool.h"

namespace digits::test {

class ThreadCountScope {
public:
    explicit ThreadCountScope(unsigned count) : saved_(thread_count()) { set_thread_count(count); }
    ~ThreadCountScope() { set_thread_count(saved_); }
    ThreadCountScope(const ThreadCountScope&) = delete;
    ThreadCountScope& operator=(const ThreadCountScope&) = delete;

private:
    unsigned saved_;
};

}  // namespace digits::test
