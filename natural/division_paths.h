// What divide.cpp and reciprocal.cpp share: the rule by which a quotient goes to the reciprocal
// (Newton) division rather than the schoolbook loop.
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

}  // namespace digits
