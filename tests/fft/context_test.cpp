// The twiddle tables against their definition: entry 0 is 1, and entries [2^d, 2^(d+1)) are the
// odd powers z^(1 + 2 bitrev_d(r)) of z of order 2^(d+2), each centred into (-p/2, p/2]; a table
// extended in steps is the one made at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "fft/context.h"
#include "fft/primes.h"

namespace digits {
namespace {

std::uint64_t bit_reversed(std::uint64_t r, int d) {
    std::uint64_t out = 0;
    for (int i = 0; i < d; ++i) out |= ((r >> i) & 1) << (d - 1 - i);
    return out;
}

TEST(TwiddleTables, EntriesAreTheBitReversedOddPowersAndExtendAlike) {
    constexpr std::size_t kHalf = std::size_t(1) << 13;
    TransformContext at_once, in_steps;
    at_once.prepare(fft::kMaxPrimes, kHalf);
    for (std::size_t half = 1; half <= kHalf; half *= 8) in_steps.prepare(fft::kMaxPrimes, half);
    in_steps.prepare(fft::kMaxPrimes, kHalf);
    for (int i = 0; i < fft::kMaxPrimes; ++i) {
        const std::uint64_t p = at_once.prime(i).p, root = at_once.prime(i).root;
        const double* T = at_once.forward_table(i);
        EXPECT_EQ(T[0], 1.0);
        std::size_t wrong = 0, differ = 0;
        for (std::size_t j = 1; j < kHalf; ++j) {
            const int d = std::bit_width(j) - 1;
            const std::uint64_t z = fft::pow_mod(root, std::uint64_t(1) << (fft::kRootOrderLog - d - 2), p);
            const std::uint64_t v = fft::pow_mod(z, 1 + 2 * bit_reversed(j - (std::size_t(1) << d), d), p);
            const double want = v > p / 2 ? double(v) - double(p) : double(v);
            wrong += T[j] != want;
            differ += in_steps.forward_table(i)[j] != T[j];
        }
        EXPECT_EQ(wrong, 0u) << "prime " << i;
        EXPECT_EQ(differ, 0u) << "prime " << i;
    }
}

// The tables a product leaves out go back from the kept length on, and its own are cut back to
// the kept length or its own, whichever is more; what stays is the table made at once (a table
// cut back and extended again included). Kept length 64 here: the steps cross it both ways.
TEST(TwiddleTables, LongTablesAProductDoesNotUseGoBack) {
    constexpr std::size_t kKept = 64;
    struct Step {
        int primes;
        std::size_t half;
    };
    const Step steps[] = {{fft::kMaxPrimes, 512}, {3, 16},  {3, 32},  {5, 128}, {2, 1024},
                          {fft::kMaxPrimes, 64},  {4, 32},  {1, 256}, {6, 8},   {2, 2048},
                          {fft::kMaxPrimes, 4},   {3, 128}};
    TransformContext ctx, full;
    EXPECT_EQ(ctx.set_kept_unused_table(kKept), TransformContext::kKeptUnusedTable);
    full.prepare(fft::kMaxPrimes, 2048);
    std::size_t want[fft::kMaxPrimes] = {};
    for (const Step& step : steps) {
        ctx.prepare(step.primes, step.half);
        for (int i = 0; i < fft::kMaxPrimes; ++i) {
            if (i >= step.primes) {
                if (want[i] >= kKept) want[i] = 0;
            } else {
                want[i] = std::max(std::min(want[i], std::max(kKept, step.half)), step.half);
            }
            SCOPED_TRACE(testing::Message() << step.primes << " primes to " << step.half);
            ASSERT_EQ(ctx.table_entries(i), want[i]) << "prime " << i;
            std::size_t differ = 0;
            for (std::size_t j = 0; j < want[i]; ++j)
                differ += ctx.forward_table(i)[j] != full.forward_table(i)[j];
            EXPECT_EQ(differ, 0u) << "prime " << i;
        }
    }
}

}  // namespace
}  // namespace digits
