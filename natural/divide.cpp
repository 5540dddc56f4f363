// Division: by one Digit, and the general quotient and remainder with its schoolbook long
// division. Longer divisions go to the reciprocal quotient (reciprocal.cpp).
#include <bit>
#include <cassert>
#include <cstring>

#include "natural/big_natural.h"
#include "natural/division_paths.h"
#include "natural/word_run.h"

namespace digits {

namespace {

using Limb = std::uint64_t;
using WideLimb = unsigned __int128;

// (u1 * 2^64 + u0) / d for a normalized d (top bit set) and u1 < d, by the reciprocal
// v = floor((2^128 - 1) / d) - 2^64 (Moeller and Granlund): two products and two adjustments
// instead of a hardware division.
inline Limb div_limb_preinv(Limb u1, Limb u0, Limb d, Limb v, Limb& r) {
    WideLimb q = WideLimb(v) * u1 + ((WideLimb(u1 + 1) << 64) | u0);
    Limb q1 = Limb(q >> 64);
    Limb rest = u0 - q1 * d;
    if (rest > Limb(q)) {
        --q1;
        rest += d;
    }
    if (rest >= d) [[unlikely]] {
        ++q1;
        rest -= d;
    }
    r = rest;
    return q1;
}

// The words x[0 .. 2) as one limb, x[0] the high half: on a little-endian machine one load
// and a rotation.
inline Limb load_pair(const Digit* x) {
    if constexpr (std::endian::native == std::endian::little) {
        Limb v;
        std::memcpy(&v, x, sizeof v);
        return std::rotl(v, 32);
    } else {
        return (Limb(x[0]) << 32) | x[1];
    }
}

inline void store_pair(Digit* x, Limb v) {
    if constexpr (std::endian::native == std::endian::little) {
        v = std::rotl(v, 32);
        std::memcpy(x, &v, sizeof v);
    } else {
        x[0] = Digit(v >> 32);
        x[1] = Digit(v);
    }
}

// Divides the n-word run x (most significant first) by d, writing the n quotient words to out
// (which may be x); returns the remainder. Works on 64-bit limbs paired from the least
// significant word, shifted so that d << s has its top bit set: the same quotient, and the
// remainder shifted by s. Each limb is read before its quotient limb overwrites it.
Digit div_run_by_word(const Digit* x, Digit n, Digit* out, Digit d) {
    const unsigned s = unsigned(std::countl_zero(Limb(d)));  // 32 ... 63
    const Limb dn = Limb(d) << s;
    const Limb v = Limb(~WideLimb(0) / dn);
    const Digit limbs = (n + 1) / 2;
    // Limb j (from the least significant) holds the words ending at x[n - 1 - 2j].
    Limb cur = n % 2 ? x[0] : load_pair(x);
    Limb r = cur >> (64 - s);
    for (Digit j = limbs; j-- > 0;) {
        const Digit* end = x + n - 2 * j;  // just past limb j
        Limb next = j > 0 ? load_pair(end) : 0;
        Limb q = div_limb_preinv(r, (cur << s) | (next >> (64 - s)), dn, v, r);
        Digit* o = out + (end - x);
        o[-1] = Digit(q);
        if (2 * j + 1 < n) o[-2] = Digit(q >> 32);
        cur = next;
    }
    return Digit(r >> s);
}

// Scale factors recorded by the schoolbook division, undone on the remainder at the end.
enum ScaleFlags : unsigned {
    kTimesAllOnes = 1,       // multiplied by 0xFFFFFFFF (top word was 0xFFFFFFFF)
    kShiftedOne = 2,         // shifted left by one bit (top word was at most 0x7FFFFFFF)
    kTimesAllOnesAfter = 4,  // multiplied by 0xFFFFFFFF after the shift
};

// The n-word runs w and d compared as numbers, most significant word first.
int compare_run(const Digit* w, const Digit* d, Digit n) {
    for (Digit i = 0; i < n; ++i)
        if (w[i] != d[i]) return w[i] > d[i] ? 1 : -1;
    return 0;
}

// w[0..n] -= q * d[0..n): an (n + 1)-word window minus an n-word divisor times one word.
// Requires q * d <= w, so the final carry is absorbed by w[0]. Walks word pairs as 64-bit
// limbs, halving the multiplications.
void mulsub_window(Digit* w, const Digit* d, Digit n, Digit q) {
    Digit* out = w + n + 1;
    const Digit* src = d + n;
    Limb carry = 0;
    for (Digit k = n / 2; k > 0; --k) {
        src -= 2;
        out -= 2;
        WideLimb p = WideLimb(load_pair(src)) * q + carry;
        Limb low = Limb(p);
        carry = Limb(p >> 64);
        Limb x = load_pair(out);
        carry += x < low;
        store_pair(out, x - low);
    }
    if (n % 2) {
        Limb p = Limb(*--src) * q + carry;
        Digit low = Digit(p);
        carry = p >> 32;
        Digit x = *--out;
        carry += x < low;
        *out = x - low;
    }
    *--out -= Digit(carry);
}

// Whether the (n + 1)-word window w is at least the n-word divisor d.
bool window_reaches(const Digit* w, const Digit* d, Digit n) {
    return w[0] != 0 || compare_run(w + 1, d, n) >= 0;
}

// Subtracts d from the (n + 1)-word window w; the borrow out of d's top ends in w[0].
void sub_window(Digit* w, const Digit* d, Digit n) { w[0] -= sub_in(w + 1, w + n + 1, d + n); }

// Schoolbook long division, n = b.size >= 2 and a > b. q and r may be a or b: both operands
// are copied (into D and r) before q is written.
void long_division(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r) {
    BigNatural D(3, b);
    if (&r != &a) r.copy(a, a.size);

    // Scale D (and r with it) so that its top word d0 lies in [2^31, 2^32 - 2]: the digit
    // estimate below is then short by at most one, and its divisor (D's top two words plus one)
    // still fits 64 bits.
    Digit m = 1;
    unsigned flags = 0;
    if (D.msd[0] != 0xFFFFFFFF) {
        m = 0xFFFFFFFF / (D.msd[0] + 1);
        if (m != 1) {
            D *= m;
            r *= m;
        }
    }
    if (D.msd[0] == 0xFFFFFFFF) {
        flags |= kTimesAllOnes;
        D *= 0xFFFFFFFF;
        r *= 0xFFFFFFFF;
    }
    if (D.msd[0] <= 0x7FFFFFFF) {
        flags |= kShiftedOne;
        D <<= 1;
        r <<= 1;
        if (D.msd[0] == 0xFFFFFFFF) {
            flags |= kTimesAllOnesAfter;
            D *= 0xFFFFFFFF;
            r *= 0xFFFFFFFF;
        }
    }

    const Digit n = D.size;
    const Digit* d = D.msd;
    const Digit d0 = d[0];
    // The estimate divides the window's top three words by D's top two words plus one. Rounding
    // the divisor up keeps it from ever being too large, so the window never goes negative;
    // with d0 >= 2^31 it is short by at most one, so the correction runs at most once a digit.
    const Limb d_top = load_pair(d) + 1;  // top bit set, as d0 >= 2^31
    const Limb d_top_inverse = Limb(~WideLimb(0) / d_top);

    Digit* top = r.msd;
    Digit s = r.size;
    const Digit qn = s - n + (top[0] >= d0 ? 1 : 0);
    Digit* qp = q.setsize(qn);
    for (Digit i = 0; i < qn; ++i) qp[i] = 0;
    Digit* q_end = qp + qn;  // the digit of weight 2^(32j) is q_end[-1 - j]

    // The window is the top n (top word >= d0) or n + 1 words of the running remainder, worked
    // on in place; j is the weight of its least significant word.
    while (s >= n) {
        Digit t = top[0];
        Digit j;
        Digit digit;
        bool wide;  // the (n + 1)-word window
        if (t > d0) {
            j = s - n;
            wide = false;
            digit = 1;
        } else if (t == d0 && s >= n) {
            j = s - n;
            if (compare_run(top, d, n) >= 0) {
                wide = false;
                digit = 1;
            } else {
                if (j == 0) break;  // digit 0 at position 0
                --j;
                wide = true;
            }
        } else {
            if (s < n + 1) break;
            j = s - n - 1;
            wide = true;
        }

        if (!wide) {
            sub_in(top, top + n, d + n);
        } else {
            // The top three words as top[0] * 2^64 + (top[1] * 2^32 + top[2]); top[0] < d_top.
            Limb rest;
            digit = Digit(div_limb_preinv(top[0], load_pair(top + 1), d_top, d_top_inverse, rest));
            if (digit != 0) mulsub_window(top, d, n, digit);
            while (window_reaches(top, d, n)) {
                sub_window(top, d, n);
                ++digit;
            }
        }
        *(q_end - 1 - j) = digit;
        while (s > 1 && top[0] == 0) {
            ++top;
            --s;
        }
    }
    // The stripped top words are 0 and become free words.
    r.normalize();
    if (q.size > 1 && q.msd[0] == 0) q.normalize();

    // Every scaling multiplied the remainder too; each division below is exact.
    Digit rest;
    if (m != 1) div(r, m, r, rest);
    if (flags & kTimesAllOnes) div(r, 0xFFFFFFFF, r, rest);
    if (flags & kShiftedOne) r >>= 1;
    if (flags & kTimesAllOnesAfter) div(r, 0xFFFFFFFF, r, rest);
}

}  // namespace

void divide_by_schoolbook(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r) {
    assert(b.size >= 2 && a.compare(b) > 0 && &q != &r);
    long_division(a, b, q, r);
}

void div(const BigNatural& a, Digit d, BigNatural& q, Digit& r) {
    if (d == 0) q.error(kDivisionByZero, "(div)");
    if (a.size == 1) {
        Digit a0 = a.msd[0];
        if (&q != &a) q.setsize(1);
        q.msd[0] = a0 / d;
        r = a0 % d;
        return;
    }
    if (&q != &a) q.setsize(a.size);
    r = div_run_by_word(a.msd, a.size, q.msd, d);
    if (q.msd[0] == 0) q.normalize();
}

BigNatural operator/(const BigNatural& a, Digit d) {
    if (d == 0) a.error(kDivisionByZero, "(div)");
    if (a.size == 1) return BigNatural(a.msd[0] / d);
    BigNatural q(a);
    Digit rest;
    div(q, d, q, rest);
    return q;
}

void div(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r) {
    if (b.is_zero()) q.error(kDivisionByZero, "(div)");
    if (&q == &r) q.error(kSameLocation, "(div)");

    int c = a.compare(b);
    if (c == 0) {
        r = Digit(0);
        q = Digit(1);
    } else if (c < 0) {
        if (&r != &a) r.copy(a, a.size);
        q = Digit(0);
    } else if (b.size == 1) {
        Digit w = b.msd[0];
        if (&q != &a) q.copy(a, a.size);
        Digit k;
        div(q, w, q, k);
        r = k;
    } else if (!reciprocal_pays(a.size, b.size)) {
        long_division(a, b, q, r);
    } else {
        divide_by_reciprocal(a, b, q, r);
    }
}

}  // namespace digits
