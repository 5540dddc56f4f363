// The twiddle tables against their definition: entry 0 is 1, and entries [2^d, 2^(d+1)) are the
// odd powers z^(1 + 2 bitrev_d(r)) of z of order 2^(d+2), each centred into (-p/2, p/2]; a table
// extended in steps is the one made at once. The scratch shelf's choice of blocks and its bound.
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

// A context on a shelf takes the shortest block long enough and puts its own back; a new block
// is a power of two (up to the capacity), and a miss empties the shelf; the shortest go first when
// the capacity is reached, and a block longer than it is not kept. Without a shelf: the length
// asked for, and shelving returns it.
TEST(ScratchShelf, TakesTheShortestLongEnoughAndKeepsWithinItsCapacity) {
    TransformContext ctx;
    double* const bare = ctx.scratch(1000);
    EXPECT_EQ(ctx.scratch_size(), 1000u);
    bare[999] = 1;
    ctx.shelve_scratch();
    EXPECT_EQ(ctx.scratch_size(), 0u);

    ScratchShelf shelf(4096);
    EXPECT_EQ(ctx.set_scratch_shelf(&shelf), nullptr);
    // Each step: scratch(n) or a shelving (n = 0); then the context's length and the shelf's.
    struct Step {
        std::size_t n, have, held;
    };
    const Step steps[] = {
        {1000, 1024, 0},  // made, rounded up
        {0, 0, 1024},     // on the shelf
        {900, 1024, 0},   // taken back
        {2000, 2048, 0},  // its own too short: shelved, then a miss empties the shelf
        {0, 0, 2048},
        {3000, 4096, 0},  // rounded up to the capacity
        {0, 0, 4096},
        {5000, 5000, 0},  // past the capacity: the length asked for
        {0, 0, 0},        // not kept
        {16, 16, 0},      // none on the shelf: a new one
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "n " << step.n << ", held " << step.held);
        if (step.n == 0) {
            ctx.shelve_scratch();
        } else {
            double* const p = ctx.scratch(step.n);
            p[0] = p[step.n - 1] = 2;  // the length asked for is there
        }
        EXPECT_EQ(ctx.scratch_size(), step.have);
        EXPECT_EQ(shelf.held(), step.held);
    }

    // Three blocks from other contexts: 1024 and 2048, then 2048 again pushes out the 1024.
    TransformContext others[3];
    const std::size_t lengths[] = {1000, 2000, 1500};
    for (int i = 0; i < 3; ++i) {
        others[i].set_scratch_shelf(&shelf);
        others[i].scratch(lengths[i]);
    }
    ctx.set_scratch_shelf(nullptr);
    ctx.shelve_scratch();  // off the shelf: returned, the shelf unchanged
    EXPECT_EQ(shelf.held(), 0u);
    others[0].shelve_scratch();
    others[1].shelve_scratch();
    EXPECT_EQ(shelf.held(), 1024u + 2048u);
    double* const second = others[2].scratch(1500);
    others[2].shelve_scratch();
    EXPECT_EQ(shelf.held(), 4096u);
    std::size_t size = 0;
    TransformContext::Block block = shelf.take(1100, size);
    EXPECT_EQ(size, 2048u);  // the 1024 went first
    EXPECT_EQ(shelf.held(), 2048u);
    block = shelf.take(1100, size);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(block.get(), second);
    EXPECT_EQ(shelf.held(), 0u);
    EXPECT_EQ(shelf.take(1, size), nullptr);
    EXPECT_EQ(size, 0u);
    for (TransformContext& other : others) other.set_scratch_shelf(nullptr);
}

}  // namespace
}  // namespace digits
