// Radix conversion into a BigNatural: parse in every radix against GMP on both sides of every
// level of the parse tree, setbit, pow, and the division through a reciprocal.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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
using test::with_free_words;

// Chunk length k of a radix: the most digits whose value fits one word.
unsigned chunk_digits(unsigned radix) {
    unsigned k = 1;
    for (unsigned long long b = radix; b * radix <= 0xFFFFFFFFull; b *= radix) ++k;
    return k;
}

// A random text of n digits of `radix`, letters in both cases, the first `zeros` digits 0.
std::string digit_text(std::mt19937_64& rng, unsigned radix, size_t n, size_t zeros = 0) {
    static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s(n, '0');
    for (size_t i = zeros; i < n; ++i) {
        const char* letters = (rng() & 1) ? kLower : kUpper;
        s[i] = letters[rng() % radix];
    }
    return s;
}

// Parses `text` into a fresh value and (unless `fresh_only`) into one that held a long value
// before, and checks both against GMP and the stop position `used`.
void expect_parse(const std::string& text, unsigned radix, size_t used, bool fresh_only = false) {
    std::string digits_part = text.substr(0, used);
    Mpz expected;
    if (!digits_part.empty()) {
        ASSERT_EQ(mpz_set_str(expected, digits_part.c_str(), radix), 0);
    }

    BigNatural fresh;
    BigNatural reused;
    Operands ops(radix);
    from_mpz(reused, ops.draw(40));
    for (BigNatural* x : {&fresh, &reused}) {
        if (fresh_only && x == &reused) break;
        const char* end = x->parse(text.c_str(), radix);
        EXPECT_EQ(end, text.c_str() + used) << "radix " << radix;
        EXPECT_TRUE(invariants_hold(*x));
        EXPECT_EQ(mpz_cmp(to_mpz(*x), expected), 0)
            << "radix " << radix << ", " << text.size() << " characters";
    }
}

TEST(Parse, StopsAtTheFirstCharacterOutsideTheRadix) {
    struct Case {
        const char* text;
        unsigned radix;
        size_t used;
    };
    std::string two_to_32(33, '0');  // a one and 32 zeros
    two_to_32[0] = '1';
    const Case cases[] = {
        {"123", 1, 0},      {"123", 37, 0},    {"123", 0, 0},      {"ff", 16, 2},
        {"FF", 16, 2},      {"fg", 16, 1},     {"123abc", 10, 3},  {"000123", 10, 6},
        {"", 10, 0},        {"12:4", 10, 2},   {"19", 8, 1},       {"0001", 2, 4},
        {"12", 2, 1},       {"zZ", 36, 2},     {"zy", 35, 0},      {"yz", 35, 1},
        {"9@", 36, 1},      {"Z[", 36, 1},     {"a`", 36, 1},      {"z{", 36, 1},
        {"7/", 10, 1},      {"\xff" "1", 10, 0}, {"1\x80", 36, 1}, {" 1", 10, 0},
        {"-1", 10, 0},      {"0x1f", 16, 1},   {"aA", 11, 2},      {"bB", 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" radix " + std::to_string(c.radix));
        expect_parse(c.text, c.radix, c.used);
    }

    BigNatural x;
    x.parse(two_to_32.c_str(), 2);
    EXPECT_EQ(x.size, 2u);
    EXPECT_EQ(x.msd[0], 1u);
    EXPECT_EQ(x.msd[1], 0u);
    x.parse("000123", 10);
    EXPECT_EQ(x.size, 1u);
    EXPECT_EQ(x.msd[0], 123u);
    x.parse("ff", 16);
    EXPECT_EQ(x.msd[0], 255u);
}

TEST(Parse, MatchesGmpInEveryRadix) {
    std::mt19937_64 rng(7);
    for (unsigned radix = 2; radix <= 36; ++radix) {
        unsigned k = chunk_digits(radix);
        std::vector<size_t> lengths = {1, k - 1, k, k + 1, 2 * k, 3 * k + 1, 40, 333, 2000};
        for (int i = 0; i < 4; ++i) lengths.push_back(1 + rng() % 5000);
        for (size_t n : lengths) {
            SCOPED_TRACE("radix " + std::to_string(radix) + ", " + std::to_string(n) + " digits");
            size_t zeros = rng() % 3 == 0 ? rng() % (n + 1) : 0;
            std::string text = digit_text(rng, radix, n, zeros);
            expect_parse(text + "!", radix, n);
        }
    }
}

// Texts just below and above the start of each level of the parse tree (j levels of joins once
// the length, halved j - 1 times rounding up, reaches 2 kParseLeafDigits), in every radix for the
// lower levels; odd leaf counts make the leftmost part move up a level unpaired.
TEST(Parse, MatchesGmpOnBothSidesOfEveryTreeLevel) {
    std::mt19937_64 rng(11);
    for (int j = 1; j <= 9; ++j) {
        size_t edge = (2 * kParseLeafDigits - 1) * (size_t(1) << (j - 1)) + 1;
        for (unsigned radix = 3; radix <= 36; ++radix) {
            if ((radix & (radix - 1)) == 0) continue;
            bool all_radixes = j <= 3 && (!kSanitized || radix % 5 == 0);
            if (!all_radixes && radix != 10 && radix != 3 && radix != 36) continue;
            for (size_t n : {edge - 1, edge, edge + 1 + rng() % 40}) {
                SCOPED_TRACE("radix " + std::to_string(radix) + ", " + std::to_string(n) +
                             " digits");
                expect_parse(digit_text(rng, radix, n), radix, n, true);
            }
        }
    }
    // Long values well inside the tree: its top joins multiply by the transform.
    expect_parse(digit_text(rng, 10, 9 * 150001 + 4), 10, 9 * 150001 + 4, true);
    expect_parse(digit_text(rng, 3, 20 * 70001), 3, 20 * 70001, true);
}

// Runs of zeros and nines make zero leaves and leaves just below the power they are joined by;
// powers of ten and their neighbours make them everywhere.
TEST(Parse, TextsWithRunsOfZerosAndNines) {
    std::mt19937_64 rng(12);
    for (size_t n : {size_t(799), size_t(800), size_t(5000), size_t(70001)}) {
        for (size_t max_run : {size_t(30), size_t(2000)}) {
            std::string s;
            while (s.size() < n) {
                size_t run = std::min(n - s.size(), 1 + size_t(rng() % max_run));
                char c = "09x"[rng() % 3];
                for (size_t i = 0; i < run; ++i) s += c == 'x' ? char('0' + rng() % 10) : c;
            }
            SCOPED_TRACE(std::to_string(n) + " digits, runs up to " + std::to_string(max_run));
            expect_parse(s, 10, n, true);
        }
    }
    // Powers of ten and their neighbours: 10^(n-1), 10^n - 1 and 10^(n-1) + 1 around the level
    // edges, a single leaf's worth of zeros or nines in every leaf.
    for (size_t n : {size_t(799), size_t(800), size_t(801), size_t(1599), size_t(1600),
                     size_t(25569), size_t(25570)}) {
        std::string power(n, '0');
        power[0] = '1';
        std::string above = power;
        above.back() = '1';
        for (const std::string& text : {power, above, std::string(n, '9')}) {
            SCOPED_TRACE(std::to_string(n) + " digits, " + text.substr(0, 3) + "...");
            expect_parse(text, 10, n, true);
        }
    }
}

// Leading zeros make zero chunks and zero entries in the pairwise combination; the result must
// still come out in normal form.
TEST(Parse, LongRunsOfLeadingZeros) {
    std::mt19937_64 rng(5);
    const size_t n = 9 * 20000;
    struct Case {
        std::string text;
        unsigned radix;
    };
    const Case cases[] = {
        {std::string(n, '0'), 10},
        {std::string(n, '0') + "1", 10},
        {std::string(n + 4, '0') + "123456789123456789", 10},
        {std::string(n / 2, '0') + digit_text(rng, 10, n / 2 + 7), 10},
        {std::string(6 * 20003, '0') + "zz", 36},
        {std::string(70000, '0') + "1f", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " digits");
        expect_parse(c.text, c.radix, c.text.size());
        BigNatural x;
        x.parse(c.text.c_str(), c.radix);
        Mpz m;
        mpz_set_str(m, c.text.c_str(), c.radix);
        size_t words = mpz_sgn(m.v) == 0 ? 1 : (mpz_sizeinbase(m, 2) + 31) / 32;
        EXPECT_EQ(x.size, words);
    }
}

TEST(Setbit, MatchesGmpInsideAndAboveTheValue) {
    Operands ops(3);
    std::vector<Mpz> values = {Mpz("0"), Mpz("1"), Mpz("4294967295")};
    for (size_t words : {1, 2, 3, 9}) values.push_back(ops.draw(words));
    for (const Mpz& v : values) {
        size_t size = mpz_sgn(v.v) == 0 ? 1 : (mpz_sizeinbase(v, 2) + 31) / 32;
        for (Digit free_words : {1u, 2u, 8u}) {
            // Bits inside, at the word boundaries above, and exactly where the block ends.
            std::vector<Digit> bits = {0, 5, 31, 32, 33, 63, 64, 95, 1000};
            Digit block = Digit(size) + free_words;
            bits.push_back(32 * (block - 2));  // block - 1 words: grows in place, one free left
            bits.push_back(32 * (block - 1));  // as many words as the block: a new block
            bits.push_back(32 * block - 1);
            bits.push_back(32 * block);
            for (Digit bit : bits) {
                SCOPED_TRACE("value " + test::hex(v) + ", free " + std::to_string(free_words) +
                             ", bit " + std::to_string(bit));
                BigNatural x = with_free_words(v, free_words);
                x.setbit(bit);
                Mpz expected(v);
                mpz_setbit(expected, bit);
                EXPECT_TRUE(invariants_hold(x));
                EXPECT_EQ(mpz_cmp(to_mpz(x), expected), 0);
                x.setbit(bit);  // setting it again changes nothing
                EXPECT_EQ(mpz_cmp(to_mpz(x), expected), 0);
            }
        }
    }
}

TEST(Pow, MatchesGmp) {
    Operands ops(9);
    std::vector<Mpz> bases = {Mpz("0"), Mpz("1"), Mpz("2"), Mpz("4294967295"),
                              Mpz("1000000000")};
    bases.push_back(ops.draw(3));
    bases.push_back(ops.draw(40));
    for (const Mpz& b : bases) {
        for (Digit n : {0u, 1u, 2u, 3u, 7u, 8u, 31u, 100u, 255u, 256u}) {
            SCOPED_TRACE("base " + test::hex(b) + ", exponent " + std::to_string(n));
            BigNatural base = from_mpz(b);
            BigNatural p = pow(base, n);
            Mpz expected;
            mpz_pow_ui(expected, b, n);
            EXPECT_TRUE(invariants_hold(p));
            EXPECT_EQ(mpz_cmp(to_mpz(p), expected), 0);
            EXPECT_EQ(mpz_cmp(to_mpz(base), b), 0);  // the base is left alone
        }
    }
    // Long enough that the squarings go through the transform.
    BigNatural p = pow(BigNatural(1000000000), 20001);
    Mpz expected;
    mpz_ui_pow_ui(expected, 10, 9 * 20001);
    EXPECT_TRUE(invariants_hold(p));
    EXPECT_EQ(mpz_cmp(to_mpz(p), expected), 0);
}

// Division through a reciprocal that is exact or one short, against GMP, with dividends at the
// top of their range where the estimate falls furthest below the quotient.
TEST(DivReciprocal, MatchesGmpWithExactAndShortReciprocals) {
    Operands ops(13);
    for (size_t m : {1, 2, 3, 5, 17, 64, 401}) {
        std::vector<Mpz> divisors = {ops.draw(m), ops.draw(m), ops.draw(m)};
        divisors.push_back(test::all_ones(m));
        Mpz low_top;  // top word 1: the largest quotients
        mpz_set_ui(low_top, 1);
        mpz_mul_2exp(low_top, low_top, 32 * (m - 1));
        if (m > 1) mpz_add_ui(low_top, low_top, 12345);
        divisors.push_back(low_top);
        for (const Mpz& b : divisors) {
            Mpz unit, exact;
            mpz_set_ui(unit, 1);
            mpz_mul_2exp(unit, unit, 64 * m);
            mpz_tdiv_q(exact, unit, b);
            std::vector<Mpz> dividends = {ops.draw(2 * m), ops.draw(m), ops.draw(m + 1)};
            Mpz top;
            mpz_sub_ui(top, unit, 1);
            dividends.push_back(top);  // 2^(64m) - 1
            Mpz multiple;
            mpz_mul(multiple, exact, b);
            dividends.push_back(multiple);
            mpz_sub_ui(multiple, multiple, 1);
            dividends.push_back(multiple);
            for (unsigned short_by : {0u, 1u}) {
                Mpz v;
                mpz_sub_ui(v, exact, short_by);
                for (const Mpz& a : dividends) {
                    SCOPED_TRACE(std::to_string(m) + " words, short by " +
                                 std::to_string(short_by) + ", a " + test::hex(a).substr(0, 16));
                    BigNatural q, r;
                    div_reciprocal(from_mpz(a), from_mpz(b), from_mpz(v), q, r);
                    expect_quotient_and_remainder(a, b, q, r);
                }
            }
        }
    }
}

// Caps the address space a few megabytes above its current size, then parses `text`.
void parse_with_capped_memory(const std::string& text) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
    setrlimit(RLIMIT_AS, &limit);
    BigNatural x;
    x.parse(text.c_str(), 10);
    std::exit(0);
}

// Exhausted memory for the chunk array of a long parse is error 2 with "(parse)". The address
// space is capped inside the death-test child only; the sanitizers' shadow memory rules this
// out in their build.
TEST(ParseDeathTest, ChunkArrayExhaustionIsOutOfMemory) {
    if (kSanitized) GTEST_SKIP() << "address-space limits and the sanitizers do not mix";
    std::string text(9 * 4000000, '7');  // 4,000,000 chunks: a 16 MB array
    EXPECT_EXIT(parse_with_capped_memory(text), ::testing::ExitedWithCode(1),
                "^Out of memory!\\(parse\\)\n$");
}

}  // namespace
}  // namespace digits
