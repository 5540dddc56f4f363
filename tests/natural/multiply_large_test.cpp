// label: heavy
// Long products and squares against GMP: piece totals on both sides of the transform's length
// steps, unbalanced transform shapes, products near a million words, and the splitting above a
// lowered transform limit at sizes where it runs several levels and blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "fft/fft.h"
#include "natural/big_natural.h"
#include "natural/multiply_paths.h"
#include "product_checks.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::all_ones;
using test::expect_product;
using test::expect_square;
using test::Mpz;
using test::Operands;
using test::TransformLimit;

// A value of exactly `words` words with its top bit set, so it has the most pieces its length
// allows; uniform words or, for carry-heavy runs, every bit set.
Mpz full_top(Operands& ops, size_t words, bool every_bit = false) {
    if (every_bit) return all_ones(words);
    Mpz m = ops.draw(words);
    mpz_setbit(m, 32 * words - 1);
    return m;
}

std::uint64_t pieces(size_t words) { return piece_count(Digit(words), 0x80000000u); }

// Lengths (n1 >= n2) of two full-top factors whose piece counts add up to exactly `total`.
std::pair<size_t, size_t> lengths_for_total(std::uint64_t total) {
    size_t guess = size_t(total / 2 * 31 / 32);
    for (size_t n1 = guess; n1 < guess + 64; ++n1) {
        std::uint64_t need = total - pieces(n1);
        for (size_t n2 = size_t(need * 31 / 32) - 2; n2 <= size_t(need * 31 / 32) + 2; ++n2)
            if (n2 <= n1 && pieces(n2) == need) return {n1, n2};
    }
    ADD_FAILURE() << "no lengths for " << total << " pieces";
    return {guess, guess};
}

// Totals one below, at and one above 2^k and 3 * 2^k, where the transform length steps.
TEST(MultiplyLarge, PieceTotalsAroundEveryLengthStep) {
    Operands ops(21);
    std::vector<std::uint64_t> steps;
    for (unsigned k = 14; k <= 19; ++k) {
        steps.push_back(std::uint64_t(1) << k);
        steps.push_back(3 * (std::uint64_t(1) << (k - 1)));
    }
    for (std::uint64_t step : steps)
        for (int delta = -1; delta <= 1; ++delta) {
            auto [n1, n2] = lengths_for_total(step + delta);
            ASSERT_EQ(pieces(n1) + pieces(n2), step + delta);
            expect_product(full_top(ops, n1, delta == 0), full_top(ops, n2));
        }
    // Squares have even totals 2 p(n): p(n) just below, at and just above half the step (a
    // count of 32q + 1 pieces does not occur, so the next one up stands in for it).
    for (std::uint64_t step : steps)
        for (std::uint64_t half : {step / 2 - 1, step / 2, step / 2 + 1, step / 2 + 2}) {
            size_t n = size_t(half * 31 / 32);
            while (pieces(n) < half) ++n;
            if (pieces(n) != half || n < kSqrTransformMin) continue;
            expect_square(full_top(ops, n, half == step / 2));
        }
}

TEST(MultiplyLarge, UnbalancedTransformShapes) {
    Operands ops(22);
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {100000, 5000}, {100000, 4999}, {300000, 7}, {262144, 65536}, {500001, 12345}};
    for (auto [xn, yn] : shapes) {
        Mpz a = ops.draw(xn), b = ops.draw(yn);
        expect_product(a, b);
        expect_product(b, a);
    }
}

TEST(MultiplyLarge, ProductsNearAMillionWords) {
    Operands ops(23);
    expect_product(full_top(ops, 1000000), full_top(ops, 1000000));
    expect_product(full_top(ops, 1048576, true), full_top(ops, 1048576, true));
    expect_product(full_top(ops, 1000003), ops.draw(250000));
    expect_square(full_top(ops, 1000000));
    expect_square(full_top(ops, 1048577, true));
}

// With the limit at 100,000 words: several Karatsuba levels above it, blocks of the longer
// factor, unbalanced factors both above it, and squares two levels up.
TEST(MultiplyLarge, SplitsSeveralLevelsAboveTheLimit) {
    TransformLimit limit(100000);
    Operands ops(24);
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {400001, 400001}, {1000000, 60000}, {350000, 150001}, {100001, 100000}, {250000, 99999}};
    for (auto [xn, yn] : shapes) expect_product(ops.draw(xn), ops.draw(yn));
    expect_product(full_top(ops, 300001, true), full_top(ops, 300001, true));
    expect_square(ops.draw(400003));
    expect_square(full_top(ops, 200001, true));
}

}  // namespace
}  // namespace digits
