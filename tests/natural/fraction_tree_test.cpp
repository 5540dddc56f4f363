// The scaled-fraction tree against GMP: the digits of fractions and of integers at digit counts on
// both sides of each of its levels, fractions narrower and wider than the digits need, exact
// fractions (whose digits it must always give), and the values it must refuse rather than guess
// (fractions that its truncated words leave within a hair of a digit boundary). The streamed
// tree too: with its text held in chunks of every width and its top product whole or in pieces.
#include <sstream>
#include <string>
#include <vector>

#include "natural/fraction_tree.h"
#include "support/gmp_support.h"
#include "support/sanitized.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::from_mpz;
using test::gmp_string;
using test::kSanitized;

constexpr int kTopLevel = kSanitized ? 6 : 9;

// Digit counts just below and above the start of each level: D digits have j levels once D,
// halved j - 1 times rounding up, reaches 2 kFractionLeafDigits.
std::vector<Digit> level_edges(int top_level) {
    std::vector<Digit> out = {1, 2, 18, 19, 20, 38, 39, 400};
    for (int j = 1; j <= top_level; ++j) {
        Digit edge = (2 * kFractionLeafDigits - 1) * (Digit(1) << (j - 1)) + 1;
        for (Digit d : {edge - 1, edge, edge + 1, edge + 18}) out.push_back(d);
    }
    return out;
}

// floor(f 10^D / 2^(32 words)) as D digits.
std::string expected_fraction(const Mpz& f, Digit words, Digit digits) {
    Mpz scaled;
    mpz_ui_pow_ui(scaled, 10, digits);
    mpz_mul(scaled, scaled, f);
    mpz_tdiv_q_2exp(scaled, scaled, 32ul * words);
    std::string text = gmp_string(scaled);
    return std::string(digits - text.size(), '0') + text;
}

std::string padded(const Mpz& x, Digit digits) {
    std::string text = gmp_string(x);
    return std::string(digits - text.size(), '0') + text;
}

// Digits of the tree, or "refused" when it gives up.
std::string tree_fraction(const Mpz& f, Digit words, bool exact, Digit digits) {
    std::string text(digits, '?');
    return fraction_tree_digits(from_mpz(f), words, exact, digits, text.data()) ? text : "refused";
}

std::string tree_integer(const Mpz& x, Digit digits) {
    std::string text(digits, '?');
    return integer_tree_digits(from_mpz(x), digits, text.data()) ? text : "refused";
}

// Uniform fractions must always come out (a refusal has a chance of about 2^-52 per 19
// digits); the shapes with long binary runs and all ones may be refused, never written wrong.
TEST(FractionTree, FractionsMatchGmpOnBothSidesOfEveryLevel) {
    Operands ops(31);
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 31);
    for (Digit digits : level_edges(kTopLevel)) {
        Digit need = Digit(digits * 0.10381025296522359) + 3;
        for (Digit words : {Digit(1), need / 2 + 1, need, need + 1, 2 * need + 3}) {
            SCOPED_TRACE(std::to_string(digits) + " digits, " + std::to_string(words) + " words");
            Mpz uniform;
            mpz_urandomb(uniform, state, 32ul * words);
            EXPECT_EQ(tree_fraction(uniform, words, true, digits),
                      expected_fraction(uniform, words, digits));
            for (int i = 0; i < 3; ++i) {
                Mpz f = ops.draw(words);
                std::string got = tree_fraction(f, words, true, digits);
                if (got != "refused") {
                    EXPECT_EQ(got, expected_fraction(f, words, digits));
                }
            }
        }
    }
    gmp_randclear(state);
}

// A fraction of one top word over zero words stays exact through every product and cut: its
// digits must come out even where they run into long runs of zeros or nines (1/2, 2^-32,
// 1 - 2^-32), and so must those of zero.
TEST(FractionTree, ExactFractionsAreNeverRefused) {
    for (Digit digits : level_edges(kTopLevel - 1)) {
        Digit words = Digit(digits * 0.10381025296522359) + 3;
        for (Digit top : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x40000001u}) {
            Mpz f;
            mpz_set_ui(f, top);
            mpz_mul_2exp(f, f, 32ul * (words - 1));
            SCOPED_TRACE(std::to_string(digits) + " digits, top word " + std::to_string(top));
            EXPECT_EQ(tree_fraction(f, words, true, digits), expected_fraction(f, words, digits));
        }
    }
}

// A fraction that only bounds the one meant from below cannot tell 0.999... from a carry into
// the digit before: all ones is refused at every size, zero is written.
TEST(FractionTree, RefusesFractionsWithinAHairOfOne) {
    for (Digit digits : {Digit(1), Digit(19), Digit(700), Digit(5000), Digit(30000)}) {
        Digit words = Digit(digits * 0.10381025296522359) + 3;
        SCOPED_TRACE(std::to_string(digits) + " digits");
        EXPECT_EQ(tree_fraction(test::all_ones(words), words, false, digits), "refused");
        EXPECT_EQ(tree_fraction(Mpz("0"), words, false, digits), std::string(digits, '0'));
    }
}

// The streamed tree's text, as many digits as it wrote, and that count.
struct Streamed {
    std::string text;
    std::uint64_t written;
};

Streamed tree_stream(const Mpz& f, Digit words, Digit digits, std::uint64_t chunk,
                     Digit piecewise_from) {
    std::ostringstream out;
    std::uint64_t written =
        fraction_tree_stream(out, from_mpz(f), words, digits, chunk, piecewise_from);
    return {out.str(), written};
}

// Chunks from below a leaf (every node above the leaves streams) to the whole text, and the top
// product in pieces from the first word on or never, on uniform, binary-run and exact fractions
// (which must stay exact through the pieces) of narrow and wide word counts.
TEST(FractionTree, StreamedMatchesGmpForEveryChunkAndTopProduct) {
    Operands ops(33);
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 33);
    for (Digit digits : {Digit(1), Digit(700), Digit(1601), Digit(3203), Digit(12817),
                         Digit(kSanitized ? 25000 : 102500)}) {
        Digit need = Digit(digits * 0.10381025296522359) + 3;
        for (Digit words : {need / 2 + 1, need, need + 2, 2 * need + 3}) {
            std::vector<Mpz> fractions(4);
            mpz_urandomb(fractions[0], state, 32ul * words);
            fractions[1] = ops.draw(words);
            mpz_set_ui(fractions[2], 0x80000000u);  // 1/2: exact, digits 5000...
            mpz_mul_2exp(fractions[2], fractions[2], 32ul * (words - 1));
            mpz_set_ui(fractions[3], 0x40000001u);
            mpz_mul_2exp(fractions[3], fractions[3], 32ul * (words - 1));
            for (std::uint64_t chunk : {std::uint64_t(1), std::uint64_t(1000),
                                        std::uint64_t(digits / 3 + 1), std::uint64_t(digits)}) {
                for (Digit piecewise_from : {Digit(1), kPiecewiseTopFrom}) {
                    for (std::size_t i = 0; i < fractions.size(); ++i) {
                        SCOPED_TRACE(std::to_string(digits) + " digits, " + std::to_string(words) +
                                     " words, chunk " + std::to_string(chunk) + ", pieces from " +
                                     std::to_string(piecewise_from) + ", fraction " +
                                     std::to_string(i));
                        Streamed got = tree_stream(fractions[i], words, digits, chunk, piecewise_from);
                        std::string want = expected_fraction(fractions[i], words, digits);
                        if (i != 1) {
                            EXPECT_EQ(got.written, digits);
                        }
                        EXPECT_EQ(got.text.size(), got.written);
                        EXPECT_EQ(got.text, want.substr(0, got.written));
                    }
                }
            }
        }
    }
    gmp_randclear(state);
}

// A fraction just above a text with a run of nines in its middle is refused there: with small
// chunks the digits before the chunk holding the run are written, right, and no digit after.
TEST(FractionTree, StreamedRefusalKeepsTheDigitsBeforeIt) {
    const Digit digits = 20000;
    const Digit words = Digit(digits * 0.10381025296522359) + 3;
    std::string text(digits, '3');
    for (Digit i = 0; i < digits; i += 7) text[i] = '1';
    for (Digit i = 12000; i < 12060; ++i) text[i] = '9';
    Mpz f, power;
    mpz_set_str(f, text.c_str(), 10);
    mpz_ui_pow_ui(power, 10, digits);
    mpz_mul_2exp(f, f, 32ul * words);
    mpz_cdiv_q(f, f, power);
    Streamed got = tree_stream(f, words, digits, 2000, 1);
    EXPECT_GT(got.written, 0u);
    EXPECT_LE(got.written, 12000u);
    EXPECT_EQ(got.text, expected_fraction(f, words, digits).substr(0, got.written));
}

// Integers through (x + 1/2) / 10^D: random ones of all shapes padded to D digits. Powers of
// ten have a run of zeros down to the end, where the rounded fraction lies within a hair below
// a boundary: they are refused (the writers then divide), and so may be their neighbours.
TEST(FractionTree, IntegersMatchGmpOrAreRefused) {
    Operands ops(32);
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 32);
    for (Digit digits : level_edges(kTopLevel - 1)) {
        Mpz bound, m;
        mpz_ui_pow_ui(bound, 10, digits);
        SCOPED_TRACE(std::to_string(digits) + " digits");
        mpz_urandomm(m, state, bound);
        EXPECT_EQ(tree_integer(m, digits), padded(m, digits));
        std::vector<Mpz> maybe;
        mpz_sub_ui(m, bound, 1);
        maybe.push_back(m);  // all nines
        mpz_set_ui(m, 0);
        maybe.push_back(m);
        if (digits > 10) maybe.push_back(ops.draw(size_t(digits / 9.633) - 1));
        mpz_ui_pow_ui(m, 2, Digit(digits * 3.32) - 1);
        maybe.push_back(m);
        mpz_ui_pow_ui(m, 10, digits / 2);
        mpz_add_ui(m, m, 1);
        maybe.push_back(m);  // zeros inside
        for (const Mpz& v : maybe) {
            if (mpz_cmp(v, bound) >= 0) continue;
            std::string got = tree_integer(v, digits);
            if (got != "refused") {
                EXPECT_EQ(got, padded(v, digits));
            }
        }
    }
    gmp_randclear(state);

    // Inside the run of zeros the fractions lie below a boundary by less than the products'
    // truncation, so the leaves refuse them (those reaching the last digit are safe: the half
    // unit keeps them above their error). A run that ends at the root's split is cut off by
    // the exact quotient there: 10^10000 in 20000 digits is 1 and 0 in the two halves.
    Mpz power;
    mpz_ui_pow_ui(power, 10, 15000);
    EXPECT_EQ(tree_integer(power, 20000), "refused");
    mpz_ui_pow_ui(power, 10, 10000);
    EXPECT_EQ(tree_integer(power, 20000), padded(power, 20000));
}

// Uniform integers are never refused, whatever the tree's padding e = leaf 2^levels - D beyond
// the digits (up to 2^levels - 1): the root's split leaves the low half's fraction a half unit
// of its last digit above the boundary, as the whole fraction's is. Digit counts just above a
// power of two times the leaf width have the widest padding.
TEST(FractionTree, UniformIntegersAreWrittenAtEveryPadding) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 33);
    for (Digit digits : {Digit(3201), Digit(6401), Digit(12801), Digit(25601), Digit(48165),
                         Digit(96330), Digit(100001), Digit(192660)}) {
        SCOPED_TRACE(std::to_string(digits) + " digits");
        Mpz bound, m;
        mpz_ui_pow_ui(bound, 10, digits);
        for (int i = 0; i < 2; ++i) {
            mpz_urandomm(m, state, bound);
            EXPECT_EQ(tree_integer(m, digits), padded(m, digits));
        }
    }
    gmp_randclear(state);
}

}  // namespace
}  // namespace digits
