// Products by a kept factor against GMP: full products at lengths on both sides of where the
// transform is kept (and others far shorter than the kept length, which take their own product),
// squares, wrapped products at fast and other lengths with factors longer than L, and a fault
// in a kept product caught by its check and recomputed, or ending the program when it persists.
#include <gmp.h>
#include <gtest/gtest.h>

#include "natural/division_paths.h"
#include "natural/kept_factor.h"
#include "natural/product_check.h"
#include "natural/product_thresholds.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::from_mpz;
using test::Mpz;
using test::Operands;
using test::to_mpz;

Mpz wrapped_value(mpz_srcptr a, mpz_srcptr b, Digit L) {
    Mpz p;
    mpz_mul(p, a, b);
    if (L != 0) mpz_mod(p, p, test::all_ones(L));
    return p;
}

class KeptFactorTest : public ::testing::Test {
protected:
    void SetUp() override { product_checks() = ProductCheckSettings(); }
    void TearDown() override { product_checks() = ProductCheckSettings(); }
};

TEST_F(KeptFactorTest, FullProductsAndSquaresAgainstGmp) {
    Operands ops(71);
    struct Case {
        Digit xn, other;
        bool transformed;
    };
    // Below the transform's length for either factor, at it, and long; the kept factor longer
    // or shorter than the others.
    for (const Case& c : {Case{100, 100, false}, Case{kMulTransformMin - 1, 3000, false},
                          Case{kMulTransformMin, kMulTransformMin, true}, Case{2504, 2505, true},
                          Case{3000, 1200, true}, Case{1200, 5000, true}}) {
        SCOPED_TRACE(testing::Message() << c.xn << " words kept for " << c.other);
        const Mpz x = ops.draw(c.xn);
        const KeptFactor k(from_mpz(x), c.other);
        EXPECT_EQ(k.transformed(), c.transformed);
        // The longest, one just over half of it, and one far shorter (its own product).
        for (Digit yn : {c.other, c.other / 2 + 1, Digit(1 + c.other / 5)}) {
            const Mpz y = ops.draw(yn);
            BigNatural out;
            k.mul(from_mpz(y), out);
            EXPECT_TRUE(test::invariants_hold(out));
            EXPECT_EQ(mpz_cmp(to_mpz(out), wrapped_value(x, y, 0)), 0) << "by " << yn << " words";
        }
        BigNatural out;
        k.sqr(out);
        EXPECT_TRUE(test::invariants_hold(out));
        EXPECT_EQ(mpz_cmp(to_mpz(out), wrapped_value(x, x, 0)), 0) << "square";
        EXPECT_EQ(mpz_cmp(to_mpz(k.value()), x), 0);
    }
}

TEST_F(KeptFactorTest, WrappedProductsAgainstGmp) {
    Operands ops(72);
    // Fast lengths (kept), a length the wrapped product does not take fast and one below its
    // transform (both plain); factors longer than L are folded first.
    for (Digit L : {wrapped_words(700), wrapped_words(2503), wrapped_words(10002), Digit(1001),
                    Digit(300)}) {
        SCOPED_TRACE(testing::Message() << "L = " << L);
        for (Digit xn : {L, L / 2 + 1}) {
            const Mpz x = ops.draw(xn);
            const KeptFactor k(from_mpz(x), KeptFactor::Wrapped{L});
            EXPECT_EQ(k.transformed(), wrapped_words(L) == L);
            for (Digit yn : {L, L / 3 + 1, 2 * L + 5}) {
                const Mpz y = ops.draw(yn);
                BigNatural out;
                k.mul(from_mpz(y), out);
                EXPECT_TRUE(test::invariants_hold(out));
                EXPECT_EQ(mpz_cmp(to_mpz(out), wrapped_value(x, y, L)), 0) << "by " << yn << " words";
            }
            BigNatural out;
            k.sqr(out);
            EXPECT_EQ(mpz_cmp(to_mpz(out), wrapped_value(x, x, L)), 0) << "square";
        }
        // All ones is B^L - 1 itself: every product wraps to 0.
        const KeptFactor ones(from_mpz(test::all_ones(L)), KeptFactor::Wrapped{L});
        BigNatural out;
        ones.mul(from_mpz(ops.draw(L)), out);
        EXPECT_TRUE(out.is_zero());
    }
}

TEST_F(KeptFactorTest, CaughtFaultIsRecomputed) {
    Operands ops(73);
    const Digit n = 2 * kCheckMinWords;
    const Mpz x = ops.draw(n), y = ops.draw(n);
    const Digit L = wrapped_words(2 * n);
    for (Digit wrap : {Digit(0), L}) {
        for (bool square : {false, true}) {
            const KeptFactor k = wrap ? KeptFactor(from_mpz(x), KeptFactor::Wrapped{wrap})
                                      : KeptFactor(from_mpz(x), n);
            ASSERT_TRUE(k.transformed());
            ProductCheckSettings& s = product_checks();
            s = ProductCheckSettings();
            s.corrupt_at = 1;
            BigNatural out;
            if (square)
                k.sqr(out);
            else
                k.mul(from_mpz(y), out);
            EXPECT_EQ(mpz_cmp(to_mpz(out), wrapped_value(x, square ? x : y, wrap)), 0)
                << (square ? "square" : "product") << (wrap ? ", wrapped" : "");
            EXPECT_EQ(s.retried, 1u);
        }
    }
}

TEST_F(KeptFactorTest, FaultThatPersistsEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Operands ops(74);
    const Digit n = 2 * kCheckMinWords;
    const Mpz x = ops.draw(n), y = ops.draw(n);
    for (bool square : {false, true}) {
        auto multiply = [&] {
            const KeptFactor k(from_mpz(x), n);
            product_checks().corrupt_at = 1;
            product_checks().corrupt_retry = true;
            BigNatural out;
            if (square)
                k.sqr(out);
            else
                k.mul(from_mpz(y), out);
        };
        EXPECT_EXIT(multiply(), ::testing::ExitedWithCode(1),
                    square ? "Product check failed: a square came out wrong twice \\(product check\\)"
                           : "Product check failed: a product came out wrong twice \\(product check\\)");
    }
}

}  // namespace
}  // namespace digits
