// The largest digit count each constant computes correctly; the program refuses larger counts.
#pragma once

#include "numbers/fixed_point.h"

namespace digits {

// A constant with a narrower range than the precision cap declares `static Digit max_decimals()`.
template <class Constant>
Digit max_decimals() {
    if constexpr (requires { Constant::max_decimals(); })
        return Constant::max_decimals();
    else
        return max_decimals_below_cap();
}

}  // namespace digits
