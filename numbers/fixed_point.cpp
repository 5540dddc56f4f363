// FixedPoint precision: the digits-to-words rule and the head every constant starts from.
#include "numbers/fixed_point.h"

#include <cmath>

namespace digits {

// A double just below log(10) / log(2^32): the 32-bit words per decimal digit. The extra word
// of 1 + trunc(n * kWordsPerDigit) covers the truncation.
constexpr double kWordsPerDigit = 0.10381025296522359;

// Counts are far below 2^53 wherever words stay below the cap, so the double product is exact to
// well under a word.
Digit digits_to_words(std::uint64_t n) {
    const double w = 1 + std::floor(double(n) * kWordsPerDigit);
    return w >= kMaxPrecisionWords ? kMaxPrecisionWords : Digit(w);
}

// Nine guard digits beyond those requested absorb the truncation errors of the algorithms.
std::uint64_t max_decimals_below(Digit words) {
    // Bisection: digits_to_words is monotone; digits_to_words(below + 9) < words at every step,
    // and 2^40 digits need far more words than the cap.
    std::uint64_t below = 0, at = std::uint64_t(1) << 40;
    while (at - below > 1) {
        const std::uint64_t mid = below + (at - below) / 2;
        (digits_to_words(mid + 9) < words ? below : at) = mid;
    }
    return below;
}

std::uint64_t max_decimals_below_cap() { return max_decimals_below(kMaxPrecisionWords); }

FixedPoint::FixedPoint(std::uint64_t d) : value(0), precision(digits_to_words(d + 9)), decimals(d) {}

}  // namespace digits
