// Owned scratch arrays: ownership moves and is given back, and a refused allocation reports its
// place through the error path and leaves what was owned as it was.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "natural/scratch.h"

namespace digits::test {
namespace {

struct Refused {
    int code;
    std::string where;
};

void throwing(int code, const char* where) { throw Refused{code, where}; }

// Installs a probe refusing the fail_at-th block, and the throwing handler, for one scope.
struct ProbeScope {
    AllocationProbe probe;
    ErrorHandler saved = error_handler;
    explicit ProbeScope(std::uint64_t fail_at = 0) {
        probe.fail_at = fail_at;
        allocation_probe = &probe;
        error_handler = &throwing;
    }
    ~ProbeScope() {
        allocation_probe = nullptr;
        error_handler = saved;
    }
};

TEST(Scratch, OwnsMovesAndGivesBack) {
    ProbeScope scope;
    {
        Scratch a(100, "(test)");
        ASSERT_TRUE(a);
        a[99] = 7;
        EXPECT_EQ(scope.probe.live, 1);
        Scratch b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b[99], 7u);
        Scratch c(3, "(test)");
        c = std::move(b);  // c's old array goes with b
        EXPECT_EQ(c[99], 7u);
        EXPECT_EQ(scope.probe.live, 2);
        c.reset(5, "(test)");
        EXPECT_EQ(scope.probe.live, 2);
        c.clear();
        EXPECT_EQ(scope.probe.live, 1);
        Digit* p = Scratch(4, "(test)").release();
        EXPECT_EQ(scope.probe.live, 2);
        free_array(p);
    }
    EXPECT_EQ(scope.probe.live, 0);
    EXPECT_EQ(scope.probe.taken, 4u);
}

TEST(Scratch, RefusedBlockReportsItsPlaceAndKeepsTheOldArray) {
    ProbeScope scope(2);
    Scratch a(10, "(first)");
    a[0] = 42;
    try {
        a.reset(20, "(second)");
        FAIL() << "the second block was not refused";
    } catch (const Refused& r) {
        EXPECT_EQ(r.code, int(kOutOfMemory));
        EXPECT_EQ(r.where, "(second)");
    }
    EXPECT_EQ(a[0], 42u);
    EXPECT_EQ(scope.probe.live, 1);
}

TEST(Scratch, ArraysOfValuesGiveBackTheirBlocksWhenAnElementFails) {
    // Three values take the array and three blocks; refusing each in turn leaves nothing.
    for (std::uint64_t k = 1; k <= 4; ++k) {
        ProbeScope scope(k);
        try {
            ScratchArray<BigNatural> values(3, "(values)");
            EXPECT_EQ(k, 4u) << "block " << k << " was not refused";
            EXPECT_EQ(scope.probe.live, 4);
        } catch (const Refused& r) {
            EXPECT_EQ(r.where, k == 1 ? "(values)" : "(default constructor)");
        }
        EXPECT_EQ(scope.probe.live, 0) << k;
    }
}

// A probe sees only its own thread's blocks: another thread allocates freely meanwhile.
TEST(Scratch, TheProbeIsPerThread) {
    ProbeScope scope(1);
    bool other_ok = false;
    std::thread other([&] {
        Scratch a(10, "(other)");
        BigNatural x(7u);
        x <<= 1000;
        other_ok = a && allocation_probe == nullptr;
    });
    other.join();
    EXPECT_TRUE(other_ok);
    EXPECT_EQ(scope.probe.taken, 0u);
    EXPECT_THROW(Scratch(1, "(this)"), Refused);
}

// Under the default handler a refused block ends the process with the caller's place, as an
// exhausted heap does.
TEST(ScratchDeathTest, RefusedBlockReportsThroughTheDefaultHandler) {
    EXPECT_EXIT(
        {
            AllocationProbe probe;
            probe.fail_at = 1;
            allocation_probe = &probe;
            Scratch s(4, "(somewhere)");
        },
        ::testing::ExitedWithCode(1), "^Out of memory!\\(somewhere\\)\n$");
    EXPECT_EXIT(
        {
            AllocationProbe probe;
            probe.fail_at = 2;
            allocation_probe = &probe;
            BigNatural x(5u);
            BigNatural y(x);
        },
        ::testing::ExitedWithCode(1), "^Out of memory!\\(copy constructor\\)\n$");
}

}  // namespace
}  // namespace digits::test
