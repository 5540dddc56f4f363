// ln(x) for a positive 32-bit integer x, and ln(2).
#pragma once

#include <cstdint>

#include "constants/formula.h"
#include "numbers/big_integer.h"
#include "numbers/fixed_point.h"

namespace digits {

// x = 2^d (1 + y) with the power of two nearest to x, so |y| <= 1/2 and the series for ln(1 + y)
// gains at least log10(2) digits per term: ln(x) = d ln(2) + ln(1 + y). y may be negative (x just
// below a power of two), in which case every term of the series is negative.
// ln(2) comes from a single series of ratio 1/3888 (Formula::fast, above 45 words of precision)
// or from five inverse hyperbolic tangents (Formula::check, and the fast formula's small counts).
class Ln : public FixedPoint {
public:
    Ln(Digit x, std::uint64_t decimals, Formula formula = Formula::fast);

    // The range of ln(2): the precision cap. The 1/3888 series takes about 2.7 terms per word of
    // precision, below 2^33 at the cap; its leaf factors past 2^32 go as two-word factors.
    static std::uint64_t max_decimals();
    // The range of ln(2) by the check formula: its five exact splittings keep the earlier cap.
    static std::uint64_t check_max_decimals();

    // ln(2) * 2^(32 precision), truncated, by the chosen formula.
    BigNatural ln2(Digit precision);
    // ln(2) * 2^(32 precision) by the 1/3888 series, binary splitting.
    static BigNatural ln2_series(Digit precision);
    // Terms of that series for an error below a quarter unit of 2^(-32 precision).
    static std::uint64_t ln2_terms(Digit precision);
    // ln(x) * 2^(32 precision) for x = 2^i 3^j 5^k < 2^32, truncated, from three inverse
    // hyperbolic tangents of 1/31, 1/49, 1/161 with one guard word; 0 for other x.
    static BigNatural ln_smooth(Digit x, Digit precision);
    // atanh(1/m) * 2^(32 precision) with an error below 1.3 units, by the series engine, for m >= 2.
    static BigNatural atanh_series(Digit m, Digit precision);
    // ln(2) * 2^(32 precision) by the five inverse hyperbolic tangents.
    BigNatural ln2_atanh(Digit precision);
    // atanh(1/m) * 2^(32 precision), term by term.
    static BigNatural atanh_direct(Digit m, Digit precision);
    // atanh(1/m) * 2^(32 precision) by binary splitting, terms from `decimals`; sets atanh_m.
    BigNatural atanh_split(Digit m);
    void split_atanh(Digit a, Digit b, BigNatural& B, BigNatural& Q, BigNatural& T);

    // |ln(1 + y)| * 2^(32 precision), term by term.
    void log1p_direct(Digit precision, BigNatural& value);
    // |ln(1 + y)| * 2^(32 precision) by the series engine.
    void log1p_series(BigNatural& value);

    int y_num = 0;      // y = y_num / 2^y_shift, -2^(y_shift-2) < y_num <= 2^(y_shift-1)
    int y_shift = 0;    // d: the exponent of the power of two nearest to x
    Digit atanh_m = 0;  // m of the atanh(1/m) being summed by split_atanh
    Formula formula;
};

}  // namespace digits
