// Decimal digits of fixed width: of an integer, and of a fraction given by its words (the stream
// insertion itself, write_decimal and operator<<, is declared with BigNatural).
#pragma once

#include <cstdint>
#include <iosfwd>

#include "natural/big_natural.h"
#include "natural/fraction_tree.h"

namespace digits {

// Writes x as exactly `digits` decimal digits, leading zeros included, in pieces as they are
// formed (the whole text is never held at once). x < 10^digits; ignores the stream's width.
void write_decimal_digits(std::ostream& out, const BigNatural& x, std::uint64_t digits);

// As write_decimal_digits, always by the divide tree (the writer's other method, which it takes
// below kIntegerFractionTreeDigits and for the values the fraction tree refuses): for the tuning
// program and the tests that compare the two.
void write_decimal_digits_by_division(std::ostream& out, const BigNatural& x,
                                      std::uint64_t digits);

// Writes floor(f * 10^digits / 2^(32 words)) as exactly `digits` digits: the first digits of the
// fraction f / 2^(32 words), truncated. f < 2^(32 words); ignores the stream's width. The text
// goes out as it is formed, holding at most about `chunk` digits of it (a test lowers that; 0
// is streamed_text_digits()).
void write_fraction_digits(std::ostream& out, const BigNatural& f, Digit words,
                           std::uint64_t digits, std::uint64_t chunk = 0);

// As write_fraction_digits, always by the divide tree (the writer's other method, which it
// takes below kFractionTreeDigits and for the fractions the scaled-fraction tree refuses): for
// the tuning program and the tests that compare the two.
void write_fraction_digits_by_division(std::ostream& out, const BigNatural& f, Digit words,
                                       std::uint64_t digits);

}  // namespace digits
