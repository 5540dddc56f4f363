// zeta(3) = 1 + 1/2^3 + 1/3^3 + ...
#pragma once

#include "constants/formula.h"
#include "numbers/big_integer.h"
#include "numbers/fixed_point.h"

namespace digits {

// Formula::fast: a series gaining about 11.86 digits per term, summed exactly by binary
// splitting on the series engine, up to the precision cap; up to 600 digits the short alternating
// series term by term.
// Formula::check: up to 4000 digits the alternating series term by term; above, a series gaining
// about 5.04 digits per term by binary splitting, up to check_max_decimals().
class Zeta3 : public FixedPoint {
public:
    explicit Zeta3(std::uint64_t decimals, Formula formula = Formula::fast);

    // The precision cap: the fast series takes about 0.81 terms per word of precision, below
    // 2^31 at the cap; its leaf factors pass 2^32 from 3.6 * 10^8 terms on and go as two-word
    // factors.
    static std::uint64_t max_decimals();
    // Terms of the fast series for an error below a quarter unit of 2^(-32 precision).
    static std::uint64_t fast_terms(Digit precision);
    // zeta(3) * 2^(32 precision) by the fast series.
    static void fast_sum(Digit precision, BigNatural& value);

    // The largest digit count the check formula computes correctly: its leaf factor 72k + 24 must
    // stay a signed 32-bit word for every term k.
    static std::uint64_t check_max_decimals();
    // Terms of the check series (k = 0 ... N - 1) for a digit count above 4000.
    static Digit term_count(Digit decimals);

    static void direct_sum(Digit precision, BigNatural& value);
    // P, Q, T of the series over the terms [a, b), 1 <= a < b.
    static void split(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T);
    // Q and T only, for the upper end of the range, where P is never needed; b - a >= 2.
    static void split_qt(Digit a, Digit b, BigInteger& Q, BigInteger& T);
};

}  // namespace digits
