// e = exp(1) = sum of 1/k! for k >= 0.
#pragma once

#include "constants/formula.h"
#include "natural/big_natural.h"
#include "numbers/fixed_point.h"

namespace digits {

// Formula::fast: up to 400 digits the series is summed term by term; above, it is summed exactly
// as one fraction T / Q by binary splitting and divided once.
// Formula::check: e = sum over k >= 0 of (2k + 2) / (2k + 1)!, on the series engine (from 2
// digits; below, the fast formula's term-by-term sum).
class Exp1 : public FixedPoint {
public:
    explicit Exp1(std::uint64_t decimals, Formula formula = Formula::fast);

    // Both formulas run to the precision cap: the series takes about 2.3 * 10^9 terms there
    // (below 2^32, every leaf a word), its values about the precision long; the check series
    // half as many, on the series engine.
    static std::uint64_t max_decimals();
    static std::uint64_t check_max_decimals();

    // Terms of the check series for an error below a quarter unit of 2^(-32 precision).
    static Digit check_terms(Digit precision);
    // e * 2^(32 precision) by the check series.
    static void check_sum(Digit precision, BigNatural& value);

    // Terms of the series (1/j! for j = 0 ... N - 1) for a digit count above 400: the smallest n
    // whose Stirling estimate of log10(n!), kept below the true value, exceeds the digit count.
    static Digit term_count(std::uint64_t decimals);

    // value = the scaled sum of 1/k!, each term truncated to `precision` fraction words.
    static void direct_sum(Digit precision, BigNatural& value);
    // Q = Q(a, b) = product of max(k, 1) over [a, b); T = T(a, b) = sum over j in [a, b) of
    // Q(j + 1, b), so that T(0, N) / Q(0, N) = sum of 1/j! for j < N. Requires a < b.
    static void split(Digit a, Digit b, BigNatural& Q, BigNatural& T);
};

}  // namespace digits
