// Operations with a one-word operand: assignment, addition, subtraction, multiplication and the
// multiply-accumulate forms used by the schoolbook and division loops.
#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/word_run.h"

namespace digits {

Digit BigNatural::operator=(Digit d) {
    if (size != 1) {
        Digit* low = msd + size - 1;
        zero_words(msd, size - 1);
        msd = low;
        size = 1;
    }
    *msd = d;
    return d;
}

BigNatural& BigNatural::operator+=(Digit d) {
    Digit* low = msd + size - 1;
    Digit x = *low + d;
    *low = x;
    if (x < d) inc(low);
    return *this;
}

BigNatural& BigNatural::operator-=(Digit d) {
    // The low word is settled before the borrow goes up, so the normalization inside dec
    // sees final words.
    Digit* low = msd + size - 1;
    Digit x = *low;
    *low = x - d;
    if (x < d) dec(low);
    return *this;
}

BigNatural& BigNatural::operator*=(Digit d) {
    if (size == 1) {
        Digit x = msd[0];
        Digit* r = setsize(2);
        WordPair p = mul_word(x, d);
        r[0] = p.high;
        r[1] = p.low;
        normalize();
        return *this;
    }
    if (size == 2) {
        Digit x0 = msd[0];
        Digit x1 = msd[1];
        Digit* r = setsize(3);
        WordPair p0 = mul_word(x0, d);
        WordPair p1 = mul_word(x1, d);
        Digit mid = p0.low + p1.high;
        r[0] = p0.high + (mid < p1.high);  // p0.high <= 2^32 - 2: no overflow
        r[1] = mid;
        r[2] = p1.low;
        normalize();
        return *this;
    }
    if (msd - root == 1) enlarge(8);
    Digit* end = msd + size;
    if (mul_run_digit(msd, end, end, d) != 0) {
        --msd;
        ++size;
    } else {
        normalize();
    }
    return *this;
}

void BigNatural::mul_digit(const BigNatural& a, Digit d) {
    if (this == &a) {  // the in-place form serves a target that is the operand
        *this *= d;
        return;
    }
    const Digit n = a.size;
    Digit* top = setsize(n + 1);
    if (mul_run_digit(a.msd, a.msd + n, top + n + 1, d) == 0) normalize();
}

void BigNatural::muladd(const BigNatural& a, Digit d) {
    // The block must hold the run of a, the carry word above it and one word for a carry out
    // of that; the unbounded carry loop relies on it.
    if (std::size_t(msd - root) + size <= std::size_t(a.size) + 2) enlarge(a.size - size + 10);
    Digit* top = muladd_run_digit(a.msd, a.msd + a.size, msd + size, d);
    if (top < msd) {
        size += Digit(msd - top);
        msd = top;
    }
    normalize();
    if (msd == root) enlarge(8);
}

void BigNatural::mulsub(const BigNatural& a, Digit d) {
    const Digit n = a.size;
    if (n > size) error(kNegative, "(mulsub)");
    const Digit* src = a.msd + n;
    Digit* out = msd + size;
    Digit k = 0;  // stays below 2^32: a-word * d + k <= 2^64 - 2^32
    for (Digit i = 0; i < n; ++i) {
        WordPair p = mul_word(*--src, d);
        Digit t = p.low + k;
        --out;
        k = p.high + (t < p.low) + (*out < t);
        *out -= t;
    }
    if (k != 0) {
        if (n == size) error(kNegative, "(mulsub)");
        // Settle the word before borrowing above it, so the normalization inside dec sees the
        // final word (it would otherwise step over a word that is still 0).
        --out;
        Digit x = *out;
        *out = x - k;
        if (x < k) dec(out);
    }
    normalize();
}

}  // namespace digits
