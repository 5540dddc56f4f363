// FFT products and squares against GMP, and the length rule that sizes them.
#include "fft/fft.h"

#include <gtest/gtest.h>

#include <vector>

#include "fft/transform.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;

struct LengthCase {
    std::uint64_t pieces;
    std::uint64_t length, rows, cols;
};

TEST(LengthRule, ChoosesTheShortestUsableLength) {
    const std::uint64_t p5000 = piece_count(5000, 0x80000000u);
    ASSERT_EQ(p5000, (32 * 5000 + 30) / 31);
    const std::uint64_t p8125 = piece_count(8125, 0x80000000u);
    const LengthCase cases[] = {
        {2 * p5000, 3 << 12, 64, 64},             // two 5000-word factors, top bits set
        {(3 << 12) + 1, 1 << 14, 128, 128},
        {1 << 14, 1 << 14, 128, 128},
        {(1 << 14) + 1, 3 << 13, 64, 128},
        {2 * p8125, 3 << 13, 64, 128},            // the square of 8125 words
        {3 << 13, 3 << 13, 64, 128},
        {(3 << 13) + 1, 1 << 15, 128, 256},
        {2, 2, 1, 2},
        {3, 3, 1, 1},
        {5, 6, 1, 2},
        // Near the primes' limit: 2^25 has no roots, so 3 * 2^24 serves every total above 3 * 2^23.
        {1 << 24, 1 << 24, 4096, 4096},
        {(1 << 24) + 1, 3 << 23, 2048, 4096},
        {(3 << 23) + 1, 3 << 24, 4096, 4096},
        {1 << 25, 3 << 24, 4096, 4096},
        {3 << 24, 3 << 24, 4096, 4096},
    };
    for (const auto& c : cases) {
        const TransformLength r = transform_length(c.pieces);
        EXPECT_EQ(r.length, c.length) << c.pieces;
        EXPECT_EQ(r.rows, c.rows) << c.pieces;
        EXPECT_EQ(r.cols, c.cols) << c.pieces;
        EXPECT_EQ(r.rows * r.cols, r.prime_part);
        EXPECT_TRUE(r.usable) << c.pieces;
        EXPECT_GE(r.length, c.pieces);
    }
    EXPECT_FALSE(transform_length((3ull << 24) + 1).usable);
    EXPECT_FALSE(transform_length(1ull << 26).usable);
}

TEST(LengthRule, CapacityIsTheLargestFactorBothOfWhichFit) {
    const Digit cap = fft_capacity();
    EXPECT_EQ(cap, 3u * 31u * (1u << 18));
    EXPECT_EQ(fft_capacity(), cap);   // cached
    const std::uint64_t at = 2 * piece_count(cap, 0x80000000u);
    EXPECT_EQ(at, 3ull << 24);
    const TransformLength r = transform_length(at);
    EXPECT_TRUE(r.usable);
    EXPECT_EQ(r.length, 3ull << 24);
    EXPECT_EQ(r.prime_part, 1ull << 24);
    // Every total up to there is usable (the lengths change only at 2^k and 3 * 2^k).
    for (std::uint64_t t = 2; t < at; t = t * 3 / 2 + 1)
        ASSERT_TRUE(transform_length(t).usable) << t;
    EXPECT_FALSE(transform_length(at + 1).usable);
    EXPECT_FALSE(transform_length(2 * piece_count(cap + 1, 0x80000000u)).usable);
    // Exactness: L coefficients of (2^31 - 1)^2 stay below p0 p1 p2.
    long double bound = (long double)r.length * 2147483647.0L * 2147483647.0L;
    long double primes = (long double)fft_primes[0] * fft_primes[1] * fft_primes[2];
    EXPECT_LT(bound, primes);
}

// A value of exactly `bits` bits in one of the shapes that stress the carries: random (runs of
// ones and zeros or uniform words), all ones, the top bit alone, the top bit and 1.
enum Shape { kRandom, kOnes, kTopBit, kSparse };
Mpz make_operand(test::Operands& ops, std::size_t bits, Shape shape) {
    Mpz m;
    switch (shape) {
        case kRandom:
            m = ops.draw((bits + 31) / 32);
            mpz_fdiv_r_2exp(m, m, bits);
            break;
        case kOnes:
            mpz_setbit(m, bits);
            mpz_sub_ui(m, m, 1);
            break;
        case kTopBit:
            break;
        case kSparse:
            mpz_set_ui(m, 1);
            break;
    }
    mpz_setbit(m, bits - 1);
    return m;
}

void fft_product(BigNatural& r, const BigNatural& a, const BigNatural& b) {
    FFT first(a, false, nullptr);
    FFT second(b, true, &first);
    second.multiply(r);
}

void fft_square(BigNatural& r, const BigNatural& a) {
    FFT f(a, true, nullptr);
    f.square(r);
}

void expect_product(const Mpz& x, const Mpz& y, const char* what) {
    const BigNatural a = test::from_mpz(x), b = test::from_mpz(y);
    BigNatural r;
    fft_product(r, a, b);
    Mpz want;
    mpz_mul(want, x, y);
    EXPECT_TRUE(test::invariants_hold(r)) << what;
    EXPECT_EQ(mpz_cmp(test::to_mpz(r), want), 0)
        << what << ": " << a.size << " x " << b.size << " words";
}

// Factors whose piece totals land on and next to every length change between 2^5 and 2^17, in
// every shape. Blocks below 16 x 16 take the four-step with whole-matrix transposes, longer ones
// the column strips and the fused row pass.
TEST(FFTProduct, MatchesGmpAcrossLengthChanges) {
    test::Operands ops(2024);
    std::vector<std::uint64_t> totals;
    for (unsigned k = 5; k <= 17; ++k)
        for (std::uint64_t edge : {std::uint64_t(1) << k, std::uint64_t(3) << (k - 1)})
            for (int d : {-1, 0, 1}) totals.push_back(edge + d);
    int n = 0;
    for (std::uint64_t t : totals) {
        // Split t pieces unevenly; a's top piece is full, b's top piece is a single bit.
        const std::uint64_t pa = t / 2 + t / 7, pb = t - pa;
        const Shape shape = Shape(n++ % 4);
        Mpz x = make_operand(ops, 31 * pa, shape),
            y = make_operand(ops, 31 * (pb - 1) + 1, Shape((n + 1) % 4));
        expect_product(x, y, "mixed");
        expect_product(make_operand(ops, 31 * pa, kOnes), make_operand(ops, 31 * pb, kOnes),
                       "all ones");
        // A short factor leaves most of its lane padding.
        expect_product(make_operand(ops, 31 * (t - t / 50 - 1), kRandom),
                       make_operand(ops, 31 * (t / 50 + 1), kOnes), "unbalanced");
    }
}

// The top piece lands in the carry (both top pieces full) or not (both top pieces 1); both give
// the full word count or one less, with a non-zero top word.
TEST(FFTProduct, FinalCarryPiecePresentAndAbsent) {
    test::Operands ops(7);
    for (std::size_t pieces : {700u, 5162u}) {
        for (bool full : {true, false}) {
            const std::size_t bits = full ? 31 * pieces : 31 * (pieces - 1) + 1;
            Mpz x = make_operand(ops, bits, full ? kOnes : kTopBit);
            Mpz y = make_operand(ops, bits, full ? kOnes : kTopBit);
            const BigNatural a = test::from_mpz(x), b = test::from_mpz(y);
            FFT first(a, false, nullptr);
            FFT second(b, true, &first);
            const Digit L = second.lanes[0].size;
            BigNatural r;
            second.multiply(r);
            const Digit t = 2 * Digit(pieces);
            EXPECT_EQ(second.spare, full ? L - t : L - t + 1)
                << pieces << (full ? " full" : " one");
            Mpz want;
            mpz_mul(want, x, y);
            EXPECT_EQ(mpz_cmp(test::to_mpz(r), want), 0);
            EXPECT_TRUE(test::invariants_hold(r));
            EXPECT_TRUE(r.size == a.size + b.size || r.size == a.size + b.size - 1);
        }
    }
}

TEST(FFTProduct, ResultMayBeEitherFactor) {
    test::Operands ops(99);
    const Mpz x = ops.draw(5000), y = ops.draw(6100);
    Mpz want;
    mpz_mul(want, x, y);
    {
        BigNatural a = test::from_mpz(x);
        const BigNatural b = test::from_mpz(y);
        fft_product(a, a, b);
        EXPECT_EQ(mpz_cmp(test::to_mpz(a), want), 0);
        EXPECT_TRUE(test::invariants_hold(a));
    }
    {
        const BigNatural a = test::from_mpz(x);
        BigNatural b = test::from_mpz(y);
        fft_product(b, a, b);
        EXPECT_EQ(mpz_cmp(test::to_mpz(b), want), 0);
        EXPECT_TRUE(test::invariants_hold(b));
    }
    {
        BigNatural a = test::from_mpz(x);
        fft_square(a, a);
        mpz_mul(want, x, x);
        EXPECT_EQ(mpz_cmp(test::to_mpz(a), want), 0);
        EXPECT_TRUE(test::invariants_hold(a));
    }
}

TEST(FFTSquare, MatchesGmpAcrossLengthChanges) {
    test::Operands ops(31);
    int n = 0;
    for (unsigned k = 9; k <= 17; ++k)
        for (std::uint64_t edge : {std::uint64_t(1) << k, std::uint64_t(3) << (k - 1)})
            for (int d : {0, 1}) {
                const std::uint64_t pieces =
                    (edge + 2 * d) / 2;   // total 2 * pieces, at and above the edge
                const Mpz x = make_operand(ops, 31 * pieces - (n % 3) * 10, Shape(n % 4));
                ++n;
                const BigNatural a = test::from_mpz(x);
                BigNatural r;
                fft_square(r, a);
                Mpz want;
                mpz_mul(want, x, x);
                EXPECT_TRUE(test::invariants_hold(r));
                ASSERT_EQ(mpz_cmp(test::to_mpz(r), want), 0) << a.size << " words";
            }
    const Mpz ones = make_operand(ops, 32 * 8125, kOnes);
    BigNatural a = test::from_mpz(ones), r;
    fft_square(r, a);
    Mpz want;
    mpz_mul(want, ones, ones);
    EXPECT_EQ(mpz_cmp(test::to_mpz(r), want), 0);
}

// The whole product on the scalar kernels gives the same words as on the vector ones.
TEST(FFTProduct, ScalarAndVectorPathsAgree) {
    if (!vector_kernels_available()) GTEST_SKIP() << "no AVX2";
    test::Operands ops(5);
    const Mpz x = ops.draw(20000), y = ops.draw(13000);
    const BigNatural a = test::from_mpz(x), b = test::from_mpz(y);
    BigNatural r[2], s[2];
    for (bool vector : {false, true}) {
        const bool was = use_vector_kernels(vector);
        fft_product(r[vector], a, b);
        fft_square(s[vector], b);
        use_vector_kernels(was);
    }
    Mpz want;
    mpz_mul(want, x, y);
    EXPECT_EQ(mpz_cmp(test::to_mpz(r[0]), want), 0);
    EXPECT_EQ(r[0].compare(r[1]), 0);
    EXPECT_EQ(s[0].compare(s[1]), 0);
}

}  // namespace
}  // namespace digits
