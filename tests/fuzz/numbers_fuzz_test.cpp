// Differential fuzzer of BigInteger's own operations and of FixedPoint's decimal output against
// GMP, as natural_fuzz_test.cpp does for BigNatural. BigInteger is reached only through what it
// declares itself (its terms, +, -, *, /, shifts, sqrt, sign), not through its magnitude's
// operations.
#include <gmp.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "numbers/fixed_point.h"

namespace digits::fuzz {
namespace {

int small_int(Source& s) {
    switch (s.below(4)) {
        case 0: return int(s.below(9)) - 4;
        case 1: return s.chance(2) ? 0x7FFFFFFF : int(0x80000000u);  // the extremes, -2^31 included
        default: return int(Digit(s.next()));
    }
}

void set_si(Mpz& m, int n) { mpz_set_si(m, n); }

TEST(IntegerFuzz, Operations) {
    Source s("IntegerFuzz.Operations");
    constexpr std::size_t kMax = 4096;
    fuzz(s, operations(0.2), [&](long) {
        const Mpz x = s.integer_up_to(kMax), y = s.chance(3) ? s.integer_up_to(Source::word_length(x)) : s.integer_up_to(kMax);
        BigInteger a = integer(s, x), b = integer(s, y), out = integer(s, s.integer_up_to(64));
        Mpz e;
        const unsigned form = unsigned(s.below(4));  // 0 distinct, 1 out is a, 2 out is b, 3 a as both
        BigInteger& target = form == 1 ? a : form == 2 ? b : out;
        const BigInteger& second = form == 3 ? a : b;
        const Mpz& my = form == 3 ? x : y;
        switch (s.below(14)) {
            case 0:
                mpz_add(e, x, my);
                target.add(a, second);
                EXPECT_TRUE(holds(target, e)) << "add, form " << form;
                break;
            case 1:
                mpz_sub(e, x, my);
                target.sub(a, second);
                EXPECT_TRUE(holds(target, e)) << "sub, form " << form;
                break;
            case 2:
                mpz_mul(e, x, my);
                target = a * second;
                EXPECT_TRUE(holds(target, e)) << "a * b, form " << form;
                break;
            case 3:
                mpz_sub(e, x, my);
                target = a - second;
                EXPECT_TRUE(holds(target, e)) << "a - b, form " << form;
                break;
            case 4:
                mpz_neg(e, x);
                if (form == 1) {
                    a = -a;
                    EXPECT_TRUE(holds(a, e)) << "a = -a";
                } else {
                    out = -a;
                    EXPECT_TRUE(holds(out, e)) << "-a";
                }
                break;
            case 5: {
                const Digit n = Digit(s.below(32 * 100));
                mpz_mul_2exp(e, x, n);
                if (form == 1) {
                    a = a << n;
                    EXPECT_TRUE(holds(a, e)) << "a = a << " << n;
                } else {
                    out = a << n;
                    EXPECT_TRUE(holds(out, e)) << "a << " << n;
                }
                break;
            }
            case 6: {  // the magnitude shifts: truncation toward zero
                const Digit n = Digit(s.below(32 * 100));
                mpz_tdiv_q_2exp(e, x, n);
                a >>= n;
                EXPECT_TRUE(holds(a, e)) << ">>= " << n;
                break;
            }
            case 7: {
                const int n = small_int(s);
                Mpz m;
                set_si(m, n);
                switch (s.below(3)) {
                    case 0: a += n; mpz_add(e, x, m); break;
                    case 1: a -= n; mpz_sub(e, x, m); break;
                    default: a *= n; mpz_mul(e, x, m); break;
                }
                EXPECT_TRUE(holds(a, e)) << "word operation with " << n;
                break;
            }
            case 8: {  // this += a * n and this -= a * n, a possibly this
                const int n = small_int(s);
                Mpz m, t;
                set_si(m, n);
                const bool self = s.chance(4);
                mpz_mul(t, self ? y : x, m);
                if (s.chance(2)) {
                    mpz_add(e, y, t);
                    b += (self ? b : a) * n;
                } else {
                    mpz_sub(e, y, t);
                    b -= (self ? b : a) * n;
                }
                EXPECT_TRUE(holds(b, e)) << "scaled term " << n << (self ? " of itself" : "");
                break;
            }
            case 9: {
                const int n = small_int(s);
                Mpz m;
                set_si(m, n);
                mpz_mul(e, x, m);
                EXPECT_TRUE(holds(BigInteger(a * n), e)) << "constructed from a * " << n;
                break;
            }
            case 10:
                mpz_mul(e, x, my);
                EXPECT_TRUE(holds(BigInteger(a * second), e)) << "constructed from a product";
                break;
            case 11: {  // *= another integer, itself, or a natural
                if (s.chance(3)) {
                    mpz_mul(e, x, x);
                    a *= a;
                } else if (s.chance(2)) {
                    mpz_mul(e, x, y);
                    a *= b;
                } else {
                    Mpz m;
                    mpz_abs(m, y);
                    const BigNatural n = s.held(m);
                    mpz_mul(e, x, m);
                    if (s.chance(2)) {
                        a *= n;
                    } else {
                        out = a * n;
                        EXPECT_TRUE(holds(out, e)) << "a * natural";
                        break;
                    }
                }
                EXPECT_TRUE(holds(a, e)) << "*=";
                break;
            }
            case 12: {  // truncated division; q and r are distinct from the operands
                if (sgn(y) == 0) break;
                Mpz q, r;
                mpz_tdiv_qr(q, r, x, y);
                BigInteger qo = integer(s, s.integer_up_to(64)), ro = integer(s, s.integer_up_to(64));
                div(a, b, qo, ro);
                EXPECT_TRUE(holds(qo, q)) << "quotient";
                EXPECT_TRUE(holds(ro, r)) << "remainder";
                EXPECT_TRUE(holds(a, x));
                EXPECT_TRUE(holds(b, y));
                break;
            }
            default: {  // assignment, also of an int and to itself; the root of a non-negative value
                out = a;
                out = out;
                EXPECT_TRUE(holds(out, x));
                const int n = small_int(s);
                Mpz m;
                set_si(m, n);
                EXPECT_EQ(out = n, n);
                EXPECT_TRUE(holds(out, m));
                if (sgn(x) >= 0) {
                    mpz_sqrt(e, x);
                    BigInteger r = integer(s, s.integer_up_to(64));
                    r.sqrt(a);
                    EXPECT_TRUE(holds(r, e)) << "sqrt";
                }
                break;
            }
        }
    });
}

// The text of a fixed-point value: floor(value * 10^d / 2^(32 p)) as integer part, "." and d
// digits; "0." and the digits below 1; no point after an integer part when d is 0.
std::string expected_text(mpz_srcptr value, Digit precision, Digit decimals) {
    Mpz scaled, integer, fraction;
    mpz_ui_pow_ui(scaled, 10, decimals);
    mpz_mul(scaled, scaled, value);
    mpz_tdiv_q_2exp(scaled, scaled, 32 * mp_bitcnt_t(precision));
    mpz_tdiv_q_2exp(integer, value, 32 * mp_bitcnt_t(precision));
    Mpz ten_d;
    mpz_ui_pow_ui(ten_d, 10, decimals);
    mpz_tdiv_r(fraction, scaled, ten_d);
    std::string digits = decimals == 0 ? "" : test::gmp_string(fraction, 10);
    digits.insert(0, decimals - digits.size(), '0');
    if (sgn(integer) == 0) return "0." + digits;
    return test::gmp_string(integer, 10) + (decimals > 0 ? "." : "") + digits;
}

TEST(FixedPointFuzz, DecimalOutput) {
    Source s("FixedPointFuzz.DecimalOutput");
    fuzz(s, operations(0.08), [&](long) {
        const Digit decimals = Digit(s.words(12000)) - (s.chance(8) ? 1 : 0);
        FixedPoint x(decimals);
        // The head every constant starts from: zero, a precision that resolves the digits and guards.
        EXPECT_TRUE(x.value.is_zero());
        EXPECT_EQ(x.decimals, decimals);
        EXPECT_EQ(x.precision, digits_to_words(decimals + 9));
        Mpz ten, two;
        mpz_ui_pow_ui(ten, 10, decimals + 9);
        mpz_ui_pow_ui(two, 2, 32 * mp_bitcnt_t(x.precision));
        EXPECT_LE(mpz_cmp(ten, two), 0) << "digits_to_words(" << decimals + 9 << ") does not resolve them";
        // A value with an integer part of a few words or none, and a fraction of any shape.
        const std::size_t integer_words = s.chance(3) ? 0 : s.words(4);
        Mpz value = s.natural(x.precision + integer_words);
        if (integer_words == 0 && s.chance(2)) mpz_tdiv_q_2exp(value, value, 32 * s.below(x.precision));
        test::from_mpz(x.value, value);
        std::ostringstream out;
        out << x;  // a copy: x keeps its value
        EXPECT_EQ(out.str(), expected_text(value, x.precision, decimals)) << decimals << " digits";
        EXPECT_TRUE(holds(x.value, value));
    });
}

}  // namespace
}  // namespace digits::fuzz
