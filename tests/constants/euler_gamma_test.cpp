#include "constants/euler_gamma.h"

#include <gmp.h>

#include <vector>

#include "support/gmp_support.h"
#include "support/reference.h"

namespace digits {
namespace {

using test::expected_text;
using test::same_digits;
using test::text_of;
using test::to_mpz;

TEST(EulerGamma, Parameters) {
    EXPECT_EQ(EulerGamma::parameter_n(1), 6u);
    EXPECT_EQ(EulerGamma::term_count(6), 21u);
    EXPECT_EQ(EulerGamma::parameter_n(digits_to_words(109)), 67u);
    EXPECT_EQ(EulerGamma::term_count(67), 240u);
}

TEST(EulerGamma, DirectSumMatchesReference) {
    for (Digit d : {0u, 1u, 10u, 100u, 1000u, 9999u, 10000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(EulerGamma(d)), expected_text("gamma", d)));
    }
}

// Binary splitting from 10,001 digits, at counts whose n is odd and even (even n strips more
// factors of two from the divisor than there are fraction bits).
TEST(EulerGamma, SplitMatchesReferenceForOddAndEvenN) {
    std::vector<Digit> counts = {10001};
    bool seen[2] = {false, false};
    for (Digit d = 10002; !(seen[0] && seen[1]); d += 7) {
        int parity = EulerGamma::parameter_n(digits_to_words(d + 9)) % 2;
        if (!seen[parity]) counts.push_back(d);
        seen[parity] = true;
    }
    for (Digit d : counts) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(EulerGamma(d)), expected_text("gamma", d)));
    }
}

// The six quantities of a range from their definitions, with rational arithmetic in GMP.
struct Sums {
    test::Mpz P, Q, T, R, D, V;
};

Sums from_definitions(Digit a, Digit b, unsigned long n2) {
    Sums s;
    mpq_t pi, h, st, sv, t;
    mpq_inits(pi, h, st, sv, t, nullptr);
    mpq_set_ui(pi, 1, 1);
    mpz_set_ui(s.Q, 1);
    mpz_set_ui(s.D, 1);
    mpz_set_ui(s.P, 1);
    for (Digit i = a; i < b; ++i) {
        unsigned long k = i + 1ul;
        mpz_mul_ui(s.P, s.P, n2);
        mpz_mul_ui(s.Q, s.Q, k);
        mpz_mul_ui(s.Q, s.Q, k);
        mpz_mul_ui(s.D, s.D, k);
        mpq_set_ui(t, n2, 1);  // pi *= n2 / k^2
        mpq_mul(pi, pi, t);
        mpz_mul_ui(mpq_denref(pi), mpq_denref(pi), k);
        mpz_mul_ui(mpq_denref(pi), mpq_denref(pi), k);
        mpq_canonicalize(pi);
        mpq_set_ui(t, 1, k);   // h += 1 / k
        mpq_add(h, h, t);
        mpq_add(st, st, pi);
        mpq_mul(t, pi, h);
        mpq_add(sv, sv, t);
    }
    auto times = [&](mpz_ptr out, mpq_srcptr q, mpz_srcptr f) {
        mpq_t x;
        mpq_init(x);
        mpq_set_z(x, f);
        mpq_mul(x, x, q);
        EXPECT_EQ(mpz_cmp_ui(mpq_denref(x), 1), 0);
        mpz_set(out, mpq_numref(x));
        mpq_clear(x);
    };
    test::Mpz dq;
    mpz_mul(dq, s.D, s.Q);
    times(s.T, st, s.Q);
    times(s.V, sv, dq);
    times(s.R, h, s.D);
    mpq_clears(pi, h, st, sv, t, nullptr);
    return s;
}

// The closed forms of one, two and three terms, below and above the one-word bound 65535, and a
// general step, against the definitions; the upper-spine form agrees on Q, T, D, V.
TEST(EulerGamma, SplitAgainstDefinitions) {
    EulerGamma g(0);
    const unsigned long n = 1234567;
    g.n_squared = Digit(n);
    g.n_squared *= Digit(n);
    struct Range { Digit a, b; };
    const Range ranges[] = {{0, 1}, {0, 2}, {0, 3}, {5, 8}, {0, 9}, {65530, 65533},
                            {65531, 65534}, {65532, 65535}, {70000, 70003}, {3000000000u, 3000000003u},
                            {4294967290u, 4294967293u}, {65520, 65540}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << "[" << r.a << ", " << r.b << ")");
        Sums want = from_definitions(r.a, r.b, n * n);
        BigNatural P, Q, T, R, D, V;
        g.split(r.a, r.b, P, Q, T, R, D, V);
        EXPECT_EQ(mpz_cmp(to_mpz(P), want.P), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(Q), want.Q), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(T), want.T), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(R), want.R), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(D), want.D), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(V), want.V), 0);
        BigNatural Q2, T2, D2, V2;
        g.split_qtdv(r.a, r.b, Q2, T2, D2, V2);
        EXPECT_EQ(Q2.compare(Q), 0);
        EXPECT_EQ(T2.compare(T), 0);
        EXPECT_EQ(D2.compare(D), 0);
        EXPECT_EQ(V2.compare(V), 0);
    }
}

TEST(EulerGamma, FirstLeaves) {
    EulerGamma g(0);
    g.n_squared = Digit(7);
    BigNatural P, Q, T, R, D, V;
    g.split(0, 2, P, Q, T, R, D, V);  // P = N2^2, Q = 4, T = 4 N2 + N2^2, R = 3, D = 2, V = 8 N2 + 3 N2^2
    EXPECT_EQ(mpz_cmp_ui(to_mpz(P).v, 49), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(Q).v, 4), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(T).v, 28 + 49), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(R).v, 3), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(D).v, 2), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(V).v, 56 + 147), 0);
}

}  // namespace
}  // namespace digits
