#include "constants/factor_block.h"

#include "constants/series.h"

#include <gmp.h>

#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::to_mpz;

// A term's factors drawn from k: one to three of each, up to just below 2^64.
struct Drawn {
    int np, nq;
    Limb big;
    void operator()(std::uint64_t k, TermFactors& f) const {
        f.np = np;
        f.nq = nq;
        for (int i = 0; i < np; ++i) f.p[i] = i == 0 ? 2 * k + 1 : big - k - Limb(i);
        for (int i = 0; i < nq; ++i) f.q[i] = i == 0 ? big - 3 * k : k + Limb(i) + 7;
    }
};

// The block's P, Q, T against the sums of their definitions in GMP: P = p(a) ... p(b - 1),
// Q = q(a) ... q(b - 1), T = sum over i of p(a) ... p(i) q(i + 1) ... q(b - 1) 2^(q_shift (b - 1 - i)),
// for one term, two and the longest block, one to three factors, factors near 2^64, and
// shifts of none, below a limb, of one, and past two limbs' growth a term.
TEST(FactorBlock, AgainstDefinitions) {
    struct Case { std::uint64_t a, b; int np, nq; unsigned shift; };
    const std::uint64_t B = kFactorBlockTerms;
    const Case cases[] = {{1, 2, 1, 1, 0},          {1, 3, 1, 2, 5},         {7, 7 + B, 3, 2, 0},
                          {7, 7 + B, 3, 3, 63},     {100, 100 + B, 2, 3, 64}, {1, 1 + B, 3, 3, 125},
                          {1ull << 35, (1ull << 35) + B - 1, 3, 1, 67}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << "), " << c.np << " and "
                                        << c.nq << " factors, shift " << c.shift);
        const Drawn drawn{c.np, c.nq, ~Limb(0) - 1000};
        Mpz P, Q, T, g;
        mpz_set_ui(P, 1);
        mpz_set_ui(Q, 1);
        for (std::uint64_t k = c.a; k < c.b; ++k) {
            TermFactors t;
            drawn(k, t);
            mpz_set_ui(g, 1);
            for (int i = 0; i < t.nq; ++i) mpz_mul_ui(g, g, t.q[i]);
            mpz_mul(Q, Q, g);
            mpz_mul(T, T, g);  // T q 2^shift + P p
            mpz_mul_2exp(T, T, c.shift);
            for (int i = 0; i < t.np; ++i) mpz_mul_ui(P, P, t.p[i]);
            mpz_add(T, T, P);
        }
        BigInteger p, q, t;
        factor_block(c.a, c.b, drawn, p, q, t, c.shift);
        EXPECT_EQ(mpz_cmp(to_mpz(p), P), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(q), Q), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(t), T), 0);
    }
}

// A series of K0's shape, p(j) = (2j - 1)^3, q(j) = 9 j 2^35, without and with blocks (Blocked).
struct Cubes {
    std::uint64_t q_shift = 35;
    void first(BigInteger& a0) const { a0 = 1; }
    void leaf(std::uint64_t j, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        P = 1;
        mul_factors(P, {2 * j - 1, 2 * j - 1, 2 * j - 1});
        Q = 1;
        mul_factors(Q, {9, j});
        T = P;
    }
};
struct Blocked : Cubes {
    void block(std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        factor_block(a, b, [](std::uint64_t j, TermFactors& f) {
            f.p[0] = f.p[1] = f.p[2] = 2 * j - 1;
            f.np = 3;
            f.q[0] = 9 * j;
            f.nq = 1;
        }, P, Q, T, unsigned(q_shift));
    }
};

// The engine's sums with blocks against those of one-term leaves: the same quotient when exact,
// within a unit when cut, over term counts within one block, at its length and past it, tree and
// fold.
TEST(FactorBlock, EngineSumsMatchLeaves) {
    const Digit precision = 40;
    const std::uint64_t B = kFactorBlockTerms;
    for (std::uint64_t N : {std::uint64_t(2), std::uint64_t(20), B + 1, B + 2, std::uint64_t(1000)}) {
        for (std::uint64_t bits : {std::uint64_t(0), truncation_bits(precision)}) {
            for (bool fold : {false, true}) {
                SCOPED_TRACE(testing::Message() << N << " terms, cut at " << bits << (fold ? ", fold" : ""));
                Scaled T1, Q1, T2, Q2;
                series_sum(Cubes{}, N, T1, Q1, bits, fold);
                series_sum(Blocked{}, N, T2, Q2, bits, fold);
                BigNatural v1, v2;
                series_quotient(T1, Q1, precision, v1);
                series_quotient(T2, Q2, precision, v2);
                Mpz d;
                mpz_sub(d, to_mpz(v1), to_mpz(v2));
                EXPECT_LE(mpz_cmpabs_ui(d, bits == 0 ? 0 : 1), 0);
            }
        }
    }
}

}  // namespace
}  // namespace digits
