// Differential fuzzer of BigNatural's public operations against GMP: random operations on
// operands of every size class and shape, held with varied free words, in every aliasing form
// the header allows. Each case prints its seed; DIGITS_FUZZ_SEED replays it, DIGITS_FUZZ_OPS
// lengthens the run.
#include <gmp.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "natural/word_products.h"

namespace digits::fuzz {
namespace {

// The aliasing forms of out = f(a, b).
enum Form { kDistinct, kOutIsA, kOutIsB, kSameOperands, kAllSame };

// The bound 5 is the number of Form enumerators, which run from 0 to 4, so the cast yields a named
// form. A form added to the enum is not drawn until this bound grows with it.
Form pick_form(Source& s) { return Form(s.below(5)); }

// Applies op(out, x, y) in `form` and checks the result against ref(expected, x, y) on the GMP
// values, and that an operand that is not the output kept its value.
template <class Op, class Ref>
void binary(Source& s, Form form, const Mpz& ma, const Mpz& mb, std::size_t max, Op op, Ref ref) {
    // All three values are built whatever the form, so the draws made here follow the same
    // sequence in each branch. out starts with an unrelated value of up to max words that op must
    // replace; max limits that old content, not the result.
    BigNatural a = s.held(ma), b = s.held(mb), out = s.target(max);
    Mpz expected;
    switch (form) {
        case kDistinct:
            ref(expected, ma, mb);
            op(out, a, b);
            EXPECT_TRUE(holds(out, expected)) << "distinct operands";
            EXPECT_TRUE(holds(a, ma));
            EXPECT_TRUE(holds(b, mb));
            break;
        case kOutIsA:
            // The expected value comes from ma and mb rather than from a and b, so it stays right
            // even though op overwrites one of its own operands.
            ref(expected, ma, mb);
            op(a, a, b);
            EXPECT_TRUE(holds(a, expected)) << "output is the first operand";
            EXPECT_TRUE(holds(b, mb));
            break;
        case kOutIsB:
            ref(expected, ma, mb);
            op(b, a, b);
            EXPECT_TRUE(holds(b, expected)) << "output is the second operand";
            EXPECT_TRUE(holds(a, ma));
            break;
        // Here, and in kAllSame, mb and b play no part: the reference is called with ma twice, so
        // an addition is checked against 2x and a subtraction against zero.
        case kSameOperands:
            ref(expected, ma, ma);
            op(out, a, a);
            EXPECT_TRUE(holds(out, expected)) << "one object as both operands";
            EXPECT_TRUE(holds(a, ma));
            break;
        case kAllSame:
            ref(expected, ma, ma);
            op(a, a, a);
            EXPECT_TRUE(holds(a, expected)) << "one object as operands and output";
            break;
    }
}

// Orders two values so that the first is not below the second.
void order(Mpz& x, Mpz& y) {
    // The tests call this before sub and -=, whose results must not be negative because a
    // BigNatural has no sign. Equal values stay as they are and give the difference zero.
    if (mpz_cmp(x, y) < 0) mpz_swap(x, y);
}

TEST(NaturalFuzz, AdditionSubtractionComparison) {
    Source s("NaturalFuzz.AdditionSubtractionComparison");
    constexpr std::size_t kMax = 8192;
    // The checks in the step are EXPECTs, so after a wrong result the rest of that operation still
    // runs and reports; fuzz then stops before the next one. With the default total of 100000, a
    // share of 0.19 gives 19000 operations.
    fuzz(s, operations(0.19), [&](long) {
        // One time in three y is asked for at x's word length, so that carries and comparisons run
        // over the full length of both operands; otherwise the lengths are independent. y's
        // initialiser reads x, so x must be declared first. A zero x counts as one word.
        Mpz x = s.natural_up_to(kMax), y = s.chance(3) ? s.natural(Source::word_length(x)) : s.natural_up_to(kMax);
        switch (s.below(9)) {
            case 0:
                binary(s, pick_form(s), x, y, kMax, [](BigNatural& o, const BigNatural& a, const BigNatural& b) { o.add(a, b); },
                       [](Mpz& r, const Mpz& a, const Mpz& b) { mpz_add(r, a, b); });
                break;
            case 1:
                order(x, y);
                // The nested draws give kDistinct half of the time, kOutIsA a quarter, and kOutIsB
                // and kAllSame an eighth each. The order set up above holds in all four: the first
                // three compute x - y with x >= y, and the last computes x - x = 0.
                binary(s, Form(s.below(2) ? kDistinct : s.below(2) ? kOutIsA : s.below(2) ? kOutIsB : kAllSame), x, y, kMax,
                       [](BigNatural& o, const BigNatural& a, const BigNatural& b) { o.sub(a, b); },
                       [](Mpz& r, const Mpz& a, const Mpz& b) { mpz_sub(r, a, b); });
                break;
            case 2: {  // += and -=, the operand possibly this
                BigNatural a = s.held(x), b = s.held(y);
                Mpz e;
                // The aliased form reads the words it is overwriting. Its reference is x + x,
                // taken from the GMP value because a has already changed by then.
                if (s.chance(4)) {
                    a += a;
                    mpz_add(e, x, x);
                } else {
                    a += b;
                    mpz_add(e, x, y);
                    EXPECT_TRUE(holds(b, y));
                }
                EXPECT_TRUE(holds(a, e)) << "+=";
                break;
            }
            case 3: {
                order(x, y);
                BigNatural a = s.held(x), b = s.held(y);
                Mpz e;
                if (s.chance(4)) {
                    // e is left at its initial zero, which is the expected result of subtracting a
                    // value from itself.
                    a -= a;
                } else {
                    a -= b;
                    mpz_sub(e, x, y);
                    EXPECT_TRUE(holds(b, y));
                }
                EXPECT_TRUE(holds(a, e)) << "-=";
                break;
            }
            case 4: {  // abs_sub: |a - b| and the sign of a - b, out possibly an operand
                // The operands are deliberately not ordered first: abs_sub has to accept either
                // one as the larger.
                BigNatural a = s.held(x), b = s.held(y), out = s.target(kMax);
                Mpz e;
                mpz_sub(e, x, y);
                // The sign has to be read before the next line, which replaces e by its absolute
                // value. For x = 3 and y = 10, e is -7, sign becomes -1 and the expected output is
                // 7.
                const int sign = sgn(e);
                mpz_abs(e, e);
                int got;
                switch (s.below(3)) {
                    case 0: got = abs_sub(a, b, out); EXPECT_TRUE(holds(out, e)) << "abs_sub"; break;
                    case 1: got = abs_sub(a, b, a); EXPECT_TRUE(holds(a, e)) << "abs_sub into a"; break;
                    default: got = abs_sub(a, b, b); EXPECT_TRUE(holds(b, e)) << "abs_sub into b"; break;
                }
                // For equal operands only the zero difference is checked. The returned sign is
                // left unconstrained, so callers should not take from this test that it is 0.
                if (sign != 0) {
                    EXPECT_EQ(got, sign) << "abs_sub's sign";
                }
                break;
            }
            case 5: {
                const BigNatural a = s.held(x), b = s.held(y);
                const int c = mpz_cmp(x, y);
                // mpz_cmp promises only the sign of its result, not its size, so it is reduced to
                // -1, 0 or 1 before the comparison; c = 7, for example, becomes 1 - 0 = 1. compare
                // must return exactly these three values.
                EXPECT_EQ(a.compare(b), (c > 0) - (c < 0));
                EXPECT_EQ(a.compare(a), 0);
                EXPECT_EQ(a.is_zero(), sgn(x) == 0);
                break;
            }
            case 6: {  // one-word addition and subtraction
                BigNatural a = s.held(x);
                const Digit d = s.word();
                Mpz e;
                if (s.chance(2)) {
                    a += d;
                    mpz_add_ui(e, x, d);
                    EXPECT_TRUE(holds(a, e)) << "+= " << d;
                } else if (mpz_cmp_ui(x.v, d) >= 0) {
                    // A one-word subtraction runs only when d does not exceed x. With x = 3 and d
                    // = 0xFFFFFFFF neither branch applies, and the operation passes without a
                    // check.
                    a -= d;
                    mpz_sub_ui(e, x, d);
                    EXPECT_TRUE(holds(a, e)) << "-= " << d;
                }
                break;
            }
            case 7: {  // copies: construction, assignment (also to itself), word-scaled copy
                const BigNatural a = s.held(x);
                BigNatural c(a), t = s.target(kMax);
                t = a;
                // Self-assignment must leave the value intact; an assignment that released or
                // resized its block before reading the source would lose it. The check on t below
                // covers both assignments.
                t = t;
                EXPECT_TRUE(holds(c, x));
                EXPECT_TRUE(holds(t, x));
                // The scaled copy is exercised for non-zero values only. It appends k zero words
                // at the bottom, so k = 3 must equal a shift by 96 bits.
                if (!a.is_zero()) {
                    const Digit k = Digit(1 + s.below(40));
                    Mpz e;
                    mpz_mul_2exp(e, x, 32 * k);
                    EXPECT_TRUE(holds(BigNatural(a, k), e)) << "scaled copy by " << k << " words";
                }
                if (!a.is_zero()) {
                    const Digit h = Digit(1 + s.below(20));
                    // The argument order selects the constructor: a word count first asks for room
                    // above the top word, while a value first, as in the block above, asks for
                    // scaling. The room must be exact: with h = 5, msd lies five words past root.
                    const BigNatural f(h, a);
                    EXPECT_EQ(f.msd - f.root, std::ptrdiff_t(h));
                    EXPECT_TRUE(holds(f, x));
                }
                break;
            }
            default: {  // growing the block keeps the value
                BigNatural a = s.held(x);
                a.enlarge(Digit(1 + s.below(100)));
                EXPECT_TRUE(holds(a, x)) << "enlarge";
                break;
            }
        }
    });
}

TEST(NaturalFuzz, ShiftsAndWordOperations) {
    Source s("NaturalFuzz.ShiftsAndWordOperations");
    constexpr std::size_t kMax = 8192;
    fuzz(s, operations(0.17), [&](long) {
        const Mpz x = s.natural_up_to(kMax);
        BigNatural a = s.held(x);
        Mpz e;
        // A third of the shifts stay below one word, where only the bit part matters. The others
        // reach 9599 bits, just under 300 words, and so mix whole-word moves with a bit shift.
        const Digit bits = Digit(s.chance(3) ? s.below(32) : s.below(32 * 300));
        switch (s.below(14)) {
            case 0: {  // lshift, into another value or itself
                mpz_mul_2exp(e, x, bits);
                if (s.chance(2)) {
                    BigNatural out = s.target(kMax);
                    out.lshift(a, bits);
                    EXPECT_TRUE(holds(out, e)) << "lshift " << bits;
                    EXPECT_TRUE(holds(a, x));
                } else {
                    a.lshift(a, bits);
                    EXPECT_TRUE(holds(a, e)) << "lshift in place " << bits;
                }
                break;
            }
            case 1:
                a <<= bits;
                mpz_mul_2exp(e, x, bits);
                EXPECT_TRUE(holds(a, e)) << "<<= " << bits;
                break;
            case 2:
                a >>= bits;
                // Truncating division by a power of two equals the floor here, as x is not
                // negative. The count may exceed the length of x, in which case the result must be
                // a normalised zero.
                mpz_tdiv_q_2exp(e, x, bits);
                EXPECT_TRUE(holds(a, e)) << ">>= " << bits;
                break;
            case 3: {
                const Digit n = Digit(s.below(300));
                a.lmove(n);
                mpz_mul_2exp(e, x, 32 * n);
                EXPECT_TRUE(holds(a, e)) << "lmove " << n;
                break;
            }
            case 4: {
                // The count runs up to two words past the length, so that moving everything out is
                // covered too. For a two-word x, n is 0 to 4, and 2, 3 and 4 must all leave zero.
                const Digit n = Digit(s.below(Source::word_length(x) + 3));
                a.rmove(n);
                mpz_tdiv_q_2exp(e, x, 32 * n);
                EXPECT_TRUE(holds(a, e)) << "rmove " << n;
                break;
            }
            case 5: {
                // The index may lie up to 63 bits above the top word: for a one-word x it is 0 to
                // 95. testbit must then read false, and setbit must lengthen the value and clear
                // the words in between. testbit goes first because setbit changes a.
                const Digit i = Digit(s.below(32 * Source::word_length(x) + 64));
                EXPECT_EQ(a.testbit(i), mpz_tstbit(x, i) != 0) << "testbit " << i;
                a.setbit(i);
                mpz_set(e, x);
                mpz_setbit(e, i);
                EXPECT_TRUE(holds(a, e)) << "setbit " << i;
                break;
            }
            case 6: {
                // word() can return 0, so a product of a long value may have to collapse to a
                // normalised zero.
                const Digit d = s.word();
                a *= d;
                mpz_mul_ui(e, x, d);
                EXPECT_TRUE(holds(a, e)) << "*= " << d;
                break;
            }
            case 7: {  // mul_digit, into another value or itself
                const Digit d = s.word();
                mpz_mul_ui(e, x, d);
                if (s.chance(2)) {
                    BigNatural out = s.target(kMax);
                    out.mul_digit(a, d);
                    EXPECT_TRUE(holds(out, e)) << "mul_digit " << d;
                    EXPECT_TRUE(holds(a, x));
                } else {
                    a.mul_digit(a, d);
                    EXPECT_TRUE(holds(a, e)) << "mul_digit in place " << d;
                }
                break;
            }
            case 8: {  // muladd, the operand possibly this
                const Digit d = s.word();
                if (s.chance(3)) {
                    // With itself as operand the result is x * (d + 1). For d = 0xFFFFFFFF that is
                    // x moved up by one whole word, so each word read must still be the old one.
                    a.muladd(a, d);
                    mpz_mul_ui(e, x, d);
                    mpz_add(e, e, x);
                } else {
                    const Mpz y = s.natural_up_to(kMax);
                    const BigNatural b = s.held(y);
                    a.muladd(b, d);
                    mpz_mul_ui(e, y, d);
                    mpz_add(e, e, x);
                    EXPECT_TRUE(holds(b, y));
                }
                EXPECT_TRUE(holds(a, e)) << "muladd " << d;
                break;
            }
            case 9: {  // mulsub with a * d <= this
                const Digit d = s.word();
                // Keeping y no longer than x makes it likelier that y * d fits into x. Products
                // that are still too large are dropped two lines below, since the difference would
                // be negative.
                const Mpz y = s.natural_up_to(Source::word_length(x));
                mpz_mul_ui(e, y, d);
                if (mpz_cmp(e, x) > 0) break;
                const BigNatural b = s.held(y);
                a.mulsub(b, d);
                // e holds the product y * d up to this point and now becomes the expected
                // difference; GMP allows the output to be one of the inputs.
                mpz_sub(e, x, e);
                EXPECT_TRUE(holds(a, e)) << "mulsub " << d << ": 0x" << test::hex(x) << " - 0x" << test::hex(y) << " * " << d;
                break;
            }
            case 10: {
                const Digit d = s.word();
                // The assignment sits inside the check because its result must itself compare
                // equal to d. The check after it makes sure that a value of many words has shrunk
                // to one word.
                EXPECT_EQ(a = d, d);
                mpz_set_ui(e, d);
                EXPECT_TRUE(holds(a, e)) << "= " << d;
                break;
            }
            case 11: {  // a carry or a borrow at word k from the bottom, running up
                const Digit k = Digit(s.below(a.size));
                Mpz unit;
                mpz_set_ui(unit, 1);
                mpz_mul_2exp(unit, unit, 32 * mp_bitcnt_t(k));
                if (s.chance(2)) {
                    // The pointer goes one past the word that receives the carry, as words are
                    // stored with the most significant first. With size 4 and k = 1 it is msd + 3,
                    // the word changed first is msd[2], and 2^32 is added. k = 0 passes the end of
                    // the value and adds 1.
                    a.inc(a.msd + a.size - k);
                    mpz_add(e, x, unit);
                    EXPECT_TRUE(holds(a, e)) << "inc at word " << k;
                } else if (mpz_cmp(x, unit) >= 0) {
                    a.dec(a.msd + a.size - k);
                    mpz_sub(e, x, unit);
                    EXPECT_TRUE(holds(a, e)) << "dec at word " << k;
                }
                break;
            }
            case 12: {  // words written after setsize, leading zeros among them, then normalize
                const std::size_t n = s.words(64);
                // zeros is at most n - 1, so at least one word comes from word(). That word may be
                // 0 as well, so normalize also meets values that are zero throughout.
                const std::size_t zeros = s.below(n);
                std::vector<Digit> words(n, 0);
                for (std::size_t i = zeros; i < n; ++i) words[i] = s.word();
                // The order matters: setsize provides the n words, all of them are then written,
                // and only after that may normalize look for the top non-zero word. Until then the
                // value may break the rule against leading zeros.
                Digit* p = a.setsize(Digit(n));
                std::copy(words.begin(), words.end(), p);
                a.normalize();
                EXPECT_TRUE(holds(a, test::mpz_of_words(words))) << "setsize " << n << ", normalize";
                break;
            }
            default: {  // the lowest non-zero word, as the division code uses it
                // A zero value has no non-zero word for lowest to point to, so the call is
                // skipped.
                if (a.is_zero()) break;
                Digit* lowest = nullptr;
                const Digit t = a.trailing_zeros(lowest);
                // The lowest set bit of x, divided by 32, gives the number of zero words below it.
                // If that bit is 70, t must be 2 and lowest must point at msd + size - 3, the
                // third word from the bottom.
                const mp_bitcnt_t low_bit = mpz_scan1(x, 0);
                EXPECT_EQ(t, Digit(low_bit / 32)) << "trailing_zeros";
                EXPECT_EQ(lowest, a.msd + a.size - 1 - t);
                break;
            }
        }
    });
}

TEST(NaturalFuzz, Products) {
    Source s("NaturalFuzz.Products");
    constexpr std::size_t kMax = 16384;  // past the transform thresholds of products and squares
    fuzz(s, operations(0.12), [&](long) {
        const Mpz x = s.natural_up_to(kMax);
        const Mpz y = s.chance(3) ? s.natural(Source::word_length(x)) : s.natural_up_to(kMax);
        if (s.chance(3)) {  // sqr, in place or not
            BigNatural a = s.held(x);
            Mpz e;
            mpz_mul(e, x, x);
            if (s.chance(2)) {
                // The target's old content is at most 64 words while the square can have up to
                // 32768, so sqr often has to provide a larger block for its output.
                BigNatural out = s.target(64);
                out.sqr(a);
                EXPECT_TRUE(holds(out, e)) << "sqr";
                EXPECT_TRUE(holds(a, x));
            } else {
                a.sqr(a);
                EXPECT_TRUE(holds(a, e)) << "sqr in place";
            }
            // This leaves the step, not the test: the operation is complete and fuzz goes on with
            // the next one.
            return;
        }
        binary(s, pick_form(s), x, y, 64, [](BigNatural& o, const BigNatural& a, const BigNatural& b) { o.mul(a, b); },
               [](Mpz& r, const Mpz& a, const Mpz& b) { mpz_mul(r, a, b); });
    });
}

// The word product kernels (natural/word_products.h): out gets xn + yn words, most significant first.
TEST(NaturalFuzz, ProductKernels) {
    Source s("NaturalFuzz.ProductKernels");
    fuzz(s, operations(0.05), [&](long) {
        const unsigned kind = unsigned(s.below(5));
        // Kinds 2 to 4 start with at least 9 words, kinds 0 and 1 with at least 1. yn begins equal
        // to xn, and kind 2 keeps it so because mul_karatsuba_words takes a single length for both
        // operands.
        std::size_t xn = kind == 0 ? s.words(48) : kind == 1 ? s.words(64) : 8 + s.words(2048), yn = xn;
        if (kind == 0) yn = s.words(48);
        if (kind == 3) xn += 8;  // squares by Karatsuba need more than 16 words
        // For squares yn only sizes the output, which is 2 * xn words. It has to be set after the
        // line above, which raises xn for kind 3 to between 17 and 2064.
        if (kind == 1 || kind == 3) yn = xn;
        // Here the second operand is the shorter one or of equal length, never the longer: yn is
        // drawn from 1 to xn.
        if (kind == 4) yn = s.words(xn);
        const Mpz mx = s.natural(xn), my = s.natural(yn);
        // One marker word stands on each side of the output, and the kernels are given out.data()
        // + 1. For xn = 3 and yn = 2, out has 7 words: the product takes indexes 1 to 5, and
        // indexes 0 and 6 must keep their marker.
        std::vector<Digit> x(xn), y(yn), out(xn + yn + 2, 0x5A5A5A5A);
        // mpz_export writes only the significant words, so the start is moved to align the value
        // with the bottom of the buffer. A three-word value in five words fills indexes 2 to 4 and
        // leaves two leading zeros. For zero it writes nothing, and the buffer stays zero.
        mpz_export(x.data() + xn - (sgn(mx) ? Source::word_length(mx) : 0), nullptr, 1, sizeof(Digit), 0, 0, mx);
        mpz_export(y.data() + yn - (sgn(my) ? Source::word_length(my) : 0), nullptr, 1, sizeof(Digit), 0, 0, my);
        Mpz e;
        switch (kind) {
            case 0: mul_school_words(x.data(), Digit(xn), y.data(), Digit(yn), out.data() + 1); mpz_mul(e, mx, my); break;
            case 1: sqr_school_words(x.data(), out.data() + 1, Digit(xn)); mpz_mul(e, mx, mx); break;
            case 2: mul_karatsuba_words(x.data(), y.data(), Digit(xn), out.data() + 1); mpz_mul(e, mx, my); break;
            case 3: sqr_karatsuba_words(x.data(), Digit(xn), out.data() + 1); mpz_mul(e, mx, mx); break;
            default: mul_blocks_words(x.data(), Digit(xn), y.data(), Digit(yn), out.data() + 1); mpz_mul(e, mx, my); break;
        }
        // All xn + yn words take part, leading zeros included: a kernel must write its full
        // output, or marker words left in it would show up in the value.
        const std::vector<Digit> product(out.begin() + 1, out.begin() + 1 + std::ptrdiff_t(xn + yn));
        EXPECT_EQ(mpz_cmp(test::mpz_of_words(product), e), 0) << "kernel " << kind << ", " << xn << " x " << yn;
        EXPECT_EQ(out.front(), 0x5A5A5A5Au) << "written before the output";
        EXPECT_EQ(out[xn + yn + 1], 0x5A5A5A5Au) << "written after the output";
    });
}

TEST(NaturalFuzz, Division) {
    Source s("NaturalFuzz.Division");
    constexpr std::size_t kMax = 8192;  // past the reciprocal's threshold
    fuzz(s, operations(0.1), [&](long) {
        // Half of the time the divisor is limited to the dividend's length. Otherwise it may be
        // much longer, which covers the case y > x, where the quotient is 0 and the remainder is x
        // itself.
        Mpz x = s.natural_up_to(kMax), y = s.natural_up_to(s.chance(2) ? Source::word_length(x) : kMax);
        if (sgn(y) == 0) mpz_set_ui(y, 1 + s.below(5));
        Mpz q, r;
        mpz_tdiv_qr(q, r, x, y);
        switch (s.below(6)) {
            case 0: {  // one-word divisor, the quotient possibly the dividend
                Digit d = s.word();
                if (d == 0) d = 1;
                BigNatural a = s.held(x);
                Digit rest = 0;
                Mpz eq;
                // mpz_tdiv_q_ui stores the quotient and returns the remainder. That is below d, so
                // the cast to Digit further down loses nothing.
                const unsigned long er = mpz_tdiv_q_ui(eq, x, d);
                if (s.chance(2)) {
                    BigNatural out = s.target(kMax);
                    div(a, d, out, rest);
                    EXPECT_TRUE(holds(out, eq)) << "div by " << d;
                    EXPECT_TRUE(holds(a, x));
                } else {
                    div(a, d, a, rest);
                    EXPECT_TRUE(holds(a, eq)) << "div in place by " << d;
                }
                EXPECT_EQ(rest, Digit(er));
                EXPECT_TRUE(holds(s.held(x) / d, eq)) << "operator/ " << d;
                break;
            }
            case 1:
            case 2: {  // q and r, each possibly a or b
                BigNatural a = s.held(x), b = s.held(y), qo = s.target(kMax), ro = s.target(kMax);
                BigNatural* qp = &qo;
                BigNatural* rp = &ro;
                // Form 0 uses separate outputs, 1 puts q into a, 2 puts r into a, 3 puts q into b,
                // and 4 puts q into b and r into a. q and r stay different objects throughout, as
                // one object could not hold both results.
                const unsigned form = unsigned(s.below(5));
                if (form == 1) qp = &a;
                if (form == 2) rp = &a;
                if (form == 3) qp = &b;
                if (form == 4) { qp = &b; rp = &a; }
                div(a, b, *qp, *rp);
                EXPECT_TRUE(holds(*qp, q)) << "quotient, aliasing form " << form;
                EXPECT_TRUE(holds(*rp, r)) << "remainder, aliasing form " << form;
                if (form == 0) {
                    EXPECT_TRUE(holds(a, x));
                    EXPECT_TRUE(holds(b, y));
                }
                break;
            }
            case 3: {
                BigNatural a = s.held(x), b = s.held(y), out = s.target(kMax);
                out.assign_quotient(a, b);
                EXPECT_TRUE(holds(out, q)) << "assign_quotient";
                EXPECT_TRUE(holds(a, x));
                break;
            }
            case 4: {  // the quotient member, into another value or into the dividend
                // scratch arrives holding an unrelated value, so the member may not assume it is
                // empty. Its content afterwards is not checked and should not be relied on.
                BigNatural a = s.held(x), b = s.held(y), scratch = s.target(kMax);
                if (s.chance(2)) {
                    BigNatural out = s.target(kMax);
                    out.div(a, b, scratch);
                    EXPECT_TRUE(holds(out, q)) << "div member";
                    EXPECT_TRUE(holds(a, x));
                } else {
                    a.div(a, b, scratch);
                    EXPECT_TRUE(holds(a, q)) << "div member in place";
                }
                EXPECT_TRUE(holds(b, y));
                break;
            }
            default: {  // with a given reciprocal v = floor(2^(64m) / b), or one less
                const std::size_t m = Source::word_length(y);
                Mpz v, limit, a_m;
                mpz_set_ui(limit, 1);
                mpz_mul_2exp(limit, limit, 64 * m);
                mpz_tdiv_q(v, limit, y);
                // Both values of the reciprocal must lead to the same exact q and r. For y = 3, m
                // is 1 and v is 0x5555555555555555, or that value ending in 4 instead of 5.
                if (s.chance(2) && sgn(v) > 0) mpz_sub_ui(v, v, 1);
                mpz_tdiv_r(a_m, x, limit);  // the dividend below 2^(64m)
                // q and r from the top of the step belong to the full x, so they are computed
                // again for the reduced dividend, which has at most 2m words.
                mpz_tdiv_qr(q, r, a_m, y);
                const BigNatural a = s.held(a_m), b = s.held(y), bv = s.held(v);
                BigNatural qo = s.target(kMax), ro = s.target(kMax);
                div_reciprocal(a, b, bv, qo, ro);
                EXPECT_TRUE(holds(qo, q)) << "div_reciprocal quotient";
                EXPECT_TRUE(holds(ro, r)) << "div_reciprocal remainder";
                break;
            }
        }
    });
}

TEST(NaturalFuzz, Roots) {
    Source s("NaturalFuzz.Roots");
    constexpr std::size_t kMax = 4096;
    fuzz(s, operations(0.05), [&](long) {
        const Mpz x = s.natural_up_to(kMax);
        Mpz root, rem;
        mpz_sqrtrem(root, rem, x);
        switch (s.below(5)) {
            case 0: {  // into another value or into the operand
                BigNatural a = s.held(x);
                if (s.chance(2)) {
                    BigNatural out = s.target(kMax);
                    out.sqrt(a);
                    EXPECT_TRUE(holds(out, root)) << "sqrt";
                    EXPECT_TRUE(holds(a, x));
                } else {
                    a.sqrt(a);
                    EXPECT_TRUE(holds(a, root)) << "sqrt in place";
                }
                break;
            }
            case 1: {  // the bare iteration: within one of the floor
                // The iteration is called only for operands of two words or more; shorter ones end
                // the operation unchecked.
                if (Source::word_length(x) < 2) break;
                BigNatural out = s.target(kMax);
                out.sqrt_newton(s.held(x));
                EXPECT_TRUE(test::invariants_hold(out));
                Mpz got = test::to_mpz(out), diff;
                mpz_sub(diff, got, root);
                // The result may miss the floor by one either way: where the floor is 9, the
                // values 8, 9 and 10 pass. Code that needs the exact root must therefore correct
                // it afterwards.
                EXPECT_LE(mpz_cmpabs_ui(diff.v, 1), 0) << "sqrt_newton is 0x" << test::hex(got) << ", the floor 0x" << test::hex(root);
                break;
            }
            case 2: {
                BigNatural r = s.target(kMax), m = s.target(kMax);
                sqrt_rem(s.held(x), r, m);
                EXPECT_TRUE(holds(r, root)) << "sqrt_rem root";
                EXPECT_TRUE(holds(m, rem)) << "sqrt_rem remainder";
                break;
            }
            case 3: {  // one word
                const Digit w = s.word();
                Digit r = 0, m = 0;
                sqrt32_rem(w, r, m);
                EXPECT_EQ(sqrt32(w), r);
                // The root is checked by its definition, r^2 <= w < (r + 1)^2, in 64 bits. For w =
                // 0xFFFFFFFF, r is 65535 and (r + 1)^2 is 2^32, which would wrap to 0 in 32 bits;
                // the remainder m is then 131070.
                EXPECT_TRUE(std::uint64_t(r) * r <= w && (std::uint64_t(r) + 1) * (std::uint64_t(r) + 1) > w) << w;
                EXPECT_EQ(std::uint64_t(r) * r + m, w);
                break;
            }
            default: {  // two words: the root, and the remainder in two words
                const Digit h = s.word(), l = s.word();
                Digit rh = 0, rl = 0;
                const Digit r = sqrt64_rem(h, l, rh, rl);
                // 128 bits are needed for the check below: with r = 2^32 - 1, (r + 1)^2 is 2^64.
                // The remainder can reach 2r, which is up to 33 bits, hence its second word rh.
                const unsigned __int128 v = (unsigned __int128)(std::uint64_t(h) << 32 | l);
                EXPECT_TRUE((unsigned __int128)r * r <= v && ((unsigned __int128)r + 1) * ((unsigned __int128)r + 1) > v) << h << " " << l;
                EXPECT_EQ((unsigned __int128)r * r + ((std::uint64_t(rh) << 32) | rl), v);
                break;
            }
        }
    });
}

// Text in, text out: parsing in every radix, decimal output and powers.
TEST(NaturalFuzz, RadixConversionAndPowers) {
    Source s("NaturalFuzz.RadixConversionAndPowers");
    fuzz(s, operations(0.04), [&](long) {
        const Mpz x = s.natural_up_to(2048);
        switch (s.below(3)) {
            case 0: {  // parse: the digits, then a character that ends them
                const int radix = 2 + int(s.below(35));
                std::string text = test::gmp_string(x, radix);
                if (s.chance(2)) {
                    for (char& c : text) {
                        if (c >= 'a' && c <= 'z' && s.chance(2)) c = char(c - 'a' + 'A');
                    }
                }
                // The '!' ends the number in every radix, whereas the letters of "tail" could be
                // digits in the larger ones. Up to two leading zeros must not affect the value or
                // its normalisation.
                const std::string input = std::string(s.below(3), '0') + text + (s.chance(2) ? "" : "!tail");
                const BigNatural parsed(input.c_str(), Digit(radix));
                EXPECT_TRUE(holds(parsed, x)) << "radix " << radix;
                BigNatural again = s.target(64);
                // parse must replace the target's old value and return a pointer to the first
                // character it did not use. For "0ff!tail" in radix 16 the value is 255 and end
                // points at "!tail"; without a tail, end is the empty rest of the string.
                const char* end = again.parse(input.c_str(), Digit(radix));
                EXPECT_TRUE(holds(again, x));
                EXPECT_EQ(std::string(end), input.substr(input.find('!') == std::string::npos ? input.size() : input.find('!')));
                break;
            }
            case 1: {
                const BigNatural a = s.held(x);
                std::ostringstream out, streamed;
                write_decimal(out, a);
                streamed << a;
                EXPECT_EQ(out.str(), test::gmp_string(x, 10)) << "write_decimal";
                EXPECT_EQ(streamed.str(), test::gmp_string(x, 10)) << "operator<<";
                break;
            }
            default: {
                const Mpz b = s.natural_up_to(64);
                // The exponent is bounded so that n times the length of b stays below 4096 words:
                // a one-word base gets n up to 4095, a 64-word base up to 63. n may be 0, where
                // GMP gives 1 even for a zero base, and pow must agree.
                const Digit n = Digit(s.below(std::max<std::size_t>(2, 4096 / Source::word_length(b))));
                Mpz e;
                mpz_pow_ui(e, b, n);
                EXPECT_TRUE(holds(pow(s.held(b), n), e)) << "pow " << n;
                break;
            }
        }
    });
}

}  // namespace
}  // namespace digits::fuzz
