// The largest digit count each constant computes correctly; the program refuses larger counts.
#pragma once

#include <cstdint>

#include "numbers/fixed_point.h"

namespace digits {

// Every constant works with digits_to_words(d + 9) fraction words, and digits_to_words is capped:
// past the cap the fraction is too short for d digits and the digits printed would be wrong. This
// is the largest d whose precision stays below the cap (found by bisection, digits_to_words being
// monotone).
inline Digit fixed_point_max_decimals() {
    Digit below = 0, at_cap = 0xFFFFFFFF - 9;  // digits_to_words(below + 9) < cap <= ...(at_cap + 9)
    while (at_cap - below > 1) {
        const Digit mid = Digit((std::uint64_t(below) + at_cap) / 2);
        if (digits_to_words(mid + 9) < kMaxPrecisionWords)
            below = mid;
        else
            at_cap = mid;
    }
    return below;
}

// A constant with a narrower range than the precision cap declares `static Digit max_decimals()`.
template <class Constant>
Digit max_decimals() {
    if constexpr (requires { Constant::max_decimals(); })
        return Constant::max_decimals();
    else
        return fixed_point_max_decimals();
}

}  // namespace digits
