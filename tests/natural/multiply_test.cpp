// mul and sqr against GMP on both sides of every method threshold (the limb run layer's, in
// words, and the transform's), the Karatsuba middle term in both sign cases, carry-heavy
// operands, aliasing of target and factors, the splitting above the transform limit, and the
// out-of-memory paths. tests/natural/toom_test.cpp tests the run layer's kernels on their own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "fft/transform.h"
#include "natural/big_natural.h"
#include "natural/multiply_paths.h"
#include "natural/word_products.h"
#include "product_checks.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::all_ones;
using test::expect_product;
using test::expect_square;
using test::from_mpz;
using test::invariants_hold;
using test::join;
using test::Mpz;
using test::Operands;
using test::product_of;
using test::to_mpz;
using test::TransformLimit;

TEST(Multiply, SmallCasesWithKnownWords) {
    BigNatural r;
    r.mul(BigNatural(0xFFFFFFFFu), BigNatural(0xFFFFFFFFu));
    ASSERT_EQ(r.size, 2u);
    EXPECT_EQ(r.msd[0], 0xFFFFFFFEu);
    EXPECT_EQ(r.msd[1], 1u);
    EXPECT_TRUE(invariants_hold(r));

    // Anything times 0 is one word 0, on every path.
    Operands ops;
    for (size_t words : {1, 2, 3, 9, 17, 100, 6000}) {
        BigNatural x = from_mpz(ops.draw(words)), zero;
        r.mul(x, zero);
        EXPECT_EQ(r.size, 1u) << words;
        EXPECT_EQ(r.msd[0], 0u) << words;
        EXPECT_TRUE(invariants_hold(r));
        r.mul(zero, x);
        EXPECT_EQ(r.size, 1u) << words;
        EXPECT_TRUE(invariants_hold(r));
    }

    // A square that fits one word stays one word.
    r.sqr(BigNatural(0xFFFFu));
    EXPECT_EQ(r.size, 1u);
    EXPECT_EQ(r.msd[0], 0xFFFE0001u);
    r.sqr(BigNatural(0x10000u));
    EXPECT_EQ(r.size, 2u);
    EXPECT_TRUE(invariants_hold(r));
    r.sqr(BigNatural(0));
    EXPECT_EQ(r.size, 1u);
    EXPECT_EQ(r.msd[0], 0u);
}

// Every pair of lengths up to 20 words: direct products (2 x 2), schoolbook in registers (both
// within 8 words) and the limb run layer for the others (odd lengths leave half a limb, and the
// word reversal of the conversions ends in a partial group), both operand orders.
TEST(Multiply, MatchesGmpForAllShortLengthPairs) {
    Operands ops(1);
    for (size_t xn = 1; xn <= 20; ++xn)
        for (size_t yn = 1; yn <= 20; ++yn)
            for (int rep = 0; rep < 4; ++rep) expect_product(ops.draw(xn), ops.draw(yn));
}

// Every length from 1 to 100 words, against factors of the same length, one word shorter, a
// third as long and one word: the schoolbook rows, the first Karatsuba levels, each length's
// partial group in the conversion to limbs and back, and products one word shorter than the
// factors' lengths add up to (a top word of 1 times a short factor leaves the top word zero),
// or zero.
TEST(Multiply, MatchesGmpAtEveryLengthUpToAHundredWords) {
    Operands ops(14);
    for (size_t n = 1; n <= 100; ++n) {
        for (size_t m : {n, n - 1, n / 3, size_t(1)})
            if (m >= 1)
                for (int rep = 0; rep < 2; ++rep) {
                    Mpz a = ops.draw(n), b = ops.draw(m);
                    expect_product(a, b);
                    expect_product(b, a);
                }
        Mpz one, small;
        mpz_set_ui(one, 1);
        mpz_set_ui(small, 0xFFFFu);
        const Mpz top_one = join(one, ops.draw(n - 1), n - 1);  // n words, the top one 1
        expect_product(top_one, small);
        expect_product(small, top_one);
        expect_product(Mpz(), ops.draw(n));  // zero: every word of the product drops
    }
    // One target reused from the longest products down: each product shrinks the last one in
    // its block, whose words given up must be left zero.
    BigNatural r;
    for (size_t n = 100; n >= 1; --n) {
        Mpz a = ops.draw(n), b = ops.draw(n);
        BigNatural x = from_mpz(a), y = from_mpz(b);
        r.mul(x, y);
        EXPECT_EQ(mpz_cmp(to_mpz(r), product_of(a, b)), 0) << n;
        EXPECT_TRUE(invariants_hold(r)) << n;
        r.sqr(x);
        EXPECT_EQ(mpz_cmp(to_mpz(r), product_of(a, a)), 0) << n;
        EXPECT_TRUE(invariants_hold(r)) << n;
    }
}

// Odd lengths at one and at several levels, powers of two and their neighbours, and unbalanced
// shapes: the Toom splits of unequal pieces and the cut into blocks with a leftover block
// (25 x 9: two blocks of 9 and 7 words left), up to just below the transform.
TEST(Multiply, MatchesGmpAcrossKaratsubaAndBlockShapes) {
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {8, 8},       {9, 9},       {17, 17},    {33, 33},     {35, 35},    {63, 63},
        {64, 64},     {65, 65},     {129, 129},  {255, 255},   {257, 257},  {1023, 1023},
        {1025, 1025}, {25, 9},      {26, 9},     {27, 9},      {1000, 9},   {1000, 17},
        {100, 99},    {200, 37},    {1001, 100}, {300, 150},   {301, 150},  {4999, 4999},
        {5000, 4999}, {9000, 4999}, {4999, 12},  {2500, 2499}, {777, 333},  {1333, 1001},
        {2001, 801},  {3001, 1000}, {1801, 1199},
    };
    Operands ops(2);
    for (auto [xn, yn] : shapes)
        for (int rep = 0; rep < 3; ++rep) {
            Mpz a = ops.draw(xn), b = ops.draw(yn);
            expect_product(a, b);
            expect_product(b, a);
        }
}

// Random shapes across all the lengths above, to catch what the tables' chosen lengths miss.
TEST(Multiply, MatchesGmpOnRandomShapes) {
    Operands ops(12);
    auto& rng = ops.rng();
    for (int rep = 0; rep < 150; ++rep) {
        size_t xn = 1 + rng() % 3000, yn = 1 + rng() % (rep % 3 == 0 ? 3000 : 40);
        expect_product(ops.draw(xn), ops.draw(yn));
    }
    for (int rep = 0; rep < 60; ++rep) expect_square(ops.draw(1 + rng() % 9000));
}

// The first transform products: both factors of kMulTransformMin words and more, and the
// longest limb-run products just below; for a factor at least 4 times longer than the other,
// both sides of kMulTransformUnbalancedMin and of the ratio 4.
TEST(Multiply, MatchesGmpAtTheTransformThreshold) {
    const size_t t = kMulTransformMin, u = kMulTransformUnbalancedMin;
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {t, t},         {t + 1, t},     {t, t - 1},     {t - 1, t},         {t - 1, t - 1},
        {t + 2000, t},  {4 * t, t},     {4 * u, u},     {4 * u, u - 1},     {4 * u - 1, u},
        {10 * u + 1, u + 1}, {3 * u, u}, {40 * u, u - 1},
    };
    Operands ops(3);
    for (auto [xn, yn] : shapes)
        for (int rep = 0; rep < 2; ++rep) expect_product(ops.draw(xn), ops.draw(yn));
}

// Both sign cases of the Karatsuba middle term, and equal halves (a zero difference), at the top
// level of even and odd (peeled) lengths: levels of 9 to 17 words (squares: 17 to 33) run in
// local limbs, with halves of an even or an odd word count; longer ones split further.
TEST(Multiply, KaratsubaMiddleTermInEverySignCase) {
    Operands ops(4);
    for (size_t n : {9, 11, 16, 17, 18, 23, 33, 100, 101}) {
        size_t h = n / 2, top = n - 2 * h;  // the peeled word, if any, sits above both halves
        for (int xs = -1; xs <= 1; ++xs)
            for (int ys = -1; ys <= 1; ++ys) {
                Mpz halves[2][2];  // [operand][hi / lo]
                for (int k = 0; k < 2; ++k) {
                    Mpz p = ops.draw(h), q = ops.draw(h);
                    int sign = k == 0 ? xs : ys;
                    if (sign == 0) q = p;
                    if ((mpz_cmp(p, q) > 0) != (sign > 0)) std::swap(p, q);
                    halves[k][0] = p;
                    halves[k][1] = q;
                }
                Mpz x = join(halves[0][0], halves[0][1], h), y = join(halves[1][0], halves[1][1], h);
                if (top) {  // a non-zero top word so the length is really n
                    Mpz t;
                    mpz_set_ui(t, 0x9E3779B9u);
                    x = join(t, x, 2 * h);
                    y = join(t, y, 2 * h);
                }
                expect_product(x, y);
                expect_square(x);
            }
    }
}

// Squares: direct at 1 word, schoolbook in registers up to 8 words, the limb run layer above
// (odd lengths leave half a limb) on both sides of each of its thresholds, and the transform
// from kSqrTransformMin words.
TEST(Square, MatchesGmpAcrossMethods) {
    Operands ops(5);
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 100; ++n) lengths.push_back(n);
    for (size_t n : {127, 129, 255, 257, 1000, 1001, 4097})
        lengths.push_back(n);
    for (size_t limbs : {kProductThresholds.sqr_toom2, kProductThresholds.sqr_toom3,
                         kProductThresholds.sqr_toom4})
        for (size_t n : {2 * limbs - 2, 2 * limbs - 1, 2 * limbs, 2 * limbs + 1}) lengths.push_back(n);
    for (size_t n : {kSqrTransformMin - 1, kSqrTransformMin, kSqrTransformMin + 1})
        lengths.push_back(n);
    for (size_t n : lengths)
        for (int rep = 0; rep < 4; ++rep) expect_square(ops.draw(n));
}

// sqr agrees with mul of the operand and a distinct copy on each side of the schoolbook limit.
TEST(Square, AgreesWithProductOfACopy) {
    Operands ops(6);
    for (size_t n : {15, 16, 17, 33}) {
        BigNatural x = from_mpz(ops.draw(n)), copy = x, s, p;
        s.sqr(x);
        p.mul(x, copy);
        EXPECT_EQ(s.compare(p), 0) << n;
    }
}

// Operands with every bit set push every carry and borrow as far as it goes.
TEST(Multiply, AllOnesOperandsOnEveryPath) {
    const size_t t = kMulTransformMin;
    const size_t basecase = 2 * kProductThresholds.mul_toom22;  // words
    for (size_t xn : {size_t(1), size_t(2), size_t(3), size_t(8), size_t(9), size_t(16), size_t(17),
                      size_t(30), size_t(31), basecase - 1, basecase, basecase + 1, size_t(100),
                      size_t(1001), size_t(2500), t - 1, t, size_t(kSqrTransformMin),
                      size_t(3000)}) {
        Mpz a = all_ones(xn);
        expect_square(a);
        for (size_t yn : {size_t(1), size_t(2), size_t(9), size_t(17), size_t(700), t - 1, t})
            if (yn <= xn) expect_product(a, all_ones(yn));
    }
}

// Both sides of each limb-run threshold (counted in 64-bit limbs, so twice as many words), for
// balanced factors and for the unbalanced splits and blocks each size class picks.
TEST(Multiply, MatchesGmpAcrossTheRunLayerThresholds) {
    Operands ops(13);
    for (size_t limbs : {kProductThresholds.mul_toom22, kProductThresholds.mul_toom33,
                         kProductThresholds.mul_toom44})
        for (size_t yn : {2 * limbs - 2, 2 * limbs - 1, 2 * limbs, 2 * limbs + 1})
            for (double ratio : {1.0, 1.3, 1.5, 2.0, 2.6, 5.0}) {
                const size_t xn = size_t(double(yn) * ratio) | (yn & 1);  // odd stays odd
                Mpz a = ops.draw(xn), b = ops.draw(yn);
                expect_product(a, b);
                expect_product(b, a);
            }
}

// target = a, target = b, and mul(x, x) as a square, on each path.
TEST(Multiply, TargetMayBeEitherFactorOrBoth) {
    Operands ops(7);
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {1, 1},     {2, 2},     {3, 1},       {8, 8},      {17, 17},    {17, 9},
        {30, 30},   {31, 29},   {53, 52},     {40, 40},    {1000, 9},   {1401, 1399},
        {2001, 700}, {5000, 5000}, {5000, 6000},
        {4 * kMulTransformUnbalancedMin, kMulTransformUnbalancedMin}};
    for (auto [xn, yn] : shapes) {
        Mpz a = ops.draw(xn), b = ops.draw(yn), ab = product_of(a, b);
        BigNatural x = from_mpz(a), y = from_mpz(b);
        x.mul(x, y);
        EXPECT_EQ(mpz_cmp(to_mpz(x), ab), 0) << xn << " x " << yn;
        EXPECT_TRUE(invariants_hold(x));

        x = from_mpz(a);
        y.mul(x, y);
        EXPECT_EQ(mpz_cmp(to_mpz(y), ab), 0) << xn << " x " << yn;
        EXPECT_TRUE(invariants_hold(y));

        x = from_mpz(a);
        x.mul(x, x);
        EXPECT_EQ(mpz_cmp(to_mpz(x), product_of(a, a)), 0) << xn;
        EXPECT_TRUE(invariants_hold(x));

        x = from_mpz(a);
        y.mul(x, x);  // both factors one object, the target another
        EXPECT_EQ(mpz_cmp(to_mpz(y), product_of(a, a)), 0) << xn;
        EXPECT_TRUE(invariants_hold(y));

        x.sqr(x);
        EXPECT_EQ(mpz_cmp(to_mpz(x), product_of(a, a)), 0) << xn;
        EXPECT_TRUE(invariants_hold(x));
    }
}

// The word schoolbook kernels on their own (the leaves of the word Karatsuba above the
// transform limit), at lengths mul and sqr do not hand them, odd and even, into an output with
// guard words around it.
TEST(Multiply, SchoolbookKernelsOnAnyLength) {
    Operands ops(11);
    for (size_t xn = 1; xn <= 40; xn += 3)
        for (size_t yn = 1; yn <= xn; yn += 2) {
            Mpz a = ops.draw(xn), b = ops.draw(yn);
            BigNatural x = from_mpz(a), y = from_mpz(b);
            std::vector<Digit> out(xn + yn + 2, 0xDEADBEEFu);
            mul_school_words(x.msd, Digit(xn), y.msd, Digit(yn), out.data() + 1);
            BigNatural r;
            Digit* p = r.setsize(Digit(xn + yn));
            std::copy(out.begin() + 1, out.end() - 1, p);
            r.normalize();
            EXPECT_EQ(mpz_cmp(to_mpz(r), product_of(a, b)), 0) << xn << " x " << yn;
            EXPECT_EQ(out.front(), 0xDEADBEEFu);
            EXPECT_EQ(out.back(), 0xDEADBEEFu);

            std::vector<Digit> sq(2 * xn + 2, 0xDEADBEEFu);
            sqr_school_words(x.msd, sq.data() + 1, Digit(xn));
            p = r.setsize(Digit(2 * xn));
            std::copy(sq.begin() + 1, sq.end() - 1, p);
            r.normalize();
            EXPECT_EQ(mpz_cmp(to_mpz(r), product_of(a, a)), 0) << xn;
            EXPECT_EQ(sq.front(), 0xDEADBEEFu);
            EXPECT_EQ(sq.back(), 0xDEADBEEFu);
        }
}

// Above the transform limit, with the limit lowered so the splitting runs on short operands:
// a shorter factor within the limit multiplies the longer one in blocks; factors both above it
// meet in word Karatsuba levels whose halves go to the transform (squares likewise); unbalanced
// factors both above it add a leftover block; a shorter factor below the transform stays on the
// run layer. The shapes follow the thresholds, wherever the tuner puts them.
TEST(Multiply, SplitsProductsAboveTheTransformLimit) {
    Operands ops(8);
    const size_t t = kMulTransformMin, ts = kSqrTransformMin;
    {
        const size_t L = t + 1000;
        TransformLimit limit{Digit(L)};
        const std::vector<std::pair<size_t, size_t>> shapes = {
            {L + 1, t},         {2 * L, t},     {2 * L + 1, L},     {5 * L + 1, t + 500},
            {L + 1, L + 1},     {2 * L + 3, 2 * L + 3}, {3 * L, L + 1}, {4 * L + 200, 2 * L + 1},
            {2 * L + 1, t - 1}, {L + 1, 100}, {4 * L + 7, kMulTransformUnbalancedMin}};
        for (auto [xn, yn] : shapes) {
            Mpz a = ops.draw(xn), b = ops.draw(yn);
            expect_product(a, b);
            expect_product(b, a);
        }
        for (size_t n : {L + 1, 2 * L}) expect_square(ops.draw(n));
        expect_product(all_ones(2 * L + 1), all_ones(2 * L + 1));

        // Aliasing on the split paths.
        Mpz a = ops.draw(2 * L + 1), b = ops.draw(t);
        BigNatural x = from_mpz(a), y = from_mpz(b);
        x.mul(x, y);
        EXPECT_EQ(mpz_cmp(to_mpz(x), product_of(a, b)), 0);
        y = from_mpz(b);
        x = from_mpz(a);
        y.mul(x, y);
        EXPECT_EQ(mpz_cmp(to_mpz(y), product_of(a, b)), 0);
        x.sqr(x);
        EXPECT_EQ(mpz_cmp(to_mpz(x), product_of(a, a)), 0);
    }
    {
        TransformLimit limit{Digit(ts + 900)};  // square halves of ts .. ts + 900 words: transform
        for (size_t n : {2 * ts + 1, 2 * ts + 1800, 4 * ts + 1}) expect_square(ops.draw(n));
        expect_square(all_ones(2 * ts + 1));
    }
}

// A limit of 0 keeps every product and square on the run layer, transform-sized ones included.
TEST(Multiply, ZeroLimitKeepsEveryProductOnTheRunLayer) {
    TransformLimit limit(0);
    EXPECT_EQ(transform_limit(), 0u);
    Operands ops(9);
    const size_t t = kMulTransformMin;
    for (auto [xn, yn] : std::vector<std::pair<size_t, size_t>>{{t, t}, {t + 2001, t + 3}})
        expect_product(ops.draw(xn), ops.draw(yn));
    expect_square(ops.draw(kSqrTransformMin));
}

TEST(Multiply, TransformLimitIsTheCapacityByDefault) {
    EXPECT_EQ(transform_limit(), Digit(transform_capacity() / 2));
    TransformLimit limit(~Digit(0) - 1);
    EXPECT_EQ(transform_limit(), Digit(transform_capacity() / 2));
}

// Out of memory in the work areas: the address space is capped just above what the process
// uses, so the first large block fails. Sanitizers reserve their own address space, so these
// run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

void cap_address_space() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    rlim_t bytes = rlim_t(pages) * 4096 + (rlim_t(2) << 20);
    rlimit r{bytes, bytes};
    setrlimit(RLIMIT_AS, &r);
}

TEST(MultiplyDeathTest, ReportsExhaustedMemory) {
    if (kAddressSanitizer) GTEST_SKIP() << "address space capped by the sanitizer";
    // Built without GMP, whose freed temporaries the allocator could hand out again; r's block
    // has room for either result, so setsize keeps it.
    BigNatural x(1, 4000000), y(3, kMulTransformUnbalancedMin - 1), r(1, 8000010);
    EXPECT_EXIT(
        {
            cap_address_space();
            r.mul(x, y);
        },
        ::testing::ExitedWithCode(1), "^Out of memory!\\(mul\\)\n$");
    EXPECT_EXIT(
        {
            set_transform_limit(0);
            cap_address_space();
            r.sqr(x);
        },
        ::testing::ExitedWithCode(1), "^Out of memory!\\(sqr\\)\n$");
}

}  // namespace
}  // namespace digits
