// Radix conversion: parse in every radix against GMP, setbit, pow, and the decimal insertion
// against GMP on both sides of the divide-and-conquer thresholds, with the stream's width and
// fill behaviour.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::from_mpz;
using test::gmp_string;
using test::invariants_hold;
using test::to_mpz;
using test::with_free_words;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string written(const BigNatural& x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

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

// 20,000 whole chunks is where the pairwise combination takes over; odd and even chunk counts
// give the first level its two- and three-chunk leftmost entries, and leftover characters the
// final one-word step.
TEST(Parse, MatchesGmpAcrossTheSplitThreshold) {
    std::mt19937_64 rng(11);
    for (unsigned radix = 2; radix <= 36; ++radix) {
        bool quadratic_side = !kSanitized || radix == 10 || radix == 36;
        size_t k = chunk_digits(radix);
        std::vector<size_t> lengths;
        if (quadratic_side) lengths.push_back(19999 * k + rng() % k);
        lengths.push_back(20000 * k);
        lengths.push_back((20001 + radix % 2) * k + 1 + rng() % (k - 1));
        for (size_t n : lengths) {
            SCOPED_TRACE("radix " + std::to_string(radix) + ", " + std::to_string(n) + " digits");
            expect_parse(digit_text(rng, radix, n), radix, n, true);
        }
    }
    // A long value well inside the divide-and-conquer path: its top levels multiply by FFT.
    expect_parse(digit_text(rng, 10, 9 * 150001 + 4), 10, 9 * 150001 + 4, true);
    expect_parse(digit_text(rng, 3, 20 * 70001), 3, 20 * 70001, true);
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
                    Mpz eq, er;
                    mpz_tdiv_qr(eq, er, a, b);
                    EXPECT_EQ(mpz_cmp(to_mpz(q), eq), 0);
                    EXPECT_EQ(mpz_cmp(to_mpz(r), er), 0);
                    EXPECT_TRUE(invariants_hold(q));
                    EXPECT_TRUE(invariants_hold(r));
                }
            }
        }
    }
}

// 452 words are the longest value written by the quadratic path (group estimate 499), 453 the
// shortest that is split in halves; splits by powers of 400 words and more divide through a
// reciprocal, and longer values split on several levels of the power ladder. 15,405 and 15,406
// words straddle a group estimate of 17,000.
TEST(WriteDecimal, MatchesGmpAcrossSizesAndTheSplitThresholds) {
    Operands ops(21);
    std::vector<size_t> sizes = {1,    2,    3,    4,    5,     8,     9,     17,   33,
                                 100,  451,  452,  453,  454,   1000,  1160,  1170, 1180,
                                 2400, 5000, 9999, 15405, 15406, 40000, 123457};
    for (int i = 0; i < 20; ++i) sizes.push_back(1 + ops.rng()() % 64);
    for (int i = 0; i < 6; ++i) sizes.push_back(400 + ops.rng()() % 3000);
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
