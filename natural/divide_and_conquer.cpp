// Divide-and-conquer division: the quotient's halves each from a division of half the length by
// the divisor's top half, settled by one product with the divisor's lower half, so that the cost
// is two products of half the length per level instead of the schoolbook loop's n^2.
#include <bit>
#include <cassert>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/division_paths.h"

namespace digits {

namespace {

// Below this many divisor words the schoolbook loop does the division.
constexpr Digit kHalvesMinWords = 40;
// The estimate from the divisor's top words is at most two too large (see divide_top); one more
// step is allowed, and more than that means a faulty product, reported rather than looped on.
constexpr int kMaxCorrections = 3;
// Any code other than 0 and 2 to 6 reports "Internal error!".
constexpr int kInternal = 1;

// x's low `count` words as a value, or 0 when count is 0; x's value when it is shorter.
void low_words(const BigNatural& x, Digit count, BigNatural& out) {
    if (count == 0) {
        out = Digit(0);
    } else if (count >= x.size) {
        out = x;
    } else {
        take_words(x, x.size - count, count, out);
    }
}

// x = floor(x / 2^(32 count)) into out; out is not x.
void high_words(const BigNatural& x, Digit count, BigNatural& out) {
    if (count >= x.size) {
        out = Digit(0);
    } else {
        take_words(x, 0, x.size - count, out);
    }
}

void divide_halves(const BigNatural& A, const BigNatural& B, BigNatural& q, BigNatural& r);

// q = floor(A / B), r = A mod B for A < B 2^(32h), h <= n = B.size, B's top bit set: the h-word
// quotient from B's top h words B1 (B = B1 2^(32(n-h)) + B0). With A1 = floor(A / 2^(32(n-h))),
// q' = min(floor(A1 / B1), 2^(32h) - 1) is at least q, and q' B0 < 2^(32n) <= 2B bounds the
// excess q' - q by two. q, r are distinct from A, B and each other.
void divide_top(const BigNatural& A, const BigNatural& B, Digit h, BigNatural& q, BigNatural& r) {
    const Digit n = B.size;
    const Digit l = n - h;
    if (l == 0) {
        divide_halves(A, B, q, r);
        return;
    }
    BigNatural B1, A1, R1;
    take_words(B, 0, h, B1);
    high_words(A, l, A1);
    BigNatural shifted(B1);
    shifted.lmove(h);
    if (A1.compare(shifted) >= 0) {
        // The top h words of A1 reach B1: q' = 2^(32h) - 1, R1 = A1 - q' B1 = A1 - B1 2^(32h) + B1.
        BigNatural all_ones(1, h + 1);
        all_ones -= 1;
        q.copy(all_ones, all_ones.size);
        R1.sub(A1, shifted);
        R1 += B1;
    } else {
        divide_halves(A1, B1, q, R1);
    }
    // r = R1 2^(32l) + A0 - q' B0, stepping q' down while it is negative.
    BigNatural B0, U, T;
    low_words(B, l, B0);
    low_words(A, l, U);
    R1.lmove(l);
    U += R1;
    T.mul(q, B0);
    for (int steps = 0; T.compare(U) > 0; ++steps) {
        if (steps == kMaxCorrections) q.error(kInternal, "(div)");
        U += B;
        q -= 1;
    }
    r.sub(U, T);
}

// q = floor(A / B), r = A mod B for A < B 2^(32n), n = B.size, B's top bit set: the top half of
// the quotient from A's top words, then the bottom half from that remainder and A's low words.
// q, r are distinct from A, B and each other.
void divide_halves(const BigNatural& A, const BigNatural& B, BigNatural& q, BigNatural& r) {
    const Digit n = B.size;
    const int c = A.compare(B);
    if (c < 0) {
        r = A;
        q = Digit(0);
        return;
    }
    if (c == 0) {
        r = Digit(0);
        q = Digit(1);
        return;
    }
    if (n == 1) {  // the top word of a two-word divisor
        Digit rest;
        div(A, B.msd[0], q, rest);
        r = rest;
        return;
    }
    if (n < kHalvesMinWords) {
        divide_by_schoolbook(A, B, q, r);
        return;
    }
    const Digit l = n / 2, h = n - l;
    BigNatural top, q1, r1;
    high_words(A, l, top);
    divide_top(top, B, h, q1, r1);
    BigNatural next;
    low_words(A, l, next);
    r1.lmove(l);
    next += r1;
    divide_top(next, B, l, q, r);
    q1.lmove(l);
    q += q1;
}

}  // namespace

void divide_by_halves(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r) {
    assert(b.size >= 2 && a.compare(b) > 0 && &q != &r);
    // Shifted copies with the divisor's top bit set; q and r may be a or b from here on.
    const Digit sh = Digit(std::countl_zero(b.msd[0]));
    BigNatural B, A;
    B.lshift(b, sh);
    A.lshift(a, sh);
    const Digit n = B.size;
    // The quotient in digits of n words from the top, each one division of a value below
    // B 2^(32n), the first digit taking the words left over.
    const Digit m = A.size - n + 1;  // quotient words, the top one maybe 0
    Digit kk = m - (m - 1) / n * n;
    BigNatural R, Q, digit, rest, part;
    high_words(A, A.size - (n - 1 + kk), R);
    Digit done = 0;
    for (;;) {
        if (kk < n)
            divide_top(R, B, kk, digit, rest);
        else
            divide_halves(R, B, digit, rest);
        Q.lmove(kk);
        Q += digit;
        done += kk;
        if (done == m) break;
        kk = n;
        take_words(A, n - 1 + done, n, part);
        rest.lmove(n);
        rest += part;
        R = rest;
    }
    r = rest;
    r >>= sh;
    q = Q;
}

}  // namespace digits
