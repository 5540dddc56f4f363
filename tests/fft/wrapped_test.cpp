// The wrapped product against GMP modulo B^L - 1: lengths that split evenly into a transform
// length (from wrapped_length, over every transform length and prime count it picks) and
// lengths that do not (odd and prime L, through the full product), operands shorter than L and
// of L words, all ones (whose product wraps to the carry-heaviest values), squares, and the
// portable kernels against the AVX2 ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fft/transform.h"
#include "fft/wrapped.h"
#include "support/gmp_support.h"
#include "support/kernel_sets.h"
#include "support/wrapped_check.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::value_of;
using test::words_of;

void expect_wrapped(mpz_srcptr a, std::size_t an, mpz_srcptr b, std::size_t bn, std::size_t L,
                    bool square, TransformContext& ctx = default_context()) {
    EXPECT_TRUE(test::wrapped_product_is_right(a, an, b, bn, L, square, ctx));
}

TEST(WrappedProduct, LengthsOverTheTransformRangeAgainstGmp) {
    Operands ops(811);
    for (std::size_t words : {1, 3, 17, 64, 100, 129, 500, 700, 1000, 1025, 3000, 4097, 10000,
                              33000, 100000}) {
        const std::size_t L = wrapped_length(words);
        ASSERT_GE(L, words);
        EXPECT_LE(L, words + words / 32 + 8) << "a wrapped length far above " << words;
        // Full-length operands, short ones, and one of each.
        for (auto [an, bn] : {std::pair{L, L}, {L / 2 + 1, L / 3 + 1}, {L, 1 + L / 7}}) {
            const Mpz a = ops.draw(an), b = ops.draw(bn);
            expect_wrapped(a, an, b, bn, L, false);
            expect_wrapped(a, an, a, an, L, true);
        }
        expect_wrapped(test::all_ones(L), L, test::all_ones(L), L, L, false);
        expect_wrapped(test::all_ones(L), L, test::all_ones(L), L, L, true);
    }
}

// The shorter factor first or second (the longer one is cut straight into residues either way),
// and the second factor cut by prime (TransformContext::set_factor_by_prime).
TEST(WrappedProduct, EitherFactorLongerAndTheSecondCutByPrime) {
    Operands ops(813);
    for (bool by_prime : {false, true}) {
        TransformContext ctx;
        ctx.set_factor_by_prime(by_prime);
        for (std::size_t words : {100, 1025, 4097, 33000}) {
            const std::size_t L = wrapped_length(words, ctx);
            for (auto [an, bn] : {std::pair{L / 3 + 1, L}, {L, L / 3 + 1}, {1, L}, {L, L}}) {
                expect_wrapped(ops.draw(an), an, ops.draw(bn), bn, L, false, ctx);
                expect_wrapped(test::all_ones(an), an, test::all_ones(bn), bn, L, false, ctx);
            }
            expect_wrapped(test::all_ones(L), L, test::all_ones(L), L, L, true, ctx);
        }
    }
}

TEST(WrappedProduct, LengthsNoShapeDividesGoThroughTheFullProduct) {
    Operands ops(812);
    for (std::size_t L : {1, 2, 5, 31, 97, 127, 1001, 2039, 4999}) {
        for (std::size_t an : {std::size_t(1), L / 2 + 1, L}) {
            const Mpz a = ops.draw(an), b = ops.draw(L);
            expect_wrapped(a, an, b, L, L, false);
            expect_wrapped(a, an, a, an, L, true);
        }
        expect_wrapped(test::all_ones(L), L, test::all_ones(L), L, L, false);
    }
}

TEST(WrappedProduct, ZeroAndValuesCongruentToZero) {
    // 0 times anything, and B^L - 1 itself (all ones) times one: both wrap to 0.
    const std::size_t L = wrapped_length(2000);
    expect_wrapped(Mpz("0"), 3, test::all_ones(L), L, L, false);
    expect_wrapped(test::all_ones(L), L, Mpz("1"), 1, L, false);
    Mpz half;  // (B^L - 1) / 3 times 3
    mpz_tdiv_q_ui(half, test::all_ones(L), 3);
    expect_wrapped(half, L, Mpz("3"), 1, L, false);
}

TEST(WrappedProduct, EveryKernelSetAgrees) {
    Operands ops(813);
    for (const fft::Kernels* k : test::kernel_sets()) {
        TransformContext ctx;
        ctx.use_kernels(*k);
        for (std::size_t words : {300, 2500, 20000}) {
            SCOPED_TRACE(std::to_string(words) + test::set_name(k));
            const std::size_t L = wrapped_length(words);
            const Mpz a = ops.draw(L), b = ops.draw(L - 3);
            expect_wrapped(a, L, b, L - 3, L, false, ctx);
            expect_wrapped(a, L, a, L, L, true, ctx);
        }
    }
}

}  // namespace
}  // namespace digits
