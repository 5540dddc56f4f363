// Decimal text of BigNatural values against GMP: the stream insertion, the fixed-width digit
// writer and the first digits of fractions, on both sides of every level of the conversion
// tree, with texts with long runs of zeros and nines across the splits, powers of ten and their
// neighbours, the stream's width and fill; and the power ladder's divisions at every rung.
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "natural/decimal_groups.h"
#include "natural/decimal_output.h"
#include "natural/fraction_tree.h"
#include "natural/reciprocal_ladder.h"
#include "support/gmp_support.h"
#include "support/sanitized.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::expect_quotient_and_remainder;
using test::from_mpz;
using test::gmp_string;
using test::invariants_hold;
using test::kSanitized;
using test::to_mpz;

// The deepest tree level the tests reach: the upper ones only in the optimised build, where they
// take a fraction of the time.
constexpr int kTopLevel = kSanitized ? 6 : 10;

std::string written(const BigNatural& x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

std::string written_digits(const BigNatural& x, Digit digits) {
    std::ostringstream out;
    write_decimal_digits(out, x, digits);
    return out.str();
}

// Digit counts just below and above the start of each tree level: a text of D digits has j
// levels of splits once D, halved j - 1 times rounding up, reaches 2 kWriteLeafDigits.
std::vector<Digit> level_edges(int top_level) {
    std::vector<Digit> out = {1, 2, 18, 19, 20, 38, 39};
    for (int j = 1; j <= top_level; ++j) {
        Digit edge = (2 * kWriteLeafDigits - 1) * (Digit(1) << (j - 1)) + 1;
        for (Digit d : {edge - 2, edge - 1, edge, edge + 1, edge + 17}) out.push_back(d);
    }
    return out;
}

// A text of n digits made of runs: random digits, zeros and nines, each run 1 to max_run long.
std::string run_text(std::mt19937_64& rng, size_t n, size_t max_run) {
    std::string s;
    while (s.size() < n) {
        size_t run = std::min(n - s.size(), 1 + size_t(rng() % max_run));
        switch (rng() % 3) {
            case 0:
                s += std::string(run, '0');
                break;
            case 1:
                s += std::string(run, '9');
                break;
            default:
                for (size_t i = 0; i < run; ++i) s += char('0' + rng() % 10);
        }
    }
    return s;
}

// Values of every word count around each level's start: the first words of the level carry
// values with fewer digits than the bound, so the walk also skips levels.
TEST(WriteDecimal, MatchesGmpOnBothSidesOfEveryTreeLevel) {
    Operands ops(21);
    std::vector<size_t> sizes = {1, 2, 3, 4, 5, 8, 9, 17, 33, kSanitized ? 9000u : 123457u};
    for (Digit digits : level_edges(kTopLevel)) {
        size_t words = size_t(digits / 9.633);
        for (size_t w : {words, words + 1}) {
            if (w > 0) sizes.push_back(w);
        }
    }
    // Both sides of the fraction tree's start (the writer bounds n words by 9.633 n + 1 digits).
    const size_t tree_from = size_t((kIntegerFractionTreeDigits - 1) / 9.633);
    for (size_t w : {tree_from, tree_from + 1}) sizes.push_back(w);
    for (size_t words : sizes) {
        int shapes = words < 10000 ? 4 : 1;
        for (int i = 0; i < shapes; ++i) {
            Mpz m = ops.draw(words);
            BigNatural x = from_mpz(m);
            SCOPED_TRACE(std::to_string(words) + " words");
            EXPECT_EQ(written(x), gmp_string(m));
            EXPECT_EQ(mpz_cmp(to_mpz(x), m), 0);
        }
    }
}

// Runs of zeros make zero high and low parts, runs of nines parts just below a power: each
// must keep its leading zeros and never borrow from or carry into its neighbour.
TEST(WriteDecimal, TextsWithRunsOfZerosAndNines) {
    std::mt19937_64 rng(5);
    for (Digit digits : level_edges(kTopLevel - 2)) {
        for (size_t max_run : {size_t(20), size_t(900)}) {
            std::string text = run_text(rng, digits, max_run);
            text[0] = text[0] == '0' ? '9' : text[0];
            Mpz m(text.c_str());
            SCOPED_TRACE(std::to_string(digits) + " digits, runs up to " + std::to_string(max_run));
            EXPECT_EQ(written(from_mpz(m)), text);
        }
    }
}

// Exactly D digits of values below 10^D: random ones, the extremes, small values that are
// mostly leading zeros, values that are a power of ten or one less, and run texts; by the
// writer and by the divide tree alone.
TEST(WriteDecimalDigits, MatchesGmpPaddedOnBothSidesOfEveryTreeLevel) {
    Operands ops(22);
    std::mt19937_64 rng(6);
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 6);
    std::vector<Digit> counts = level_edges(kTopLevel - 1);
    for (std::size_t d : {kIntegerFractionTreeDigits - 1, kIntegerFractionTreeDigits})
        counts.push_back(Digit(d));  // both sides of the fraction tree's start
    for (Digit digits : counts) {
        Mpz bound, m;
        mpz_ui_pow_ui(bound, 10, digits);
        std::vector<Mpz> values;
        mpz_urandomm(m, state, bound);
        values.push_back(m);
        values.push_back(Mpz("0"));
        values.push_back(Mpz("1"));
        mpz_sub_ui(m, bound, 1);
        values.push_back(m);  // all nines
        mpz_ui_pow_ui(m, 10, digits - 1);
        values.push_back(m);
        mpz_ui_pow_ui(m, 10, digits / 2);
        mpz_sub_ui(m, m, 1);
        values.push_back(m);  // zeros, then nines
        values.push_back(ops.draw(1));
        if (digits > 10) values.push_back(ops.draw(size_t(digits / 9.633) - 1));
        values.push_back(Mpz(run_text(rng, digits, 300).c_str()));
        for (const Mpz& v : values) {
            if (mpz_cmp(v, bound) >= 0) continue;
            std::string expected = gmp_string(v);
            expected = std::string(digits - expected.size(), '0') + expected;
            SCOPED_TRACE(std::to_string(digits) + " digits, value " + expected.substr(0, 20));
            BigNatural x = from_mpz(v);
            EXPECT_EQ(written_digits(x, digits), expected);
            // The divide tree too, which writes whatever the fraction tree refuses.
            std::ostringstream by_division;
            write_decimal_digits_by_division(by_division, x, digits);
            EXPECT_EQ(by_division.str(), expected);
            EXPECT_EQ(mpz_cmp(to_mpz(x), v), 0);
        }
    }
    gmp_randclear(state);

    std::ostringstream out;
    out.width(9);
    write_decimal_digits(out, BigNatural(0), 0);  // no digits: nothing, whatever the width
    write_decimal_digits(out, BigNatural(42), 3);
    EXPECT_EQ(out.str(), "042");
}

// The first D digits of fractions of `words` words, narrower and wider than the digits need,
// against floor(f * 10^D / 2^(32 words)), by both writers; D = 2 * 800 * 2^j makes both halves of the top split
// the same width.
TEST(WriteFractionDigits, MatchesGmpOnBothSidesOfEveryTreeLevel) {
    Operands ops(24);
    std::vector<Digit> counts = level_edges(kTopLevel - 1);
    counts.push_back(1600);
    counts.push_back(3200);
    for (Digit digits : counts) {
        Digit need = Digit(digits * 0.10381025296522359) + 2;
        for (Digit words : {Digit(1), need / 2 + 1, need, 2 * need + 3}) {
            std::vector<Mpz> fs = {ops.draw(words), ops.draw_up_to(words), Mpz("0"),
                                   test::all_ones(words)};
            for (const Mpz& f : fs) {
                Mpz scaled;
                mpz_ui_pow_ui(scaled, 10, digits);
                mpz_mul(scaled, scaled, f);
                mpz_tdiv_q_2exp(scaled, scaled, 32ul * words);
                std::string expected = gmp_string(scaled);
                expected = std::string(digits - expected.size(), '0') + expected;
                SCOPED_TRACE(std::to_string(digits) + " digits, " + std::to_string(words) +
                             " words, f " + test::hex(f).substr(0, 16));
                std::ostringstream out, divided;
                write_fraction_digits(out, from_mpz(f), words, digits);
                EXPECT_EQ(out.str(), expected);
                // The divide tree, which writes the fractions the fraction tree refuses.
                write_fraction_digits_by_division(divided, from_mpz(f), words, digits);
                EXPECT_EQ(divided.str(), expected);
            }
        }
    }
}

// Fractions just above texts with a run of nines or zeros (where the streamed tree refuses) at
// its start, middle or end, written in small chunks: the digits before the refusing chunk come
// from the tree, the rest from the exact fraction frac(f 10^p) by the divide tree.
TEST(WriteFractionDigits, RefusedChunksAreWrittenFromTheExactRest) {
    const Digit digits = 20000;
    const Digit words = Digit(digits * 0.10381025296522359) + 3;
    for (Digit run : {Digit(0), Digit(5000), Digit(12000), Digit(digits - 80)}) {
        for (char c : {'9', '0'}) {
            std::string text(digits, '7');
            for (Digit i = 0; i < digits; i += 5) text[i] = '2';
            for (Digit i = run; i < run + 60; ++i) text[i] = c;
            Mpz f, power;
            mpz_set_str(f, text.c_str(), 10);
            mpz_ui_pow_ui(power, 10, digits);
            mpz_mul_2exp(f, f, 32ul * words);
            mpz_cdiv_q(f, f, power);
            Mpz scaled;
            mpz_mul(scaled, f, power);
            mpz_tdiv_q_2exp(scaled, scaled, 32ul * words);
            std::string expected = gmp_string(scaled);
            expected = std::string(digits - expected.size(), '0') + expected;
            SCOPED_TRACE(std::string("run of ") + c + " at " + std::to_string(run));
            std::ostringstream out;
            write_fraction_digits(out, from_mpz(f), words, digits, 2000);
            EXPECT_EQ(out.str(), expected);
        }
    }
}

// Every rung of ladders whose powers have all kinds of top words (a power of ten, a lone top
// bit over zero words, nearly all ones, odd ones), dividing the extremes of the range x < p^2;
// and the same rungs kept without their zero low words.
TEST(PowerLadder, DivideMatchesGmpAtEveryRung) {
    Operands ops(23);
    struct Case {
        Digit radix, leaf, levels;
    };
    const Case cases[] = {
        {10, 400, 7}, {10, 19, 9}, {2, 32 * 41 + 5, 5}, {2, 32 * 40, 4}, {0xFFFFFFFFu, 45, 5},
        {3, 900, 5},  {1000000007u, 43, 5},
    };
    for (const Case& c : cases) {
        PowerLadder ladder(c.radix, c.leaf, c.levels, c.levels, "(test)");
        // The same powers without their zero low words, as the fraction tree and parsing keep them.
        PowerLadder stripped(c.radix, c.leaf, c.levels, 0, "(test)", LadderPowers::stripped);
        for (Digit k = 0; k < c.levels; ++k) {
            Mpz p = to_mpz(ladder.power(k));
            Mpz expected_p;
            mpz_ui_pow_ui(expected_p, c.radix, DoubleDigit(c.leaf) << k);
            ASSERT_EQ(mpz_cmp(p, expected_p), 0);
            EXPECT_EQ(ladder.zero_words(k), 0u);
            const BigNatural& odd = stripped.power(k);
            EXPECT_NE(odd.msd[odd.size - 1], 0u);
            Mpz whole = to_mpz(odd);
            mpz_mul_2exp(whole, whole, 32ul * stripped.zero_words(k));
            EXPECT_EQ(mpz_cmp(whole, expected_p), 0);
            Mpz square, m;
            mpz_mul(square, p, p);
            std::vector<Mpz> xs;
            mpz_sub_ui(m, square, 1);
            xs.push_back(m);  // p^2 - 1: the largest quotient and remainder
            mpz_sub(m, square, p);
            xs.push_back(m);  // (p - 1) p: remainder 0
            mpz_sub_ui(m, p, 1);
            xs.push_back(m);  // quotient 0
            xs.push_back(p);
            xs.push_back(Mpz("0"));
            size_t words = mpz_size(square) * 2;  // GMP limbs are two words
            for (int i = 0; i < 3; ++i) {
                Mpz r = ops.draw(words);
                mpz_mod(r, r, square);
                xs.push_back(r);
                mpz_tdiv_q(m, r, p);
                mpz_mul(m, m, p);
                xs.push_back(m);  // a multiple of p
                if (mpz_sgn(m.v) > 0) {
                    mpz_sub_ui(m, m, 1);
                    xs.push_back(m);  // one below it
                }
            }
            for (const Mpz& x : xs) {
                SCOPED_TRACE("radix " + std::to_string(c.radix) + ", leaf " +
                             std::to_string(c.leaf) + ", rung " + std::to_string(k));
                BigNatural q, r;
                ladder.divide(from_mpz(x), k, q, r);
                expect_quotient_and_remainder(x, p, q, r);
            }
        }
    }
}

// Powers of ten and their neighbours put long runs of zero or nine groups into both halves of a
// split: the low half must come out with all its leading zeros.
TEST(WriteDecimal, PowersOfTenAndNeighbours) {
    // 10^180000 splits with a zero low half, and so does its high half, level after level.
    for (unsigned long e : {0ul, 1ul, 9ul, 10ul, 18ul, 19ul, 153000ul, 153009ul, 180000ul}) {
        Mpz p;
        mpz_ui_pow_ui(p, 10, e);
        Mpz below, above, half;
        mpz_sub_ui(below, p, 1);
        mpz_add_ui(above, p, 1);
        mpz_ui_pow_ui(half, 10, e / 2);
        mpz_add(half, half, p);  // 10^e + 10^(e/2): zeros between two ones
        for (mpz_srcptr m : {p.v, below.v, above.v, half.v}) {
            if (mpz_sgn(m) == 0 && e != 0) continue;
            SCOPED_TRACE("10^" + std::to_string(e) + " and neighbours");
            EXPECT_EQ(written(from_mpz(m)), gmp_string(m));
        }
    }
}

// The groups every writer's leaves end in: eight digits by one fixed-point product, whose
// rounding is right for every value below 10^8 (all of them against a counter, fewer under
// the sanitizers), and 19 digits at the powers of ten and their neighbours and at
// random, against printf.
TEST(DecimalGroups, EightAndNineteenDigitsMatchPrintf) {
    char got[20], want[24];
    // Every value against a decimal counter stepped along with it (printf is far slower); the
    // first 2 10^6 and a random sample under the sanitizers.
    char counter[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    const Digit limit = kSanitized ? 2000000 : 100000000;
    for (Digit v = 0; v < limit; ++v) {
        decimal::eight_digits(got, v);
        if (std::memcmp(got, counter, 8) != 0) {
            ADD_FAILURE() << v << " as eight digits: " << std::string(got, 8);
            break;
        }
        for (int i = 7; i >= 0 && ++counter[i] > '9'; --i) counter[i] = '0';
    }
    std::mt19937_64 sample(8);
    for (int i = 0; i < 100000; ++i) {
        const Digit v = Digit(sample() % 100000000);
        decimal::eight_digits(got, v);
        std::snprintf(want, sizeof want, "%08u", v);
        ASSERT_EQ(std::string(got, 8), std::string(want, 8)) << v;
    }
    std::vector<DoubleDigit> values = {0, decimal::kTen19 - 1, decimal::kTen18, decimal::kTen18 - 1};
    DoubleDigit power = 1;
    for (int e = 0; e < 19; ++e, power *= 10)
        for (DoubleDigit v : {power - 1, power, power + 1, 9 * power, 10 * power - 1}) values.push_back(v);
    std::mt19937_64 rng(19);
    for (int i = 0; i < 100000; ++i) values.push_back(rng() % decimal::kTen19);
    for (DoubleDigit v : values) {
        if (v >= decimal::kTen19) continue;
        decimal::nineteen_digits(got, v);
        std::snprintf(want, sizeof want, "%019llu", static_cast<unsigned long long>(v));
        ASSERT_EQ(std::string(got, 19), std::string(want, 19)) << v;
    }
}

TEST(WriteDecimal, SmallValues) {
    struct Case {
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {"0", "0"},
        {"4294967295", "4294967295"},
        {"1000000000", "1000000000"},
        {"999999999", "999999999"},
        {"4294967296", "4294967296"},
        {"1000000000000000000", "1000000000000000000"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616"},
        {"1000000000000000000000000000000000001", "1000000000000000000000000000000000001"},
        {"999999999999999999999999999999999999", "999999999999999999999999999999999999"},
        {"340282366920938463463374607431768211455", "340282366920938463463374607431768211455"},
    };
    for (const Case& c : cases) EXPECT_EQ(written(from_mpz(Mpz(c.value))), c.text);
}

TEST(WriteDecimal, WidthPadsTheWholeNumberWithTheFill) {
    Operands ops(4);
    Mpz big = ops.draw(16000);  // written by splitting
    std::string big_text = gmp_string(big);
    struct Case {
        Mpz value;
        std::streamsize width;
        char fill;
        std::string text;
    };
    const Case cases[] = {
        {Mpz("4294967296"), 12, '*', "**4294967296"},
        {Mpz("4294967295"), 12, '*', "**4294967295"},
        {Mpz("4294967296"), 5, '*', "4294967296"},
        {Mpz("4294967296"), 10, '*', "4294967296"},
        {Mpz("0"), 3, '*', "**0"},
        {Mpz("7"), 0, '*', "7"},
        {Mpz("1000000000000000000"), 21, '#', "##1000000000000000000"},
        {Mpz("1000000000000000000"), 21, '0', "001000000000000000000"},
        {Mpz("18446744073709551616"), 22, '*', "**18446744073709551616"},
        {Mpz("1000000000000000000000000000000000001"), 40, '#',
         "###1000000000000000000000000000000000001"},
        {big, std::streamsize(big_text.size() + 4), '*', "****" + big_text},
        {big, std::streamsize(big_text.size() - 1), '*', big_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", value " +
                     gmp_string(c.value).substr(0, 20));
        std::ostringstream out;
        out.width(c.width);
        out.fill(c.fill);
        out << from_mpz(c.value);
        EXPECT_EQ(out.str(), c.text);
        EXPECT_EQ(out.width(), 0);
        EXPECT_EQ(out.fill(), ' ');
    }

    // The next insertion pads with blanks, whatever the fill was before.
    std::ostringstream out;
    out.width(12);
    out.fill('*');
    out << from_mpz(Mpz("4294967296"));
    out.width(4);
    out << BigNatural(7);
    out << BigNatural(8);
    EXPECT_EQ(out.str(), "**4294967296   78");
}

TEST(WriteDecimal, FailedStreamDropsTheText) {
    Operands ops(8);
    for (size_t words : {1, 50, 16000}) {
        Mpz m = ops.draw(words);
        BigNatural x = from_mpz(m);
        std::ostringstream out;
        out.setstate(std::ios::failbit);
        out << x;
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(mpz_cmp(to_mpz(x), m), 0);
    }
}

}  // namespace
}  // namespace digits
