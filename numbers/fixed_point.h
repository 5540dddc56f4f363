// FixedPoint: a BigNatural scaled by 2^(32 * precision); the head of every constant.
#pragma once

#include <iosfwd>

#include "natural/big_natural.h"

namespace digits {

// Words of fraction that resolve n decimal digits; capped at kMaxPrecisionWords.
constexpr Digit kMaxPrecisionWords = 0x7FFFFFF;
Digit digits_to_words(Digit n);

// The largest digit count d whose precision digits_to_words(d + 9) stays below the cap: past it
// the fraction is too short for d digits and the digits printed would be wrong.
Digit max_decimals_below_cap();

// value = floor(x * 2^(32 * precision)); the low `precision` words are the fraction.
// `decimals` is the number of digits the decimal output writes after the point.
struct FixedPoint {
    BigNatural value;
    Digit precision;
    Digit decimals;

    // The constructor head of every constant: value 0, precision for d + 9 digits, decimals d.
    explicit FixedPoint(Digit d);
    FixedPoint(const FixedPoint&) = default;

    // Writes the integer part, "." and exactly `decimals` truncated digits; consumes this copy.
    void output(std::ostream& out);  // numbers/fixed_point_output.cpp
};

// Writes a copy of x with output().
std::ostream& operator<<(std::ostream& out, FixedPoint x);

}  // namespace digits
