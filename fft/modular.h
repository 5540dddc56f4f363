// Arithmetic modulo a word-sized prime: the residue operations of the transforms.
//
// Residues are Digits in [0, m). The three transform primes lie above 2^31, so a sum of two
// residues can pass 2^32: additions decide by comparing with m - x, never by a wrapped sum.
#pragma once

#include "natural/big_natural.h"

namespace digits {

// (a * b) mod m by a 64-bit product and a 64-by-32-bit division; a, b < m.
inline Digit mulmod(Digit a, Digit b, Digit m) {
    return Digit(DoubleDigit(a) * b % m);
}

// (x + y) mod m for x, y < m, without overflow.
inline Digit add_mod(Digit x, Digit y, Digit m) {
    return y >= m - x ? y - (m - x) : x + y;
}

// (x - y) mod m for x, y < m.
inline Digit sub_mod(Digit x, Digit y, Digit m) {
    return x < y ? x - y + m : x - y;
}

// a^e mod m by right-to-left binary exponentiation; e = 0 gives 1.
inline Digit powmod(Digit a, Digit e, Digit m) {
    if (e == 0) return 1;
    Digit acc = 1;
    while (e > 1) {
        if (e & 1) acc = mulmod(acc, a, m);
        a = mulmod(a, a, m);
        e >>= 1;
    }
    return mulmod(a, acc, m);
}

// a^-1 mod m by the extended Euclidean algorithm; 0 < a < m, gcd(a, m) = 1.
inline Digit invmod(Digit a, Digit m) {
    // Invariant: r0 = s0 * a (mod m), r1 = s1 * a (mod m); the coefficients stay below m in
    // magnitude, so signed 64-bit arithmetic holds them.
    std::int64_t r0 = m, r1 = a, s0 = 0, s1 = 1;
    while (r1 != 0) {
        std::int64_t q = r0 / r1;
        std::int64_t r2 = r0 - q * r1, s2 = s0 - q * s1;
        r0 = r1; r1 = r2; s0 = s1; s1 = s2;
    }
    return Digit(s0 < 0 ? s0 + m : s0);
}

// Montgomery reduction with R = 2^32 for an odd modulus m > 2^31: the fast multiplication of the
// transform kernels. mul(x, y) = x * y * R^-1 mod m, so multiplying a plain residue by a factor
// held in Montgomery form (w * R mod m, see to_form) yields the plain product x * w mod m: the
// data never leaves plain form, only the factor tables are kept converted.
struct Montgomery {
    Digit m = 0;
    Digit inv = 0;   // m^-1 mod 2^32
    Digit r2 = 0;    // R^2 mod m, to bring a plain residue into Montgomery form

    Montgomery() = default;
    explicit Montgomery(Digit modulus) : m(modulus) {
        Digit x = modulus;            // correct to 3 bits for odd m; each step doubles them
        for (int i = 0; i < 4; ++i) x *= 2 - modulus * x;
        inv = x;
        Digit r = Digit((DoubleDigit(1) << 32) % modulus);
        r2 = mulmod(r, r, modulus);
    }

    // x * y * R^-1 mod m for x, y < m. With T = x * y and q = T * m^-1 mod R, T - q * m is
    // divisible by R and (T - q * m) / R = high(T) - high(q * m) lies in (-m, m).
    Digit mul(Digit x, Digit y) const {
        DoubleDigit t = DoubleDigit(x) * y;
        Digit q = Digit(t) * inv;
        Digit th = Digit(t >> 32);
        Digit qh = Digit((DoubleDigit(q) * m) >> 32);
        return th < qh ? th - qh + m : th - qh;
    }

    Digit to_form(Digit x) const { return mul(x, r2); }   // x * R mod m
};

}  // namespace digits
