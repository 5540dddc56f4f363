// What divide.cpp, reciprocal.cpp and quotient.cpp share: the rule by which a quotient goes to
// the reciprocal (Newton) division rather than the schoolbook loop, and the two divisions.
#pragma once

#include "natural/big_natural.h"

namespace digits {

// From this divisor length on, and with at least this many more dividend words, the reciprocal
// quotient beats the schoolbook loop.
inline constexpr Digit kReciprocalDivisorWords = 2500;
inline constexpr Digit kReciprocalExtraWords = 500;

inline bool reciprocal_pays(Digit dividend_words, Digit divisor_words) {
    return divisor_words >= kReciprocalDivisorWords &&
           dividend_words >= divisor_words + kReciprocalExtraWords;
}

// q = floor(a / b), r = a mod b by the schoolbook loop; requires b.size >= 2 and a > b. q and r
// may be a or b, but not each other.
void divide_by_schoolbook(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r);

// The same by the reciprocal quotient; requires b.size >= 2 and a > b. q and r may be a or b,
// but not each other.
void divide_by_reciprocal(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r);

}  // namespace digits
