// BigInteger: every operation picks the BigNatural magnitude operation to call and the sign of
// the result; there is no word arithmetic here.
#include "numbers/big_integer.h"

namespace digits {

namespace {

// |n| as a Digit; -2^31 becomes 2^31 without overflowing int.
Digit magnitude(int n) { return n < 0 ? Digit(0) - Digit(n) : Digit(n); }

int sign_of(int n) { return (n > 0) - (n < 0); }

}  // namespace

// ---- construction and assignment ----

BigInteger::BigInteger(int n) : BigNatural(magnitude(n)), sign(sign_of(n)) {}

BigInteger::BigInteger(const BigInteger& b) : BigNatural(b), sign(b.sign) {}

// The product is formed straight into a block that already has room for it and its 8 free words.
BigInteger::BigInteger(const ProductTerm& t) : sign(0) {
    get_memory(t.a->size + t.b->size + 8);
    *this = t;
}

BigInteger::BigInteger(const ScaledTerm& t) : BigInteger(*t.a, magnitude(t.n), sign_of(t.n)) {}

// a * d takes size(a) + 1 words; reserving that plus 8 keeps mul_digit from reallocating.
BigInteger::BigInteger(const BigInteger& a, Digit d, int s) : sign(0) {
    get_memory(a.size + 9);
    mul_digit(a, d);
    sign = is_zero() ? 0 : s * a.sign;
}

BigInteger& BigInteger::operator=(const BigInteger& a) {
    if (this != &a) assign(a, a.sign);
    return *this;
}

int BigInteger::operator=(int n) {
    BigNatural::operator=(magnitude(n));
    sign = sign_of(n);
    return n;
}

BigInteger& BigInteger::operator=(const ProductTerm& t) {
    const int s = t.a->sign * t.b->sign;
    if (t.a == t.b)
        sqr(*t.a);
    else
        mul(*t.a, *t.b);
    sign = s;
    return *this;
}

BigInteger& BigInteger::operator=(const MixedProductTerm& t) {
    const int s = t.a->sign;
    if (t.m == static_cast<const BigNatural*>(t.a))
        sqr(*t.a);
    else
        mul(*t.a, *t.m);
    sign = is_zero() ? 0 : s;
    return *this;
}

BigInteger& BigInteger::operator=(const DifferenceTerm& t) {
    sub(*t.a, *t.b);
    return *this;
}

BigInteger& BigInteger::operator=(const NegatedTerm& t) {
    assign(*t.a, -t.a->sign);
    return *this;
}

BigInteger& BigInteger::operator=(const ShiftedTerm& t) {
    const int s = t.a->sign;
    const Digit n = *t.n;
    if (t.a == this)
        BigNatural::operator<<=(n);
    else
        lshift(*t.a, n);
    sign = s;
    return *this;
}

// ---- addition and subtraction ----

void BigInteger::assign(const BigInteger& x, int s) {
    if (&x != this) copy(x, x.size);
    sign = s;
}

void BigInteger::add(const BigInteger& a, const BigInteger& b) {
    if (a.sign == 0) return assign(b, b.sign);
    if (b.sign == 0) return assign(a, a.sign);
    const int s = a.sign;
    if (a.sign == b.sign) {
        BigNatural::add(a, b);  // a target that is an operand adds in place
        sign = s;
    } else {
        sign = s * abs_sub(a, b, *this);
    }
}

void BigInteger::sub(const BigInteger& a, const BigInteger& b) {
    if (a.sign == 0) return assign(b, -b.sign);
    if (b.sign == 0) return assign(a, a.sign);
    const int s = a.sign;
    if (a.sign != b.sign) {
        BigNatural::add(a, b);  // a target that is an operand adds in place
        sign = s;
    } else {
        sign = s * abs_sub(a, b, *this);
    }
}

void BigInteger::add_word(Digit w, int s) {
    if (w == 0) return;
    if (sign == 0) {
        BigNatural::operator=(w);
        sign = s;
    } else if (sign == s) {
        BigNatural::operator+=(w);
    } else if (size > 1 || msd[0] > w) {
        BigNatural::operator-=(w);  // |this| > w: the sign stays
    } else {
        const Digit rest = w - msd[0];  // the sign flips to s, or the value becomes 0
        BigNatural::operator=(rest);
        sign = rest == 0 ? 0 : s;
    }
}

BigInteger& BigInteger::operator+=(int n) {
    add_word(magnitude(n), n < 0 ? -1 : 1);
    return *this;
}

BigInteger& BigInteger::operator-=(int n) {
    add_word(magnitude(n), n < 0 ? 1 : -1);
    return *this;
}

// ---- products and shifts ----

BigInteger& BigInteger::operator*=(int n) {
    if (n == 0) {
        BigNatural::operator=(Digit(0));
        sign = 0;
    } else {
        BigNatural::operator*=(magnitude(n));
        if (n < 0) sign = -sign;
    }
    return *this;
}

BigInteger& BigInteger::operator*=(const BigInteger& b) {
    sign *= b.sign;
    if (&b == this)
        sqr(*this);
    else
        mul(*this, b);
    return *this;
}

BigInteger& BigInteger::operator*=(const BigNatural& m) {
    if (m.is_zero()) {
        BigNatural::operator=(Digit(0));
        sign = 0;
    } else if (&m == static_cast<const BigNatural*>(this)) {
        sqr(*this);
    } else {
        mul(*this, m);
    }
    return *this;
}

BigInteger& BigInteger::operator>>=(Digit n) {
    BigNatural::operator>>=(n);
    if (is_zero()) sign = 0;
    return *this;
}

// ---- multiply-add and multiply-subtract ----

// this += s * a * d. The magnitudes add in place when the term has this value's sign; they
// subtract in place when this is at least two words longer than a (|a| * d < 2^(32(size(a) + 1))
// is then certainly below |this|); otherwise the term is formed and added as a value.
void BigInteger::add_scaled(const BigInteger& a, Digit d, int s) {
    const int term_sign = s * a.sign;
    if (term_sign == 0 || d == 0) return;  // adding zero
    if (sign == 0) {
        mul_digit(a, d);  // a is not zero, so it is not this
        sign = term_sign;
    } else if (sign == term_sign) {
        muladd(a, d);
    } else if (a.size + 1 < size) {
        mulsub(a, d);
    } else {
        const BigInteger term(a, d, s);
        add(term, *this);
    }
}

BigInteger& BigInteger::operator+=(const ScaledTerm& t) {
    add_scaled(*t.a, magnitude(t.n), t.n < 0 ? -1 : 1);
    return *this;
}

BigInteger& BigInteger::operator-=(const ScaledTerm& t) {
    add_scaled(*t.a, magnitude(t.n), t.n < 0 ? 1 : -1);
    return *this;
}

// ---- division ----

void div(const BigInteger& a, const BigInteger& b, BigInteger& q, BigInteger& r) {
    const int sa = a.sign;
    const int sb = b.sign;
    div(static_cast<const BigNatural&>(a), static_cast<const BigNatural&>(b),
        static_cast<BigNatural&>(q), static_cast<BigNatural&>(r));
    q.sign = q.is_zero() ? 0 : sa * sb;
    r.sign = r.is_zero() ? 0 : sa;
}

}  // namespace digits
