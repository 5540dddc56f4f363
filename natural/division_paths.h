// What the division and square root files share: copies of a run's words, the rule by which a
// quotient goes to the reciprocal (Newton) division rather than the schoolbook loop, the
// products modulo B^L - 1, and the long divisions.
#pragma once

#include "natural/big_natural.h"
#include "natural/block.h"

namespace digits {

class KeptFactor;

// out = the `count` words of x starting `from` words below its most significant word, in normal
// form: a copy of a run of x's top words, since the products take whole values (x itself is
// never narrowed). Requires from + count <= x.size and out distinct from x.
inline void take_words(const BigNatural& x, Digit from, Digit count, BigNatural& out) {
    const Digit* src = x.msd + from;
    while (count > 1 && *src == 0) {
        ++src;
        --count;
    }
    move_words(out.setsize(count), src, count);
}

// Where the reciprocal quotient beats the schoolbook loop (measured by bench/tune_div_bench.cpp):
// divisors of 500 words and more with quotients of 4 words and more, from 200 words with 32,
// from 100 words with quotients twice as long as the divisor. The schoolbook loop's scaling
// passes over both operands are what the short quotients of long divisors lose to.
inline constexpr Digit kReciprocalDivisorWords = 500;
inline constexpr Digit kReciprocalExtraWords = 4;
inline constexpr Digit kReciprocalMidDivisorWords = 200;
inline constexpr Digit kReciprocalMidExtraWords = 32;
inline constexpr Digit kReciprocalShortDivisorWords = 100;  // with twice as many more words

inline bool reciprocal_pays(Digit dividend_words, Digit divisor_words) {
    if (dividend_words < divisor_words) return false;
    const Digit extra = dividend_words - divisor_words;
    if (divisor_words >= kReciprocalDivisorWords) return extra >= kReciprocalExtraWords;
    if (divisor_words >= kReciprocalMidDivisorWords) return extra >= kReciprocalMidExtraWords;
    return divisor_words >= kReciprocalShortDivisorWords && extra >= 2 * divisor_words;
}

// Products modulo B^L - 1 (B = 2^32), results in [0, B^L - 1) (wrapped_product.cpp); out is
// distinct from x and y. From about a thousand words they run on the transform's cyclic
// convolution at about 0.6 of a full product, at the lengths wrapped_words gives (any L >= 1
// is correct).
Digit wrapped_words(Digit words);  // the least fast L >= words; 0 where the full product pays
void mul_wrapped(const BigNatural& x, const BigNatural& y, Digit L, BigNatural& out);
void sqr_wrapped(const BigNatural& x, Digit L, BigNatural& out);
void fold_words(const BigNatural& x, Digit L, BigNatural& out);  // out = x mod (B^L - 1)
// For residues x, y in [0, B^L - 1) of values X, Y with |X - Y| < B^L / 2: out = |X - Y|, and
// the sign of X - Y is returned. out is distinct from x and y.
int wrapped_difference(const BigNatural& x, const BigNatural& y, Digit L, BigNatural& out);
// B^j mod (B^L - 1) = B^(j mod L).
BigNatural wrapped_power(std::uint64_t j, Digit L);

// X within 2 of 2^(64k) / D, for D of k >= 2 words with its top bit set (reciprocal.cpp): Newton's
// iteration from the reciprocal of D's top half, its error term from a wrapped product.
void reciprocal(const BigNatural& D, BigNatural& X);
// Reciprocals of at most this many words come from one schoolbook division.
inline constexpr Digit kReciprocalBaseWords = 60;
// reciprocal()'s value by its steps: those of at most `shared_words` words transform X' once for
// both of their products (the integer writer's root, power_reciprocal.cpp); the steps count
// toward the division's progress when `progress`.
void reciprocal_steps(const BigNatural& D, BigNatural& X, Digit shared_words, bool progress);
// The end of a Newton step of k words from X' (`half`, the reciprocal of the top h words):
// X = X' 2^(32(k-h)) +- floor(X' c / 2^(32(h+1))) for c = floor(|S| / 2^(32(h-1))), S of the
// given sign. `kept` is X''s transform if it holds that product (else null).
void newton_finish(const BigNatural& half, const KeptFactor* kept, const BigNatural& c, int sign,
                   Digit k, Digit h, BigNatural& X);

// q = floor(a / b), r = a mod b by the schoolbook loop; requires b.size >= 2 and a > b. q and r
// may be a or b, but not each other.
void divide_by_schoolbook(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r);

// The same by halving the quotient at every level (divide_and_conquer.cpp); requires
// b.size >= 2 and a > b. q and r may be a or b, but not each other. div no longer takes it:
// with wrapped products the reciprocal is faster on every shape tune_div_bench measures (from
// 10 to 35% on the divisors of 2000 to 10000 words with quotients of an eighth to a half of
// their length, where halving used to pay).
void divide_by_halves(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r);

// The same by the reciprocal quotient; requires b.size >= 2 and a > b. q and r may be a or b,
// but not each other.
void divide_by_reciprocal(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r);

// q within 2 of floor(a / b) by the reciprocal quotient without the last block's remainder
// product; requires b.size >= 2 and a > b. q may be a or b.
void quotient_by_reciprocal(const BigNatural& a, const BigNatural& b, BigNatural& q);
// The same from operands the caller gives up: shifted in place, with no copies of their own (the
// constants' last divisions hold dividends of twice the result's length). q is neither. Returns
// z: a is left shifted, and divided by 2^(32z) where its zero low words were dropped on the way.
Digit quotient_by_reciprocal_in_place(BigNatural& a, BigNatural& b, BigNatural& q);

}  // namespace digits
