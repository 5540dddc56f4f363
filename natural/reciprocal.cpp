// Reciprocal (Newton) division: the quotient of long operands as the dividend times a reciprocal
// of the divisor, the reciprocal grown by Newton's iteration in roughly doubling precision.
#include <bit>
#include <new>

#include "natural/big_natural.h"
#include "natural/division_paths.h"
#include "natural/word_run.h"

namespace digits {

namespace {

// The quotient estimate is at most one off; a couple of steps are allowed for safety.
constexpr int kMaxCorrections = 2;
// Any code other than 0 and 2 to 6 reports "Internal error!".
constexpr int kInternal = 1;

}  // namespace

// S[0] = N + 2, S[1] = S[0] / 2, then S[i + 1] = (S[i] + 1) / 2 down to 1: the precisions (in
// words) of the Newton passes, read from the end. floor(log2 N) + 2 entries suffice for N >= 2.
Digit* BigNatural::quad_convergence_sizes(Digit N, Digit& count) const {
    const Digit capacity = Digit(std::bit_width(N)) + 1;
    Digit* S = new (std::nothrow) Digit[capacity];
    if (S == nullptr) error(kOutOfMemory, "(quad_convergence_sizes)");
    S[0] = N + 2;
    S[1] = S[0] / 2;
    Digit i = 1;
    do {
        S[i + 1] = (S[i] + 1) / 2;
        ++i;
    } while (S[i] != 1);
    count = i + 1;
    return S;
}

void BigNatural::div(const BigNatural& a, BigNatural b, BigNatural& r) {
    const Digit n = b.size;
    if (n == 1) {
        Digit w = b.msd[0];
        if (w == 0) error(kDivisionByZero, "(div)");
        BigNatural t = a / w;
        copy(t, t.size);
        return;
    }
    if (!reciprocal_pays(a.size, n)) {
        BigNatural t;
        t.get_memory(a.size + 8);  // room for the running remainder, filled by the division
        digits::div(a, b, *this, t);
        return;
    }

    // The quotient and the remainder are formed side by side.
    if (&r == this) error(kSameLocation, "(div)");

    // The dividend must survive until the remainder is formed; this (the quotient) and r are
    // overwritten before that.
    BigNatural* heap_copy = nullptr;
    if (this == &a || &r == &a) {
        heap_copy = new (std::nothrow) BigNatural(a);
        if (heap_copy == nullptr) error(kOutOfMemory, "(div)");
    }
    const BigNatural& A = heap_copy ? *heap_copy : a;

    // Normalize the divisor so that its top bit is set; the length stays n.
    const Digit sh = Digit(std::countl_zero(b.msd[0]));
    b <<= sh;
    const Digit b0 = b.msd[0];
    Digit rest;
    BigNatural Y(b0 == 0x80000000 ? Digit(0xFFFFFFFF) : div_word(0x80000000, 0, b0, rest));

    Digit K;
    Digit* S = quad_convergence_sizes(A.size - n + 3, K);

    // Newton step Y <- 2Y - Y^2 b at precision m, with Y^2 cut to m words and b to its top l + 1
    // words (by narrowing its size; its msd stays). After the pass Y ~ 2^(32(m + n) - 1) / b.
    Digit l = S[K - 1];
    for (Digit i = K - 1; i-- > 0;) {
        const Digit m = S[i];
        sqr(Y);
        if (size > m) rmove(size - m);
        if (l < n) {
            b.size = l + 1;
            mul(*this, b);
            b.size = n;
        } else {
            mul(*this, b);
        }
        *this >>= (size - m) * 32 - 1;
        Y <<= (m - l) * 32 + 1;
        Y -= *this;
        l = m;
    }

    // A final pass with two more words gives the reciprocal the accuracy the quotient needs.
    const Digit m2 = S[0] + 2;
    sqr(Y);
    rmove(size - m2 - 2);
    mul(*this, b);
    *this >>= (size - m2) * 32 - 1;
    Y <<= 65;
    Y -= *this;

    // Only the dividend's top S[0] words reach the quotient estimate: the n - 3 words below
    // move it by less than 2^-64, which the correction absorbs, and dropping them halves the
    // product when the quotient is as long as the divisor.
    const Digit kept = S[0];
    delete[] S;
    BigNatural top;
    Digit* w = top.setsize(kept);
    for (Digit i = 0; i < kept; ++i) w[i] = A.msd[i];
    mul(Y, top);
    *this >>= (m2 + n - (A.size - kept)) * 32 - sh - 1;
    b >>= sh;

    // The estimate lies within one of floor(A / b): step it down while q b exceeds A, then up
    // while the remainder reaches b, so that 0 <= r < b. More steps than that mean a faulty
    // product, reported rather than corrected for ever.
    Y.mul(*this, b);
    for (int steps = 0; Y.compare(A) > 0; ++steps) {
        if (steps == kMaxCorrections) error(kInternal, "(div)");
        Y -= b;
        dec(msd + size);
    }
    r.sub(A, Y);
    for (int steps = 0; r.compare(b) >= 0; ++steps) {
        if (steps == kMaxCorrections) error(kInternal, "(div)");
        r -= b;
        inc(msd + size);
    }

    delete heap_copy;
}

}  // namespace digits
