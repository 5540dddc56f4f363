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

// v < 10^19 as exactly 19 digits.
inline void nineteen_digits(char* out, DoubleDigit v) {
    out[0] = char('0' + v / kTen18);
    v %= kTen18;
    nine_digits(out + 1, Digit(v / kNine));
    nine_digits(out + 10, Digit(v % kNine));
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
