// Radix conversion into a BigNatural: parsing text in radix 2 to 36, setbit and pow; and the
// division through a reciprocal that the decimal output splits with.
//
// Text in a radix that is not a power of two is parsed by a divide-and-conquer tree: the digits
// are cut into leaves of equal width L from the right (the leftmost leaf takes the rest), each
// leaf is gathered in 64-bit steps, and neighbouring leaves are joined pairwise, level after
// level, as high * radix^(L * 2^k) + low. Every join of a level multiplies by the same power, so
// the powers are formed once (PowerLadder) and the whole parse costs a few products of each size.
#include <cassert>
#include <cstddef>
#include <memory>
#include <new>

#include "natural/big_natural.h"
#include "natural/decimal_groups.h"
#include "natural/reciprocal_ladder.h"

namespace digits {

namespace {

__extension__ typedef unsigned __int128 WidePair;

// 64-bit limbs of the largest leaf in any radix: log2(36) < 5.17 bits per digit.
constexpr Digit kParseLeafLimbs = (2 * kParseLeafDigits * 517 / 100) / 64 + 2;

// Value of character c as a digit of `radix`, or radix itself when c is no such digit.
// Letters are digits only from radix 11 on, simply because their values start at 10.
inline Digit digit_value(char c, Digit radix) {
    unsigned char u = static_cast<unsigned char>(c);
    Digit v;
    if (u >= '0' && u <= '9')
        v = u - '0';
    else if (u >= 'A' && u <= 'Z')
        v = u - 55;
    else if (u >= 'a' && u <= 'z')
        v = u - 'a' + 10;
    else
        return radix;
    return v < radix ? v : radix;
}

// Digits of `radix` that one 64-bit step takes: the most whose value stays below 2^64.
Digit step_digits(Digit radix) {
    Digit k = 1;
    for (DoubleDigit b = radix; b <= ~DoubleDigit(0) / radix; b *= radix) ++k;
    return k;
}

// The value of the n digits at s (all valid digits of radix) into limb, least significant limb
// first; returns the limbs used (0 for the value 0). limb has room for the value.
Digit gather_leaf(const char* s, Digit n, Digit radix, Digit step, DoubleDigit* limb) {
    Digit used = 0;
    const char* end = s + n;
    Digit c = n % step == 0 ? step : n % step;  // the first step takes the odd digits
    while (s != end) {
        DoubleDigit v = 0, scale = 1;
        if (radix == 10 && c == 19) {
            v = decimal::nineteen_digits_value(s);
        } else if (radix <= 10) {
            for (Digit t = 0; t < c; ++t) v = v * radix + Digit(s[t] - '0');
        } else {
            for (Digit t = 0; t < c; ++t) v = v * radix + digit_value(s[t], radix);
        }
        for (Digit t = 0; t < c; ++t) scale *= radix;
        s += c;
        c = step;
        // limb = limb * scale + v
        DoubleDigit carry = v;
        for (Digit i = 0; i < used; ++i) {
            WidePair t = WidePair(limb[i]) * scale + carry;
            limb[i] = DoubleDigit(t);
            carry = DoubleDigit(t >> 64);
        }
        if (carry != 0) limb[used++] = carry;
    }
    return used;
}

// x = the value of `used` limbs, least significant first.
void set_limbs(BigNatural& x, const DoubleDigit* limb, Digit used) {
    if (used == 0) {
        x = Digit(0);
        return;
    }
    Digit* w = x.setsize(2 * used);
    for (Digit i = 0; i < used; ++i) {
        w[2 * (used - 1 - i)] = Digit(limb[i] >> 32);
        w[2 * (used - 1 - i) + 1] = Digit(limb[i]);
    }
    x.normalize();
}

// Limbs that hold any value of `digits` digits of radix: log2(radix) <= 5.17 bits per digit.
Digit limbs_for(Digit digits, Digit radix) {
    Digit bits = 1;
    while ((Digit(1) << bits) < radix) ++bits;  // bits >= log2(radix)
    return Digit(DoubleDigit(digits) * bits / 64 + 2);
}

}  // namespace

const char* BigNatural::parse(const char* s, Digit radix) {
    *this = Digit(0);
    if (radix < 2 || radix > 36) return s;

    const char* e = s;
    while (digit_value(*e, radix) != radix) ++e;
    const std::size_t n = std::size_t(e - s);

    // Powers of two: every character is b bits placed directly, the highest bit first, so the
    // first setbit already grows the value to its full length.
    if ((radix & (radix - 1)) == 0) {
        Digit b = 0;
        while ((Digit(1) << b) != radix) ++b;
        std::uint64_t bit = std::uint64_t(n) * b;
        for (const char* p = s; p != e; ++p) {
            Digit v = digit_value(*p, radix);
            for (Digit t = b; t-- > 0;) {
                --bit;
                if ((v >> t) & 1) setbit(bit);
            }
        }
        return e;
    }

    Digit step = step_digits(radix);
    if (n < 2 * kParseLeafDigits) {
        DoubleDigit limb[kParseLeafLimbs];
        set_limbs(*this, limb, gather_leaf(s, Digit(n), radix, step, limb));
        return e;
    }

    // Leaf width L: n halved `levels` times, rounding up, so that L * 2^levels >= n.
    std::size_t halved = n;
    Digit levels = 0;
    while (halved >= 2 * kParseLeafDigits) {
        halved = (halved + 1) / 2;
        ++levels;
    }
    const Digit leaf = Digit(halved);
    Digit count = Digit((n + leaf - 1) / leaf);
    Digit first = Digit(n - std::size_t(count - 1) * leaf);  // digits of the leftmost leaf, 1 ... leaf

    // All leaves are gathered first, into one array, and only then turned into values.
    Digit room = limbs_for(leaf, radix);
    std::unique_ptr<DoubleDigit[]> limbs(new (std::nothrow) DoubleDigit[std::size_t(count) * room]);
    std::unique_ptr<Digit[]> used(new (std::nothrow) Digit[count]);
    if (!limbs || !used) error(kOutOfMemory, "(parse)");
    for (Digit i = 0; i < count; ++i) {
        const char* p = i == 0 ? s : s + first + std::size_t(i - 1) * leaf;
        DoubleDigit* limb = limbs.get() + std::size_t(i) * room;
        used[i] = gather_leaf(p, i == 0 ? first : leaf, radix, step, limb);
    }

    std::unique_ptr<BigNatural[]> part(new (std::nothrow) BigNatural[count]);
    if (!part) error(kOutOfMemory, "(parse)");
    for (Digit i = 0; i < count; ++i)
        set_limbs(part[i], limbs.get() + std::size_t(i) * room, used[i]);
    limbs.reset();
    used.reset();

    // Joins in place, pairing from the right: with an odd count the leftmost (shortest) part
    // moves up alone. Part j of the next level is written after the parts it came from were read.
    // The weights without their zero low words: high * weight moved up by those words.
    PowerLadder ladder(radix, leaf, levels, 0, "(parse)", LadderPowers::stripped);
    for (Digit k = 0; count > 1; ++k) {
        assert(k < levels);
        const BigNatural& weight = ladder.power(k);
        const Digit zeros = ladder.zero_words(k);
        Digit odd = count & 1, next = (count + 1) / 2;
        for (Digit j = odd; j < next; ++j) {
            Digit hi = 2 * j - odd;
            part[j].mul(part[hi], weight);
            part[j].lmove(zeros);
            part[j] += part[hi + 1];
        }
        count = next;
    }
    *this = part[0];
    return e;
}

void BigNatural::setbit(std::uint64_t i) {
    Digit w = Digit(i / 32 + 1);
    Digit mask = Digit(1) << (i % 32);
    if (w > size) {
        // Grow into the zeroed free words, keeping at least one of them.
        if (Digit(msd - root) + size <= w) enlarge(w - size + 8);
        msd -= w - size;
        size = w;
    }
    msd[size - w] |= mask;
}

BigNatural pow(const BigNatural& b, std::uint64_t n) {
    if (n == 0) return BigNatural(1);
    BigNatural t(b);
    std::uint64_t mask = std::uint64_t(1) << 63;
    while (!(n & mask)) mask >>= 1;
    // Left to right over the bits of n; once only the top bit is left, the rest are squarings.
    while (n != mask) {
        n &= ~mask;
        mask >>= 1;
        t.sqr(t);
        if (n & mask) t.mul(t, b);
    }
    while (n / 2 > 0) {
        n /= 2;
        t.sqr(t);
    }
    return t;
}

// The estimate floor(floor(a / 2^(32(m-1))) * v / 2^(32(m+1))) is never above the quotient and
// at most 2 below it for the exact reciprocal (Barrett), a few more for one that is a little
// short.
void div_reciprocal(const BigNatural& a, const BigNatural& b, const BigNatural& v, BigNatural& q,
                    BigNatural& r) {
    Digit m = b.size;
    BigNatural t(a);
    t.rmove(m - 1);
    q.mul(t, v);
    q.rmove(m + 1);
    t.mul(q, b);
    r = a;
    r -= t;
    while (r.compare(b) >= 0) {
        r -= b;
        q += Digit(1);
    }
}

}  // namespace digits
