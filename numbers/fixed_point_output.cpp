// Decimal output of a FixedPoint: the integer part, the point and exactly `decimals` truncated
// fraction digits.
//
// The digits are floor(fraction * 10^D / 2^(32P)), formed by products only, so the truncation is
// exact by construction: the fraction is split by the scaled-fraction tree directly (no
// division), and the text goes to the stream in pieces.
#include <ostream>

#include "natural/decimal_output.h"
#include "numbers/fixed_point.h"

namespace digits {

void FixedPoint::output(std::ostream& out) {
    const std::uint64_t digits = decimals;
    Digit frac_words = precision;

    if (value.size > frac_words) {
        BigNatural integer(value);
        integer.rmove(frac_words);
        out << integer;
        if (digits == 0) return;
        out << '.';
        // The fraction alone: the value less its integer part shifted back into place.
        if (frac_words == 0) {
            value = Digit(0);
        } else {
            BigNatural whole(integer, frac_words);
            value -= whole;
        }
    } else {
        out << "0.";
        if (digits == 0) return;
    }

    write_fraction_digits(out, value, frac_words, digits);
}

std::ostream& operator<<(std::ostream& out, FixedPoint x) {
    x.output(out);
    return out;
}

}  // namespace digits
