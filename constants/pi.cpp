// Pi: the choice of method, the arctangent sum and the arithmetic-geometric mean.
#include "constants/pi.h"

#include <bit>
#include <cstdint>

#include "natural/progress.h"

namespace digits {

namespace {

// direct_sum divides by d (d + 2) for d up to about 32 * precision / 3; below this precision
// that divisor stays within one word.
constexpr Digit kDirectSumPrecisionLimit = 6144;
// Measured: from here on the series wins, once sqrt(640320) at 2 precision words is long enough
// for the square root's Newton iteration (below, its exact bit-pair method is slower than the
// arctangents).
constexpr Digit kSplitSumFrom = 2400;
// The check formula's choice: the AGM below, the binomial root series from here on.
constexpr Digit kCheckSeriesFrom = 100000000;
constexpr Digit kAgmGuardWords = 1;

}  // namespace

Pi::Pi(std::uint64_t decimals, Formula formula) : FixedPoint(decimals) {
    if (formula == Formula::check)
        decimals >= kCheckSeriesFrom ? split_sum_binomial_root(Digit(decimals), precision, value)
                                     : agm(precision, value);
    else if (precision < kDirectSumPrecisionLimit && decimals < kSplitSumFrom)
        direct_sum(precision, value);
    else
        split_sum(Digit(decimals), precision, value);
}

std::uint64_t Pi::max_decimals() { return max_decimals_below_cap(); }

std::uint64_t Pi::check_max_decimals() { return max_decimals_below(kMaxCheckPrecisionWords); }

// pi = 24 arctan(1/8) + 8 arctan(1/57) + 4 arctan(1/239), each series taken two terms at a time:
//   1/((4j+1) x^(4j+1)) - 1/((4j+3) x^(4j+3)) = ((4j+3) x^2 - (4j+1)) / ((4j+1)(4j+3) x^(4j+3)).
// u, v, w run through 24 * 8 / 8^(4j+4), 8 * 57 / 57^(4j+4), 4 * 239 / 239^(4j+4); e, c, b are the
// numerators for x = 8, 57, 239, and one division by (4j+1)(4j+3) serves all three series.
// Every step truncates, so value ends a little below pi * 2^n.
void Pi::direct_sum(Digit precision, BigNatural& value) {
    const Digit n = 32 * precision;
    value = Digit(0);
    BigNatural u(192), v(456), w(956), t;
    u <<= n;
    v <<= n;
    w <<= n;
    Digit d = 1, e = 191, c = 9746, b = 171362;
    Digit remainder;
    do {
        u >>= 12;  // / 8^4
        t.mul_digit(u, e);
        if (!v.is_zero()) {
            digits::div(v, 10556001u, v, remainder);  // / 57^4
            t.muladd(v, c);
            if (!w.is_zero()) {  // w shrinks faster than v, so it is 0 once v is
                digits::div(w, 3262808641u, w, remainder);  // / 239^4
                t.muladd(w, b);
            }
        }
        digits::div(t, d * (d + 2), t, remainder);
        value += t;
        e += 252;
        c += 12992;
        b += 228480;
        d += 4;
    } while (!t.is_zero());
}

Digit Pi::agm_passes(Digit precision) {
    // 32 (precision + 1) passes 2^32 above 2^27 words: count its bits in 64 bits.
    const Digit top_bit = Digit(std::bit_width(32ull * (std::uint64_t(precision) + 1)) - 1);
    const Digit last_pass = Digit(double(top_bit) - 1.68025927);
    return last_pass + 1;
}

// The arithmetic-geometric mean in the form that keeps squares only: with A = a^2, B = b^2,
//   a' = (a + b) / 2,  A' = a'^2,  B' = a b = 2 A' - (A + B) / 2,
// so each pass needs one square root (b from B) and one square, never a general product.
// pi = A / S in the limit, S = 1/4 - sum of 2^i (A_i - B_i). All values are fixed point with
// n fraction bits and stay positive, except the differences A - B, which rounding may make -1.
// The rounding of A - B in pass i enters S times 2^i, so the error grows about twofold per pass
// (2^24 units after 19 passes, 2^32 after 27): more than the nine guard digits hold. One guard
// word of our own takes it, and is dropped at the end.
void Pi::agm(Digit precision, BigNatural& value) {
    // n passes 2^32 above 2^27 words: the shifts by n go through the 64-bit shifts.
    const Digit guard = kAgmGuardWords;
    const std::uint64_t n = 32 * (std::uint64_t(precision) + guard);
    const Digit passes = agm_passes(precision);

    BigInteger a(1), A(1), B(1), S(1), T, b, D, W;
    shift_left_bits(a, n);      // 1
    shift_left_bits(A, n);      // 1
    shift_left_bits(B, n - 1);  // 1/2
    shift_left_bits(S, n - 2);  // 1/4
    const ProgressStage stage(Phase::mean, passes);  // the roots inside report nothing of their own
    for (Digit i = 0; i < passes; ++i) {
        T.add(A, B);
        T >>= 2;
        W = B;
        shift_left_bits(W, n);
        b.sqrt(W);
        a.add(b, a);
        a >>= 1;
        A = a * a;
        shift_right_bits(A, n);
        B = A - T;
        B <<= 1;
        D = A - B;
        D <<= i;
        S.sub(S, D);
        progress_add(Phase::mean, 1);
    }
    shift_left_bits(A, n);
    value.assign_quotient(A, S);  // both positive; the remainder is not needed
    value.rmove(guard);
}

}  // namespace digits
