// Decimal output with 1, 2, 3 and 8 threads: the subtrees of both conversion trees run as pool
// tasks writing into their own slices of the text, which must come out identical to GMP's (and
// so to one thread's) for integers, fixed-width digits and fractions, including fractions the
// scaled-fraction tree refuses on some thread and hands back to the divide tree.
#include <sstream>
#include <string>
#include <vector>

#include "natural/decimal_output.h"
#include "natural/fraction_tree.h"
#include "natural/reciprocal_ladder.h"
#include "natural/thread_pool.h"
#include "support/gmp_support.h"
#include "support/sanitized.h"
#include "support/thread_count_scope.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::from_mpz;
using test::gmp_string;

// Several levels of parallel splits, kept small for the thread sanitizer's build.
constexpr Digit kDigits = test::kSanitized ? 3 * kParallelTreeDigits : 9 * kParallelTreeDigits;

std::string fraction_text(const Mpz& f, Digit words, Digit digits) {
    Mpz scaled;
    mpz_ui_pow_ui(scaled, 10, digits);
    mpz_mul(scaled, scaled, f);
    mpz_tdiv_q_2exp(scaled, scaled, 32ul * words);
    std::string text = gmp_string(scaled);
    return std::string(digits - text.size(), '0') + text;
}

struct Case {
    std::string name;
    Mpz value;
    Digit words;  // of the fraction; 0 for an integer
    bool refused = false;  // by the fraction tree, so the divide tree writes it
};

std::vector<Case> cases() {
    Operands ops(41);
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 41);
    Digit words = Digit(kDigits * 0.10381025296522359) + 3;
    std::vector<Case> out;
    Mpz m;
    mpz_urandomb(m, state, 32ul * words);
    out.push_back({"uniform fraction", m, words});
    out.push_back({"fraction with binary runs", ops.draw(words + 5), words + 5});
    // The fraction just above a D-digit text with runs of zeros and nines: its digits beyond D
    // are zeros, which the fraction tree cannot tell from a borrow, so it refuses.
    std::string text;
    while (text.size() < kDigits) text += std::string(1 + ops.rng()() % 3000, "09"[text.size() % 2]);
    text.resize(kDigits);
    text[0] = '1';
    Mpz power;
    mpz_ui_pow_ui(power, 10, kDigits);
    mpz_set_str(m, text.c_str(), 10);
    mpz_mul_2exp(m, m, 32ul * words);
    mpz_cdiv_q(m, m, power);
    out.push_back({"fraction just above a run text", m, words, true});
    mpz_urandomb(m, state, 32ul * (words - 3));
    out.push_back({"integer", m, 0});
    mpz_ui_pow_ui(m, 10, kDigits - 1);
    out.push_back({"power of ten", m, 0});
    gmp_randclear(state);
    return out;
}

std::string written(const Case& c) {
    std::ostringstream out;
    if (c.words > 0) {
        write_fraction_digits(out, from_mpz(c.value), c.words, kDigits);
    } else {
        out << from_mpz(c.value) << ' ';
        write_decimal_digits(out, from_mpz(c.value), kDigits + 7);
    }
    return out.str();
}

std::string expected(const Case& c) {
    if (c.words > 0) return fraction_text(c.value, c.words, kDigits);
    std::string text = gmp_string(c.value);
    return text + ' ' + std::string(kDigits + 7 - text.size(), '0') + text;
}

TEST(ParallelDecimal, TextsAreTheSameWithEveryThreadCount) {
    for (const Case& c : cases()) {
        std::string want = expected(c);
        if (c.words > 0) {
            std::string text(kDigits, '?');
            EXPECT_EQ(fraction_tree_digits(from_mpz(c.value), c.words, true, kDigits, text.data()),
                      !c.refused)
                << c.name;
        }
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads");
            test::ThreadCountScope scope(threads);
            EXPECT_EQ(written(c), want);
        }
    }
}

// A fraction streamed in nodes narrower than the whole (each written with its halves as tasks,
// the wider ones one after the other), and with the default bound, on three threads.
TEST(ParallelDecimal, StreamedFractionsInNodesOfEveryWidth) {
    test::ThreadCountScope scope(3);
    const Case c = cases().front();
    const std::string want = fraction_text(c.value, c.words, kDigits);
    for (std::uint64_t chunk : {std::uint64_t(kParallelTreeDigits / 2), std::uint64_t(kParallelTreeDigits),
                                std::uint64_t(2 * kParallelTreeDigits + 1), std::uint64_t(0)}) {
        std::ostringstream out;
        write_fraction_digits(out, from_mpz(c.value), c.words, kDigits, chunk);
        EXPECT_EQ(out.str(), want) << "chunk " << chunk;
    }
}

// With more than one thread the integer writers make the whole text by the divide tree, the
// halves of its splits as tasks: integers of every shape on both sides of its levels from the
// parallel size on, written whole and padded to a wider count, on three threads.
TEST(ParallelDecimal, IntegersOnBothSidesOfTheDivideTreesLevels) {
    test::ThreadCountScope scope(3);
    Operands ops(42);
    std::vector<Digit> counts;
    for (int j = 6; j <= (test::kSanitized ? 6 : 8); ++j) {
        Digit edge = (2 * kWriteLeafDigits - 1) * (Digit(1) << (j - 1)) + 1;
        for (Digit d : {edge - 1, edge, edge + 1}) counts.push_back(d);
    }
    for (Digit digits : counts) {
        Mpz power, m;
        mpz_ui_pow_ui(power, 10, digits - 1);
        std::vector<Mpz> values;
        values.push_back(power);  // 10^(D-1): zeros down to the end
        mpz_mul_ui(m, power, 10);
        mpz_sub_ui(m, m, 1);
        values.push_back(m);  // all nines
        mpz_ui_pow_ui(m, 10, digits / 2);
        mpz_add(m, m, power);
        values.push_back(m);  // zeros inside
        mpz_ui_pow_ui(m, 2, Digit((digits - 1) * 3.3219));
        values.push_back(m);
        values.push_back(test::all_ones(size_t((digits - 1) / 9.633)));
        values.push_back(ops.draw(size_t((digits - 1) / 9.633)));
        for (const Mpz& v : values) {
            std::string text = gmp_string(v);
            SCOPED_TRACE(std::to_string(digits) + " digits, value " + text.substr(0, 20) + "... of " +
                         std::to_string(text.size()));
            std::ostringstream out, wide;
            out << from_mpz(v);
            EXPECT_EQ(out.str(), text);
            write_decimal_digits(wide, from_mpz(v), Digit(text.size() + 3));
            EXPECT_EQ(wide.str(), "000" + text);
        }
    }
}

// A refusal found on any thread ends the whole tree with the refusal, never with digits.
TEST(ParallelDecimal, RefusalOnAnyThreadIsTheTreesAnswer) {
    Digit words = Digit(kDigits * 0.10381025296522359) + 3;
    BigNatural ones = from_mpz(test::all_ones(words));
    // Only the last leaf sees the fraction come within a hair of the next digit: all ones below
    // the top word, which makes the first digits ordinary.
    ones.msd[0] = 0x12345678;
    std::string text(kDigits, '?');
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        test::ThreadCountScope scope(threads);
        EXPECT_FALSE(fraction_tree_digits(ones, words, false, kDigits, text.data()));
    }
}

}  // namespace
}  // namespace digits
