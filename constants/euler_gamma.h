// Euler's constant gamma = 0.5772156649...
#pragma once

#include <cstdint>

#include "constants/formula.h"
#include "natural/big_natural.h"
#include "numbers/fixed_point.h"

namespace digits {

// The Bessel-function formulas of Brent and McMillan. With B(k) = n^(2k) / (k!)^2 and H(k) the
// harmonic numbers, S0 = sum B(k) H(k), I0 = sum B(k):
//   Formula::check: gamma = S0 / I0 - ln(n), with an error of order e^(-4n); up to 10,000 digits
//     the sums are accumulated term by term, above they are formed exactly by binary splitting,
//     ln(n) from the ln(x) code.
//   Formula::fast: gamma = S0 / I0 - K0 / I0^2 - ln(n), K0 the asymptotic series of I0(2n) K0(2n),
//     with an error below 24 e^(-8n), so n is half as large; n = 2^i 3^j 5^k so that ln(n) comes
//     from three inverse hyperbolic tangents; binary splitting with the upper levels truncated
//     (euler_gamma_refined.cpp). Up to 500 digits the check formula's term-by-term sums.
class EulerGamma : public FixedPoint {
public:
    explicit EulerGamma(std::uint64_t decimals, Formula formula = Formula::fast);

    // The largest count whose refined n stays a word (ln(n) takes a one-word n), about 1.49 *
    // 10^10 digits; its terms, about 4.97 n, pass 2^32 and run in 64 bits.
    static std::uint64_t max_decimals();
    // The check formula keeps the earlier cap: its exact splitting's term count 3.59 n, with n
    // about 5.5 precision, stays a word there.
    static std::uint64_t check_max_decimals();

    // euler_gamma_refined.cpp: a 2^i 3^j 5^k with 24 e^(-8n) <= 2^(-32 precision - 4), from the
    // least on the one of the lowest cost (a small odd factor shortens the factors n^2), a word
    // while the least such is (in 64 bits: past max_decimals() it passes 2^32).
    static std::uint64_t refined_n(Digit precision);
    // The least n, smooth or not, that meets that bound.
    static std::uint64_t refined_least_n(Digit precision);
    // Terms of S0 and I0 beyond k = 0: ceil(4.970626 n) + 1.
    static std::uint64_t refined_terms(Digit n);
    // gamma * 2^(32 precision), truncated, by the refined formula; the truncated levels keep
    // cut_bits bits (by default the bound's choice, 32 (precision + 4)).
    static void refined_sum(Digit precision, BigNatural& value);
    static void refined_sum(Digit precision, BigNatural& value, std::uint64_t cut_bits);
    // The same with K0's and ln(n)'s series run beside S0's and I0's, from concurrent_from words
    // of precision on (by default from 4096 words on) up to 2^19 words, when more than one
    // thread is allowed.
    static void refined_sum(Digit precision, BigNatural& value, std::uint64_t cut_bits,
                            Digit concurrent_from);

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
