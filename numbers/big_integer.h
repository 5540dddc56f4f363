// BigInteger: a signed integer, a BigNatural magnitude plus a sign.
#pragma once

#include <cstdint>
#include <utility>

#include "natural/big_natural.h"

namespace digits {

class BigInteger;

// Term records: the binary operators only name their operands; the work happens when a term is
// assigned to (or constructs) a BigInteger, straight into the target. They hold plain pointers
// and must not outlive the statement that makes them.
struct ProductTerm { const BigInteger* a; const BigInteger* b; };        // a * b
struct MixedProductTerm { const BigInteger* a; const BigNatural* m; };   // a * m
struct DifferenceTerm { const BigInteger* a; const BigInteger* b; };     // a - b
struct NegatedTerm { const BigInteger* a; };                             // -a
struct ShiftedTerm { const BigInteger* a; const Digit* n; };             // a << n
struct ScaledTerm { const BigInteger* a; int n; };                       // a * n

// A BigInteger's sign, read as an int: -1, 0 or +1. Only BigInteger's operations set it, so that
// it is 0 exactly when the magnitude is zero.
class Sign {
public:
    operator int() const { return v_; }
    Sign(const Sign&) = default;

private:
    friend class BigInteger;
    explicit Sign(int v) : v_(v) {}
    Sign& operator=(int v) {
        v_ = v;
        return *this;
    }
    Sign& operator=(const Sign&) = default;
    int v_;
};

// The magnitude is a private member: every operation that changes it sets the sign with it.
// A BigInteger reads as its magnitude wherever a const BigNatural is expected.
// Invariant: sign is -1, 0 or +1, and 0 exactly when the magnitude is zero.
class BigInteger {
public:
    Sign sign;

    explicit BigInteger(int n = 0);
    BigInteger(const BigInteger& b);
    explicit BigInteger(const BigNatural& m, int s = 1);  // s * m, s = +1 or -1
    explicit BigInteger(const ProductTerm& t);    // reserves size(a) + size(b) + 8 words
    explicit BigInteger(const ScaledTerm& t);     // reserves size(a) + 9 words: a * n needs one more

    const BigNatural& magnitude() const { return mag_; }
    operator const BigNatural&() const { return mag_; }
    bool is_zero() const { return sign == 0; }

    BigInteger& operator=(const BigInteger& a);
    BigInteger& operator=(const BigNatural& m);        // +m
    int operator=(int n);
    BigInteger& operator=(const ProductTerm& t);       // a self-product is squared
    BigInteger& operator=(const MixedProductTerm& t);
    BigInteger& operator=(const DifferenceTerm& t);
    BigInteger& operator=(const NegatedTerm& t);
    BigInteger& operator=(const ShiftedTerm& t);
    void negate();                                // this = -this

    void add(const BigInteger& a, const BigInteger& b);   // this = a + b; may alias
    void sub(const BigInteger& a, const BigInteger& b);   // this = a - b; may alias
    void mul(const BigInteger& a, const BigInteger& b);   // this = a * b; may alias
    void sqr(const BigInteger& a);                        // this = a * a; may alias
    void mul_digit(const BigInteger& a, Digit d);         // this = a * d; may alias

    // Word operands may be any int, -2^31 included (its magnitude is taken as a Digit).
    BigInteger& operator+=(int n);
    BigInteger& operator-=(int n);
    BigInteger& operator*=(int n);
    BigInteger& operator*=(Digit d);
    BigInteger& operator*=(const BigInteger& b);
    BigInteger& operator*=(const BigNatural& m);
    BigInteger& operator+=(const ScaledTerm& t);  // this += a * n
    BigInteger& operator-=(const ScaledTerm& t);  // this -= a * n

    // Shifts of the magnitude; the sign stays unless the value becomes 0.
    BigInteger& operator<<=(Digit n);
    BigInteger& operator>>=(Digit n);             // |this| / 2^n, truncated toward zero
    void lshift(const BigInteger& a, Digit n);    // this = a * 2^n; may alias
    void lshift(const BigNatural& m, Digit n);    // this = m * 2^n
    void lmove(Digit n);                          // this *= 2^(32n)
    void rmove(Digit n);                          // |this| / 2^(32n), truncated toward zero

    void sqrt(const BigInteger& a);               // error 6 "(sqrt)" for a negative a; may alias

    // Exchanges the values with their blocks, copying no words: a value can take a block fitted
    // to it, and a long one can give its block back at once (swapped with an empty BigInteger).
    void swap(BigInteger& b) noexcept {
        std::swap(sign.v_, b.sign.v_);
        mag_.swap(b.mag_);
    }

private:
    BigInteger(const BigInteger& a, Digit d, int s);        // s * a * d; reserves size(a) + 9 words
    void assign(const BigNatural& m, int s);                // magnitude m, sign s (0 for zero m)
    void settle(int s);                                     // sign s, or 0 for a zero magnitude
    void add_word(Digit w, int s);                          // this += s * w, s = +1 or -1
    void add_scaled(const BigInteger& a, Digit d, int s);   // this += s * a * d, s = +1 or -1
    friend void div(const BigInteger& a, const BigInteger& b, BigInteger& q, BigInteger& r);

    BigNatural mag_;
};

inline ProductTerm operator*(const BigInteger& a, const BigInteger& b) { return {&a, &b}; }
inline MixedProductTerm operator*(const BigInteger& a, const BigNatural& m) { return {&a, &m}; }
inline ScaledTerm operator*(const BigInteger& a, int n) { return {&a, n}; }
inline DifferenceTerm operator-(const BigInteger& a, const BigInteger& b) { return {&a, &b}; }
inline NegatedTerm operator-(const BigInteger& a) { return {&a}; }
inline ShiftedTerm operator<<(const BigInteger& a, const Digit& n) { return {&a, &n}; }

// x * 2^n, and |x| / 2^n truncated toward zero, for any 64-bit count.
void shift_left_bits(BigInteger& x, std::uint64_t n);
void shift_right_bits(BigInteger& x, std::uint64_t n);

// q = a / b truncated toward zero, r = a - q * b (r has the sign of a).
void div(const BigInteger& a, const BigInteger& b, BigInteger& q, BigInteger& r);

}  // namespace digits
