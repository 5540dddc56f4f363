// Word runs read and written two words at a time, for the inner loops of the schoolbook and
// Karatsuba kernels (multiply.cpp, karatsuba.cpp).
//
// The trick: a pair of adjacent words (high word first, as runs are stored) is one 64-bit limb;
// a 64 x 64 -> 128-bit product does the work of four word products and a 128-bit sum carries two
// words at once. On a little-endian machine the pair loads as (low word << 32 | high word), so a
// rotation by 32 bits turns it into the limb and back. Positions follow word_run.h: a limb is
// named by the position just past its least significant word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "natural/big_natural.h"

namespace digits {

using Limb = std::uint64_t;
__extension__ typedef unsigned __int128 WideLimb;

static_assert(std::endian::native == std::endian::little, "load_limb assumes a little-endian machine");

// The limb of the two words just before `end`: end[-2] * 2^32 + end[-1].
inline Limb load_limb(const Digit* end) {
    Limb v;
    std::memcpy(&v, end - 2, sizeof v);
    return std::rotl(v, 32);
}

inline void store_limb(Digit* end, Limb v) {
    v = std::rotl(v, 32);
    std::memcpy(end - 2, &v, sizeof v);
}

// One limb step with carry (borrow) in and out: adc (sbb) on x86-64, portable overflow tests
// elsewhere.
#if defined(__x86_64__)
inline Limb add_carry(Limb a, Limb b, Limb& carry) {
    unsigned long long s;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &s);
    return s;
}

inline Limb sub_borrow(Limb a, Limb b, Limb& borrow) {
    unsigned long long d;
    borrow = _subborrow_u64(static_cast<unsigned char>(borrow), a, b, &d);
    return d;
}
#else
inline Limb add_carry(Limb a, Limb b, Limb& carry) {
    Limb s;
    Limb c1 = __builtin_add_overflow(a, b, &s);
    Limb c2 = __builtin_add_overflow(s, carry, &s);
    carry = c1 | c2;
    return s;
}

inline Limb sub_borrow(Limb a, Limb b, Limb& borrow) {
    Limb d;
    Limb b1 = __builtin_sub_overflow(a, b, &d);
    Limb b2 = __builtin_sub_overflow(d, borrow, &d);
    borrow = b1 | b2;
    return d;
}
#endif

// Runs of limbs are taken four at a time where they can be: all loads first, then the carry
// chain as one straight run of adc (sbb), so that the carry stays in the flags instead of being
// saved and restored around every limb (the rotations of the loads clobber the flags).
template <class Step>
inline void four_limbs(Digit* last, const Digit* a, const Digit* b, Step step) {
    Limb t[4], u[4], v[4];
    for (int k = 0; k < 4; ++k) {
        t[k] = load_limb(last - 2 * k);
        u[k] = load_limb(a - 2 * k);
        if (b != nullptr) v[k] = load_limb(b - 2 * k);
    }
    step(t, u, v);
    for (int k = 0; k < 4; ++k) store_limb(last - 2 * k, t[k]);
}

// As add_in / sub_in / sub_to of word_run.h (same positions, same results), two words per step;
// a run of odd length ends with one single-word step at its most significant word.
inline Digit add_in_pairs(Digit* first, Digit* last, const Digit* src) {
    Limb carry = 0;
    for (; last - first >= 8; last -= 8, src -= 8)
        four_limbs(last, src, nullptr, [&carry](Limb* t, const Limb* u, const Limb*) {
            for (int k = 0; k < 4; ++k) t[k] = add_carry(t[k], u[k], carry);
        });
    for (; last - first >= 2; last -= 2, src -= 2)
        store_limb(last, add_carry(load_limb(last), load_limb(src), carry));
    if (last != first) {
        DoubleDigit s = DoubleDigit(last[-1]) + src[-1] + carry;
        last[-1] = Digit(s);
        carry = s >> 32;
    }
    return Digit(carry);
}

inline Digit sub_in_pairs(Digit* first, Digit* last, const Digit* src) {
    Limb borrow = 0;
    for (; last - first >= 8; last -= 8, src -= 8)
        four_limbs(last, src, nullptr, [&borrow](Limb* t, const Limb* u, const Limb*) {
            for (int k = 0; k < 4; ++k) t[k] = sub_borrow(t[k], u[k], borrow);
        });
    for (; last - first >= 2; last -= 2, src -= 2)
        store_limb(last, sub_borrow(load_limb(last), load_limb(src), borrow));
    if (last != first) {
        DoubleDigit d = DoubleDigit(last[-1]) - src[-1] - borrow;
        last[-1] = Digit(d);
        borrow = d >> 63;
    }
    return Digit(borrow);
}

inline Digit sub_to_pairs(Digit* first, Digit* last, const Digit* a, const Digit* b) {
    Limb borrow = 0;
    for (; last - first >= 8; last -= 8, a -= 8, b -= 8) {
        Limb u[4], v[4];
        for (int k = 0; k < 4; ++k) {
            u[k] = load_limb(a - 2 * k);
            v[k] = load_limb(b - 2 * k);
        }
        for (int k = 0; k < 4; ++k) u[k] = sub_borrow(u[k], v[k], borrow);
        for (int k = 0; k < 4; ++k) store_limb(last - 2 * k, u[k]);
    }
    for (; last - first >= 2; last -= 2, a -= 2, b -= 2)
        store_limb(last, sub_borrow(load_limb(a), load_limb(b), borrow));
    if (last != first) {
        DoubleDigit d = DoubleDigit(a[-1]) - b[-1] - borrow;
        last[-1] = Digit(d);
        borrow = d >> 63;
    }
    return Digit(borrow);
}

// target[first, last) -= a + b (or += a + b), an even number of words, the sources ending just
// before a and b, in one pass with two borrow (carry) chains; returns their sum, 0 to 2: the
// same as two sub_in (add_in) calls with their results added.
inline Digit sub2_in_pairs(Digit* first, Digit* last, const Digit* a, const Digit* b) {
    Limb b1 = 0, b2 = 0;
    for (; last - first >= 8; last -= 8, a -= 8, b -= 8)
        four_limbs(last, a, b, [&b1, &b2](Limb* t, const Limb* u, const Limb* v) {
            for (int k = 0; k < 4; ++k) t[k] = sub_borrow(t[k], u[k], b1);
            for (int k = 0; k < 4; ++k) t[k] = sub_borrow(t[k], v[k], b2);
        });
    for (; last != first; last -= 2, a -= 2, b -= 2)
        store_limb(last, sub_borrow(sub_borrow(load_limb(last), load_limb(a), b1), load_limb(b), b2));
    return Digit(b1 + b2);
}

inline Digit add2_in_pairs(Digit* first, Digit* last, const Digit* a, const Digit* b) {
    Limb c1 = 0, c2 = 0;
    for (; last - first >= 8; last -= 8, a -= 8, b -= 8)
        four_limbs(last, a, b, [&c1, &c2](Limb* t, const Limb* u, const Limb* v) {
            for (int k = 0; k < 4; ++k) t[k] = add_carry(t[k], u[k], c1);
            for (int k = 0; k < 4; ++k) t[k] = add_carry(t[k], v[k], c2);
        });
    for (; last != first; last -= 2, a -= 2, b -= 2)
        store_limb(last, add_carry(add_carry(load_limb(last), load_limb(a), c1), load_limb(b), c2));
    return Digit(c1 + c2);
}

// As abs_sub_run of word_run.h: out = |a - b| over n-word runs given by their most significant
// words, the sign of a - b returned; out may be a or b.
inline int abs_sub_pairs(Digit* out, const Digit* a, const Digit* b, Digit n) {
    Digit i = 0;
    while (i < n && a[i] == b[i]) out[i++] = 0;
    if (i == n) return 0;
    if (a[i] > b[i]) {
        sub_to_pairs(out + i, out + n, a + n, b + n);
        return 1;
    }
    sub_to_pairs(out + i, out + n, b + n, a + n);
    return -1;
}

// Adds a * d + b * e into the words ending just before `end`, for runs a and b of even length n
// and one-word multipliers d and e, and carries on upward without a bound test (the caller
// guarantees room, as for muladd_run_digit).
inline void muladd2_pairs(const Digit* a, const Digit* b, Digit n, Digit d, Digit e, Digit* end) {
    Limb carry = 0;  // below 2^34
    for (Digit i = 0; i < n; i += 2) {
        WideLimb s = WideLimb(load_limb(a + n - i)) * d + WideLimb(load_limb(b + n - i)) * e +
                     load_limb(end - i) + carry;
        store_limb(end - i, Limb(s));
        carry = Limb(s >> 64);
    }
    for (Digit* p = end - n; carry != 0;) {
        --p;
        DoubleDigit t = DoubleDigit(*p) + Digit(carry);
        *p = Digit(t);
        carry = (carry >> 32) + (t >> 32);
    }
}

// ---- limb arrays: short runs held as local limbs, least significant first ----

// a[0 .. K) = the n-word run ending just before `end` (n <= 2K), zero-extended.
template <int K>
inline void load_limb_array(const Digit* end, Digit n, Limb* a) {
    for (int i = 0; i < K; ++i) {
        const Digit below = 2 * Digit(i);  // words under limb i
        a[i] = below + 2 <= n ? load_limb(end - below) : below + 1 == n ? end[-int(n)] : 0;
    }
}

// The low n words of the limbs r into the words ending just before `end`.
inline void store_limb_array(const Limb* r, Digit n, Digit* end) {
    Digit k = 0;
    for (; 2 * k + 1 < n; ++k) store_limb(end - 2 * k, r[k]);
    if (n % 2) *(end - 2 * k - 1) = Digit(r[k]);
}

// r[0 .. 2K) = a[0 .. K) * b[0 .. K).
template <int K>
inline void mul_limb_arrays(const Limb* a, const Limb* b, Limb* r) {
    for (int i = 0; i < 2 * K; ++i) r[i] = 0;
    for (int j = 0; j < K; ++j) {
        Limb carry = 0;
        for (int i = 0; i < K; ++i) {
            WideLimb p = WideLimb(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = Limb(p);
            carry = Limb(p >> 64);
        }
        r[j + K] = carry;
    }
}

// r[0 .. 2K) = a[0 .. K)^2: the cross products once, doubled, plus the squares of the limbs on
// the diagonal.
template <int K>
inline void sqr_limb_array(const Limb* a, Limb* r) {
    for (int i = 0; i < 2 * K; ++i) r[i] = 0;
    for (int i = 0; i + 1 < K; ++i) {
        Limb carry = 0;
        for (int j = i + 1; j < K; ++j) {
            WideLimb p = WideLimb(a[j]) * a[i] + r[i + j] + carry;
            r[i + j] = Limb(p);
            carry = Limb(p >> 64);
        }
        r[i + K] = carry;
    }
    Limb shifted_out = 0, carry = 0;
    for (int i = 0; i < K; ++i) {
        const WideLimb sq = WideLimb(a[i]) * a[i];
        const Limb r0 = r[2 * i], r1 = r[2 * i + 1];
        Limb c = 0;
        r[2 * i] = add_carry((r0 << 1) | shifted_out, Limb(sq), c);
        Limb c2 = 0;
        r[2 * i] = add_carry(r[2 * i], carry, c2);
        carry = c + c2;
        c = 0;
        r[2 * i + 1] = add_carry((r1 << 1) | (r0 >> 63), Limb(sq >> 64), c);
        c2 = 0;
        r[2 * i + 1] = add_carry(r[2 * i + 1], carry, c2);
        carry = c + c2;
        shifted_out = r1 >> 63;
    }
}

}  // namespace digits
