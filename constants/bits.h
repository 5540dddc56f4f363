// Bit-level helpers shared by the constants' final steps.
#pragma once

#include <cstdint>

#include "natural/big_natural.h"

namespace digits {

// Number of zero bits at the low end of x (0 for x = 0): the series' denominators are stripped
// of their factors of two before the one long division.
inline std::uint64_t trailing_zero_bits(const BigNatural& x) {
    std::uint64_t s = 0;
    for (const Digit* p = x.msd + x.size; p != x.msd; s += 32) {
        Digit w = *--p;
        if (w != 0) return s + Digit(__builtin_ctz(w));
    }
    return 0;
}

// x <<= n for any 64-bit count: whole words by lmove, the rest by a bit shift, so that shifts by
// 32 * precision bits stay within operator<<='s 31-bit count at every precision.
inline void shift_left_bits(BigNatural& x, std::uint64_t n) {
    x.lmove(Digit(n / 32));
    x <<= Digit(n % 32);
}

// x >>= n for any 64-bit count.
inline void shift_right_bits(BigNatural& x, std::uint64_t n) {
    if (n / 32 >= x.size) {
        x = Digit(0);
        return;
    }
    x.rmove(Digit(n / 32));
    x >>= Digit(n % 32);
}

}  // namespace digits
