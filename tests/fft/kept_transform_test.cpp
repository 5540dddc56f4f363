// Products by a kept transform against GMP: full products of one kept factor by others of every
// length up to the one it was kept for (balanced and unbalanced, over the transform lengths and
// prime counts the shapes take), its square, products modulo B^L - 1 at the lengths
// wrapped_length gives and at others, all ones and zero, the portable kernels against the AVX2
// ones, the lengths with a tail node on both sides of their steps, and the parallel path with
// several threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fft/kept_transform.h"
#include "fft/transform.h"
#include "fft/wrapped.h"
#include "natural/product_checks.h"
#include "support/gmp_support.h"
#include "support/kernel_sets.h"
#include "support/thread_count_scope.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::value_of;
using test::words_of;

// x * y by t (the kept x), reduced modulo B^L - 1 when L > 0, against GMP.
::testing::AssertionResult product_is_right(const KeptTransform& t, mpz_srcptr x, mpz_srcptr y,
                                            std::size_t yn, std::size_t L,
                                            TransformContext& ctx = default_context()) {
    const auto run = words_of(y, yn);
    std::vector<Digit> out(t.result_words(yn), 0xdeadbeef);
    t.mul(out.data(), run.data(), yn, ctx);
    Mpz want;
    mpz_mul(want, x, y);
    if (L != 0) mpz_mod(want, want, test::all_ones(L));
    if (mpz_cmp(value_of(out), want) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "by " << yn << " words" << (L ? " wrapped" : "");
}

::testing::AssertionResult square_is_right(const KeptTransform& t, mpz_srcptr x, std::size_t xn,
                                           std::size_t L,
                                           TransformContext& ctx = default_context()) {
    std::vector<Digit> out(L != 0 ? L : 2 * xn, 0xdeadbeef);
    t.sqr(out.data(), ctx);
    Mpz want;
    mpz_mul(want, x, x);
    if (L != 0) mpz_mod(want, want, test::all_ones(L));
    if (mpz_cmp(value_of(out), want) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "square of " << xn << " words" << (L ? " wrapped" : "");
}

TEST(KeptTransform, FullProductsByEveryShorterLengthAgainstGmp) {
    Operands ops(901);
    // Kept factor and the longest other: balanced and not, from a few words (a two-prime
    // transform of 16) to lengths whose shapes take several prime counts.
    for (auto [xn, other] : {std::pair<std::size_t, std::size_t>{1, 1}, {3, 40}, {40, 3},
                             {300, 300}, {1000, 999}, {2504, 2504}, {2500, 700}, {700, 6000},
                             {12000, 12000}, {40000, 30000}}) {
        SCOPED_TRACE(testing::Message() << xn << " words kept for " << other);
        const Mpz x = ops.draw(xn);
        const auto run = words_of(x, xn);
        const KeptTransform t = KeptTransform::full(run.data(), xn, other);
        ASSERT_TRUE(t.has_shape());
        // The same kept transform serves every product in turn, the longest and shorter ones.
        for (std::size_t yn : {other, other - other / 3, std::size_t(1) + other / 7,
                               std::size_t(1)}) {
            const Mpz y = ops.draw(yn);
            EXPECT_TRUE(product_is_right(t, x, y, yn, 0));
        }
        EXPECT_TRUE(product_is_right(t, x, test::all_ones(other), other, 0));
        if (other >= xn) {
            EXPECT_TRUE(square_is_right(t, x, xn, 0));
        }
    }
}

TEST(KeptTransform, AllOnesAndZero) {
    for (std::size_t n : {17, 1000, 5000}) {
        const Mpz ones = test::all_ones(n);
        const auto run = words_of(ones, n);
        const KeptTransform t = KeptTransform::full(run.data(), n, n);
        EXPECT_TRUE(product_is_right(t, ones, ones, n, 0));
        EXPECT_TRUE(square_is_right(t, ones, n, 0));
        EXPECT_TRUE(product_is_right(t, ones, Mpz("0"), 4, 0));
        // A kept zero (leading zero words only) gives zero products.
        const std::vector<Digit> zeros(n, 0);
        const KeptTransform z = KeptTransform::full(zeros.data(), n, n);
        ASSERT_TRUE(z.has_shape());
        EXPECT_TRUE(product_is_right(z, Mpz("0"), ones, n, 0));
        EXPECT_TRUE(square_is_right(z, Mpz("0"), n, 0));
    }
}

TEST(KeptTransform, WrappedProductsAgainstGmp) {
    Operands ops(902);
    for (std::size_t words : {16, 100, 700, 2503, 5003, 10002, 33000}) {
        const std::size_t L = wrapped_length(words);
        SCOPED_TRACE(testing::Message() << "L = " << L);
        for (std::size_t xn : {L, L / 2 + 1, std::size_t(1) + L / 9}) {
            const Mpz x = ops.draw(xn);
            const auto run = words_of(x, xn);
            const KeptTransform t = KeptTransform::wrapped(run.data(), xn, L);
            ASSERT_TRUE(t.has_shape());
            for (std::size_t yn : {L, L / 2, std::size_t(1)}) {
                const Mpz y = ops.draw(yn);
                EXPECT_TRUE(product_is_right(t, x, y, yn, L));
            }
            EXPECT_TRUE(square_is_right(t, x, xn, L));
        }
        // All ones wraps to the carry-heaviest values; B^L - 1 times anything is 0.
        const Mpz ones = test::all_ones(L);
        const auto run = words_of(ones, L);
        const KeptTransform t = KeptTransform::wrapped(run.data(), L, L);
        EXPECT_TRUE(product_is_right(t, ones, ones, L, L));
        EXPECT_TRUE(product_is_right(t, ones, Mpz("12345"), 1, L));
        EXPECT_TRUE(square_is_right(t, ones, L, L));
    }
}

TEST(KeptTransform, WrappedLengthsWithoutAShape) {
    // Lengths no power of two divides far enough have no wrapped shape; those that have one are
    // right.
    Operands ops(903);
    for (std::size_t L : {1, 5, 97, 1001, 2039, 4096 + 8}) {
        const Mpz x = ops.draw(L), y = ops.draw(L);
        const auto run = words_of(x, L);
        const KeptTransform t = KeptTransform::wrapped(run.data(), L, L);
        if (!t.has_shape()) continue;
        EXPECT_TRUE(product_is_right(t, x, y, L, L)) << L;
        EXPECT_TRUE(square_is_right(t, x, L, L)) << L;
    }
}

// Kept on one kernel set, multiplied on another: every pair of the sets this processor runs.
TEST(KeptTransform, EveryKernelSetAgrees) {
    Operands ops(904);
    const Mpz x = ops.draw(3000), y = ops.draw(2000);
    const auto run = words_of(x, 3000);
    const std::size_t L = wrapped_length(4000);
    for (const fft::Kernels* kept_on : test::kernel_sets())
        for (const fft::Kernels* used_on : test::kernel_sets()) {
            SCOPED_TRACE(std::string(test::set_name(kept_on)) + " then" + test::set_name(used_on));
            TransformContext keep, use;
            keep.use_kernels(*kept_on);
            use.use_kernels(*used_on);
            const KeptTransform t = KeptTransform::full(run.data(), 3000, 3000, keep);
            EXPECT_TRUE(product_is_right(t, x, y, 2000, 0, use));
            EXPECT_TRUE(square_is_right(t, x, 3000, 0, use));
            const KeptTransform w = KeptTransform::wrapped(run.data(), 3000, L, keep);
            EXPECT_TRUE(product_is_right(w, x, y, 2000, L, use));
        }
}

// Kept factors one word on each side of every step of the square's shape (which the kept
// factor takes) whose length has a tail, 1.125, 1.25 or 1.5 times a power of two: products by
// the longest other factor, a shorter one and all ones, and the square, with the factor's top
// bit set below the step and every bit set at it.
TEST(KeptTransform, TailedLengthsOnBothSidesOfTheirSteps) {
    Operands ops(907);
    bool seen[4] = {};
    for (std::size_t n : test::shape_steps(400, 20000, true)) {
        const auto tail_at = [](std::size_t w) {
            return fft::choose_shape(32 * w, 32 * w, true, default_context()).tail;
        };
        if (tail_at(n - 1) == 0 && tail_at(n) == 0) continue;
        seen[tail_at(n - 1)] = seen[tail_at(n)] = true;
        for (std::size_t xn : {n - 1, n}) {
            SCOPED_TRACE(testing::Message() << xn << " words");
            Mpz x = xn == n ? test::all_ones(xn) : ops.draw(xn);
            mpz_setbit(x, 32 * xn - 1);
            const auto run = words_of(x, xn);
            const KeptTransform t = KeptTransform::full(run.data(), xn, xn);
            ASSERT_TRUE(t.has_shape());
            const Mpz y = ops.draw(xn), z = ops.draw(xn / 3 + 1);
            EXPECT_TRUE(product_is_right(t, x, y, xn, 0));
            EXPECT_TRUE(product_is_right(t, x, z, xn / 3 + 1, 0));
            EXPECT_TRUE(product_is_right(t, x, test::all_ones(xn), xn, 0));
            EXPECT_TRUE(square_is_right(t, x, xn, 0));
        }
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]) << "every tail among the steps";
}

// A tailed kept transform, made on one thread, runs each prime on one thread however short the
// parallel length is set afterwards.
TEST(KeptTransform, TailedLengthAfterTheParallelLengthIsLowered) {
    Operands ops(908);
    const std::size_t xn = 5000;
    ASSERT_NE(fft::choose_shape(32 * xn, 32 * xn, true, default_context()).tail, 0);
    const Mpz x = ops.draw(xn), y = ops.draw(xn - 5);
    const auto run = words_of(x, xn);
    const KeptTransform t = KeptTransform::full(run.data(), xn, xn);
    for (unsigned threads : {1u, 3u}) {
        const test::ThreadCountScope scope(threads);
        TransformContext& ctx = default_context();
        const std::size_t saved = ctx.set_parallel_length(64);
        EXPECT_TRUE(product_is_right(t, x, y, xn - 5, 0)) << threads << " threads";
        EXPECT_TRUE(square_is_right(t, x, xn, 0)) << threads << " threads";
        ctx.set_parallel_length(saved);
    }
}

TEST(KeptTransform, SpreadOverThreads) {
    // The parallel length lowered so that short products take the parallel path; the parts then
    // fall on many different coefficients.
    Operands ops(905);
    for (unsigned threads : {2u, 3u, 8u}) {
        const test::ThreadCountScope scope(threads);
        TransformContext& ctx = default_context();
        const std::size_t saved = ctx.set_parallel_length(64);
        for (std::size_t xn : {200, 5000}) {
            const Mpz x = ops.draw(xn), y = ops.draw(xn - 7);
            const auto run = words_of(x, xn);
            const KeptTransform t = KeptTransform::full(run.data(), xn, xn);
            EXPECT_TRUE(product_is_right(t, x, y, xn - 7, 0)) << threads << " threads";
            EXPECT_TRUE(square_is_right(t, x, xn, 0)) << threads << " threads";
            const std::size_t L = wrapped_length(xn + 3);
            const KeptTransform w = KeptTransform::wrapped(run.data(), xn, L);
            EXPECT_TRUE(product_is_right(w, x, y, xn - 7, L)) << threads << " threads";
            EXPECT_TRUE(square_is_right(w, x, xn, L)) << threads << " threads";
        }
        ctx.set_parallel_length(saved);
    }
}

// At the default parallel length, transform lengths from kPrimesInParallelLength to 2^15 take the
// primes side by side with several threads: the keeping, the products, the squares, full and
// wrapped; and a length just below, on one thread.
TEST(KeptTransform, PrimesSideBySideWithThreads) {
    Operands ops(906);
    for (unsigned threads : {2u, 3u, 8u}) {
        const test::ThreadCountScope scope(threads);
        for (std::size_t xn : {2500, 6000, 9000, 24000}) {
            const Mpz x = ops.draw(xn), y = ops.draw(xn / 2 + 5);
            const auto run = words_of(x, xn);
            const KeptTransform t = KeptTransform::full(run.data(), xn, xn);
            EXPECT_TRUE(product_is_right(t, x, x, xn, 0)) << threads << " threads";
            EXPECT_TRUE(product_is_right(t, x, y, xn / 2 + 5, 0)) << threads << " threads";
            EXPECT_TRUE(square_is_right(t, x, xn, 0)) << threads << " threads";
            const std::size_t L = wrapped_length(xn + 3);
            const KeptTransform w = KeptTransform::wrapped(run.data(), xn, L);
            EXPECT_TRUE(product_is_right(w, x, y, xn / 2 + 5, L)) << threads << " threads";
            EXPECT_TRUE(square_is_right(w, x, xn, L)) << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace digits
