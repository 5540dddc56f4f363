// The root divisor's reciprocal (see power_reciprocal.h). The steps are reciprocal()'s
// (reciprocal.cpp): with X' the reciprocal of D's top h = ceil(k/2) + 1 words, S = 2^(32(k+h)) -
// D X' (|S| < 7 2^(32k)) and X = X' 2^(32(k-h)) + X' floor(S / 2^(32(h-1))) / 2^(32(h+1)), so the
// values, and X, are the same; only the products that form them differ.
#include "natural/power_reciprocal.h"

#include <cassert>

#include "natural/division_paths.h"

namespace digits {

namespace {

// Steps of at most this many words share X''s transform (in a loop at 10^4 words the writer's
// root took 0.8% less with them). Longer ones take their two products as reciprocal() does: at
// 10^5 words radix_bench's first size in a process ran 13.6 ms with every step sharing, 12.9 with
// these alone (a second run of that size 12.8 and 12.9): under 1% saved, against a cost that
// comes and goes with the process's state.
constexpr Digit kSharedStepWords = 3000;

}  // namespace

void reciprocal_sharing(const BigNatural& D, BigNatural& X) {
    reciprocal_steps(D, X, kSharedStepWords, false);
}

void reciprocal_of_power(const BigNatural& p, Digit s, Digit j, Digit L, BigNatural& X) {
    BigNatural d(p);
    d <<= s;
    const Digit k0 = d.size, k = k0 + j;
    assert(k0 >= 2 && (d.msd[0] >> 31) != 0 && s <= 32);
    const Digit h = (k + 1) / 2 + 1;
    if (k <= kReciprocalBaseWords || h > k0) {
        // D's top h words reach its zero words (or the base case): the general steps.
        d.lmove(j);
        reciprocal_sharing(d, X);
        return;
    }
    BigNatural top, half;
    take_words(d, 0, h, top);  // D's top h words are d's
    reciprocal_sharing(top, half);

    // S = 2^(32j) S', S' = 2^(32(k+h-j)) - d X' with |S'| < 7 2^(32 k0): d X' = p (X' 2^s)
    // modulo B^L - 1 for L >= k0 + 1 settles it.
    BigNatural S;
    int sign;
    if (L >= k0 + 1 && L < k0 + h) {
        BigNatural shifted(half), W;
        shifted <<= s;
        mul_wrapped(p, shifted, L, W);
        sign = wrapped_difference(wrapped_power(k + h - j, L), W, L, S);
    } else {
        S.mul(d, half);
        sign = abs_sub(BigNatural(1, k + h - j + 1), S, S);
    }
    // floor(S / 2^(32(h-1))) from S'.
    if (j >= h - 1) {
        if (!S.is_zero() && j > h - 1) S.lmove(j - (h - 1));
    } else {
        S.rmove(h - 1 - j);
    }
    newton_finish(half, nullptr, S, sign, k, h, X);
}

}  // namespace digits
