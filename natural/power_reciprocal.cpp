// The root divisor's reciprocal (see power_reciprocal.h). The steps are reciprocal()'s
// (reciprocal.cpp): with X' the reciprocal of D's top h = ceil(k/2) + 1 words, S = 2^(32(k+h)) -
// D X' (|S| < 7 2^(32k)) and X = X' 2^(32(k-h)) + X' floor(S / 2^(32(h-1))) / 2^(32(h+1)), so the
// values, and X, are the same; only the products that form them differ.
#include "natural/power_reciprocal.h"

#include <cassert>

#include "natural/division_paths.h"
#include "natural/kept_factor.h"

namespace digits {

namespace {

// Reciprocals of at most this many words come from one schoolbook division, as reciprocal()'s.
constexpr Digit kBaseWords = 60;

// Steps of at most this many words share X''s transform (in a loop at 10^4 words the writer's
// root took 0.8% less with them). Longer ones take their two products as reciprocal() does: at
// 10^5 words radix_bench's first size in a process ran 13.6 ms with every step sharing, 12.9 with
// these alone (a second run of that size 12.8 and 12.9): under 1% saved, against a cost that
// comes and goes with the process's state.
constexpr Digit kSharedStepWords = 3000;

// X = X' 2^(32(k-h)) +- floor(X' c / 2^(32(h+1))) for c = floor(|S| / 2^(32(h-1))), S of the
// given sign. `kept` is X''s transform if it holds the product (else null).
void newton_finish(const BigNatural& half, const KeptFactor* kept, const BigNatural& c, int sign,
                   Digit k, Digit h, BigNatural& X) {
    BigNatural step;
    if (sign != 0) {
        if (kept)
            kept->mul(c, step);  // X' c < B^(k+3) <= B^L - 1: the wrapped product is the product
        else
            step.mul(half, c);
        step.rmove(h + 1);
    }
    X.copy(half, half.size);
    X.lmove(k - h);
    if (sign > 0) X += step;
    if (sign < 0) X -= step;
}

}  // namespace

void reciprocal_sharing(const BigNatural& D, BigNatural& X) {
    const Digit k = D.size;
    assert(k >= 2 && (D.msd[0] >> 31) != 0);
    if (k <= kBaseWords) {
        BigNatural unit(1, 2 * k + 1), rest;
        divide_by_schoolbook(unit, D, X, rest);
        return;
    }
    const Digit h = (k + 1) / 2 + 1;
    BigNatural top, half;
    take_words(D, 0, h, top);
    reciprocal_sharing(top, half);

    BigNatural S;
    int sign;
    // X' has h + 1 words at most and S / 2^(32(h-1)) k - h + 2, so X' times it is below B^(k+3):
    // at L >= k + 3 the one transform of X' gives D X' modulo B^L - 1 and that product whole.
    const Digit L = k <= kSharedStepWords ? wrapped_words(k + 3) : 0;
    if (L != 0 && L < k + h) {
        const KeptFactor kept(half, KeptFactor::Wrapped{L});
        BigNatural W;
        kept.mul(D, W);
        sign = wrapped_difference(wrapped_power(k + h, L), W, L, S);
        S.rmove(h - 1);
        newton_finish(half, &kept, S, sign, k, h, X);
        return;
    }
    const Digit L1 = wrapped_words(k + 1);
    if (L1 != 0 && L1 < k + h) {
        BigNatural W;
        mul_wrapped(D, half, L1, W);
        sign = wrapped_difference(wrapped_power(k + h, L1), W, L1, S);
    } else {
        S.mul(D, half);
        sign = abs_sub(BigNatural(1, k + h + 1), S, S);
    }
    S.rmove(h - 1);
    newton_finish(half, nullptr, S, sign, k, h, X);
}

void reciprocal_of_power(const BigNatural& p, Digit s, Digit j, Digit L, BigNatural& X) {
    BigNatural d(p);
    d <<= s;
    const Digit k0 = d.size, k = k0 + j;
    assert(k0 >= 2 && (d.msd[0] >> 31) != 0 && s <= 32);
    const Digit h = (k + 1) / 2 + 1;
    if (k <= kBaseWords || h > k0) {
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
