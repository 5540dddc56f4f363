// Residue arithmetic, root and permutation tables, and the transform kernels: against direct
// sums, round trips, and the vector path against the scalar one.
#include "fft/transform.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fft/modular.h"

namespace digits {
namespace {

using Words = std::vector<Digit>;

Words random_residues(std::size_t n, Digit p, unsigned seed) {
    std::mt19937 rng(seed);
    Words v(n);
    for (auto& x : v) x = rng() % p;
    // The extremes of the range, where sums pass 2^32 and differences borrow.
    if (n > 2) {
        v[0] = p - 1;
        v[1] = p - 1;
        v[n - 1] = 0;
    }
    return v;
}

TEST(Modular, PowmodAndInvmodOnTheTransformPrimes) {
    const Digit p0 = fft_primes[0];
    EXPECT_EQ(powmod(5, (p0 - 1) / 2, p0), p0 - 1);   // 5 is a non-residue
    for (int j = 0; j < 3; ++j) {
        const Digit p = fft_primes[j], g = fft_generators[j];
        EXPECT_EQ(powmod(g, p - 1, p), 1u) << j;
        // Primitive: g^((p-1)/q) != 1 for the prime factors q of p - 1 (2, 3 and the odd
        // cofactor's primes: 81 = 3^4, 171 = 3^2 * 19, 3).
        for (Digit q : {2u, 3u, 19u})
            if ((p - 1) % q == 0) {
                EXPECT_NE(powmod(g, (p - 1) / q, p), 1u) << j << " " << q;
            }
        EXPECT_EQ(powmod(g, 0, p), 1u);
        EXPECT_EQ(powmod(g, 1, p), g);
        EXPECT_EQ(invmod(2, p), (p + 1) / 2);
        EXPECT_EQ(invmod(p - 1, p), p - 1);
        EXPECT_EQ(invmod(1, p), 1u);
        std::mt19937 rng(j);
        for (int i = 0; i < 100; ++i) {
            Digit a = 1 + rng() % (p - 1);
            EXPECT_EQ(mulmod(a, invmod(a, p), p), 1u);
        }
    }
}

TEST(Modular, ResidueSumsAndMontgomeryProductsNearTheModulus) {
    for (int j = 0; j < 3; ++j) {
        const Digit p = fft_primes[j];
        const Montgomery m(p);
        const Digit edge[] = {0, 1, 2, p / 2, p / 2 + 1, p - 2, p - 1, 0x7FFFFFFF, 0x80000000};
        for (Digit x : edge)
            for (Digit y : edge) {
                if (x >= p || y >= p) continue;
                EXPECT_EQ(add_mod(x, y, p), Digit((DoubleDigit(x) + y) % p));
                EXPECT_EQ(sub_mod(x, y, p), Digit((DoubleDigit(x) + p - y) % p));
                EXPECT_EQ(m.mul(x, m.to_form(y)), mulmod(x, y, p));
            }
        std::mt19937 rng(7 + j);
        for (int i = 0; i < 10000; ++i) {
            Digit x = rng() % p, y = rng() % p;
            EXPECT_EQ(m.mul(x, m.to_form(y)), mulmod(x, y, p));
        }
    }
}

TEST(Tables, BitReversal) {
    Digit t8[8];
    make_bitrev(t8, 8);
    EXPECT_EQ(Words(t8, t8 + 8), (Words{0, 4, 2, 6, 1, 5, 3, 7}));
    Digit t2[2];
    make_bitrev(t2, 2);
    EXPECT_EQ(Words(t2, t2 + 2), (Words{0, 1}));
    for (Digit n : {4u, 64u, 1024u}) {
        Words t(n);
        make_bitrev(t.data(), n);
        unsigned bits = std::countr_zero(n);
        for (Digit k = 0; k < n; ++k) {
            Digit r = 0;
            for (unsigned b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
            ASSERT_EQ(t[k], r) << n << " " << k;
        }
        Words d(n);
        for (Digit k = 0; k < n; ++k) d[k] = k;
        bit_reverse(n, d.data(), t.data());
        EXPECT_EQ(d, t);
    }
}

// The transform state for an R x K block modulo prime j, with the roots of the forward
// transform in place.
struct State {
    Digit p, w0, n;
    State(int j, Digit r, Digit k) {
        EXPECT_TRUE(create_transform_state(r, k));
        p = modulus = fft_primes[j];
        n = r * k;
        w0 = powmod(fft_generators[j], (p - 1) / n, p);
        make_roots(w0);
    }
    ~State() { release_transform_state(); }
};

TEST(Tables, RootsArePowersOfTheColumnAndRowRoot) {
    for (auto [r, k] : {std::pair{8u, 8u}, {8u, 16u}}) {
        State s(2, r, k);
        Digit w = powmod(s.w0, r, s.p);
        for (Digit i = 0; i < k; ++i) EXPECT_EQ(col_roots[i], powmod(w, i, s.p));
        for (Digit i = 0; i < r; ++i)
            EXPECT_EQ(row_roots[i], powmod(w, i * (k / r), s.p));   // order R
        EXPECT_EQ(row_roots == col_roots, r == k);
        EXPECT_EQ(mulmod(col_roots[k - 1], w, s.p), 1u);   // order K
    }
}

// Direct sum X[k] = sum x_i u^(i k) mod p.
Words direct_transform(const Words& x, Digit u, Digit p) {
    Words out(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        Digit step = powmod(u, Digit(k), p), f = 1, acc = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            acc = add_mod(acc, mulmod(x[i], f, p), p);
            f = mulmod(f, step, p);
        }
        out[k] = acc;
    }
    return out;
}

class BothPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !vector_kernels_available()) GTEST_SKIP() << "no AVX2";
        was_ = use_vector_kernels(GetParam());
    }
    void TearDown() override { use_vector_kernels(was_); }
    bool was_ = false;
};

TEST_P(BothPaths, RadixTwoTransformsMatchDirectSums) {
    for (Digit n : {2u, 8u, 16u, 64u}) {
        State s(0, n, n);   // col_roots has n entries: a root of order n
        const Words x = random_residues(n, s.p, n);
        Words bitrev(n);
        make_bitrev(bitrev.data(), n);
        const Words want = direct_transform(x, col_roots[1], s.p);
        // Through the level tables (col_roots) and through a plain copy of the table.
        Words plain(col_roots, col_roots + n);
        for (const Digit* roots :
             {static_cast<const Digit*>(col_roots), static_cast<const Digit*>(plain.data())}) {
            Words d = x;
            dif_transform(d.data(), roots, n);
            for (Digit k = 0; k < n; ++k) ASSERT_EQ(d[bitrev[k]], want[k]) << n << " " << k;
            bit_reverse(n, d.data(), bitrev.data());
            EXPECT_EQ(d, want);
            // dit takes bit-reversed input to natural order: feed it the bit-reversed x.
            Words e = x;
            bit_reverse(n, e.data(), bitrev.data());
            dit_transform(e.data(), roots, n);
            EXPECT_EQ(e, want) << n;
        }
    }
}

// The four-step layout: X[k1 + R k2] in row k1, column bitrev(k2).
TEST_P(BothPaths, FourStepTransformMatchesDirectSum) {
    for (auto [r, k] : {std::pair{16u, 16u}, {16u, 32u}, {4u, 8u}}) {
        State s(1, r, k);
        const Words x = random_residues(s.n, s.p, r + k);
        const Words want = direct_transform(x, s.w0, s.p);
        Words d = x;
        forward_transform(d.data(), d.data() + s.n, s.w0);
        Words bk(k);
        make_bitrev(bk.data(), k);
        for (Digit k1 = 0; k1 < r; ++k1)
            for (Digit k2 = 0; k2 < k; ++k2)
                ASSERT_EQ(d[k1 * k + bk[k2]], want[k1 + r * k2]) << r << "x" << k;
    }
}

// Forward then inverse (inverse root, s = 1/N) restores the input, for R = K and K = 2R, with and
// without the radix-3 pass, on every prime.
TEST_P(BothPaths, ForwardThenInverseRestoresTheInput) {
    for (int j = 0; j < 3; ++j)
        for (auto [r, k] : {std::pair{16u, 16u}, {16u, 32u}, {64u, 64u}, {64u, 128u}, {2u, 4u}})
            for (bool three : {false, true}) {
                State s(j, r, k);
                const Digit N = three ? 3 * s.n : s.n;
                const Words x = random_residues(N, s.p, j * 100 + r + three);
                const Digit a = powmod(fft_generators[j], (s.p - 1) / N, s.p);
                Words d = x;
                if (three) radix3_forward(d.data(), s.n, a);
                forward_transform(d.data(), d.data() + N, s.w0);
                EXPECT_NE(d, x);
                const Digit wi = invmod(s.w0, s.p);
                make_roots(wi);
                inverse_transform(d.data(), d.data() + N, wi, invmod(N, s.p));
                if (three) radix3_inverse(d.data(), s.n, invmod(a, s.p));
                EXPECT_EQ(d, x) << "prime " << j << " " << r << "x" << k << (three ? " x3" : "");
            }
}

// Radix-3 then the block transforms: block t holds X[3q + t], in each block's four-step layout.
TEST_P(BothPaths, RadixThreePassMatchesDirectSum) {
    State s(2, 16, 16);
    const Digit N = 3 * s.n;
    const Digit a = powmod(fft_generators[2], (s.p - 1) / N, s.p);
    ASSERT_EQ(powmod(a, 3, s.p), s.w0);
    const Words x = random_residues(N, s.p, 3);
    const Words want = direct_transform(x, a, s.p);
    Words d = x;
    radix3_forward(d.data(), s.n, a);
    forward_transform(d.data(), d.data() + N, s.w0);
    Words bk(16);
    make_bitrev(bk.data(), 16);
    for (Digit t = 0; t < 3; ++t)
        for (Digit k1 = 0; k1 < 16; ++k1)
            for (Digit k2 = 0; k2 < 16; ++k2)
                ASSERT_EQ(d[t * s.n + k1 * 16 + bk[k2]], want[3 * (k1 + 16 * k2) + t]);
}

TEST_P(BothPaths, TwiddleAndPointwiseProducts) {
    State s(0, 16, 32);
    const Words x = random_residues(s.n, s.p, 11), y = random_residues(s.n, s.p, 12);
    const Digit w = 123456789, scale = 987654321;
    Words d = x;
    twiddle(d.data(), w, scale);
    for (Digit i = 0; i < 16; ++i)
        for (Digit j = 0; j < 32; ++j)
            ASSERT_EQ(d[i * 32 + j],
                      mulmod(x[i * 32 + j], mulmod(scale, powmod(w, i * j, s.p), s.p), s.p));
    for (Digit n : {s.n, 13u, 1u}) {
        Words m = x, q = x;
        pointwise_multiply(m.data(), y.data(), n);
        pointwise_square(q.data(), n);
        for (Digit k = 0; k < s.n; ++k) {
            ASSERT_EQ(m[k], k < n ? mulmod(x[k], y[k], s.p) : x[k]);
            ASSERT_EQ(q[k], k < n ? mulmod(x[k], x[k], s.p) : x[k]);
        }
    }
}

// Told where the zero padding starts, the forward transform skips it and gives the same values.
TEST_P(BothPaths, ForwardTransformSkippingZerosMatchesTheFullOne) {
    for (auto [r, k] : {std::pair{64u, 64u}, {32u, 64u}})
        for (Digit nonzero : {1u, 100u, r * k / 2 - 1, r * k / 2, r * k / 2 + 1, r * k - 1}) {
            State s(1, r, k);
            Words x = random_residues(s.n, s.p, nonzero);
            for (Digit i = nonzero; i < s.n; ++i) x[i] = 0;
            Words full = x, hinted = x;
            forward_transform(full.data(), full.data() + s.n, s.w0);
            forward_transform(hinted.data(), hinted.data() + s.n, s.w0, nonzero);
            EXPECT_EQ(hinted, full) << r << "x" << k << " nonzero " << nonzero;
        }
    // The radix-3 pass in front, with the padding ending in each of the three blocks.
    State s(2, 16, 32);
    const Digit N = 3 * s.n;
    const Digit a = powmod(fft_generators[2], (s.p - 1) / N, s.p);
    for (Digit nonzero : {1u, s.n / 2, s.n, s.n + 5, 2 * s.n - 1, 2 * s.n + 9, N}) {
        Words x = random_residues(N, s.p, nonzero);
        for (Digit i = nonzero; i < N; ++i) x[i] = 0;
        Words full = x, hinted = x;
        radix3_forward(full.data(), s.n, a);
        radix3_forward(hinted.data(), s.n, a, nonzero);
        EXPECT_EQ(hinted, full) << "radix 3, nonzero " << nonzero;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BothPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vector" : "Scalar"; });

// The vector path against the scalar one on lengths of the FFT's sizes, all three primes.
TEST(VectorKernels, AgreeWithScalarKernels) {
    if (!vector_kernels_available()) GTEST_SKIP() << "no AVX2";
    const bool was = use_vector_kernels(true);
    for (int j = 0; j < 3; ++j)
        for (auto [r, k] : {std::pair{32u, 64u}, {128u, 128u}, {256u, 512u}}) {
            State s(j, r, k);
            const Digit N = 3 * s.n;
            const Digit a = powmod(fft_generators[j], (s.p - 1) / N, s.p);
            const Words x = random_residues(N, s.p, j + r), y = random_residues(N, s.p, j + k);
            Words out[2];
            for (bool vector : {false, true}) {
                use_vector_kernels(vector);
                make_roots(s.w0);
                Words d = x, e = y;
                radix3_forward(d.data(), s.n, a);
                forward_transform(d.data(), d.data() + N, s.w0);
                radix3_forward(e.data(), s.n, a);
                forward_transform(e.data(), e.data() + N, s.w0);
                pointwise_multiply(d.data(), e.data(), N);
                Words fwd = d;
                const Digit wi = invmod(s.w0, s.p);
                make_roots(wi);
                inverse_transform(d.data(), d.data() + N, wi, invmod(N, s.p));
                radix3_inverse(d.data(), s.n, invmod(a, s.p));
                fwd.insert(fwd.end(), d.begin(), d.end());
                out[vector] = fwd;
            }
            EXPECT_EQ(out[0], out[1]) << "prime " << j << " " << r << "x" << k;
        }
    use_vector_kernels(was);
}

TEST(Transpose, ThereAndBackForEachShape) {
    for (Digit r : {1u, 2u, 4u, 16u, 64u}) {
        for (auto [rows_, cols_] : {std::pair{r, r}, {r, 2 * r}, {2 * r, r}}) {
            const Digit n = rows_ * cols_;
            Words d(n);
            for (Digit i = 0; i < n; ++i) d[i] = i;
            transpose(d.data(), rows_, cols_);
            for (Digit i = 0; i < rows_; ++i)
                for (Digit j = 0; j < cols_; ++j)
                    ASSERT_EQ(d[j * rows_ + i], i * cols_ + j) << rows_ << "x" << cols_;
            transpose(d.data(), cols_, rows_);
            for (Digit i = 0; i < n; ++i) ASSERT_EQ(d[i], i);
        }
    }
}

}  // namespace
}  // namespace digits
