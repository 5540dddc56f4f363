// BigInteger against GMP's signed mpz operations: operands of every sign and of one to a few
// hundred words, every aliasing of target and operands, and the branches of the multiply-add.
#include <gmp.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "numbers/big_integer.h"
#include "support/allocation_failures.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::hex;
using test::Mpz;
using test::Operands;

// Word counts around the schoolbook, Karatsuba and squaring thresholds, up to a few hundred.
const std::vector<size_t> kSizes = {1, 2, 3, 5, 8, 9, 16, 17, 33, 100, 301};

// The magnitude goes through to_mpz and the sign is put back by hand, so a BigInteger whose sign
// and magnitude disagree shows up here as a different mpz value.
Mpz value(const BigInteger& x) {
    Mpz m = test::to_mpz(x);
    if (x.sign < 0) mpz_neg(m, m);
    return m;
}

// The magnitude and the sign are handed over separately. A zero m passes sign 1, since only
// negative values pass -1, so the constructor has to turn a zero magnitude into sign 0 for holds()
// to accept the result.
BigInteger make(mpz_srcptr m) {
    Mpz magnitude;
    mpz_abs(magnitude, m);
    return BigInteger(test::from_mpz(magnitude), mpz_sgn(m) < 0 ? -1 : 1);
}

// Words of the block holding x's magnitude.
Digit block_words(const BigInteger& x) {
    const BigNatural& m = x.magnitude();
    // msd - root is the headroom in front of the most significant word, and the value's own words
    // follow it. A value of 3 words starting 5 words into its block gives 8. The tests use this to
    // see which block a value sits in and how much was reserved.
    return Digit(m.msd - m.root) + m.size;
}

BigInteger make(const char* decimal) { return make(Mpz(decimal)); }

// Hexadecimal text cut to its ends, so that a failure on a long value stays readable.
std::string brief(mpz_srcptr m) {
    std::string h = hex(m);
    // The cut text has 32 + 3 + 32 = 67 characters, so it is shorter than anything over the limit
    // of 72, and the two ends never overlap.
    if (h.size() > 72) h = h.substr(0, 32) + "..." + h.substr(h.size() - 32);
    return h;
}

// Storage invariants, the sign invariant (0 exactly for zero) and the value.
::testing::AssertionResult holds(const BigInteger& x, mpz_srcptr want) {
    ::testing::AssertionResult storage = test::invariants_hold(x);
    // The storage check comes first because the lines below read msd[0] and convert the words,
    // which means something only when the layout is sound.
    if (!storage) return storage;
    // Zero is one word holding 0, so both the length and the word are tested.
    const bool zero = x.magnitude().size == 1 && x.magnitude().msd[0] == 0;
    // Comparing the two truth values rejects both kinds of mismatch: sign 0 on a nonzero
    // magnitude, and sign 1 or -1 on zero.
    if (x.sign < -1 || x.sign > 1 || (x.sign == 0) != zero)
        return ::testing::AssertionFailure() << "sign " << x.sign << " for a value that is "
                                             << (zero ? "zero" : "not zero");
    Mpz got = value(x);
    if (mpz_cmp(got, want) != 0)
        return ::testing::AssertionFailure() << "got " << brief(got) << ", want " << brief(want);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult holds(const BigInteger& x, const char* decimal) {
    return holds(x, Mpz(decimal));
}

// A value of `words` words with a random sign; one draw in five is zero.
Mpz draw_signed(Operands& ops, size_t words) {
    Mpz m;
    // Of the five picks 0 gives zero, 1 and 2 a negative value, 3 and 4 a positive one. Callers
    // that need a nonzero operand, such as a divisor, have to use ops.draw instead.
    const unsigned pick = unsigned(ops.rng()() % 5);
    if (pick == 0) return m;
    m = ops.draw(words);
    if (pick <= 2) mpz_neg(m, m);
    return m;
}

// One draw in three comes from the edge table and the others spread over the int range, so zero,
// the units and INT_MIN turn up often enough to matter in loops of a few repetitions.
int draw_int(Operands& ops) {
    static const int edges[] = {0, 1, -1, 2, -2, INT_MAX, INT_MIN, INT_MIN + 1, 13591409, -65536};
    const auto r = ops.rng()();
    // The quotient r / 3 picks the entry, as the remainder is already spent on the test: r = 12
    // passes it and gives index 4, the value -2.
    if (r % 3 == 0) return edges[(r / 3) % (sizeof edges / sizeof edges[0])];
    // Going through an unsigned 32-bit value keeps every bit pattern, so patterns with the top bit
    // set become negative ints.
    return int(std::uint32_t(r >> 32));
}

// ---- small cases of the sign rules, one table per operation ----

TEST(BigIntegerCases, SignRulesOnSmallValues) {
    // Every result is checked with holds(), which includes the sign invariant.
    {
        // Opposite operands under add and equal ones under sub both cancel, and the sign has to
        // drop to 0 with the magnitude.
        BigInteger a = make("-5"), b = make("5"), c;
        c.add(a, b);
        EXPECT_TRUE(holds(c, "0"));
        c.sub(b, b);
        EXPECT_TRUE(holds(c, "0"));
    }
    // The rows cover a result that keeps the target's sign, one that flips it and one that
    // cancels. -4294967295 - 1 carries into a second word and 4294967296 - 1 borrows back down to
    // one. INT_MIN has the magnitude 2147483648, which does not fit an int, so it cannot be
    // negated as an int on the way.
    const struct {
        const char* start;
        int n;
        bool add;
        const char* want;
    } word_cases[] = {
        {"-3", 3, true, "0"},
        {"-3", 7, true, "4"},
        {"-1099511627776", 7, true, "-1099511627769"},  // -2^40 + 7 stays negative
        {"0", 5, false, "-5"},
        {"2", 2, false, "0"},
        {"2", 9, false, "-7"},
        {"0", 0, true, "0"},
        {"5", -5, true, "0"},
        {"-4294967295", -1, true, "-4294967296"},
        {"4294967296", 1, false, "4294967295"},
        {"0", INT_MIN, true, "-2147483648"},
        {"0", INT_MIN, false, "2147483648"},
        {"2147483648", INT_MIN, true, "0"},
    };
    for (const auto& c : word_cases) {
        BigInteger x = make(c.start);
        if (c.add)
            x += c.n;
        else
            x -= c.n;
        EXPECT_TRUE(holds(x, c.want)) << c.start << (c.add ? " += " : " -= ") << c.n;
    }
    {
        BigInteger x = make("4");
        x *= -3;
        EXPECT_TRUE(holds(x, "-12"));
        x *= 0;
        EXPECT_TRUE(holds(x, "0"));
        // 3 >> 2 leaves no bits, so a shift has to clear the sign as well as the magnitude.
        BigInteger y = make("3");
        y >>= 2;
        EXPECT_TRUE(holds(y, "0"));
        BigInteger w = make("-7");
        w = w * w;
        EXPECT_TRUE(holds(w, "49"));
    }
    {
        BigInteger a = make("-123456789012345678901234567890"), x;
        x += a * 13591409;
        Mpz want("-123456789012345678901234567890");
        mpz_mul_ui(want, want, 13591409);
        EXPECT_TRUE(holds(x, want));
        BigInteger z;
        z += a * 0;
        EXPECT_TRUE(holds(z, "0"));
        BigInteger big = make("-100000000000000000000000000000000000000000000000000"), one = make("1");
        big += one * 77;  // target several words longer than a: the in-place mulsub
        EXPECT_TRUE(holds(big, "-99999999999999999999999999999999999999999999999923"));
        BigInteger m1 = make("-1"), five = make("5");
        m1 += five * 1;  // both one word: the temporary
        EXPECT_TRUE(holds(m1, "4"));
    }
    // The quotient is cut toward zero and the remainder takes the dividend's sign: -7 / 2 gives -3
    // and -1, since -3 * 2 - 1 = -7. In 2 / -3 the signs differ but the quotient is 0, so its sign
    // must be 0 and not -1.
    const struct {
        const char* a;
        const char* b;
        const char* q;
        const char* r;
    } div_cases[] = {
        {"-7", "2", "-3", "-1"},
        {"7", "-2", "-3", "1"},
        {"-7", "-2", "3", "-1"},
        {"6", "3", "2", "0"},
        {"-6", "3", "-2", "0"},
        {"2", "-3", "0", "2"},
        {"0", "-3", "0", "0"},
    };
    for (const auto& c : div_cases) {
        BigInteger a = make(c.a), b = make(c.b), q, r;
        div(a, b, q, r);
        EXPECT_TRUE(holds(q, c.q)) << c.a << " / " << c.b;
        EXPECT_TRUE(holds(r, c.r)) << c.a << " % " << c.b;
    }
}

// ---- construction, assignment and terms ----

TEST(BigIntegerTerms, ConstructionAndAssignment) {
    for (int n : {0, 1, -1, 42, -42, INT_MAX, INT_MIN}) {
        BigInteger x(n);
        EXPECT_TRUE(holds(x, std::to_string(n).c_str()));
        // The old value is negative and four words long, so assigning an int has to replace the
        // sign and shrink the length to one word.
        BigInteger y = make("-98765432109876543210987654321");
        // The assignment is used as an expression here, and its result has to compare equal to n.
        EXPECT_EQ(y = n, n);
        EXPECT_TRUE(holds(y, std::to_string(n).c_str()));
    }
    Operands ops(1);
    for (size_t w : kSizes) {
        Mpz m = draw_signed(ops, w);
        BigInteger a = make(m);
        BigInteger copied(a);
        EXPECT_TRUE(holds(copied, m));
        // The target starts as a one-word positive value, so the copy has to make room for up to
        // 301 words and take over the sign, including sign 0.
        BigInteger assigned(5);
        assigned = a;
        EXPECT_TRUE(holds(assigned, m));
        assigned = assigned;  // self-assignment keeps the value
        EXPECT_TRUE(holds(assigned, m));

        Mpz neg;
        mpz_neg(neg, m);
        BigInteger negated;
        negated = -a;
        EXPECT_TRUE(holds(negated, neg));
        negated = -negated;  // in place
        EXPECT_TRUE(holds(negated, m));
    }
}

// swap exchanges values with their blocks: each side keeps working (growing in place, taking
// products) on the block it took, and an empty value takes a long one's block away.
TEST(BigIntegerTerms, SwapExchangesValuesAndBlocks) {
    Operands ops(2);
    for (size_t wa : {size_t(1), size_t(9), size_t(301)})
        for (size_t wb : {size_t(1), size_t(33)}) {
            SCOPED_TRACE(std::to_string(wa) + " " + std::to_string(wb));
            Mpz ma = draw_signed(ops, wa), mb = draw_signed(ops, wb);
            BigInteger a = make(ma), b = make(mb);
            // The block lengths are taken before the swap and compared crosswise after it. Copying
            // the words into the other object's existing block would keep the values right but
            // fail these comparisons.
            const Digit blocks_a = block_words(a), blocks_b = block_words(b);
            a.swap(b);
            EXPECT_TRUE(holds(a, mb));
            EXPECT_TRUE(holds(b, ma));
            EXPECT_EQ(block_words(a), blocks_b);
            EXPECT_EQ(block_words(b), blocks_a);
            // After the swap a holds mb and b holds ma. The product written over a, followed by +=
            // 1, makes a outgrow and rewrite the storage it has just received.
            Mpz want;
            mpz_mul(want, mb, ma);
            mpz_add_ui(want, want, 1);
            a = a * b;
            a += 1;
            EXPECT_TRUE(holds(a, want));
            BigInteger empty;
            // b was only read by the product, so it still owns the block that came from the first
            // operand, and that is the length expected in empty afterwards.
            b.swap(empty);
            EXPECT_TRUE(holds(b, "0"));
            EXPECT_TRUE(holds(empty, ma));
            EXPECT_EQ(block_words(empty), blocks_a);
        }
}

TEST(BigIntegerTerms, ProductsAgainstGmp) {
    Operands ops(2);
    for (size_t wa : kSizes) {
        for (size_t wb : kSizes) {
            Mpz ma = draw_signed(ops, wa), mb = draw_signed(ops, wb);
            Mpz prod, sq;
            mpz_mul(prod, ma, mb);
            mpz_mul(sq, ma, ma);
            BigInteger a = make(ma), b = make(mb);
            SCOPED_TRACE(testing::Message() << wa << " x " << wb << " words");

            BigInteger constructed(a * b);
            EXPECT_TRUE(holds(constructed, prod));
            // The product went into the block reserved for it: no second allocation.
            EXPECT_EQ(block_words(constructed), a.magnitude().size + b.magnitude().size + 8);
            // With the same object on both sides the expected value is the square, which is never
            // negative whatever the sign of a.
            BigInteger self_constructed(a * a);
            EXPECT_TRUE(holds(self_constructed, sq));

            // c begins at one word with a positive sign and is then reused for the square, so each
            // assignment has to replace whatever length and sign the target held.
            BigInteger c(3);
            c = a * b;
            EXPECT_TRUE(holds(c, prod));
            c = a * a;
            EXPECT_TRUE(holds(c, sq));

            // In the next forms the target is also an operand, so its words may not be overwritten
            // while the product still reads them. x and y are copies; a and b stay untouched to
            // reload them.
            BigInteger x = a, y = b;
            x = x * y;  // target is the first factor
            EXPECT_TRUE(holds(x, prod));
            // x held the product, so it is reloaded before the second aliasing. From there on y is
            // spent and the later forms take b.
            x = a;
            y = x * y;  // target is the second factor
            EXPECT_TRUE(holds(y, prod));
            x = x * x;  // self-product: squared
            EXPECT_TRUE(holds(x, sq));

            x = a;
            x *= b;
            EXPECT_TRUE(holds(x, prod));
            x = a;
            x *= x;
            EXPECT_TRUE(holds(x, sq));

            // The BigNatural factor is a magnitude: the sign is a's (0 when the product is 0).
            const BigNatural& mag_b = b;
            // The expected value is |mb| * ma: for a = 3 and b = -5 the mixed product is 15, where
            // the signed one would be -15.
            Mpz mixed;
            mpz_abs(mixed, mb);
            mpz_mul(mixed, mixed, ma);
            c = a * mag_b;
            EXPECT_TRUE(holds(c, mixed));
            x = a;
            x = x * mag_b;
            EXPECT_TRUE(holds(x, mixed));
            x = a;
            x *= mag_b;
            EXPECT_TRUE(holds(x, mixed));
            // This is |a| * a, which keeps the sign of a: -3 gives -9, while the ordinary square
            // gives 9.
            Mpz a_abs_sq;
            mpz_abs(a_abs_sq, ma);
            mpz_mul(a_abs_sq, a_abs_sq, ma);
            x = a;
            // The cast selects the form with a BigNatural factor while both operands still share
            // the same words, so squaring the magnitude must not also square the sign.
            x = x * static_cast<const BigNatural&>(x);  // a times its own magnitude: squared
            EXPECT_TRUE(holds(x, a_abs_sq));
            x = a;
            x *= static_cast<const BigNatural&>(x);
            EXPECT_TRUE(holds(x, a_abs_sq));
        }
    }
}

TEST(BigIntegerTerms, ScaledConstructionAndWordProducts) {
    Operands ops(3);
    for (size_t w : kSizes) {
        for (int rep = 0; rep < 6; ++rep) {
            Mpz ma = draw_signed(ops, w);
            const int n = draw_int(ops);
            Mpz want;
            mpz_mul_si(want, ma, n);
            BigInteger a = make(ma);
            BigInteger scaled(a * n);
            EXPECT_TRUE(holds(scaled, want)) << w << " words times " << n;
            // An int factor adds at most one word to the length. The expected block is that word
            // and the 8 spare ones that the product of two BigIntegers reserves too.
            EXPECT_EQ(block_words(scaled), a.magnitude().size + 9);
            BigInteger x = a;
            x *= n;
            EXPECT_TRUE(holds(x, want)) << w << " words *= " << n;
        }
    }
}

TEST(BigIntegerTerms, ShiftsAgainstGmp) {
    Operands ops(4);
    for (size_t w : kSizes) {
        Mpz m = draw_signed(ops, w);
        // The counts around this value leave at most the lowest bit of the magnitude, then
        // nothing, then shift past the end. From here on x >>= n has to give zero with sign 0,
        // also for a negative m.
        const Digit bits = Digit(w * 32);
        for (Digit n : {Digit(0), Digit(1), Digit(31), Digit(32), Digit(33), Digit(64), bits - 1,
                        bits, bits + 5}) {
            BigInteger x = make(m);
            x >>= n;
            Mpz want;
            // Truncation and flooring differ for negative values: -7 >> 1 is -3 here, where an
            // arithmetic shift would give -4.
            mpz_tdiv_q_2exp(want, m, n);  // the magnitude is shifted: truncation toward zero
            EXPECT_TRUE(holds(x, want)) << w << " words >>= " << n;

            Mpz up;
            mpz_mul_2exp(up, m, n);
            BigInteger a = make(m), c(9);
            // a << n is assigned to a target with its own storage first, and only then to a
            // itself, where source and target words overlap.
            c = a << n;
            EXPECT_TRUE(holds(c, up)) << w << " words << " << n;
            a = a << n;  // in place
            EXPECT_TRUE(holds(a, up)) << w << " words <<= " << n;
        }
    }
}

// ---- addition and subtraction ----

enum class Target { Fresh, A, B, Both };

TEST(BigIntegerAddSub, AgainstGmpWithEveryAliasing) {
    Operands ops(5);
    for (size_t wa : kSizes) {
        for (size_t wb : kSizes) {
            for (int rep = 0; rep < 3; ++rep) {
                Mpz ma = draw_signed(ops, wa), mb = draw_signed(ops, wb);
                // This replaces the drawn mb, so in the third repetition both operands have wa
                // words whatever wb is. The sum is then 0 and the difference is twice ma.
                if (rep == 2) mpz_neg(mb, ma);  // equal magnitudes: a + b and a - (-b) cancel
                for (Target target : {Target::Fresh, Target::A, Target::B, Target::Both}) {
                    for (bool adding : {true, false}) {
                        BigInteger a = make(ma), b = make(mb), c(7);
                        // Fresh writes to a third object, A and B write over one operand, and Both
                        // uses a as target and as both operands, so that add doubles it and sub
                        // gives 0. The operands are rebuilt for each case because the call may
                        // overwrite them.
                        BigInteger& out = target == Target::Fresh ? c
                                          : target == Target::B   ? b
                                                                  : a;
                        const BigInteger& rhs = target == Target::Both ? a : b;
                        Mpz want;
                        // The expected value is computed from the mpz copies, which the BigInteger
                        // call cannot touch even when it overwrites a or b.
                        const Mpz& mr = target == Target::Both ? ma : mb;
                        if (adding) {
                            out.add(a, rhs);
                            mpz_add(want, ma, mr);
                        } else {
                            out.sub(a, rhs);
                            mpz_sub(want, ma, mr);
                        }
                        EXPECT_TRUE(holds(out, want))
                            << wa << " and " << wb << " words, target " << int(target)
                            << (adding ? ", add" : ", sub");
                    }
                }
                // The same subtraction written as an expression, assigned to a new value and then
                // over its own left operand.
                BigInteger a = make(ma), b = make(mb), d;
                d = a - b;
                Mpz want;
                mpz_sub(want, ma, mb);
                EXPECT_TRUE(holds(d, want));
                a = a - b;
                EXPECT_TRUE(holds(a, want));
            }
        }
    }
}

TEST(BigIntegerAddSub, WordFormsAgainstGmp) {
    Operands ops(6);
    for (size_t w : kSizes) {
        for (int rep = 0; rep < 40; ++rep) {
            Mpz m = draw_signed(ops, w);
            int n = draw_int(ops);
            // Steer one-word targets onto the flip cases: |this| equal to, just above and just
            // below |n|.
            if (w == 1 && rep % 4 == 1) {
                // rep % 3 - 1 is 0, 1, -1 for repetitions 1, 5, 9, so n = -7 gives the magnitudes
                // 7, 8 and 6. The widening to long long comes before the negation because -INT_MIN
                // overflows an int.
                mpz_set_ui(m, (unsigned long)(n < 0 ? -(long long)n : (long long)n) + rep % 3 - 1);
                // Repetitions 1, 9, 17 and so on make the target negative and 5, 13 and so on
                // leave it positive, so that both sides of zero are crossed.
                if (rep % 8 == 1) mpz_neg(m, m);
            }
            Mpz want_add, want_sub, nn;
            mpz_set_si(nn, n);
            mpz_add(want_add, m, nn);
            mpz_sub(want_sub, m, nn);
            BigInteger x = make(m), y = make(m);
            x += n;
            y -= n;
            EXPECT_TRUE(holds(x, want_add)) << brief(m) << " += " << n;
            EXPECT_TRUE(holds(y, want_sub)) << brief(m) << " -= " << n;
        }
    }
}

// ---- signed multiply-add and multiply-subtract ----

// this += a * n or this -= a * n, shaped to take a chosen branch.
enum class Branch { ZeroTarget, SameSign, InPlaceSub, Temporary };

TEST(BigIntegerMultiplyAdd, EveryBranchAgainstGmp) {
    Operands ops(7);
    for (Branch branch : {Branch::ZeroTarget, Branch::SameSign, Branch::InPlaceSub,
                          Branch::Temporary}) {
        for (size_t wa : kSizes) {
            for (int rep = 0; rep < 12; ++rep) {
                const bool adding = rep % 2 == 0;
                int n = draw_int(ops);
                // A zero n would leave no term, and the target would no longer be shaped for the
                // chosen branch. Only the zero target keeps it, where 0 + a * 0 is a case of its
                // own.
                if (n == 0 && branch != Branch::ZeroTarget) n = 3;
                Mpz ma = ops.draw(wa);
                if (ops.rng()() % 2) mpz_neg(ma, ma);
                // The sign the term a * n brings to the sum.
                const int term = mpz_sgn(ma.v) * (n < 0 ? -1 : 1) * (adding ? 1 : -1);
                Mpz mt;
                switch (branch) {
                    case Branch::ZeroTarget:
                        break;
                    case Branch::SameSign:
                        // The target has from 1 to wa + 3 words, so it can be shorter or longer
                        // than the product, and it takes the sign of the term so that the
                        // magnitudes add.
                        mt = ops.draw(1 + ops.rng()() % (wa + 3));
                        if (term < 0) mpz_neg(mt, mt);
                        break;
                    case Branch::InPlaceSub:  // at least two words longer than a
                        // The product has at most wa + 1 words and the target at least wa + 2, so
                        // the magnitude of the target stays the larger one and its sign cannot
                        // flip. The next line gives it the sign opposite to the term.
                        mt = ops.draw(wa + 2 + ops.rng()() % 3);
                        if (term > 0) mpz_neg(mt, mt);
                        break;
                    case Branch::Temporary:  // at most one word longer: the result may flip
                        if (rep % 6 == 5) {
                            // The target is made the exact opposite of what the term adds.
                            // Repetitions 5 and 11 come here and both subtract, so the two
                            // negations undo each other and a * n - a * n = 0 is checked.
                            mpz_mul_si(mt, ma, n);  // cancels exactly
                            if (!adding) mpz_neg(mt, mt);
                            mpz_neg(mt, mt);
                        } else {
                            // With 1 to wa + 1 words the target may be smaller than the product,
                            // in which case the result takes the sign of the term.
                            mt = ops.draw(1 + ops.rng()() % (wa + 1));
                            if (term > 0) mpz_neg(mt, mt);
                        }
                        break;
                }
                Mpz want, prod;
                mpz_mul_si(prod, ma, n);
                if (adding)
                    mpz_add(want, mt, prod);
                else
                    mpz_sub(want, mt, prod);
                BigInteger x = make(mt);
                const BigInteger a = make(ma);
                if (adding)
                    x += a * n;
                else
                    x -= a * n;
                EXPECT_TRUE(holds(x, want))
                    << "branch " << int(branch) << ", " << brief(mt) << (adding ? " + " : " - ")
                    << brief(ma) << " * " << n;
            }
        }
    }
}

TEST(BigIntegerMultiplyAdd, ZeroOperandsAndAliasing) {
    Operands ops(8);
    for (size_t w : kSizes) {
        Mpz m = ops.draw(w);
        if (w % 2) mpz_neg(m, m);
        const BigInteger zero;
        BigInteger x = make(m);
        x += zero * 12345;  // a zero term leaves this unchanged
        EXPECT_TRUE(holds(x, m));
        x -= zero * -7;
        EXPECT_TRUE(holds(x, m));
        // A term scaled by 0 has to leave x alone even though x is its own factor here.
        x += x * 0;
        EXPECT_TRUE(holds(x, m));

        // With y as its own factor, y += y * -1 and y -= y * 1 cancel to zero, while y -= y * -1
        // doubles it. The extreme ints bring factors of 31 and 32 bits.
        for (int n : {1, -1, 3, -3, INT_MIN, INT_MAX}) {
            for (bool adding : {true, false}) {
                BigInteger y = make(m);
                Mpz want, prod;
                mpz_mul_si(prod, m, n);
                if (adding) {
                    y += y * n;  // a is this
                    mpz_add(want, m, prod);
                } else {
                    y -= y * n;
                    mpz_sub(want, m, prod);
                }
                EXPECT_TRUE(holds(y, want)) << w << " words, " << (adding ? "+" : "-") << n;
            }
        }
    }
}

// ---- truncating division ----

TEST(BigIntegerDivision, TruncatesTowardZeroAgainstGmp) {
    Operands ops(9);
    for (size_t wa : kSizes) {
        for (size_t wb : kSizes) {
            // Divisors a little longer than the dividend stay in, giving quotient 0 and the
            // dividend as remainder. Much longer ones only repeat that case: for wa = 1 the
            // divisors have 1, 2 and 3 words.
            if (wb > wa + 2) continue;
            for (int rep = 0; rep < 2; ++rep) {
                // The divisor comes from ops.draw because draw_signed returns zero one time in
                // five, and dividing by zero ends the program.
                Mpz ma = draw_signed(ops, wa), mb = ops.draw(wb);
                if (ops.rng()() % 2) mpz_neg(mb, mb);
                if (rep == 1 && mpz_sgn(ma.v) != 0) mpz_mul(ma, ma, mb);  // exact: zero remainder
                Mpz wq, wr;
                mpz_tdiv_qr(wq, wr, ma, mb);
                SCOPED_TRACE(testing::Message() << brief(ma) << " / " << brief(mb));
                {
                    // The outputs start nonzero with opposite signs, so a sign left over from
                    // before the call would be noticed when a result is zero or has the other
                    // sign.
                    BigInteger a = make(ma), b = make(mb), q(1), r(-1);
                    div(a, b, q, r);
                    EXPECT_TRUE(holds(q, wq));
                    EXPECT_TRUE(holds(r, wr));
                }
                {
                    BigInteger a = make(ma), b = make(mb);
                    div(a, b, a, b);  // quotient over the dividend, remainder over the divisor
                    EXPECT_TRUE(holds(a, wq));
                    EXPECT_TRUE(holds(b, wr));
                }
                {
                    BigInteger a = make(ma), b = make(mb);
                    // The crossed form puts the quotient over the divisor and the remainder over
                    // the dividend, so neither input may be overwritten while the division still
                    // needs it.
                    div(a, b, b, a);
                    EXPECT_TRUE(holds(b, wq));
                    EXPECT_TRUE(holds(a, wr));
                }
            }
        }
    }
}

// ---- the sign invariant ----

// The magnitude is reachable only for reading, and the sign only through the operations.
static_assert(!std::is_base_of_v<BigNatural, BigInteger>);
static_assert(!std::is_convertible_v<BigInteger&, BigNatural&>);
// A const BigInteger can be passed wherever a const BigNatural& is expected, which is what the
// mixed products above rely on. The assertion before this one keeps the same conversion from
// giving write access.
static_assert(std::is_convertible_v<const BigInteger&, const BigNatural&>);
// Inside a requires-expression an assignment that does not compile makes the concept false instead
// of stopping the build, so the absence of an operation can be asserted.
template <class T>
concept SignSettable = requires(T& x) { x.sign = 1; };
// Copying from another object's sign is asked separately, because a member of class type can
// refuse an int and still have a copy assignment.
template <class T>
concept SignCopyable = requires(T& x, const T& y) { x.sign = y.sign; };
// This asks whether the target takes a bare magnitude as the source of mul_digit. BigInteger must
// not, since such a call carries no sign to set.
template <class T>
concept NaturalScalable = requires(T& x, const BigNatural& m) { x.mul_digit(m, Digit(4)); };
struct PlainSign {
    int sign;
};
static_assert(SignSettable<PlainSign> && SignCopyable<PlainSign>);  // the checks can fire
static_assert(!SignSettable<BigInteger> && !SignCopyable<BigInteger>);
static_assert(!NaturalScalable<BigInteger> && NaturalScalable<BigNatural>);

// The products that take a sign from their operands, one row per sign pair, each aliasing form;
// zero factors leave sign 0 whatever the target held.
TEST(BigIntegerSign, ProductsCarryTheSignOfTheirOperands) {
    // The long values are -(2^64 + 1), three words with a zero in the middle, and 2^32, two words
    // with a zero at the bottom.
    const char* values[] = {"-3", "5", "0", "-18446744073709551617", "4294967296"};
    for (const char* sa : values) {
        for (const char* sb : values) {
            Mpz ma(sa), mb(sb), prod, sq;
            mpz_mul(prod, ma, mb);
            mpz_mul(sq, ma, ma);
            SCOPED_TRACE(std::string(sa) + " * " + sb);
            // r starts negative, so a product that is zero or positive shows whether the old sign
            // was really replaced.
            BigInteger a = make(ma), b = make(mb), r(-9);
            r.mul(a, b);
            EXPECT_TRUE(holds(r, prod));
            r.mul(a, a);
            EXPECT_TRUE(holds(r, sq));
            BigInteger x = a;
            x.mul(x, b);
            EXPECT_TRUE(holds(x, prod));
            x = b;
            x.mul(a, x);
            EXPECT_TRUE(holds(x, prod));
            r = -1;
            r.sqr(a);
            EXPECT_TRUE(holds(r, sq));
            x = a;
            x.sqr(x);
            EXPECT_TRUE(holds(x, sq));
        }
        // The last digit is 4294967295 and has to act as an unsigned factor. Read as an int it
        // would be -1 and flip the sign, which the comparison with mpz_mul_ui would show.
        for (Digit d : {Digit(0), Digit(1), Digit(4), Digit(0xFFFFFFFF)}) {
            Mpz ma(sa), want;
            mpz_mul_ui(want, ma, d);
            BigInteger a = make(ma), r(7);
            r.mul_digit(a, d);
            EXPECT_TRUE(holds(r, want)) << sa << " * " << d;
            a.mul_digit(a, d);
            EXPECT_TRUE(holds(a, want)) << sa << " * " << d << " in place";
            BigInteger y = make(ma);
            y *= d;
            EXPECT_TRUE(holds(y, want)) << sa << " *= " << d;
        }
    }
}

// Values made from magnitudes, the sign's own operations, and the shifts that can reach zero.
TEST(BigIntegerSign, MagnitudesNegationAndShiftsToZero) {
    Operands ops(10);
    for (size_t w : kSizes) {
        Mpz m = ops.draw(w), neg;
        mpz_neg(neg, m);
        const BigNatural mag = test::from_mpz(m);
        EXPECT_TRUE(holds(BigInteger(mag), m));
        EXPECT_TRUE(holds(BigInteger(mag, -1), neg));
        // Asking for sign -1 with a zero magnitude must still give sign 0.
        EXPECT_TRUE(holds(BigInteger(BigNatural(0u), -1), "0"));
        // Assigning a bare magnitude to a negative value has to make it positive, not keep the old
        // sign.
        BigInteger x(-4);
        x = mag;
        EXPECT_TRUE(holds(x, m));
        x.negate();
        EXPECT_TRUE(holds(x, neg));
        // The conversion and magnitude() have to refer to the same object. A conversion that made
        // a copy would give a different address.
        EXPECT_EQ(&x.magnitude(), &static_cast<const BigNatural&>(x));
        EXPECT_EQ(x.magnitude().compare(mag), 0);

        Mpz up;
        // 45 bits are one whole word and 13 bits more, so the shift both moves words and carries
        // bits across them.
        mpz_mul_2exp(up, m, 45);
        BigInteger y(-1);
        y.lshift(mag, 45);
        EXPECT_TRUE(holds(y, up));
        y.lshift(BigInteger(mag, -1), 45);
        mpz_neg(up, up);
        EXPECT_TRUE(holds(y, up));
        y.lshift(y, 0);
        EXPECT_TRUE(holds(y, up));

        // For w = 1 the counts are 0, 31, 31, 32 and 102: nothing, the last bit kept, the value
        // just gone, and a shift well past its length.
        for (std::uint64_t bits : {std::uint64_t(0), std::uint64_t(31), std::uint64_t(32 * w - 1),
                                   std::uint64_t(32 * w), std::uint64_t(32 * w + 70)}) {
            Mpz want;
            mpz_tdiv_q_2exp(want, neg, bits);
            BigInteger z(mag, -1);
            shift_right_bits(z, bits);
            EXPECT_TRUE(holds(z, want)) << w << " words >> " << bits;
            mpz_mul_2exp(want, neg, bits);
            z = BigInteger(mag, -1);
            shift_left_bits(z, bits);
            EXPECT_TRUE(holds(z, want)) << w << " words << " << bits;

            // The word moves take whole words only, so the expected shift is rounded down to a
            // multiple of 32: 102 bits become 3 words, or 96 bits. Moving right by at least the
            // value's length must leave zero with sign 0.
            mpz_tdiv_q_2exp(want, neg, 32 * (bits / 32));
            z = BigInteger(mag, -1);
            z.rmove(Digit(bits / 32));
            EXPECT_TRUE(holds(z, want)) << w << " words rmove " << bits / 32;
            mpz_mul_2exp(want, neg, 32 * (bits / 32));
            z = BigInteger(mag, -1);
            z.lmove(Digit(bits / 32));
            EXPECT_TRUE(holds(z, want)) << w << " words lmove " << bits / 32;
        }
    }
    BigInteger zero;
    zero.negate();
    EXPECT_TRUE(holds(zero, "0"));
    // Zero stays one word with sign 0 when moved left. Appended zero words would break the form
    // that holds() requires.
    zero.lmove(3);
    zero <<= 5;
    EXPECT_TRUE(holds(zero, "0"));
}

// ---- square roots ----

TEST(BigIntegerSqrt, ZeroAndPositiveValuesAgainstGmp) {
    Operands ops(11);
    // The root of zero is written over a positive value, so the sign of r has to be cleared.
    BigInteger zero, r(5);
    r.sqrt(zero);
    EXPECT_TRUE(holds(r, "0"));
    for (size_t w : {1, 2, 3, 200, 501, 1500}) {
        Mpz v = ops.draw(w), want;
        mpz_sqrt(want, v);
        BigInteger a = make(v);
        r.sqrt(a);
        EXPECT_TRUE(holds(r, want)) << w << " words";
        // The operand is its own target, so it must not be lost before the root is finished.
        a.sqrt(a);
        EXPECT_TRUE(holds(a, want)) << w << " words, in place";
    }
}

// The failing call sits in a function of its own, so the death test below can run it as a single
// statement in a child process.
void sqrt_of_negative() {
    BigInteger a(-4), r;
    r.sqrt(a);
}

TEST(BigIntegerSqrtDeathTest, NegativeOperandIsError6) {
    // The pattern is anchored at both ends, so the child's standard error must hold this one line
    // and nothing else.
    EXPECT_EXIT(sqrt_of_negative(), ::testing::ExitedWithCode(1),
                "^Discriminant negative \\(No Real solution\\)!\\(sqrt\\)\n$");
}

// ---- refused allocations ----

// Every signed operation, with each block of the run refused in turn under the throwing handler:
// nothing is left allocated, and the run afterwards agrees with GMP.
TEST(BigIntegerRefusedBlocks, OperationsLeaveNoBlock) {
    Operands ops(12);
    for (size_t w : {1, 9, 40}) {
        SCOPED_TRACE(w);
        Mpz ma = ops.draw(w), mb = ops.draw(w);
        mpz_neg(ma, ma);
        // The expected value follows the steps of run in order: ((a * b - a) + 77 * b - 5 * a)
        // shifted left by 40 bits.
        Mpz want;
        mpz_mul(want, ma, mb);
        mpz_sub(want, want, ma);
        mpz_addmul_ui(want, mb, 77);
        mpz_submul_ui(want, ma, 5);
        mpz_mul_2exp(want, want, 40);
        Mpz wq, wr, root;
        mpz_tdiv_qr(wq, wr, want, mb);
        // The root of the top two words: longer roots take other methods, tested with them.
        const size_t words = mpz_sgn(want.v) == 0 ? 1 : (mpz_sizeinbase(want, 2) + 31) / 32;
        mpz_abs(root, want);
        if (words > 2) mpz_tdiv_q_2exp(root, root, 32 * (words - 2));
        mpz_sqrt(root, root);
        // Operands and results are all built inside the lambda, so every block they take is
        // released when a refused allocation throws out of it, and each attempt starts afresh. An
        // attempt that throws does not reach the checks at the end.
        auto run = [&] {
            const BigInteger a = make(ma), b = make(mb);
            // a is negative and b positive, so the product is negative while -a, b * 77 and -(a *
            // 5) are all positive. Each later term therefore pulls against the product's sign.
            BigInteger x(a * b);
            x = x - a;
            x += b * 77;
            x -= a * 5;
            x = x << Digit(40);
            BigInteger q, r, t(x);
            div(t, b, q, r);
            // sqrt ends the program on a negative operand, so the sign is dropped first. The word
            // move then keeps the top two words, matching the way root was computed.
            if (t.sign < 0) t.negate();
            if (words > 2) t.rmove(Digit(words - 2));
            t.sqrt(t);
            EXPECT_TRUE(holds(x, want));
            EXPECT_TRUE(holds(q, wq));
            EXPECT_TRUE(holds(r, wr));
            EXPECT_TRUE(holds(t, root));
        };
        test::fail_each_allocation(run, run);
    }
}

void divide_by_zero() {
    BigInteger a(-7), b(0), q, r;
    div(a, b, q, r);
}

// The quotient and the remainder cannot share one object, as the second result would overwrite the
// first. The call has to stop with an error instead.
void divide_into_one_object() {
    BigInteger a(-7), b(2), q;
    div(a, b, q, q);
}

TEST(BigIntegerDeathTest, DivisionErrors) {
    // The exit code is 1 for both errors, so only the anchored message tells which check ended the
    // child process.
    EXPECT_EXIT(divide_by_zero(), ::testing::ExitedWithCode(1), "^Division by zero!\\(div\\)\n$");
    EXPECT_EXIT(divide_into_one_object(), ::testing::ExitedWithCode(1),
                "^Same location error!\\(div\\)\n$");
}

}  // namespace
}  // namespace digits
