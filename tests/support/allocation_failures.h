// Test support: computations run with one block allocation refused, under the throwing error
// handler, counting the blocks each run leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "natural/block.h"
#include "natural/error.h"

namespace digits::test {

// For one scope: this thread's allocation probe (refusing block fail_at, 0 for none) and the
// throwing error handler.
class ProbeScope {
public:
    explicit ProbeScope(std::uint64_t fail_at = 0) : saved_handler_(error_handler) {
        probe_.fail_at = fail_at;
        allocation_probe = &probe_;
        error_handler = &throwing_error_handler;
    }
    ~ProbeScope() {
        allocation_probe = nullptr;
        error_handler = saved_handler_;
    }
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;

    const AllocationProbe& probe() const { return probe_; }

private:
    AllocationProbe probe_;
    ErrorHandler saved_handler_;
};

// The blocks one run of `work` takes. work() creates and destroys every value it uses, and
// runs once before (so that values built on first use and kept are already there).
template <class Work>
std::uint64_t blocks_taken(Work&& work) {
    work();
    ProbeScope scope;
    work();
    EXPECT_EQ(scope.probe().live, 0) << "a run that did not fail left blocks behind";
    return scope.probe().taken;
}

// Runs `work` with its k-th block refused, for k from 1 to the blocks one run takes (all of them
// up to `points`, evenly spread beyond, always including the last). Each refused run must end
// by an out-of-memory Error naming a place, with no block left; `after` then runs without a probe
// (it checks that later results are right). Returns the blocks one run takes.
template <class Work, class After>
std::uint64_t fail_each_allocation(Work&& work, After&& after, std::uint64_t points = 400) {
    const std::uint64_t total = blocks_taken(work);
    EXPECT_GT(total, 0u);
    const std::uint64_t step = std::max<std::uint64_t>(1, (total + points - 1) / points);
    for (std::uint64_t k = 1;; k = std::min(total, k + step)) {
        bool failed = false;
        {
            ProbeScope scope(k);
            std::string where;
            try {
                work();
                ADD_FAILURE() << "block " << k << " of " << total << " was refused without error";
                failed = true;
            } catch (const Error& e) {
                where = e.where();
                failed = e.code() != kOutOfMemory || where.empty();
                EXPECT_FALSE(failed) << "block " << k << ": " << e.what();
            }
            if (scope.probe().live != 0) {
                ADD_FAILURE() << scope.probe().live << " blocks left after refusing block " << k
                              << " of " << total << " " << where;
                failed = true;
            }
        }
        after();
        if (k == total || failed) break;  // one failing k tells enough
    }
    return total;
}

}  // namespace digits::test
