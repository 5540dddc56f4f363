// Linear kernels on limb runs: 64-bit limbs, least significant first (the order the product run
// layer of product_runs.h works in). A run is (pointer, length); an output may be the same run as
// an input of the same start where stated, never a partly overlapping one. Nothing here allocates.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "natural/limb_run.h"

namespace digits::limbs {

inline void zero(Limb* r, std::size_t n) {
    if (n) std::memset(r, 0, n * sizeof(Limb));
}
inline void copy(Limb* r, const Limb* a, std::size_t n) {
    if (n) std::memmove(r, a, n * sizeof(Limb));
}

// Length of a with its zero top limbs dropped (0 for a zero run).
inline std::size_t normalized(const Limb* a, std::size_t n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

// r = a + b over n limbs, returns the carry; r may be a or b.
inline Limb add_n(Limb* r, const Limb* a, const Limb* b, std::size_t n) {
    Limb c = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        r[i] = add_carry(a[i], b[i], c);
        r[i + 1] = add_carry(a[i + 1], b[i + 1], c);
        r[i + 2] = add_carry(a[i + 2], b[i + 2], c);
        r[i + 3] = add_carry(a[i + 3], b[i + 3], c);
    }
    for (; i < n; ++i) r[i] = add_carry(a[i], b[i], c);
    return c;
}

// r = a - b over n limbs, returns the borrow; r may be a or b.
inline Limb sub_n(Limb* r, const Limb* a, const Limb* b, std::size_t n) {
    Limb c = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        r[i] = sub_borrow(a[i], b[i], c);
        r[i + 1] = sub_borrow(a[i + 1], b[i + 1], c);
        r[i + 2] = sub_borrow(a[i + 2], b[i + 2], c);
        r[i + 3] = sub_borrow(a[i + 3], b[i + 3], c);
    }
    for (; i < n; ++i) r[i] = sub_borrow(a[i], b[i], c);
    return c;
}

// r = a + c over n limbs (c a carry-sized value), returns the carry out; r may be a.
inline Limb add_1(Limb* r, const Limb* a, std::size_t n, Limb c) {
    std::size_t i = 0;
    for (; i < n && c; ++i) {
        r[i] = a[i] + c;
        c = r[i] < c;
    }
    if (r != a) copy(r + i, a + i, n - i);
    return c;
}

inline Limb sub_1(Limb* r, const Limb* a, std::size_t n, Limb c) {
    std::size_t i = 0;
    for (; i < n && c; ++i) {
        const Limb x = a[i];
        r[i] = x - c;
        c = x < c;
    }
    if (r != a) copy(r + i, a + i, n - i);
    return c;
}

// r = a + b for an >= bn limbs, returns the carry; r may be a or b.
inline Limb add(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn) {
    assert(an >= bn);
    return add_1(r + bn, a + bn, an - bn, add_n(r, a, b, bn));
}

inline Limb sub(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn) {
    assert(an >= bn);
    return sub_1(r + bn, a + bn, an - bn, sub_n(r, a, b, bn));
}

// -1, 0, +1 as a compares with b, both n limbs.
inline int compare_n(const Limb* a, const Limb* b, std::size_t n) {
    while (n-- > 0)
        if (a[n] != b[n]) return a[n] > b[n] ? 1 : -1;
    return 0;
}

// r = |a - b| over n limbs; returns 1 when a < b, else 0. r may be a or b.
inline int abs_sub_n(Limb* r, const Limb* a, const Limb* b, std::size_t n) {
    if (compare_n(a, b, n) < 0) {
        sub_n(r, b, a, n);
        return 1;
    }
    sub_n(r, a, b, n);
    return 0;
}

// r = a * m over n limbs, returns the high limb.
inline Limb mul_1(Limb* r, const Limb* a, std::size_t n, Limb m) {
    Limb c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const WideLimb p = WideLimb(a[i]) * m + c;
        r[i] = Limb(p);
        c = Limb(p >> 64);
    }
    return c;
}

// r += a * m over n limbs, returns the high limb (not added anywhere).
inline Limb addmul_1(Limb* r, const Limb* a, std::size_t n, Limb m) {
    Limb c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const WideLimb p = WideLimb(a[i]) * m + r[i] + c;
        r[i] = Limb(p);
        c = Limb(p >> 64);
    }
    return c;
}

// r -= a * m over n limbs, returns the limb to borrow from above.
inline Limb submul_1(Limb* r, const Limb* a, std::size_t n, Limb m) {
    Limb c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const WideLimb p = WideLimb(a[i]) * m + c;
        const Limb lo = Limb(p);
        const Limb x = r[i];
        r[i] = x - lo;
        c = Limb(p >> 64) + (x < lo);
    }
    return c;
}

// r = a + 2 b over n limbs, returns what leaves the top (0 to 2); r may be a or b.
inline Limb addlsh1_n(Limb* r, const Limb* a, const Limb* b, std::size_t n) {
    Limb c = 0, out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Limb bi = b[i];
        r[i] = add_carry(a[i], (bi << 1) | out, c);
        out = bi >> 63;
    }
    return c + out;
}

// r = a >> k (0 < k < 64) over n limbs, r may be a; returns the bits shifted out, at the top.
inline Limb rshift(Limb* r, const Limb* a, std::size_t n, unsigned k) {
    const Limb out = a[0] << (64 - k);
    for (std::size_t i = 0; i + 1 < n; ++i) r[i] = (a[i] >> k) | (a[i + 1] << (64 - k));
    r[n - 1] = a[n - 1] >> k;
    return out;
}

// Exact division by an odd d through its inverse modulo 2^64: q_i = (a_i - c) / d mod 2^64,
// the borrow c being what q_i * d leaves above the limb. For an a divisible by d this is the
// quotient; r may be a.
inline Limb inverse_mod_limb(Limb d) {
    Limb x = d;  // Newton's iteration doubles the correct low bits: 3, 6, 12, 24, 48, 96
    for (int i = 0; i < 5; ++i) x *= 2 - d * x;
    return x;
}

inline void divexact_odd(Limb* r, const Limb* a, std::size_t n, Limb d, Limb inverse) {
    Limb c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Limb s = a[i];
        const Limb l = s - c;
        const Limb q = l * inverse;
        r[i] = q;
        c = Limb((WideLimb(q) * d) >> 64) + (s < c);
    }
}

}  // namespace digits::limbs
