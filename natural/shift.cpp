// Shifts by bits and by whole words, and bit tests. Left shifts grow into the free words when
// enough are left; right shifts never reallocate.
#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/scratch.h"

namespace digits {

namespace {

// out[0 .. n] = src[0 .. n-1] << s with the bits shifted out of src[0] in out[0]; 0 < s < 32.
// Written from the top down, each source word read before the word it may share is written,
// so out may lie at or below src in memory (a left shift in place).
inline void shift_words_left(Digit* out, const Digit* src, Digit n, unsigned s) {
    Digit hi = src[0];
    out[0] = hi >> (32 - s);
    for (Digit i = 1; i < n; ++i) {
        Digit lo = src[i];
        out[i] = (hi << s) | (lo >> (32 - s));
        hi = lo;
    }
    out[n] = hi << s;
}

}  // namespace

void BigNatural::lshift(const BigNatural& a, Digit n) {
    if (this == &a) {  // the in-place form serves a target that is the operand
        *this <<= n;
        return;
    }
    if (a.is_zero()) {
        *this = Digit(0);
        return;
    }
    const Digit w = n / 32;
    const unsigned s = n % 32;
    const Digit t = a.size;
    Digit* top = setsize(t + w + 1);
    zero_words(top + t + 1, w);
    if (s != 0) {
        shift_words_left(top, a.msd, t, s);
    } else {
        top[0] = 0;
        move_words(top + 1, a.msd, t);
    }
    if (top[0] == 0) {
        ++msd;
        --size;
    }
}

BigNatural& BigNatural::operator<<=(Digit n) {
    if (n >= 0x80000000u) error(kOutOfMemory, "(operator<<=)");
    if (is_zero()) return *this;
    const Digit t = size;
    const Digit w1 = n / 32 + 1;
    const unsigned s = n % 32;
    Digit* const old = msd;
    Scratch old_block;  // the words read by the shift when it goes to a new block
    Digit* top;
    if (std::size_t(msd - root) > w1) {
        top = msd - w1;
    } else {
        Digit* block = new_block(std::size_t(t) + w1 + 8, "(operator<<=)");
        zero_words(block, 8);
        old_block = Scratch::adopt(root);
        root = block;
        top = block + 8;
    }
    msd = top;
    size = t + w1;
    if (s != 0) {
        shift_words_left(top, old, t, s);
    } else {
        top[0] = 0;
        move_words(top + 1, old, t);
    }
    zero_words(top + t + 1, w1 - 1);
    if (top[0] == 0) {
        ++msd;
        --size;
    }
    return *this;
}

BigNatural& BigNatural::operator>>=(Digit n) {
    const Digit w = n / 32;
    const unsigned s = n % 32;
    if (w >= size) {
        *this = Digit(0);
        return *this;
    }
    const Digit k = size - w;
    if (s != 0) {
        // The k top words, shifted right by s, land in the low k positions; written from the
        // least significant up, so every word is read before it is overwritten.
        Digit* out = msd + w;
        for (Digit j = k - 1; j > 0; --j) out[j] = (msd[j] >> s) | (msd[j - 1] << (32 - s));
        out[0] = msd[0] >> s;
        zero_words(msd, w);
        msd = out;
        size = k;
        if (k > 1 && msd[0] == 0) {
            ++msd;
            --size;
        }
    } else if (w > 0) {
        move_words(msd + w, msd, k);
        zero_words(msd, w);
        msd += w;
        size = k;
    }
    return *this;
}

void BigNatural::lmove(Digit n) {
    if (is_zero()) return;
    Digit* const old = msd;
    Scratch old_block;  // the words moved when they go to a new block
    Digit* top;
    if (std::size_t(msd - root) > std::size_t(n) + 1) {
        top = msd - n;
    } else {
        std::size_t words = std::size_t(size) + n + 1 + 8;
        Digit* block = new_block(words, "(lmove)");
        zero_words(block, 8);
        old_block = Scratch::adopt(root);
        root = block;
        top = block + 9;
    }
    top[-1] = 0;
    move_words(top, old, size);
    zero_words(top + size, n);
    msd = top;
    size += n;
}

void BigNatural::rmove(Digit n) {
    if (n >= size) {
        *this = Digit(0);
        return;
    }
    if (n == 0) return;
    move_words(msd + n, msd, size - n);
    zero_words(msd, n);
    msd += n;
    size -= n;
}

bool BigNatural::testbit(Digit n) const {
    Digit i = n / 32 + 1;
    if (i > size) return false;
    return (msd[size - i] >> (n % 32)) & 1;
}

}  // namespace digits
