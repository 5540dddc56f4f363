// Addition, subtraction and comparison of BigNatural values. Sums grow into the zeroed free words
// above `msd`; a new block (with 8 free words) is taken only when too few are left.
#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/scratch.h"
#include "natural/word_run.h"

namespace digits {

// ---- member run kernels ----

// The carry loop has no bound: the source words above the run are free words (0) wherever the
// carry can reach, so it stops at the latest in this object's first free word.
void BigNatural::add_in_up(Digit* first, Digit* last, const Digit* src) {
    if (add_in(first, last, src) == 0) return;
    src -= last - first;
    Digit* p = first;
    Digit carry;
    do {
        DoubleDigit s = DoubleDigit(*--p) + *--src + 1;
        *p = Digit(s);
        carry = Digit(s >> 32);
    } while (carry != 0);
    if (p < msd) {
        size += Digit(msd - p);
        msd = p;
    }
}

void BigNatural::add_to_up(Digit* first, Digit* last, const Digit* a, const Digit* b) {
    if (add_to(first, last, a, b) == 0) return;
    a -= last - first;
    b -= last - first;
    Digit* p = first;
    Digit carry;
    do {
        DoubleDigit s = DoubleDigit(*--a) + *--b + 1;
        *--p = Digit(s);
        carry = Digit(s >> 32);
    } while (carry != 0);
    if (p < msd) {
        size += Digit(msd - p);
        msd = p;
    }
}

void BigNatural::sub_to_dec(Digit* first, Digit* last, const Digit* a, const Digit* b) {
    if (sub_to(first, last, a, b) != 0) dec(first);
}

// ---- value operations ----

BigNatural& BigNatural::operator+=(const BigNatural& b) {
    const Digit t = size;
    const Digit s = b.size;
    const std::size_t free_words = std::size_t(msd - root);
    Digit* const end = msd + t;
    const Digit* const b_end = b.msd + s;

    if (s <= t) {
        if (free_words >= 2) {
            if (s == t) {
                add_in_up(msd, end, b_end);
            } else if (add_in(end - s, end, b_end) != 0) {
                inc(end - s);
            }
            return *this;
        }
        // One free word: a carry could take it, so the sum goes to a new block. The old block
        // (and b, which may be this) stay readable until the sum is formed.
        Digit* block = new_block(std::size_t(t) + 8, "(operator+=)");
        const Scratch old_block = Scratch::adopt(root);
        zero_words(block, 8);
        Digit* top = block + 8;
        move_words(top, msd, t - s);
        root = block;
        msd = top;
        Digit* low = top + (t - s);
        if (s == t || std::size_t(b.msd - b.root) > t - s) {
            add_to_up(low, top + t, end, b_end);
        } else if (add_to(low, top + t, end, b_end) != 0) {
            inc(low);
        }
        return *this;
    }

    // b is longer: its top s - t words are copied above the old value.
    const Digit d = s - t;
    if (free_words > std::size_t(d) + 1) {
        msd -= d;
        size = s;
        move_words(msd, b.msd, d);
        if (add_in(end - t, end, b_end) != 0) inc(end - t);
        return *this;
    }
    Digit* block = new_block(std::size_t(s) + 8, "(operator+=)");
    const Scratch old_block = Scratch::adopt(root);
    zero_words(block, 8);
    root = block;
    msd = block + 8;
    size = s;
    move_words(msd, b.msd, d);
    Digit* low = msd + d;
    if (add_to(low, msd + s, end, b_end) != 0) inc(low);
    return *this;
}

BigNatural& BigNatural::operator-=(const BigNatural& b) {
    const Digit s = b.size;
    if (s > size) error(kNegative, "(sub)");
    Digit* end = msd + size;
    if (sub_in(end - s, end, b.msd + s) != 0) dec(end - s);
    normalize();
    return *this;
}

int BigNatural::compare(const BigNatural& b) const {
    if (size != b.size) return size > b.size ? 1 : -1;
    for (Digit i = 0; i < size; ++i)
        if (msd[i] != b.msd[i]) return msd[i] > b.msd[i] ? 1 : -1;
    return 0;
}

void BigNatural::add(const BigNatural& a, const BigNatural& b) {
    // The in-place forms serve a target that is an operand.
    if (this == &a) {
        *this += b;
        return;
    }
    if (this == &b) {
        *this += a;
        return;
    }
    const BigNatural& x = a.size >= b.size ? a : b;  // the longer
    const BigNatural& y = a.size >= b.size ? b : a;
    const Digit n = x.size;
    const Digit m = y.size;
    const Digit d = n - m;
    Digit* top = setsize(n);  // leaves at least 8 free words for the carry
    move_words(top, x.msd, d);
    Digit* low = top + d;
    // The unbounded carry reads y's words above its top; it can pass d + 1 of them.
    if (std::size_t(y.msd - y.root) > d) {
        add_to_up(low, top + n, x.msd + n, y.msd + m);
    } else if (add_to(low, top + n, x.msd + n, y.msd + m) != 0) {
        inc(low);
    }
}

void BigNatural::sub(const BigNatural& a, const BigNatural& b) {
    const Digit n = a.size;
    const Digit m = b.size;
    if (this == &a) {
        *this -= b;
        return;
    }
    if (m > n) error(kNegative, "(sub)");
    if (this == &b) {
        if (n == m) {
            if (abs_sub_run(msd, a.msd, msd, n) < 0) error(kNegative, "(sub)");
            normalize();
            return;
        }
        const Digit d = n - m;
        Digit* const old_end = msd + m;
        if (std::size_t(msd - root) > d) {
            msd -= d;
            size = n;
            move_words(msd, a.msd, d);
            sub_to_dec(msd + d, msd + n, a.msd + n, old_end);
        } else {
            Digit* block = new_block(std::size_t(n) + 8, "(sub)");
            const Scratch old_block = Scratch::adopt(root);  // b's words, read by the subtraction
            zero_words(block, 8);
            root = block;
            msd = block + 8;
            size = n;
            move_words(msd, a.msd, d);
            sub_to_dec(msd + d, msd + n, a.msd + n, old_end);
        }
        normalize();
        return;
    }
    Digit* top = setsize(n);
    if (n == m) {
        if (abs_sub_run(top, a.msd, b.msd, n) < 0) error(kNegative, "(sub)");
    } else {
        const Digit d = n - m;
        move_words(top, a.msd, d);
        sub_to_dec(top + d, top + n, a.msd + n, b.msd + m);
    }
    normalize();
}

int abs_sub(const BigNatural& a, const BigNatural& b, BigNatural& out) {
    if (a.size > b.size) {
        out.sub(a, b);
        return 1;
    }
    if (a.size < b.size) {
        out.sub(b, a);
        return -1;
    }
    const Digit n = a.size;
    if (&out != &a && &out != &b) out.setsize(n);
    int sign = abs_sub_run(out.msd, a.msd, b.msd, n);
    out.normalize();
    return sign;
}

}  // namespace digits
