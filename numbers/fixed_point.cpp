// FixedPoint precision: the digits-to-words rule and the head every constant starts from.
#include "numbers/fixed_point.h"

namespace digits {

// A double just below log(10) / log(2^32): the 32-bit words per decimal digit. The extra word
// of 1 + trunc(n * kWordsPerDigit) covers the truncation.
constexpr double kWordsPerDigit = 0.10381025296522359;

Digit digits_to_words(Digit n) {
    Digit w = 1 + Digit(double(n) * kWordsPerDigit);
    return w >= kMaxPrecisionWords ? kMaxPrecisionWords : w;
}

// Nine guard digits beyond those requested absorb the truncation errors of the algorithms.
Digit max_decimals_below_cap() {
    // Bisection: digits_to_words is monotone. below + 9 stays below cap at every step.
    Digit below = 0, at_cap = 0xFFFFFFFF - 9;
    while (at_cap - below > 1) {
        Digit mid = below + (at_cap - below) / 2;
        (digits_to_words(mid + 9) < kMaxPrecisionWords ? below : at_cap) = mid;
    }
    return below;
}

FixedPoint::FixedPoint(Digit d) : value(0), precision(digits_to_words(d + 9)), decimals(d) {}

}  // namespace digits
