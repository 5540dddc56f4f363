// BigInteger: a signed integer, a BigNatural magnitude plus a sign.
#pragma once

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

// The magnitude is the public base, so a BigInteger stands for its magnitude wherever a
// BigNatural is expected.
// Invariant: sign is -1, 0 or +1, and 0 exactly when the magnitude is zero.
class BigInteger : public BigNatural {
public:
    int sign;

    explicit BigInteger(int n = 0);
    BigInteger(const BigInteger& b);
    explicit BigInteger(const ProductTerm& t);    // reserves size(a) + size(b) + 8 words
    explicit BigInteger(const ScaledTerm& t);     // reserves size(a) + 9 words: a * n needs one more

    BigInteger& operator=(const BigInteger& a);
    int operator=(int n);
    BigInteger& operator=(const ProductTerm& t);       // a self-product is squared
    BigInteger& operator=(const MixedProductTerm& t);
    BigInteger& operator=(const DifferenceTerm& t);
    BigInteger& operator=(const NegatedTerm& t);
    BigInteger& operator=(const ShiftedTerm& t);

    void add(const BigInteger& a, const BigInteger& b);   // this = a + b; may alias
    void sub(const BigInteger& a, const BigInteger& b);   // this = a - b; may alias

    // Word operands may be any int, -2^31 included (its magnitude is taken as a Digit).
    BigInteger& operator+=(int n);
    BigInteger& operator-=(int n);
    BigInteger& operator*=(int n);
    BigInteger& operator*=(const BigInteger& b);
    BigInteger& operator*=(const BigNatural& m);
    BigInteger& operator>>=(Digit n);
    BigInteger& operator+=(const ScaledTerm& t);  // this += a * n
    BigInteger& operator-=(const ScaledTerm& t);  // this -= a * n

    void sqrt(const BigInteger& a);               // error 6 "(sqrt)" for a negative a (sqrt.cpp)

private:
    BigInteger(const BigInteger& a, Digit d, int s);        // s * a * d; reserves size(a) + 9 words
    void assign(const BigInteger& x, int s);                // magnitude of x, sign s
    void add_word(Digit w, int s);                          // this += s * w, s = +1 or -1
    void add_scaled(const BigInteger& a, Digit d, int s);   // this += s * a * d, s = +1 or -1
};

inline ProductTerm operator*(const BigInteger& a, const BigInteger& b) { return {&a, &b}; }
inline MixedProductTerm operator*(const BigInteger& a, const BigNatural& m) { return {&a, &m}; }
inline ScaledTerm operator*(const BigInteger& a, int n) { return {&a, n}; }
inline DifferenceTerm operator-(const BigInteger& a, const BigInteger& b) { return {&a, &b}; }
inline NegatedTerm operator-(const BigInteger& a) { return {&a}; }
inline ShiftedTerm operator<<(const BigInteger& a, const Digit& n) { return {&a, &n}; }

// q = a / b truncated toward zero, r = a - q * b (r has the sign of a).
void div(const BigInteger& a, const BigInteger& b, BigInteger& q, BigInteger& r);

}  // namespace digits
