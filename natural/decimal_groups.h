// Decimal text of one 64-bit group: 19 digits from a value below 10^19, two digits per table
// look-up, and the value of 19 digits read back. Shared by the writers of the two decimal trees
// and by parsing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "natural/big_natural.h"

namespace digits::decimal {

inline constexpr DoubleDigit kTen18 = 1000000000000000000ull;
inline constexpr DoubleDigit kTen19 = 10000000000000000000ull;
inline constexpr Digit kNine = 1000000000;

// "00" ... "99".
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs kPairs;

// v < 10^9 as exactly 9 digits.
inline void nine_digits(char* out, Digit v) {
    Digit lo = v % 10000, hi = v / 10000;  // hi < 10^5
    std::memcpy(out + 5, kPairs.text + 2 * (lo / 100), 2);
    std::memcpy(out + 7, kPairs.text + 2 * (lo % 100), 2);
    std::memcpy(out + 1, kPairs.text + 2 * ((hi % 10000) / 100), 2);
    std::memcpy(out + 3, kPairs.text + 2 * (hi % 100), 2);
    out[0] = char('0' + hi / 10000);
}

// v < 10^8 as exactly 8 digits, by one product instead of a division per pair: t is v / 10^6
// in fixed point with 32 fraction bits (rounded up by one unit, which every v < 10^8 keeps
// below the next boundary: checked over all of them), its integer part the first pair, and each
// product of the fraction bits by 100 moves the next pair into the integer part.
inline void eight_digits(char* out, Digit v) {
    constexpr DoubleDigit kScale = 140737489;  // ceil(2^47 / 10^6)
    constexpr DoubleDigit kLow = 0xFFFFFFFFull;
    DoubleDigit t = ((DoubleDigit(v) * kScale) >> 15) + 1;
    std::memcpy(out, kPairs.text + 2 * (t >> 32), 2);
    t = (t & kLow) * 100;
    std::memcpy(out + 2, kPairs.text + 2 * (t >> 32), 2);
    t = (t & kLow) * 100;
    std::memcpy(out + 4, kPairs.text + 2 * (t >> 32), 2);
    t = (t & kLow) * 100;
    std::memcpy(out + 6, kPairs.text + 2 * (t >> 32), 2);
}

// v < 10^19 as exactly 19 digits: 3 + 8 + 8.
inline void nineteen_digits(char* out, DoubleDigit v) {
    constexpr DoubleDigit kTen8 = 100000000;
    const DoubleDigit high = v / kTen8;  // < 10^11
    const Digit top = Digit(high / kTen8);  // < 1000
    out[0] = char('0' + top / 100);
    std::memcpy(out + 1, kPairs.text + 2 * (top % 100), 2);
    eight_digits(out + 3, Digit(high - top * kTen8));
    eight_digits(out + 11, Digit(v - high * kTen8));
}

// The value of the 8 decimal digits at s (all '0' to '9'), in three multiply steps that join
// neighbouring digits, then pairs, then fours within one 64-bit word, instead of eight
// dependent multiply-adds.
inline DoubleDigit eight_digits_value(const char* s) {
    if constexpr (std::endian::native == std::endian::little) {
        DoubleDigit w;
        std::memcpy(&w, s, 8);  // the first digit in the low byte
        w -= 0x3030303030303030ull;
        w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
        w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
        return (w * 10000 + (w >> 32)) & 0xFFFFFFFFull;
    } else {
        DoubleDigit v = 0;
        for (int i = 0; i < 8; ++i) v = v * 10 + DoubleDigit(s[i] - '0');
        return v;
    }
}

// The value of the 19 decimal digits at s (all '0' to '9').
inline DoubleDigit nineteen_digits_value(const char* s) {
    DoubleDigit v = 0;
    for (int i = 0; i < 3; ++i) v = v * 10 + DoubleDigit(s[i] - '0');
    v = v * 100000000 + eight_digits_value(s + 3);
    return v * 100000000 + eight_digits_value(s + 11);
}

}  // namespace digits::decimal
