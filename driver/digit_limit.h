// The largest digit count each constant computes correctly, by each of its formulas; the
// programs refuse larger counts.
#pragma once

#include <cstdint>

#include "numbers/fixed_point.h"

namespace digits {

// A constant with a narrower range than the precision cap declares `static std::uint64_t
// max_decimals()`.
template <class Constant>
std::uint64_t max_decimals() {
    if constexpr (requires { Constant::max_decimals(); })
        return Constant::max_decimals();
    else
        return max_decimals_below_cap();
}

// The range of Formula::check (digits-verify): the earlier cap unless the constant declares
// `static std::uint64_t check_max_decimals()`.
template <class Constant>
std::uint64_t check_max_decimals() {
    if constexpr (requires { Constant::check_max_decimals(); })
        return Constant::check_max_decimals();
    else
        return max_decimals_below(kMaxCheckPrecisionWords);
}

}  // namespace digits
