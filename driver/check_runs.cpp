/*
 * Picks the constant's class by the entry's number, computes it with the check formula and returns
 * what its stream operator writes.
 */
#include "driver/check_runs.h"

#include <sstream>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "numbers/fixed_point.h"

namespace digits {

namespace {

std::string text_of(const FixedPoint& x) {
    std::ostringstream out;
    out << x;
    // On an rvalue stream str() can move the buffer out, sparing a copy of a long result.
    return std::move(out).str();
}

}  // namespace

std::string checked_text(const ConstantEntry& entry, std::uint64_t decimals) {
    constexpr Formula check = Formula::check;
    switch (entry.number) {
        case 2: return text_of(Exp1(decimals, check));
        case 3: return text_of(Zeta3(decimals, check));
        case 4: return text_of(EulerGamma(decimals, check));
        case 5: return text_of(Ln(2, decimals, check));
        // Every number without a case of its own gives pi.
        default: return text_of(Pi(decimals, check));
    }
}

}  // namespace digits
