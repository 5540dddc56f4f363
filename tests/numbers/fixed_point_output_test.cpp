// Decimal output of FixedPoint values against digits that GMP computes from the same value,
// floor(value * 10^D / 2^(32P)), on both sides of the levels of the digit tree, with fractions
// whose leaves are all zeros or all nines, fractions at both ends of the range that has the
// same D digits (the digits beyond D all zeros, or all nines: the truncation must be exact), and
// pi against the reference digits.
#include <mpfr.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "natural/reciprocal_ladder.h"
#include "numbers/fixed_point.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::from_mpz;
using test::gmp_string;
using test::invariants_hold;
using test::to_mpz;

// The text the output must produce for value / 2^(32P) with D digits.
std::string reference(mpz_srcptr value, Digit P, Digit D) {
    Mpz integer, fraction;
    mpz_tdiv_q_2exp(integer, value, 32ul * P);
    mpz_tdiv_r_2exp(fraction, value, 32ul * P);
    std::string text = mpz_sgn(integer.v) > 0 ? gmp_string(integer) + (D > 0 ? "." : "") : "0.";
    if (D > 0) {
        Mpz digits;
        mpz_ui_pow_ui(digits, 10, D);
        mpz_mul(digits, digits, fraction);
        mpz_tdiv_q_2exp(digits, digits, 32ul * P);
        std::string d = gmp_string(digits);
        text += std::string(D - d.size(), '0') + d;
    }
    return text;
}

FixedPoint fixed(mpz_srcptr value, Digit P, Digit D) {
    FixedPoint x(0);
    from_mpz(x.value, value);
    x.precision = P;
    x.decimals = D;
    return x;
}

std::string written(const FixedPoint& x) {
    std::ostringstream out;
    out << x;
    EXPECT_EQ(out.width(), 0);
    return out.str();
}

// The pieces the digits are produced in, from the left: the leaves of the digit tree, D halved
// until below 2 kWriteLeafDigits (rounding up) giving the leaf width. Used to aim zero and nine
// runs at whole leaves.
void tree_pieces(Digit width, Digit level, Digit leaf, std::vector<Digit>& out) {
    while (level > 0 && width <= (leaf << (level - 1))) --level;
    if (level == 0) {
        out.push_back(width);
        return;
    }
    Digit low = leaf << (level - 1);
    tree_pieces(width - low, level - 1, leaf, out);
    tree_pieces(low, level - 1, leaf, out);
}

std::vector<Digit> pieces(Digit D) {
    Digit leaf = D, levels = 0;
    while (leaf >= 2 * kWriteLeafDigits) {
        leaf = (leaf + 1) / 2;
        ++levels;
    }
    std::vector<Digit> out;
    tree_pieces(D, levels, leaf, out);
    return out;
}

// The smallest fraction of P words whose first D digits are `digits` (10^D < 2^(32P)).
Mpz fraction_with_digits(const std::string& digits, Digit P) {
    Mpz n, p10;
    mpz_set_str(n, digits.c_str(), 10);
    mpz_ui_pow_ui(p10, 10, digits.size());
    mpz_mul_2exp(n, n, 32ul * P);
    mpz_cdiv_q(n, n, p10);
    return n;
}

// The largest fraction of P words whose first D digits are `digits`: the digits after them are
// nines as far as the precision reaches.
Mpz largest_fraction_with_digits(const std::string& digits, Digit P) {
    Mpz n, p10;
    mpz_set_str(n, digits.c_str(), 10);
    mpz_add_ui(n, n, 1);
    mpz_ui_pow_ui(p10, 10, digits.size());
    mpz_mul_2exp(n, n, 32ul * P);
    mpz_cdiv_q(n, n, p10);
    mpz_sub_ui(n, n, 1);
    return n;
}

// Digit texts for D digits: each piece random, all zeros or all nines, cycling so that every
// kind of piece meets every neighbour.
std::vector<std::string> patterned_digits(std::mt19937_64& rng, Digit D) {
    std::vector<std::string> out;
    std::vector<Digit> plan = pieces(D);
    for (int shift = 0; shift < 3; ++shift) {
        std::string d;
        for (size_t i = 0; i < plan.size(); ++i) {
            switch ((i + shift) % 3) {
                case 0:
                    d += std::string(plan[i], '0');
                    break;
                case 1:
                    d += std::string(plan[i], '9');
                    break;
                default:
                    for (Digit k = 0; k < plan[i]; ++k) d += char('0' + rng() % 10);
            }
        }
        out.push_back(d);
    }
    out.push_back(std::string(D, '0'));
    out.push_back(std::string(D - 1, '0') + "1");
    return out;
}

// Fractions of P words: random ones, the extremes, and exact binary fractions whose products
// by powers of ten end in many zero words (or are 0 after the first block).
std::vector<Mpz> fractions(Operands& ops, Digit P, int random_count) {
    std::vector<Mpz> out;
    for (int i = 0; i < random_count; ++i) out.push_back(ops.draw(P));
    out.push_back(ops.draw_up_to(P));
    Mpz m;
    out.push_back(m);  // 0
    mpz_set_ui(m, 1);
    out.push_back(m);  // the smallest non-zero fraction
    out.push_back(test::all_ones(P));  // just below 1: all nines
    mpz_set_ui(m, 1);
    mpz_mul_2exp(m, m, 32ul * P - 1);
    out.push_back(m);  // 0.5
    mpz_set_ui(m, 3);
    mpz_mul_2exp(m, m, 32ul * (P - 1) + 7);
    out.push_back(m);
    return out;
}

std::vector<Mpz> integer_parts(Operands& ops) {
    return {Mpz("0"), Mpz("3"), Mpz("4294967295"), ops.draw(5)};
}

void expect_matches(mpz_srcptr value, Digit P, Digit D) {
    SCOPED_TRACE("P " + std::to_string(P) + ", D " + std::to_string(D) + ", value " +
                 test::hex(value).substr(0, 24));
    EXPECT_EQ(written(fixed(value, P, D)), reference(value, P, D));
}

void expect_all_shapes(Operands& ops, Digit D, int random_count) {
    Digit P = digits_to_words(D + 9);
    std::vector<Mpz> ints = integer_parts(ops);
    std::vector<Mpz> fracs = fractions(ops, P, random_count);
    for (const std::string& d : patterned_digits(ops.rng(), D)) {
        fracs.push_back(fraction_with_digits(d, P));
        fracs.push_back(largest_fraction_with_digits(d, P));
    }
    for (size_t i = 0; i < fracs.size(); ++i) {
        Mpz value;
        mpz_mul_2exp(value, ints[i % ints.size()], 32ul * P);
        mpz_add(value, value, fracs[i]);
        expect_matches(value, P, D);
    }
}

TEST(FixedPointOutput, MatchesGmpForShortDigitCounts) {
    Operands ops(1);
    for (Digit D : {1u, 2u, 8u, 9u, 10u, 11u, 17u, 18u, 19u, 20u, 38u, 39u, 100u, 798u, 799u, 800u,
                    801u, 1597u, 1598u, 1599u, 1600u, 2700u, 9999u}) {
        expect_all_shapes(ops, D, 3);
    }
}

// Both sides of the digit tree's levels 3 to 7.
TEST(FixedPointOutput, MatchesGmpAcrossTreeLevels) {
    Operands ops(2);
    for (Digit D : {3196u, 3197u, 6392u, 6393u, 12784u, 12785u, 51136u, 51137u})
        expect_all_shapes(ops, D, 1);
}

// Deep trees, whose upper splits divide through reciprocals formed by Newton steps.
TEST(FixedPointOutput, MatchesGmpForLongDigitCounts) {
    Operands ops(3);
    for (Digit D : {100000u, 420000u}) {
        Digit P = digits_to_words(D + 9);
        std::vector<std::string> d = patterned_digits(ops.rng(), D);
        Mpz value = ops.draw(P + 2);
        expect_matches(value, P, D);
        expect_matches(fraction_with_digits(d[0], P), P, D);
        expect_matches(largest_fraction_with_digits(d[1], P), P, D);
    }
}

// The digits are those of the value whatever its precision: a fraction narrower than the digits
// need runs out into zeros, a wider one is cut.
TEST(FixedPointOutput, PrecisionOtherThanTheDigitsNeed) {
    Operands ops(4);
    for (Digit D : {0u, 5u, 30u, 905u, 12000u}) {
        Digit need = digits_to_words(D + 9);
        for (Digit P : {1u, 2u, need / 2 + 1, need + 3, 2 * need + 40}) {
            for (size_t extra : {0u, 1u, 4u}) {
                Mpz value = ops.draw(P + extra);
                expect_matches(value, P, D);
                mpz_tdiv_r_2exp(value, value, 32ul * P - 1);  // drop the integer part and a bit
                expect_matches(value, P, D);
            }
        }
    }
}

TEST(FixedPointOutput, NoDecimals) {
    FixedPoint x(0);
    x.value = BigNatural(0);
    EXPECT_EQ(written(x), "0.");
    x.value = BigNatural(2, 2);  // 2 * 2^32: two with one fraction word 0
    x.precision = 1;
    EXPECT_EQ(written(x), "2");
    x.value += Digit(0x80000000);  // 2.5 still writes 2
    EXPECT_EQ(written(x), "2");
    x.value = BigNatural(0x80000000);
    EXPECT_EQ(written(x), "0.");
}

// pi to D digits from MPFR's value, against the independently made reference digits.
TEST(FixedPointOutput, PiMatchesTheReferenceDigits) {
    std::ifstream file(std::string(DIGITS_SOURCE_DIR) + "/tests/data/pi.txt");
    std::string pi_digits((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(pi_digits.size(), 1000002u);
    for (Digit D : {10u, 1000u, 100000u, 1000000u}) {
        Digit P = digits_to_words(D + 9);
        mpfr_t pi;
        mpfr_init2(pi, 32 * P + 64);
        mpfr_const_pi(pi, MPFR_RNDD);
        mpfr_mul_2ui(pi, pi, 32ul * P, MPFR_RNDD);
        Mpz value;
        mpfr_get_z(value, pi, MPFR_RNDD);
        mpfr_clear(pi);
        std::string text = written(fixed(value, P, D));
        EXPECT_EQ(text, pi_digits.substr(0, D + 2)) << D << " digits";
        if (D == 10) {
            EXPECT_EQ(text, "3.1415926535");
        }
    }
}

// ln 2 and sqrt 2 cut to the precision of D digits, against MPFR's own truncated decimal text of
// the same binary value, at digit counts on both sides of the writers' thresholds and of the
// fraction tree's levels.
TEST(FixedPointOutput, MatchesMpfrAtManyPrecisions) {
    for (Digit D : {1u, 19u, 799u, 800u, 1599u, 1600u, 5999u, 6000u, 6001u, 12799u, 12800u,
                    19999u, 20000u, 20001u, 65537u, 204800u}) {
        Digit P = digits_to_words(D + 9);
        mpfr_t c;
        mpfr_init2(c, 32 * P + 64);
        for (int which = 0; which < 2; ++which) {
            if (which == 0) {
                mpfr_const_log2(c, MPFR_RNDD);
            } else {
                mpfr_sqrt_ui(c, 2, MPFR_RNDD);
            }
            mpfr_mul_2ui(c, c, 32ul * P, MPFR_RNDD);
            Mpz value;
            mpfr_get_z(value, c, MPFR_RNDD);
            mpfr_set_z(c, value, MPFR_RNDN);  // exact: the precision holds every bit
            mpfr_div_2ui(c, c, 32ul * P, MPFR_RNDN);
            mpfr_exp_t exponent;
            // D digits after the point: one more significant digit for sqrt 2's integer part.
            char* text = mpfr_get_str(nullptr, &exponent, 10, D + which, c, MPFR_RNDZ);
            std::string want = which == 0 ? "0." + std::string(text)
                                          : std::string(text, 1) + "." + std::string(text + 1);
            mpfr_free_str(text);
            SCOPED_TRACE((which == 0 ? "ln 2, " : "sqrt 2, ") + std::to_string(D) + " digits");
            EXPECT_EQ(exponent, which);
            EXPECT_EQ(written(fixed(value, P, D)), want);
        }
        mpfr_clear(c);
    }
}

TEST(FixedPointOutput, WorksOnACopy) {
    Operands ops(6);
    Digit D = 2000, P = digits_to_words(D + 9);
    Mpz value = ops.draw(P + 1);
    FixedPoint x = fixed(value, P, D);
    std::string first = written(x);
    EXPECT_EQ(first, reference(value, P, D));
    EXPECT_EQ(written(x), first);
    EXPECT_TRUE(invariants_hold(x.value));
    EXPECT_EQ(mpz_cmp(to_mpz(x.value), value), 0);
    EXPECT_EQ(x.precision, P);
    EXPECT_EQ(x.decimals, D);
}

TEST(FixedPointOutput, FailedStreamWritesNothing) {
    Operands ops(7);
    Digit D = 3000, P = digits_to_words(D + 9);
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    out << fixed(ops.draw(P + 1), P, D);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace digits
