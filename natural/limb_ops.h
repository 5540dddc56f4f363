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

// r = a + b over n limbs, returns the carry; r may be a or b. The portable loops, and on x86-64
// the same in assembly: compiled from intrinsics the carry is saved to a register and restored
// at every limb, which costs more than the addition itself.
inline Limb add_n_portable(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb c = 0) {
    for (std::size_t i = 0; i < n; ++i) r[i] = add_carry(a[i], b[i], c);
    return c;
}

inline Limb sub_n_portable(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb c = 0) {
    for (std::size_t i = 0; i < n; ++i) r[i] = sub_borrow(a[i], b[i], c);
    return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// r[0 .. 4q) = a + b + c (or a - b - c) for q >= 1, one adc (sbb) chain four limbs per pass;
// dec leaves the carry flag alone.
#define DIGITS_LIMB_CHAIN4(op)                                                                   \
    Limb t0, t1;                                                                                 \
    __asm__ volatile(                                                                            \
        "addq $-1, %[c]\n\t" /* CF = c */                                                      \
        "1:\n\t"                                                                                \
        "movq (%[a]), %[t0]\n\t"                                                                \
        op " (%[b]), %[t0]\n\t"                                                                 \
        "movq 8(%[a]), %[t1]\n\t"                                                               \
        op " 8(%[b]), %[t1]\n\t"                                                                \
        "movq %[t0], (%[r])\n\t"                                                                \
        "movq %[t1], 8(%[r])\n\t"                                                               \
        "movq 16(%[a]), %[t0]\n\t"                                                              \
        op " 16(%[b]), %[t0]\n\t"                                                               \
        "movq 24(%[a]), %[t1]\n\t"                                                              \
        op " 24(%[b]), %[t1]\n\t"                                                               \
        "movq %[t0], 16(%[r])\n\t"                                                              \
        "movq %[t1], 24(%[r])\n\t"                                                              \
        "leaq 32(%[a]), %[a]\n\t"                                                               \
        "leaq 32(%[b]), %[b]\n\t"                                                               \
        "leaq 32(%[r]), %[r]\n\t"                                                               \
        "decq %[q]\n\t"                                                                         \
        "jnz 1b\n\t"                                                                            \
        "movl $0, %k[c]\n\t"                                                                    \
        "adcq $0, %[c]\n\t"                                                                     \
        : [r] "+&r"(r), [a] "+&r"(a), [b] "+&r"(b), [q] "+&r"(q), [c] "+&r"(c), [t0] "=&r"(t0), \
          [t1] "=&r"(t1)                                                                         \
        :                                                                                        \
        : "cc", "memory");                                                                       \
    return c

inline Limb add_n_chain4(Limb* r, const Limb* a, const Limb* b, std::size_t q, Limb c) {
    DIGITS_LIMB_CHAIN4("adcq");
}
inline Limb sub_n_chain4(Limb* r, const Limb* a, const Limb* b, std::size_t q, Limb c) {
    DIGITS_LIMB_CHAIN4("sbbq");
}
#undef DIGITS_LIMB_CHAIN4

// The same with a carry (borrow) c of 0 or 1 coming in.
inline Limb add_nc(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb c) {
    const std::size_t head = n % 4;
    c = add_n_portable(r, a, b, head, c);
    return n >= 4 ? add_n_chain4(r + head, a + head, b + head, n / 4, c) : c;
}
inline Limb sub_nc(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb c) {
    const std::size_t head = n % 4;
    c = sub_n_portable(r, a, b, head, c);
    return n >= 4 ? sub_n_chain4(r + head, a + head, b + head, n / 4, c) : c;
}
#else
inline Limb add_nc(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb c) {
    return add_n_portable(r, a, b, n, c);
}
inline Limb sub_nc(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb c) {
    return sub_n_portable(r, a, b, n, c);
}
#endif

inline Limb add_n(Limb* r, const Limb* a, const Limb* b, std::size_t n) { return add_nc(r, a, b, n, 0); }
inline Limb sub_n(Limb* r, const Limb* a, const Limb* b, std::size_t n) { return sub_nc(r, a, b, n, 0); }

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

// r += a * 2^k (or -=) over n limbs (0 <= k < 64), returns what leaves the top (below 2^k + 1),
// or the amount to borrow from above. The shifted limbs are formed in blocks on the stack and
// added by add_nc (sub_nc): shifting inside the carry chain would cost as much again.
template <bool kSubtract>
inline Limb shifted_add_n(Limb* r, const Limb* a, std::size_t n, unsigned k) {
    if (k == 0) return kSubtract ? sub_n(r, r, a, n) : add_n(r, r, a, n);
    constexpr std::size_t kBlock = 64;
    Limb shifted[kBlock];
    Limb below = 0, carry = 0;  // below: the limb under the block
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = n - i < kBlock ? n - i : kBlock;
        shifted[0] = (a[i] << k) | (below >> (64 - k));
        for (std::size_t j = 1; j < m; ++j) shifted[j] = (a[i + j] << k) | (a[i + j - 1] >> (64 - k));
        below = a[i + m - 1];
        carry = kSubtract ? sub_nc(r + i, r + i, shifted, m, carry) : add_nc(r + i, r + i, shifted, m, carry);
    }
    return (below >> (64 - k)) + carry;
}

inline Limb addlsh_n(Limb* r, const Limb* a, std::size_t n, unsigned k) {
    return shifted_add_n<false>(r, a, n, k);
}
inline Limb sublsh_n(Limb* r, const Limb* a, std::size_t n, unsigned k) {
    return shifted_add_n<true>(r, a, n, k);
}

// r = a << k (0 < k < 64) over n limbs, returns the bits shifted out; r does not overlap a.
inline Limb lshift(Limb* r, const Limb* a, std::size_t n, unsigned k) {
    Limb out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Limb ai = a[i];
        r[i] = (ai << k) | out;
        out = ai >> (64 - k);
    }
    return out;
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

// r = a / d modulo 2^(64n) (the exact quotient when d divides a) for a d dividing 2^64 - 1
// (3, 5, 15, ...): each limb's product by (2^64 - 1) / d comes off the chain, which is left
// with one subtraction and borrow per limb, where the product by the inverse of d would sit
// on it. r may be a.
inline void divexact_by_factor_of_max(Limb* r, const Limb* a, std::size_t n, Limb d) {
    assert(d % 2 == 1 && ~Limb(0) % d == 0);
    const Limb m = ~Limb(0) / d;
    Limb h = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const WideLimb p = WideLimb(a[i]) * m;
        Limb borrow = 0;
        h = sub_borrow(h, Limb(p), borrow);
        r[i] = h;
        h = sub_borrow(h, Limb(p >> 64), borrow);
    }
}

inline void divexact_by3(Limb* r, const Limb* a, std::size_t n) { divexact_by_factor_of_max(r, a, n, 3); }

}  // namespace digits::limbs
