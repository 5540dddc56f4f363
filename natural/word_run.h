// Word-run kernels: the inner loops of addition, subtraction, multiplication and division.
//
// A run is a sequence of Digits, most significant first, given by `first` (its most significant
// word) and `last` (one past its least significant word). Kernels walk from `last` toward `first`,
// i.e. upward in weight; a source run is given only by the position just past its least
// significant word, and is read in step with the target. Nothing here allocates or reports.
#pragma once

#include "natural/big_natural.h"

namespace digits {

struct WordPair {
    Digit high;
    Digit low;
};

// 32 x 32 -> 64-bit product.
inline WordPair mul_word(Digit a, Digit b) {
    DoubleDigit p = DoubleDigit(a) * b;
    return {Digit(p >> 32), Digit(p)};
}

// target[first, last) += source; returns the carry out of `first` (not applied).
inline Digit add_in(Digit* first, Digit* last, const Digit* src) {
    Digit carry = 0;
    while (last != first) {
        DoubleDigit s = DoubleDigit(*--last) + *--src + carry;
        *last = Digit(s);
        carry = Digit(s >> 32);
    }
    return carry;
}

// out[first, last) = a + b (sources end just before a and b); returns the carry out of `first`.
inline Digit add_to(Digit* first, Digit* last, const Digit* a, const Digit* b) {
    Digit carry = 0;
    while (last != first) {
        DoubleDigit s = DoubleDigit(*--a) + *--b + carry;
        *--last = Digit(s);
        carry = Digit(s >> 32);
    }
    return carry;
}

// target[first, last) -= source; returns the borrow out of `first`.
inline Digit sub_in(Digit* first, Digit* last, const Digit* src) {
    Digit borrow = 0;
    while (last != first) {
        DoubleDigit d = DoubleDigit(*--last) - *--src - borrow;
        *last = Digit(d);
        borrow = Digit(d >> 63);
    }
    return borrow;
}

// out[first, last) = a - b (sources end just before a and b); returns the borrow out of `first`.
inline Digit sub_to(Digit* first, Digit* last, const Digit* a, const Digit* b) {
    Digit borrow = 0;
    while (last != first) {
        DoubleDigit d = DoubleDigit(*--a) - *--b - borrow;
        *--last = Digit(d);
        borrow = Digit(d >> 63);
    }
    return borrow;
}

// out = |a - b| over three n-word runs given by their most significant words; returns the sign of
// a - b. Leading equal words become 0 in out. out may be a or b: each word is read before written.
inline int abs_sub_run(Digit* out, const Digit* a, const Digit* b, Digit n) {
    Digit i = 0;
    while (i < n && a[i] == b[i]) out[i++] = 0;
    if (i == n) return 0;
    if (a[i] > b[i]) {
        sub_to(out + i, out + n, a + n, b + n);
        return 1;
    }
    sub_to(out + i, out + n, b + n, a + n);
    return -1;
}

// Writes run * d into the words ending just before `out` (the run's length + 1 words: the final
// carry goes into the word above). Returns that carry.
inline Digit mul_run_digit(const Digit* first, const Digit* last, Digit* out, Digit d) {
    Digit carry = 0;
    while (last != first) {
        DoubleDigit p = DoubleDigit(*--last) * d + carry;
        *--out = Digit(p);
        carry = Digit(p >> 32);
    }
    *--out = carry;
    return carry;
}

// Adds run * d into the words ending just before `out`; the final carry is added to the word
// above and keeps propagating, without a bound test, until a word does not wrap (the caller
// guarantees such a word). Returns the position of the topmost word changed.
inline Digit* muladd_run_digit(const Digit* first, const Digit* last, Digit* out, Digit d) {
    Digit carry = 0;
    while (last != first) {
        DoubleDigit p = DoubleDigit(*--last) * d + *--out + carry;  // < 2^64: no overflow
        *out = Digit(p);
        carry = Digit(p >> 32);
    }
    --out;
    Digit before = *out;
    *out = before + carry;
    if (*out < before) {
        do {
            --out;
        } while (++*out == 0);
    }
    return out;
}

// Quotient and remainder of (hi * 2^32 + lo) / d; requires hi < d so the quotient fits a word.
inline Digit div_word(Digit hi, Digit lo, Digit d, Digit& rem) {
    DoubleDigit n = (DoubleDigit(hi) << 32) | lo;
    rem = Digit(n % d);
    return Digit(n / d);
}

// Divides the run [first, last) by d from its most significant word, writing one quotient word
// per run word starting at `out` (which may be `first`). Returns the remainder.
inline Digit div_run_digit(const Digit* first, const Digit* last, Digit* out, Digit d) {
    Digit k = 0;
    while (first != last) *out++ = div_word(k, *first++, d, k);
    return k;
}

}  // namespace digits
