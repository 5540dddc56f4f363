#include "constants/factor_block.h"

#include "constants/series.h"

#include <gmp.h>

#include <initializer_list>
#include <vector>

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

// x with its sign, in GMP.
Mpz signed_mpz(const BigInteger& x) {
    Mpz m = to_mpz(x.magnitude());
    if (x.sign < 0) mpz_neg(m, m);
    return m;
}

// P, Q, T of [a, b) from their definitions in GMP, the terms' factors from `factors`:
// T = T q 2^shift + a(k) P term by term, every value signed.
template <class Factors>
void definitions(std::uint64_t a, std::uint64_t b, const Factors& factors, unsigned shift, Mpz& P,
                 Mpz& Q, Mpz& T) {
    Mpz g, h;
    mpz_set_ui(P, 1);
    mpz_set_ui(Q, 1);
    mpz_set_ui(T, 0);
    for (std::uint64_t k = a; k < b; ++k) {
        TermFactors t;
        factors(k, t);
        mpz_set_si(g, t.q_negative ? -1 : 1);
        for (int i = 0; i < t.nq; ++i) mpz_mul_ui(g, g, t.q[i]);
        mpz_mul(Q, Q, g);
        mpz_mul(T, T, g);
        mpz_mul_2exp(T, T, shift);
        if (t.p_negative) mpz_neg(P, P);
        for (int i = 0; i < t.np; ++i) mpz_mul_ui(P, P, t.p[i]);
        mpz_set_ui(h, t.na == 0 ? 1 : 0);
        for (int i = t.na - 1; i >= 0; --i) {
            mpz_mul_2exp(h, h, 64);
            mpz_add_ui(h, h, t.a[i]);
        }
        mpz_addmul(T, h, P);
    }
}

void expect_block(std::uint64_t a, std::uint64_t b, const auto& factors, unsigned shift) {
    Mpz P, Q, T;
    definitions(a, b, factors, shift, P, Q, T);
    BigInteger p, q, t;
    factor_block(a, b, factors, p, q, t, shift);
    EXPECT_EQ(mpz_cmp(signed_mpz(p), P), 0);
    EXPECT_EQ(mpz_cmp(signed_mpz(q), Q), 0);
    EXPECT_EQ(mpz_cmp(signed_mpz(t), T), 0);
}

// Signed terms with a(k) of several limbs, pushed factors (folded while they fit a limb, the
// largest near 2^64) up to the most a term takes, p(k) = 1, and blocks up to the longest: the
// block against its definitions, the sign of p, of q, of both or of none flipping by k.
TEST(FactorBlock, SignedTermsAgainstDefinitions) {
    struct Case { std::uint64_t a, b; int np, nq, na; int sign_p, sign_q; unsigned shift; };
    // sign_*: 0 positive, 1 negative, 2 negative for odd k.
    const std::uint64_t B = kMaxFactorBlockTerms;
    const Case cases[] = {
        {1, 2, 1, 1, 1, 1, 0, 0},        {1, 3, 2, 1, 2, 0, 1, 5},      {3, 3 + B, 3, 2, 2, 1, 0, 0},
        {3, 3 + B, 16, 16, 8, 0, 1, 0},  {9, 9 + B, 16, 15, 8, 2, 2, 64}, {5, 40, 0, 2, 3, 2, 0, 125},
        {1ull << 36, (1ull << 36) + B, 14, 15, 8, 0, 1, 0},             {2, 2 + B, 3, 5, 0, 1, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << "), " << c.np << ", " << c.nq
                                        << " factors, a of " << c.na << " limbs, signs " << c.sign_p
                                        << c.sign_q << ", shift " << c.shift);
        expect_block(c.a, c.b, [&](std::uint64_t k, TermFactors& f) {
            // Factors of a few bits up to near 2^64, so that some fold into one limb and others not.
            for (int i = 0; i < c.np; ++i) f.push_p(i % 3 == 0 ? ~Limb(0) - k - Limb(i) : 2 * k + Limb(i));
            for (int i = 0; i < c.nq; ++i) f.push_q(i % 4 == 1 ? ~Limb(0) - 7 * k : (k >> 3) + Limb(i) + 1);
            f.p_negative = c.sign_p == 1 || (c.sign_p == 2 && k % 2 == 1);
            f.q_negative = c.sign_q == 1 || (c.sign_q == 2 && k % 2 == 1);
            for (int i = 0; i < c.na; ++i) f.horner(~Limb(0) - Limb(i), k + Limb(i) * 12345);
            if (c.na != 0) {
                EXPECT_EQ(f.na, c.na);
            }
        }, c.shift);
    }
}

// Terms whose parts cancel: T of the first two terms is 0, then the third's part alone; and T's
// two parts of one length and of different lengths, either the larger.
TEST(FactorBlock, CancellingParts) {
    struct Term { Limb p, q, a; bool p_negative; };
    const std::vector<std::vector<Term>> cases = {
        {{5, 7, 1, false}, {1, 1, 1, true}, {3, 2, 2, false}},                  // T 0, then -30
        {{~Limb(0), 1, 1, false}, {1, 1, 2, true}, {2, ~Limb(0), 1, true}},
        {{~Limb(0), ~Limb(0), ~Limb(0), false}, {~Limb(0), 1, 1, true}},        // a P longer
        {{3, ~Limb(0), 1, false}, {1, ~Limb(0), ~Limb(0) - 1, true}},           // T q longer
        {{1, 1, 1, true}, {1, 1, 1, true}, {1, 1, 1, true}, {1, 1, 1, true}}};  // 1 - 1 + 1 - 1
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& terms = cases[i];
        expect_block(1, 1 + terms.size(), [&](std::uint64_t k, TermFactors& f) {
            const Term& t = terms[k - 1];
            f.push_p(t.p);
            f.push_q(t.q);
            f.p_negative = t.p_negative;
            f.horner(1, t.a);
        }, 0);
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

// The engine's sums of a series by one-term leaves (Leaves) and with blocks (Blocked): the same
// quotient when exact, within a unit when cut, over term counts within one block, at its length
// and past it, tree and fold.
template <class Leaves, class Blocked>
void expect_sums_match(std::initializer_list<std::uint64_t> counts, const char* label) {
    const Digit precision = 40;
    for (std::uint64_t N : counts) {
        for (std::uint64_t bits : {std::uint64_t(0), truncation_bits(precision)}) {
            for (bool fold : {false, true}) {
                SCOPED_TRACE(testing::Message() << label << N << " terms, cut at " << bits
                                                << (fold ? ", fold" : ""));
                Scaled T1, Q1, T2, Q2;
                series_sum(Leaves{}, N, T1, Q1, bits, fold);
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

TEST(FactorBlock, EngineSumsMatchLeaves) {
    const std::uint64_t B = kFactorBlockTerms;
    expect_sums_match<Cubes, Blocked>({2, 20, B + 1, B + 2, 1000}, "");
}

// An alternating series with a(k) of three limbs, the sign in p (NegativeP) or in q:
// p(j) = +-(2j + 1), q(j) = -+j 2^40, a(k) = (k + 2^63)^3; without and with blocks.
template <bool NegativeP>
struct Alternating {
    static constexpr std::uint64_t kLift = std::uint64_t(1) << 63;
    void first(BigInteger& a0) const {
        a0 = 1;
        for (int i = 0; i < 3; ++i) mul_u64(a0, kLift);
    }
    void leaf(std::uint64_t j, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        P = NegativeP ? -1 : 1;
        mul_factors(P, {2 * j + 1});
        Q = NegativeP ? 1 : -1;
        mul_factors(Q, {j, std::uint64_t(1) << 40});
        T = P;
        for (int i = 0; i < 3; ++i) mul_u64(T, j + kLift);
    }
};
template <bool NegativeP>
struct AlternatingBlocked : Alternating<NegativeP> {
    void block(std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        factor_block(a, b, [](std::uint64_t j, TermFactors& f) {
            f.push_p(2 * j + 1);
            f.push_q(j);
            f.push_q(Limb(1) << 40);
            f.p_negative = NegativeP;
            f.q_negative = !NegativeP;
            f.horner(1, 1);
            for (int i = 0; i < 3; ++i) f.horner(j + Alternating<NegativeP>::kLift, 0);
        }, P, Q, T);
    }
};

// The same for signed terms, the sign in p or in q.
TEST(FactorBlock, SignedEngineSumsMatchLeaves) {
    const std::uint64_t B = kFactorBlockTerms;
    expect_sums_match<Alternating<true>, AlternatingBlocked<true>>({3, B + 1, B + 2, 300},
                                                                   "p negative, ");
    expect_sums_match<Alternating<false>, AlternatingBlocked<false>>({3, B + 1, B + 2, 300},
                                                                     "q negative, ");
}

}  // namespace
}  // namespace digits
