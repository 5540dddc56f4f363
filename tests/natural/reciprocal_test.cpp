// The quotient form of div, which runs the Newton reciprocal for long operands, and the table of
// Newton precisions it shares with the square root.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "natural/big_natural.h"
#include "natural/division_paths.h"
#include "support/gmp_support.h"

namespace digits::test {
namespace {

std::vector<Digit> sizes(Digit N) {
    BigNatural owner;
    Digit count = 0;
    Digit* S = owner.quad_convergence_sizes(N, count);
    std::vector<Digit> v(S, S + count);
    delete[] S;
    return v;
}

TEST(QuadConvergenceSizes, Values) {
    EXPECT_EQ(sizes(2), (std::vector<Digit>{4, 2, 1}));
    EXPECT_EQ(sizes(3), (std::vector<Digit>{5, 2, 1}));
    EXPECT_EQ(sizes(503), (std::vector<Digit>{505, 252, 126, 63, 32, 16, 8, 4, 2, 1}));
    EXPECT_EQ(sizes(1000), (std::vector<Digit>{1002, 501, 251, 126, 63, 32, 16, 8, 4, 2, 1}));
}

// Each entry is at least half the one before (so a pass never more than doubles the
// precision), the list ends in 1, and it fits the floor(log2 N) + 2 words reserved for it.
TEST(QuadConvergenceSizes, HalvingAndFit) {
    std::vector<Digit> Ns;
    for (Digit N = 2; N < 3000; ++N) Ns.push_back(N);
    for (Digit k = 12; k < 31; ++k)
        for (Digit N : {(Digit(1) << k) - 3, (Digit(1) << k) - 2, (Digit(1) << k) - 1, Digit(1) << k,
                        (Digit(1) << k) + 1})
            Ns.push_back(N);
    for (Digit N : Ns) {
        std::vector<Digit> S = sizes(N);
        ASSERT_LE(S.size(), size_t(std::bit_width(N)) + 1) << N;
        ASSERT_EQ(S.front(), N + 2);
        ASSERT_EQ(S.back(), 1u);
        for (size_t i = 1; i < S.size(); ++i) {
            ASSERT_LT(S[i], S[i - 1]) << N;
            ASSERT_GE(2 * S[i] + 1, S[i - 1]) << N;
        }
    }
}

size_t words(mpz_srcptr x) { return (mpz_sizeinbase(x, 2) + 31) / 32; }

// q.div(a, b, r) against mpz_tdiv_qr; `reciprocal` says whether r must hold the remainder
// (the reciprocal method) or be left alone (the shorter methods).
void expect_quotient(mpz_srcptr a, mpz_srcptr b, bool reciprocal) {
    Mpz eq, er;
    mpz_tdiv_qr(eq, er, a, b);
    BigNatural x = from_mpz(a), y = from_mpz(b), q, r(0xC0FFEE);
    q.div(x, y, r);
    ASSERT_EQ(mpz_cmp(to_mpz(q), eq), 0) << "a=" << hex(a) << "\nb=" << hex(b);
    EXPECT_TRUE(invariants_hold(q));
    EXPECT_EQ(mpz_cmp(to_mpz(y), b), 0);  // b was taken by value
    if (reciprocal) {
        ASSERT_EQ(mpz_cmp(to_mpz(r), er), 0);
        EXPECT_TRUE(invariants_hold(r));
    } else {
        EXPECT_EQ(r.size, 1u);
        EXPECT_EQ(r.msd[0], 0xC0FFEEu);
    }
}

TEST(QuotientDiv, ShortMethodsLeaveWorkValueAlone) {
    Operands ops(11);
    expect_quotient(ops.draw(7), ops.draw(1), false);
    expect_quotient(ops.draw(40), ops.draw(13), false);
    expect_quotient(ops.draw(kReciprocalMidDivisorWords - 1 + kReciprocalMidExtraWords),
                    ops.draw(kReciprocalMidDivisorWords - 1), false);
    expect_quotient(ops.draw(kReciprocalDivisorWords + kReciprocalExtraWords - 1),
                    ops.draw(kReciprocalDivisorWords), false);
}

TEST(QuotientDiv, ReciprocalMatchesGmp) {
    Operands ops(12);
    for (size_t n : {size_t(kReciprocalMidDivisorWords), size_t(kReciprocalDivisorWords), size_t(2501),
                     size_t(5100)}) {
        for (size_t extra : {size_t(32), size_t(501), size_t(777), n, 2 * n + 3}) {
            for (int rep = 0; rep < 2; ++rep) expect_quotient(ops.draw(n + extra), ops.draw(n), true);
        }
    }
}

// a = q b + r with r in {0, 1, 2, b - 1, b - 2}: the estimate is most likely to be one off here,
// and the correction has to bring it back in either direction.
// An n-word value whose top word is `top`, its lower words random.
Mpz with_top_word(Operands& ops, size_t n, Digit top) {
    Mpz b = ops.draw(n), t;
    mpz_tdiv_r_2exp(b, b, 32 * (n - 1));
    mpz_set_ui(t, top);
    return test::join(t, b, n - 1);
}

TEST(QuotientDiv, RemaindersAtTheEdges) {
    Operands ops(13);
    std::vector<Mpz> divisors;
    for (size_t n : {300, 2700, 4000}) {
        for (int rep = 0; rep < 3; ++rep) divisors.push_back(ops.draw(n));
        Mpz power, ones;  // the top word after the shift is 2^31; and all ones
        mpz_setbit(power, 32 * n - 5);
        divisors.push_back(power);
        mpz_setbit(ones, 32 * n);
        mpz_sub_ui(ones, ones, 1);
        divisors.push_back(ones);
        for (Digit top : {Digit(1), Digit(0x80000000), Digit(0xFFFFFFFF)})
            divisors.push_back(with_top_word(ops, n, top));
    }
    for (const Mpz& b : divisors) {
        for (size_t qwords : {1, 4, 33, 503, 1500}) {
            Mpz q = ops.draw(qwords);
            for (long delta : {0L, 1L, 2L, -1L, -2L}) {
                Mpz r, a;
                if (delta >= 0) mpz_set_ui(r, delta);
                else mpz_sub_ui(r, b, -delta);
                mpz_mul(a, q, b);
                mpz_add(a, a, r);
                // The short methods leave r untouched.
                expect_quotient(a, b, reciprocal_pays(Digit(words(a)), Digit(words(b))));
            }
        }
    }
}

TEST(QuotientDiv, QuotientOrWorkValueIsDividend) {
    Operands ops(14);
    Mpz a = ops.draw(2600 + 900), b = ops.draw(2600), eq, er;
    mpz_tdiv_qr(eq, er, a, b);

    BigNatural x = from_mpz(a), y = from_mpz(b), r;
    x.div(x, y, r);
    EXPECT_EQ(mpz_cmp(to_mpz(x), eq), 0);
    EXPECT_EQ(mpz_cmp(to_mpz(r), er), 0);
    EXPECT_TRUE(invariants_hold(x));

    BigNatural x2 = from_mpz(a), q;
    q.div(x2, y, x2);
    EXPECT_EQ(mpz_cmp(to_mpz(q), eq), 0);
    EXPECT_EQ(mpz_cmp(to_mpz(x2), er), 0);
    EXPECT_TRUE(invariants_hold(x2));
}

TEST(QuotientDivDeathTest, OneWordZeroDivisor) {
    BigNatural a(12), zero, q, r;
    EXPECT_EXIT(q.div(a, zero, r), ::testing::ExitedWithCode(1), "Division by zero!\\(div\\)");
}

// The reciprocal method writes quotient and remainder separately, so they cannot share a value.
TEST(QuotientDivDeathTest, WorkValueIsQuotient) {
    Operands ops(15);
    BigNatural a = from_mpz(ops.draw(3100)), b = from_mpz(ops.draw(2600)), q;
    EXPECT_EXIT(q.div(a, b, q), ::testing::ExitedWithCode(1), "Same location error!\\(div\\)");
}

// The three long divisions against GMP on every length, below their thresholds too: the error
// bounds of the reciprocal and of the halves hold from two-word divisors on, and the lengths
// cross the methods' own limits (the schoolbook reciprocal up to 60 words and one more Newton
// level each time the length doubles; the schoolbook loop below 40 words in the halving).
// The three long divisions' quotient and remainder of a / b against GMP's, asserted: the caller
// stops at the first that differs (ASSERT_NO_FATAL_FAILURE). With `canonical`, the stored forms
// are checked too.
void expect_every_long_division(mpz_srcptr a, mpz_srcptr b, bool canonical) {
    using Division = void (*)(const BigNatural&, const BigNatural&, BigNatural&, BigNatural&);
    const Division divisions[] = {divide_by_schoolbook, divide_by_halves, divide_by_reciprocal};
    Mpz eq, er;
    mpz_tdiv_qr(eq, er, a, b);
    BigNatural x = from_mpz(a), y = from_mpz(b);
    for (Division divide : divisions) {
        BigNatural q, r;
        divide(x, y, q, r);
        ASSERT_EQ(mpz_cmp(to_mpz(q), eq), 0) << "a=" << hex(a) << "\nb=" << hex(b);
        ASSERT_EQ(mpz_cmp(to_mpz(r), er), 0);
        if (canonical) {
            EXPECT_TRUE(invariants_hold(q));
            EXPECT_TRUE(invariants_hold(r));
        }
    }
}

TEST(LongDivisions, AgreeWithGmpAtEveryLength) {
    Operands ops(16);
    for (size_t n : {2, 3, 4, 5, 7, 16, 39, 40, 41, 59, 60, 61, 62, 79, 80, 81, 119, 120, 121, 122,
                     160, 240, 243, 999}) {
        for (size_t extra : {size_t(1), size_t(2), n / 2 + 1, n, n + 1, 3 * n + 2}) {
            SCOPED_TRACE(testing::Message() << n << " + " << extra);
            Mpz a = ops.draw(n + extra), b = ops.draw(n);
            if (mpz_cmp(a, b) <= 0) continue;
            ASSERT_NO_FATAL_FAILURE(expect_every_long_division(a, b, true));
        }
    }
}

// a = q b + r with r in {0, 1, b - 1, b - 2} and divisors whose top word is 1, 2^31, 2^32 - 1 or
// all of whose words are ones: where the quotient estimates are furthest off and an estimate from
// the divisor's top half reaches its cap 2^(32h) - 1. `check` gets each dividend and divisor.
template <class Check>
void for_each_edge_division(Operands& ops, size_t n, Check check) {
    std::vector<Mpz> divisors = {ops.draw(n), all_ones(n)};
    for (Digit top : {Digit(1), Digit(0x80000000), Digit(0xFFFFFFFF)})
        divisors.push_back(with_top_word(ops, n, top));
    for (const Mpz& b : divisors) {
        for (size_t qwords : {size_t(1), n / 2 + 1, n, 2 * n + 1}) {
            Mpz q = ops.draw(qwords);
            for (long delta : {0L, 1L, -1L, -2L}) {
                Mpz r, a;
                if (delta >= 0) mpz_set_ui(r, delta);
                else mpz_sub_ui(r, b, -delta);
                mpz_mul(a, q, b);
                mpz_add(a, a, r);
                if (mpz_cmp(a, b) <= 0) continue;
                check(a, b);
            }
        }
    }
}

TEST(LongDivisions, RemaindersAtTheEdgesForEveryMethod) {
    Operands ops(17);
    for (size_t n : {2, 41, 80, 161, 300}) {
        for_each_edge_division(ops, n, [](mpz_srcptr a, mpz_srcptr b) {
            ASSERT_NO_FATAL_FAILURE(expect_every_long_division(a, b, false));
        });
        if (HasFatalFailure()) return;
    }
}

// From about 700 divisor words the remainder of each quotient block comes from a product
// modulo B^L - 1, and from about 1400 the reciprocal's own Newton steps do: both sides of both,
// with the reciprocal division alone (the others do not wrap).
TEST(LongDivisions, WrappedRemaindersAtTheEdges) {
    Operands ops(19);
    for (size_t n : {650, 750, 1300, 1500, 5200}) {
        SCOPED_TRACE(testing::Message() << n << " divisor words");
        for_each_edge_division(ops, n, [](mpz_srcptr a, mpz_srcptr b) {
            Mpz eq, er;
            mpz_tdiv_qr(eq, er, a, b);
            BigNatural q, r;
            divide_by_reciprocal(from_mpz(a), from_mpz(b), q, r);
            ASSERT_EQ(mpz_cmp(to_mpz(q), eq), 0) << "a=" << hex(a) << "\nb=" << hex(b);
            ASSERT_EQ(mpz_cmp(to_mpz(r), er), 0);
            EXPECT_TRUE(invariants_hold(q));
            EXPECT_TRUE(invariants_hold(r));
        });
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace digits::test
