// BigNatural: the unsigned arbitrary-precision integer everything else computes on.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "natural/error.h"

namespace digits {

using Digit = std::uint32_t;   // one base-2^32 word
using DoubleDigit = std::uint64_t;

// Words a value built from one Digit can grow to without a new block. Never changed here.
extern Digit default_words;

// 10^0 ... 10^9; 10^9 is the base of every decimal conversion.
extern const Digit pow10[10];

class BigNatural {
public:
    // Storage. Words are most significant first: the value is
    //   msd[0] * 2^(32(size-1)) + ... + msd[size-1],
    // and the block is root ... msd + size - 1, so the value always ends at the end of its block.
    // Invariants kept by every operation:
    //   1. normal form: msd[0] != 0 unless size == 1 (zero is one word 0);
    //   2. every free word (root <= p < msd) is 0, so carries and growth find zeros;
    //   3. the least significant word is the last word of the block;
    //   4. at least one free word (msd > root), except right after get_memory, whose caller fills
    //      the value and leaves free words.
    // The fields are public because the division, square root and transform code narrow `size`
    // or walk the words directly; outside this library, treat them as read-only.
    Digit size;
    Digit* root;
    Digit* msd;

    // ---- construction (storage.cpp) ----
    explicit BigNatural(Digit a = 0);             // default_words + 8 words
    BigNatural(const BigNatural& b);              // b.size + 8 words
    BigNatural(const char* s, Digit radix);       // parse(s, radix) on a 0 with 7 free words
    BigNatural(Digit a, Digit n);                 // internal: a * 2^(32(n-1)), n words, not normal; n >= 2
    BigNatural(Digit h, const BigNatural& b);     // internal: copy of b with exactly h free words; h >= 1
    BigNatural(const BigNatural& b, Digit k);     // internal: b * 2^(32k), 8 free words; k >= 1
    ~BigNatural();
    BigNatural& operator=(const BigNatural& b);   // copy(b, b.size)

    // ---- storage primitives (storage.cpp) ----
    void get_memory(Digit n);                     // exactly n words, no free word, words undefined
    Digit* setsize(Digit n);                      // n words for the caller to write; returns msd
    void copy(const BigNatural& b, Digit m);      // take b's m top words, keep own low words
    void enlarge(Digit k);                        // k more free words (new block)
    void inc(Digit* p);                           // +1 at the word before p, carrying up
    void dec(Digit* p);                           // -1 at the word before p, borrowing up
    void normalize();                             // restore normal form after the top became 0
    Digit trailing_zeros(Digit*& out);            // zero low words of a non-zero value
    void swap(BigNatural& b) noexcept;            // exchange the two values' blocks (no copy)
    void release();                               // this = 0, its block given back (a small one taken)
    [[noreturn]] void error(int code, const char* where) const;

    // ---- addition, subtraction, comparison (add_sub.cpp) ----
    // Member run kernels: as add_in / add_to / sub_in, but a carry (borrow) out of `first`
    // runs on into this object's free words (or is taken by dec).
    void add_in_up(Digit* first, Digit* last, const Digit* src);
    void add_to_up(Digit* first, Digit* last, const Digit* a, const Digit* b);
    void sub_to_dec(Digit* first, Digit* last, const Digit* a, const Digit* b);

    BigNatural& operator+=(const BigNatural& b);  // b may be this
    BigNatural& operator-=(const BigNatural& b);  // b may be this
    int compare(const BigNatural& b) const;       // +1, 0, -1
    bool is_zero() const { return size == 1 && msd[0] == 0; }  // normal form: 0 is one word 0
    void add(const BigNatural& a, const BigNatural& b);   // this may be a or b
    void sub(const BigNatural& a, const BigNatural& b);   // this may be a or b

    // ---- shifts and one-word operations (shift.cpp, word_ops.cpp) ----
    void lshift(const BigNatural& a, Digit n);    // this = a * 2^n; this may be a
    BigNatural& operator<<=(Digit n);
    BigNatural& operator>>=(Digit n);
    void lmove(Digit n);                          // this *= 2^(32n)
    void rmove(Digit n);                          // this /= 2^(32n)
    bool testbit(Digit n) const;
    Digit operator=(Digit d);
    BigNatural& operator+=(Digit d);
    BigNatural& operator-=(Digit d);
    BigNatural& operator*=(Digit d);
    void mul_digit(const BigNatural& a, Digit d); // this = a * d; this may be a
    void muladd(const BigNatural& a, Digit d);    // this += a * d; a may be this
    void mulsub(const BigNatural& a, Digit d);    // this -= a * d

    // ---- multiplication (multiply.cpp; the kernels in product_runs.h and word_products.h) ----
    void mul(const BigNatural& a, const BigNatural& b);  // this may be a or b; mul(x, x) squares
    void sqr(const BigNatural& a);                        // this may be a

    // ---- division (reciprocal.cpp; assign_quotient in quotient.cpp) ----
    Digit* quad_convergence_sizes(Digit N, Digit& count) const;  // caller frees with delete[]
    void div(const BigNatural& a, BigNatural b, BigNatural& r);  // this = floor(a / b); this may be a
    BigNatural& assign_quotient(const BigNatural& a, const BigNatural& b);  // this = floor(a / b)
    // The same from operands the caller gives up (their values are lost), worked on in
    // place instead of copied; this is neither.
    BigNatural& assign_quotient_taking(BigNatural& a, BigNatural& b);

    // ---- square root (sqrt.cpp) ----
    void sqrt_newton(BigNatural a);               // a of at least two words
    void sqrt(const BigNatural& a);               // this = floor(sqrt(a))
    void sqrt_taking(BigNatural& a);              // the same on an a given up: no copy of it held

    // ---- radix conversion (radix.cpp) ----
    const char* parse(const char* s, Digit radix);
    void setbit(std::uint64_t i);
};

// ---- free value operations ----
int abs_sub(const BigNatural& a, const BigNatural& b, BigNatural& out);  // add_sub.cpp

void div(const BigNatural& a, Digit d, BigNatural& q, Digit& r);         // divide.cpp
BigNatural operator/(const BigNatural& a, Digit d);
void div(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r);

Digit sqrt32(Digit x);                                                   // sqrt.cpp
void sqrt32_rem(Digit x, Digit& root, Digit& rem);
Digit sqrt64_rem(Digit hi, Digit lo, Digit& rem_hi, Digit& rem_lo);
void sqrt_rem(const BigNatural& a, BigNatural& root, BigNatural& rem);

BigNatural pow(const BigNatural& b, std::uint64_t n);                    // radix.cpp
void write_decimal(std::ostream& out, const BigNatural& x);
std::ostream& operator<<(std::ostream& out, const BigNatural& x);
// q = floor(a / b), r = a mod b for a < 2^(64m) (m = b.size), given v = floor(2^(64m) / b)
// or one less: two products and a few corrections. q and r are neither a nor b.
void div_reciprocal(const BigNatural& a, const BigNatural& b, const BigNatural& v, BigNatural& q,
                    BigNatural& r);

}  // namespace digits
