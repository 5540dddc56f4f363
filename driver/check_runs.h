// The constants computed by their second, independent formula (Formula::check), for the
// verification of a result file.
#pragma once

#include <cstdint>
#include <string>

#include "driver/runs.h"

namespace digits {

// The text digits writes for the constant of `entry` to `decimals` digits ("<integer part>.<digits>"),
// computed with Formula::check. Requires: decimals <= entry.check_max_decimals().
std::string checked_text(const ConstantEntry& entry, std::uint64_t decimals);

}  // namespace digits
