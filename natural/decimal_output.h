// Decimal text of a BigNatural of fixed width: the digit writer that fixed-point output and the
// stream insertion share (the insertion itself, write_decimal and operator<<, is declared with
// BigNatural).
#pragma once

#include <iosfwd>

#include "natural/big_natural.h"

namespace digits {

// Writes x as exactly `digits` decimal digits, leading zeros included, in pieces as they are
// formed (the whole text is never held at once). x < 10^digits; ignores the stream's width.
void write_decimal_digits(std::ostream& out, const BigNatural& x, Digit digits);

}  // namespace digits
