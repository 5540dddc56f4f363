// FixedPoint: a BigNatural scaled by 2^(32 * precision); the head of every constant.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "natural/big_natural.h"

namespace digits {

// Words of fraction that resolve n decimal digits; capped at kMaxPrecisionWords.
// The cap: word counts are 32-bit, and a p-word fraction squared, or shifted up by its own length
// to be divided, takes 2p words and a few guard words (measured from 10^5 to 10^7 digits, the
// largest block any constant takes, free words included, is 2p + 17 words): 2^31 - 2^8 leaves
// them 2^9 words.
constexpr Digit kMaxPrecisionWords = 0x7FFFFF00;
// The check formulas (Formula::check) keep the earlier cap, 2^27 - 1 words: their exact splittings
// hold values several times the precision long, with term counts and leaf factors in 32 bits.
constexpr Digit kMaxCheckPrecisionWords = 0x7FFFFFF;
Digit digits_to_words(std::uint64_t n);

// The largest digit count d whose precision digits_to_words(d + 9) stays below `words`
// (2 <= words <= kMaxPrecisionWords).
std::uint64_t max_decimals_below(Digit words);
// The same below the cap: past it the fraction is too short for d digits and the digits printed
// would be wrong.
std::uint64_t max_decimals_below_cap();

// value = floor(x * 2^(32 * precision)); the low `precision` words are the fraction.
// `decimals` is the number of digits the decimal output writes after the point.
struct FixedPoint {
    BigNatural value;
    Digit precision;
    std::uint64_t decimals;

    // The constructor head of every constant: value 0, precision for d + 9 digits, decimals d.
    explicit FixedPoint(std::uint64_t d);
    FixedPoint(const FixedPoint&) = default;

    // Writes the integer part, "." and exactly `decimals` truncated digits; consumes this copy.
    void output(std::ostream& out);  // numbers/fixed_point_output.cpp
};

// Writes a copy of x with output().
std::ostream& operator<<(std::ostream& out, FixedPoint x);

}  // namespace digits
