// BigInteger: every operation picks the BigNatural magnitude operation to call and the sign of
// the result; there is no word arithmetic here.
#include "numbers/big_integer.h"

#include <cassert>

namespace digits {

namespace {

// |n| as a Digit; -2^31 becomes 2^31 without overflowing int.
Digit word_magnitude(int n) { return n < 0 ? Digit(0) - Digit(n) : Digit(n); }

int sign_of(int n) { return (n > 0) - (n < 0); }

}  // namespace

// ---- construction and assignment ----

BigInteger::BigInteger(int n) : sign(sign_of(n)), mag_(word_magnitude(n)) {}

BigInteger::BigInteger(const BigInteger& b) : sign(b.sign), mag_(b.mag_) {}

BigInteger::BigInteger(const BigNatural& m, int s) : sign(m.is_zero() ? 0 : s), mag_(m) {
    assert(s == 1 || s == -1);
}

// The product is formed straight into a block that already has room for it and its 8 free words.
BigInteger::BigInteger(const ProductTerm& t) : sign(0) {
    mag_.get_memory(t.a->mag_.size + t.b->mag_.size + 8);
    *this = t;
}

BigInteger::BigInteger(const ScaledTerm& t)
    : BigInteger(*t.a, word_magnitude(t.n), sign_of(t.n)) {}

// a * d takes size(a) + 1 words; reserving that plus 8 keeps mul_digit from reallocating.
BigInteger::BigInteger(const BigInteger& a, Digit d, int s) : sign(0) {
    mag_.get_memory(a.mag_.size + 9);
    mag_.mul_digit(a.mag_, d);
    settle(s * a.sign);
}

void BigInteger::settle(int s) { sign = mag_.is_zero() ? 0 : s; }

void BigInteger::assign(const BigNatural& m, int s) {
    if (&m != &mag_) mag_.copy(m, m.size);
    settle(s);
}

BigInteger& BigInteger::operator=(const BigInteger& a) {
    if (this != &a) assign(a.mag_, a.sign);
    return *this;
}

BigInteger& BigInteger::operator=(const BigNatural& m) {
    assign(m, 1);
    return *this;
}

int BigInteger::operator=(int n) {
    mag_ = word_magnitude(n);
    sign = sign_of(n);
    return n;
}

BigInteger& BigInteger::operator=(const ProductTerm& t) {
    mul(*t.a, *t.b);
    return *this;
}

BigInteger& BigInteger::operator=(const MixedProductTerm& t) {
    const int s = t.a->sign;
    if (t.m == &t.a->mag_)
        mag_.sqr(t.a->mag_);
    else
        mag_.mul(t.a->mag_, *t.m);
    settle(s);
    return *this;
}

BigInteger& BigInteger::operator=(const DifferenceTerm& t) {
    sub(*t.a, *t.b);
    return *this;
}

BigInteger& BigInteger::operator=(const NegatedTerm& t) {
    assign(t.a->mag_, -t.a->sign);
    return *this;
}

BigInteger& BigInteger::operator=(const ShiftedTerm& t) {
    lshift(*t.a, *t.n);
    return *this;
}

void BigInteger::negate() { sign = -sign; }

// ---- addition and subtraction ----

void BigInteger::add(const BigInteger& a, const BigInteger& b) {
    if (a.sign == 0) return assign(b.mag_, b.sign);
    if (b.sign == 0) return assign(a.mag_, a.sign);
    const int s = a.sign;
    if (a.sign == b.sign) {
        mag_.add(a.mag_, b.mag_);  // a target that is an operand adds in place
        sign = s;
    } else {
        settle(s * abs_sub(a.mag_, b.mag_, mag_));
    }
}

void BigInteger::sub(const BigInteger& a, const BigInteger& b) {
    if (a.sign == 0) return assign(b.mag_, -b.sign);
    if (b.sign == 0) return assign(a.mag_, a.sign);
    const int s = a.sign;
    if (a.sign != b.sign) {
        mag_.add(a.mag_, b.mag_);  // a target that is an operand adds in place
        sign = s;
    } else {
        settle(s * abs_sub(a.mag_, b.mag_, mag_));
    }
}

void BigInteger::add_word(Digit w, int s) {
    if (w == 0) return;
    if (sign == 0) {
        mag_ = w;
        sign = s;
    } else if (sign == s) {
        mag_ += w;
    } else if (mag_.size > 1 || mag_.msd[0] > w) {
        mag_ -= w;  // |this| > w: the sign stays
    } else {
        const Digit rest = w - mag_.msd[0];  // the sign flips to s, or the value becomes 0
        mag_ = rest;
        settle(s);
    }
}

BigInteger& BigInteger::operator+=(int n) {
    add_word(word_magnitude(n), n < 0 ? -1 : 1);
    return *this;
}

BigInteger& BigInteger::operator-=(int n) {
    add_word(word_magnitude(n), n < 0 ? 1 : -1);
    return *this;
}

// ---- products ----

void BigInteger::mul(const BigInteger& a, const BigInteger& b) {
    const int s = a.sign * b.sign;
    if (&a == &b)
        mag_.sqr(a.mag_);
    else
        mag_.mul(a.mag_, b.mag_);
    sign = s;
}

void BigInteger::sqr(const BigInteger& a) {
    const int s = a.sign * a.sign;
    mag_.sqr(a.mag_);
    sign = s;
}

void BigInteger::mul_digit(const BigInteger& a, Digit d) {
    const int s = a.sign;
    mag_.mul_digit(a.mag_, d);
    settle(s);
}

BigInteger& BigInteger::operator*=(int n) {
    *this *= word_magnitude(n);
    if (n < 0) negate();
    return *this;
}

BigInteger& BigInteger::operator*=(Digit d) {
    if (d == 0) {
        mag_ = Digit(0);
        sign = 0;
    } else {
        mag_ *= d;
    }
    return *this;
}

BigInteger& BigInteger::operator*=(const BigInteger& b) {
    mul(*this, b);
    return *this;
}

BigInteger& BigInteger::operator*=(const BigNatural& m) {
    if (m.is_zero()) {
        mag_ = Digit(0);
        sign = 0;
    } else if (&m == &mag_) {
        mag_.sqr(mag_);
    } else {
        mag_.mul(mag_, m);
    }
    return *this;
}

// ---- shifts ----

BigInteger& BigInteger::operator<<=(Digit n) {
    mag_ <<= n;
    return *this;
}

BigInteger& BigInteger::operator>>=(Digit n) {
    mag_ >>= n;
    settle(sign);
    return *this;
}

void BigInteger::lshift(const BigInteger& a, Digit n) {
    const int s = a.sign;
    mag_.lshift(a.mag_, n);  // the operand may be this
    sign = s;
}

void BigInteger::lshift(const BigNatural& m, Digit n) {
    mag_.lshift(m, n);
    settle(1);
}

void BigInteger::lmove(Digit n) { mag_.lmove(n); }

void BigInteger::rmove(Digit n) {
    mag_.rmove(n);
    settle(sign);
}

// Whole words by lmove and rmove, the rest by a bit shift, so that shifts by 32 * precision bits
// stay within the 31-bit count of the bit shifts at every precision.
void shift_left_bits(BigInteger& x, std::uint64_t n) {
    x.lmove(Digit(n / 32));
    x <<= Digit(n % 32);
}

void shift_right_bits(BigInteger& x, std::uint64_t n) {
    if (n / 32 >= x.magnitude().size) {
        x = 0;
        return;
    }
    x.rmove(Digit(n / 32));
    x >>= Digit(n % 32);
}

// ---- multiply-add and multiply-subtract ----

// this += s * a * d. The magnitudes add in place when the term has this value's sign; they
// subtract in place when this is at least two words longer than a (|a| * d < 2^(32(size(a) + 1))
// is then certainly below |this|); otherwise the term is formed and added as a value.
void BigInteger::add_scaled(const BigInteger& a, Digit d, int s) {
    const int term_sign = s * a.sign;
    if (term_sign == 0 || d == 0) return;  // adding zero
    if (sign == 0) {
        mag_.mul_digit(a.mag_, d);  // a is not zero, so it is not this
        sign = term_sign;
    } else if (sign == term_sign) {
        mag_.muladd(a.mag_, d);
    } else if (a.mag_.size + 1 < mag_.size) {
        mag_.mulsub(a.mag_, d);
    } else {
        const BigInteger term(a, d, s);
        add(term, *this);
    }
}

BigInteger& BigInteger::operator+=(const ScaledTerm& t) {
    add_scaled(*t.a, word_magnitude(t.n), t.n < 0 ? -1 : 1);
    return *this;
}

BigInteger& BigInteger::operator-=(const ScaledTerm& t) {
    add_scaled(*t.a, word_magnitude(t.n), t.n < 0 ? 1 : -1);
    return *this;
}

// ---- division and square root ----

void div(const BigInteger& a, const BigInteger& b, BigInteger& q, BigInteger& r) {
    const int sa = a.sign;
    const int sb = b.sign;
    div(a.mag_, b.mag_, q.mag_, r.mag_);
    q.settle(sa * sb);
    r.settle(sa);
}

void BigInteger::sqrt(const BigInteger& a) {
    if (a.sign < 0) raise_error(kNegativeRoot, "(sqrt)");
    const int s = a.sign;
    mag_.sqrt(a.mag_);
    sign = s;
}

}  // namespace digits
