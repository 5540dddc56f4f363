// The twiddle tables against their definition: entry 0 is 1, and entries [2^d, 2^(d+1)) are the
// odd powers z^(1 + 2 bitrev_d(r)) of z of order 2^(d+2), each centred into (-p/2, p/2]; a table
// extended in steps is the one made at once.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace digits
