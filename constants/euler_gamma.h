// Euler's constant gamma = 0.5772156649...
#pragma once

#include "natural/big_natural.h"
#include "numbers/fixed_point.h"

namespace digits {

// The Bessel-function formula: with B(k) = n^(2k) / (k!)^2 and H(k) the harmonic numbers,
// gamma = sum B(k) H(k) / sum B(k) - ln(n), with an error of order e^(-4n). Up to 10,000 digits
// the sums are accumulated term by term; above, they are formed exactly by binary splitting.
class EulerGamma : public FixedPoint {
public:
    explicit EulerGamma(Digit decimals);

    static Digit max_decimals();
    // n = 1 + floor(precision * 8 ln 2), so that e^(-4n) < 2^(-32 precision).
    static Digit parameter_n(Digit precision);
    // K, the number of terms: n times the root of a (ln a - 1) = 1.
    static Digit term_count(Digit n);

    void direct_sum(Digit precision, BigNatural& value);
    // The six quantities of the leaf range [a, b); leaf i stands for the term k = i + 1.
    void split(Digit a, Digit b, BigNatural& P, BigNatural& Q, BigNatural& T, BigNatural& R,
               BigNatural& D, BigNatural& V);
    // Q, T, D, V only, for the upper end of the range, where P and R are never needed.
    void split_qtdv(Digit a, Digit b, BigNatural& Q, BigNatural& T, BigNatural& D, BigNatural& V);

    BigNatural n_squared;  // n^2 on the binary-splitting path; 0 on the term-by-term path

private:
    void leaves(Digit a, Digit b, BigNatural* P, BigNatural& Q, BigNatural& T, BigNatural* R,
                BigNatural& D, BigNatural& V);
};

}  // namespace digits
