// zeta(3) = 1 + 1/2^3 + 1/3^3 + ...
#pragma once

#include "numbers/big_integer.h"
#include "numbers/fixed_point.h"

namespace digits {

// Up to 4000 digits a short alternating series summed term by term; above, a series gaining about
// 5.04 digits per term, summed exactly by binary splitting and divided once.
class Zeta3 : public FixedPoint {
public:
    explicit Zeta3(Digit decimals);

    // The largest digit count computed correctly: the leaf factor 72k + 24 must stay
    // a signed 32-bit word for every term k of the series.
    static Digit max_decimals();
    // Terms of the binary-splitting series (k = 0 ... N - 1) for a digit count above 4000.
    static Digit term_count(Digit decimals);

    static void direct_sum(Digit precision, BigNatural& value);
    // P, Q, T of the series over the terms [a, b), 1 <= a < b.
    static void split(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T);
    // Q and T only, for the upper end of the range, where P is never needed; b - a >= 2.
    static void split_qt(Digit a, Digit b, BigInteger& Q, BigInteger& T);
};

}  // namespace digits
