// Decimal output of a FixedPoint: the integer part, the point and exactly `decimals` truncated
// fraction digits.
//
// The digits are floor(fraction * 10^D / 2^(32P)), formed by products only, so the truncation is
// exact by construction: the fraction is split by the scaled-fraction tree directly (no
// division), and the text goes to the stream in pieces.
#include <algorithm>
#include <ostream>

#include "natural/decimal_output.h"
#include "numbers/fixed_point.h"

namespace digits {

void FixedPoint::output(std::ostream& out) {
    const std::uint64_t digits = decimals;
    Digit frac_words = precision;

    if (value.size > frac_words) {
        // The integer part is the top words; the fraction is what is left with them cleared in
        // place (no copy of the value is made: it may be the largest block of the output).
        const Digit top = value.size - frac_words;
        BigNatural integer;
        std::copy(value.msd, value.msd + top, integer.setsize(top));
        out << integer;
        if (digits == 0) return;
        out << '.';
        std::fill(value.msd, value.msd + top, Digit(0));
        value.normalize();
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
