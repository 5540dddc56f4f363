// The memory estimate's arithmetic and its message; its agreement with measured peaks is
// tests/driver/memory_peak_test.cpp.
#include "driver/memory_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "driver/memory_model.h"

namespace digits {
namespace {

TEST(MemoryEstimate, Amounts) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0 MB"},
        {49'999, "0.0 MB"},
        {50'000, "0.1 MB"},
        {850'450'000, "850.5 MB"},
        {999'949'999, "999.9 MB"},
        {999'950'000, "1.0 GB"},  // not "1000.0 MB"
        {1'000'000'000, "1.0 GB"},
        {29'400'000'000, "29.4 GB"},
        {21'749'999'999, "21.7 GB"},
        {1'500'000'000'000, "1500.0 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073.7 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(memory_amount(c.bytes), c.text) << c.bytes;
}

TEST(MemoryEstimate, Message) {
    EXPECT_EQ(memory_shortage("pi", 6000000000, 29'400'000'000, 21'700'000'000),
              "pi to 6000000000 digits needs about 29.4 GB of memory; 21.7 GB are available");
    EXPECT_EQ(memory_shortage("zeta(3)", 100000000, 2'100'000'000, 268'000'000),
              "zeta(3) to 100000000 digits needs about 2.1 GB of memory; 268.0 MB are available");
}

TEST(MemoryEstimate, SettingOfTheCheck) {
    EXPECT_EQ(memory_check_setting(nullptr), true);
    EXPECT_EQ(memory_check_setting("on"), true);
    EXPECT_EQ(memory_check_setting("off"), false);
    for (const char* bad : {"", "ON", "0", "1", "off ", "of"}) EXPECT_EQ(memory_check_setting(bad), std::nullopt) << bad;
}

// The measured table as the estimate reads it: every constant present, counts increasing,
// amounts plausible; a pasted table that breaks this would make nonsense estimates.
TEST(MemoryEstimate, TableIsWellFormed) {
    using memory_model::kPoints;
    for (int constant = 1; constant <= 5; ++constant) {
        SCOPED_TRACE(constant);
        std::uint64_t previous = 0;
        int rows = 0;
        bool ended = false;
        for (const auto& p : kPoints) {
            if (p.constant != constant) {
                ended = ended || rows > 0;
                continue;
            }
            EXPECT_FALSE(ended) << "the rows of a constant are not together";
            EXPECT_GT(p.digits, previous);
            EXPECT_GT(p.bytes_per_digit, 1.0);
            EXPECT_LT(p.bytes_per_digit, 1000.0);
            previous = p.digits;
            ++rows;
        }
        EXPECT_GT(rows, 0);
    }
    for (const auto& g : memory_model::kThreadGrowth) {
        EXPECT_GE(g.constant, 1);
        EXPECT_LE(g.constant, 5);
        EXPECT_GE(g.bytes_per_thread, 0.0);
        EXPECT_LT(g.bytes_per_thread, 1e9);
    }
}

// Across every measured count and between them: more digits never need less memory, more
// threads never less, the peak includes the start-up size, and an unknown constant is pi, as
// the program reads it.
TEST(MemoryEstimate, GrowsWithDigitsAndThreads) {
    for (int constant = 1; constant <= 5; ++constant) {
        SCOPED_TRACE(constant);
        std::uint64_t previous = 0;
        for (std::uint64_t n = 1000; n <= 40'000'000'000ull; n += n / 7 + 1) {
            const std::uint64_t one = estimated_growth(constant, n, 1);
            EXPECT_GE(one, previous) << n;
            previous = one;
            std::uint64_t fewer = one;
            for (unsigned threads : {2u, 4u, 8u, 15u, 1024u}) {
                const std::uint64_t more = estimated_growth(constant, n, threads);
                EXPECT_GE(more, fewer) << n << " digits, " << threads << " threads";
                fewer = more;
            }
            EXPECT_EQ(estimated_peak(constant, n, 1), one + std::uint64_t(memory_model::kStartup));
        }
    }
    EXPECT_EQ(estimated_growth(0, 12345678, 3), estimated_growth(1, 12345678, 3));
    EXPECT_EQ(estimated_growth(77, 12345678, 3), estimated_growth(1, 12345678, 3));
    EXPECT_EQ(estimated_growth(2, 0, 8), 0u);
    // Counts far beyond any range saturate instead of wrapping.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(estimated_peak(4, most, 1024), most);
}

// What an address-space limit must hold: the resident growth on one thread; for each other
// thread a stack and, however short the run, a whole arena, no more arenas than the allocator
// makes, and one more while an arena is being made; no wrapping.
TEST(MemoryEstimate, AddressSpaceGrowth) {
    constexpr std::uint64_t kGrowth = 1ull << 40, kStack = (8 << 20) + 4096;
    EXPECT_EQ(address_space_growth(1, kGrowth, kStack), kGrowth);
    EXPECT_EQ(address_space_growth(1, 0, kStack), 0u);
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(address_space_growth(8, most, kStack), most);
    EXPECT_EQ(address_space_growth(1024, 0, most / 2), most);
#if defined(__GLIBC__) && UINTPTR_MAX > 0xffffffffu
    constexpr std::uint64_t kArena = 64 << 20;
    EXPECT_EQ(address_space_growth(8, kGrowth, kStack), kGrowth + 7 * kStack + 8 * kArena);
    EXPECT_EQ(address_space_growth(8, 1000, kStack), 1000 + 7 * kStack + 8 * kArena);
    EXPECT_EQ(address_space_growth(2, 0, kStack), kStack + 2 * kArena);
    const std::uint64_t arenas = address_space_growth(1024, kGrowth, 0) - kGrowth;
    EXPECT_LE(arenas, std::uint64_t(8 * std::max(1u, std::thread::hardware_concurrency())) * kArena);
    EXPECT_GE(arenas, 8 * kArena);
    // The stack a new thread gets, as the C library makes it (RLIMIT_STACK, 8 MiB here).
    const std::uint64_t stack = thread_stack_reservation();
    EXPECT_GE(stack, 64u << 10);
    EXPECT_LE(stack, 1ull << 32);
#else
    EXPECT_EQ(address_space_growth(8, kGrowth, kStack), kGrowth + 7 * kStack);
#endif
}

// The threads an address-space limit holds: all where it is ample, fewer as it shrinks, each
// count exactly where its own need fits, none below one thread's need.
TEST(MemoryEstimate, ThreadsWithinAddressSpace) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [constant, digits] : {std::pair{1, 100000ull}, {4, 10000000ull}, {2, 1000000000ull}}) {
        SCOPED_TRACE(testing::Message() << "constant " << constant << ", " << digits << " digits");
        const auto need = [&](unsigned k) { return address_space_growth(k, estimated_growth(constant, digits, k)); };
        EXPECT_EQ(threads_within_address_space(constant, digits, 8, most), 8u);
        EXPECT_EQ(threads_within_address_space(constant, digits, 1, most), 1u);
        EXPECT_EQ(threads_within_address_space(constant, digits, 8, need(1) - 1), 0u);
        for (unsigned k = 1; k <= 8; ++k) {
            EXPECT_EQ(threads_within_address_space(constant, digits, 8, need(k)), k);
            EXPECT_EQ(threads_within_address_space(constant, digits, k, need(8)), k);
            if (k < 8) {
                EXPECT_EQ(threads_within_address_space(constant, digits, 8, need(k + 1) - 1), k);
            }
        }
    }
}

}  // namespace
}  // namespace digits
