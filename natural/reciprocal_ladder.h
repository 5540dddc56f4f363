// The power ladder that both directions of the radix conversion split by: power(k) = radix^(leaf *
// 2^k), each the square of the one below, so that every node of one level of a conversion tree
// splits at the same power. For writing, the ladder also holds a reciprocal of each power with
// one guard word, and divides by the powers through them: two products per split. Only the
// lowest reciprocal comes from a division; each one above it is the square of the one below,
// made exact by one Newton step, since squaring the power squares its reciprocal.
#pragma once

#include <memory>

#include "natural/big_natural.h"

namespace digits {

inline constexpr Digit kBillion = 1000000000;  // pow10[9]: one decimal group

// Leaf widths of the two trees, in digits: a leaf holds fewer than twice as many. Below them,
// the quadratic leaves cost less than the products a further level of splits or joins would
// take (measured with bench/radix_bench).
inline constexpr Digit kWriteLeafDigits = 400;
inline constexpr Digit kParseLeafDigits = 400;

// Powers of this many words and more are divided by through their reciprocals; below, div's
// schoolbook path is as fast as the two products.
inline constexpr Digit kReciprocalWords = 40;

// Whether a ladder keeps its powers whole or without their zero low words (see power()).
enum class LadderPowers { whole, stripped };

class PowerLadder {
public:
    // Powers 0 ... levels - 1 of radix^leaf (leaf >= 1), and the reciprocals of those of
    // kReciprocalWords words and more among the lowest `reciprocals` (<= levels; 0 when the
    // powers are stripped). `where` names the caller in an out-of-memory error.
    PowerLadder(Digit radix, Digit leaf, Digit levels, Digit reciprocals, const char* where,
                LadderPowers kept = LadderPowers::whole);

    Digit levels() const { return levels_; }
    // radix^(leaf 2^k) = power(k) * 2^(32 zero_words(k)). A stripped ladder keeps the powers
    // without their zero low words (zero_words(k) of them): a power of ten is 2^h 5^h, so about
    // three in ten of its words are zeros, which the products by it then skip, and every square
    // up the ladder is of the shorter part. A whole ladder has zero_words(k) = 0.
    const BigNatural& power(Digit k) const { return power_[k]; }
    Digit zero_words(Digit k) const { return zero_words_ ? zero_words_[k] : 0; }

    // q = floor(x / power(k)), r = x mod power(k), for x < power(k)^2; q and r are not x.
    // Whole ladders only.
    void divide(const BigNatural& x, Digit k, BigNatural& q, BigNatural& r) const;

private:
    Digit levels_;
    std::unique_ptr<BigNatural[]> power_;
    // reciprocal_[k] is floor(2^(32(2m+1)) / power(k)) within a few units, m = power(k)'s words;
    // 0 where power(k) is divided by with div. Null when only products are needed.
    std::unique_ptr<BigNatural[]> reciprocal_;
    std::unique_ptr<Digit[]> zero_words_;  // null for a whole ladder
};

}  // namespace digits
