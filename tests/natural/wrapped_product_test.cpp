// Products modulo B^L - 1 on values against GMP, on both sides of the length where the wrapped
// transform takes over from the folded full product; the signed difference read back from two
// residues; and the residue check modulo 2^32 - 1 that catches a fault in a wrapped product.
#include <gtest/gtest.h>

#include "natural/big_natural.h"
#include "natural/division_paths.h"
#include "natural/product_check.h"
#include "support/gmp_support.h"

namespace digits::test {
namespace {

class WrappedProduct : public ::testing::Test {
protected:
    void TearDown() override { product_checks() = ProductCheckSettings(); }
};

Mpz mod_wrap(mpz_srcptr v, Digit L) {
    Mpz r;
    mpz_mod(r, v, all_ones(L));
    return r;
}

TEST_F(WrappedProduct, BothSidesOfTheTransformAgainstGmp) {
    Operands ops(31);
    for (Digit words : {600, 699, 700, 701, 1024, 1500, 4000}) {
        const Digit fast = wrapped_words(words);
        for (Digit L : {words, fast == 0 ? words : fast}) {
            SCOPED_TRACE(testing::Message() << "L = " << L);
            // Factors of L words, shorter, and longer than L (folded first).
            for (auto [xn, yn] : {std::pair{L, L}, {L / 2 + 1, L}, {L + 5, 2 * L + 3}}) {
                const Mpz x = ops.draw(xn), y = ops.draw(yn);
                BigNatural out;
                mul_wrapped(from_mpz(x), from_mpz(y), L, out);
                Mpz want;
                mpz_mul(want, x, y);
                EXPECT_EQ(mpz_cmp(to_mpz(out), mod_wrap(want, L)), 0) << xn << " x " << yn;
                EXPECT_TRUE(invariants_hold(out));
                sqr_wrapped(from_mpz(x), L, out);
                mpz_mul(want, x, x);
                EXPECT_EQ(mpz_cmp(to_mpz(out), mod_wrap(want, L)), 0) << xn << " squared";
                fold_words(from_mpz(y), L, out);
                EXPECT_EQ(mpz_cmp(to_mpz(out), mod_wrap(y, L)), 0) << yn << " folded";
            }
            BigNatural out;  // B^L - 1 itself and its multiples fold to 0
            fold_words(from_mpz(all_ones(L)), L, out);
            EXPECT_TRUE(out.is_zero());
            // Runs of ones, whose pieces' sums carry through every word and wrap to the bottom.
            for (Digit k : {L - 1, L + 1, 2 * L, 2 * L + 1, 3 * L - 1}) {
                Mpz v = all_ones(k);
                for (int tweak = 0; tweak < 2; ++tweak) {
                    fold_words(from_mpz(v), L, out);
                    EXPECT_EQ(mpz_cmp(to_mpz(out), mod_wrap(v, L)), 0) << k << " ones folded";
                    EXPECT_TRUE(invariants_hold(out));
                    mpz_clrbit(v, 32 * (k % L));  // one 0 bit: the sum no longer all ones
                }
            }
            mul_wrapped(from_mpz(all_ones(L)), from_mpz(ops.draw(L)), L, out);
            EXPECT_TRUE(out.is_zero());
        }
    }
}

// X - Y from residues x, y for |X - Y| < B^L / 2: differences near 0, near +-B^L / 2 and 0.
TEST_F(WrappedProduct, DifferenceFromResidues) {
    const Digit L = 9;
    Mpz modulus = all_ones(L), half;
    mpz_tdiv_q_2exp(half, modulus, 1);
    for (const char* base : {"0", "1", "123456789"}) {
        for (long step : {0L, 1L, -1L, 2L}) {
            for (int edge = 0; edge < 3; ++edge) {
                Mpz X(base), d;
                if (edge == 0) mpz_set_si(d, step);
                if (edge == 1) mpz_sub_ui(d, half, 3 + (step < 0 ? -step : step));
                if (edge == 2) {
                    mpz_neg(d, half);
                    mpz_add_ui(d, d, 3 + (step < 0 ? -step : step));
                }
                Mpz Y;
                mpz_sub(Y, X, d);  // X - Y = d
                Mpz x = mod_wrap(X, L), y;
                mpz_mod(y, Y, modulus);
                BigNatural out;
                const int sign = wrapped_difference(from_mpz(x), from_mpz(y), L, out);
                Mpz magnitude;
                mpz_abs(magnitude, d);
                EXPECT_EQ(sign, mpz_sgn(d.v)) << base << " " << step << " " << edge;
                EXPECT_EQ(mpz_cmp(to_mpz(out), magnitude), 0) << base << " " << step << " " << edge;
            }
        }
    }
}

// A fault in a checked wrapped product is caught and the full product replaces it, in a product
// alone, a square alone, and in the products of a long division and a long root.
TEST_F(WrappedProduct, CaughtFaultIsRecomputed) {
    Operands ops(33);
    ProductCheckSettings& s = product_checks();
    const Digit L = wrapped_words(3000);
    const Mpz x = ops.draw(2 * kCheckMinWords), y = ops.draw(L);
    Mpz want;
    for (bool square : {false, true}) {
        s = ProductCheckSettings();
        s.corrupt_at = 1;
        BigNatural out;
        if (square)
            sqr_wrapped(from_mpz(x), L, out);
        else
            mul_wrapped(from_mpz(x), from_mpz(y), L, out);
        mpz_mul(want, x, square ? x : y);
        EXPECT_EQ(mpz_cmp(to_mpz(out), mod_wrap(want, L)), 0) << (square ? "square" : "product");
        EXPECT_EQ(s.retried, 1u);
    }
    const Mpz a = ops.draw(8000), b = ops.draw(4000), c = ops.draw(12000);
    // The division and the root check about four products each (full and wrapped alike): the
    // root by halves has products of a quarter of its operand's length, so it takes a longer one.
    for (std::uint64_t fault : {1, 2, 3}) {
        s = ProductCheckSettings();
        s.corrupt_at = fault;
        BigNatural q, r;
        divide_by_reciprocal(from_mpz(a), from_mpz(b), q, r);
        expect_quotient_and_remainder(a, b, q, r);
        EXPECT_EQ(s.retried, 1u) << "fault in checked product " << fault;
        EXPECT_GE(s.checked, fault);
        s = ProductCheckSettings();
        s.corrupt_at = fault;
        BigNatural root, rem;
        sqrt_rem(from_mpz(c), root, rem);
        Mpz want_root, want_rem;
        mpz_sqrtrem(want_root, want_rem, c);
        EXPECT_EQ(mpz_cmp(to_mpz(root), want_root), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(rem), want_rem), 0);
        EXPECT_EQ(s.retried, 1u) << "fault in checked product " << fault;
        EXPECT_GE(s.checked, fault);
    }
}

// The replacement wrong too: one line on standard error and exit code 1, as for a full product.
TEST_F(WrappedProduct, FaultThatPersistsEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Operands ops(34);
    const Digit L = wrapped_words(3000);
    const Mpz x = ops.draw(2 * kCheckMinWords), y = ops.draw(L);
    for (bool square : {false, true}) {
        auto multiply = [&] {
            product_checks().corrupt_at = 1;
            product_checks().corrupt_retry = true;
            BigNatural out;
            if (square)
                sqr_wrapped(from_mpz(x), L, out);
            else
                mul_wrapped(from_mpz(x), from_mpz(y), L, out);
        };
        EXPECT_EXIT(multiply(), ::testing::ExitedWithCode(1),
                    square ? "Product check failed: a square came out wrong twice \\(product check\\)"
                           : "Product check failed: a product came out wrong twice \\(product check\\)");
    }
}

}  // namespace
}  // namespace digits::test
