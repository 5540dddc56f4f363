// Radix conversion: parsing text in radix 2 to 36, setbit, pow, and decimal stream insertion.
//
// Both directions have a quadratic path for short values and a divide-and-conquer path above a
// threshold, so that converting millions of digits costs a few large products or divisions
// instead of millions of one-word passes over the whole value.
#include <new>
#include <ostream>
#include <utility>

#include "natural/big_natural.h"

namespace digits {

namespace {

// Parsing switches to pairwise combination from this many whole chunks on.
constexpr Digit kParseSplitChunks = 20000;

// Decimal insertion splits the value in halves when its group estimate reaches this.
constexpr Digit kWriteSplitGroups = 17000;

constexpr Digit kBillion = 1000000000;  // pow10[9]: one decimal group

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

// Gives up the words of `from` to `to` (both stay valid values).
inline void swap_values(BigNatural& to, BigNatural& from) {
    std::swap(to.size, from.size);
    std::swap(to.root, from.root);
    std::swap(to.msd, from.msd);
}

// One level of the pairwise combination: from `c` entries of weight `weight` each (the leftmost
// may be heavier), builds floor(c / 2) entries left * weight + right, working from the least
// significant end; the first new entry takes the two or three leftmost old ones.
BigNatural* combine_level(BigNatural* level, Digit c, const BigNatural& weight) {
    Digit half = c / 2;
    BigNatural* next = new (std::nothrow) BigNatural[half];
    if (!next) weight.error(kOutOfMemory, "(parse)");
    for (Digit e = half - 1, i = c - 1; e >= 1; --e, i -= 2) {
        next[e].mul(level[i - 1], weight);
        next[e] += level[i];
    }
    next[0].mul(level[0], weight);
    next[0] += level[1];
    if (c & 1) {
        next[0].mul(next[0], weight);
        next[0] += level[2];
    }
    delete[] level;
    return next;
}

}  // namespace

const char* BigNatural::parse(const char* s, Digit radix) {
    *this = Digit(0);
    if (radix < 2 || radix > 36) return s;

    const char* e = s;
    while (digit_value(*e, radix) != radix) ++e;
    Digit n = Digit(e - s);

    // Powers of two: every character is b bits placed directly, the highest bit first, so the
    // first setbit already grows the value to its full length.
    if ((radix & (radix - 1)) == 0) {
        Digit b = 0;
        while ((Digit(1) << b) != radix) ++b;
        Digit bit = n * b;
        for (const char* p = s; p != e; ++p) {
            Digit v = digit_value(*p, radix);
            for (Digit t = b; t-- > 0;) {
                --bit;
                if ((v >> t) & 1) setbit(bit);
            }
        }
        return e;
    }

    // A chunk of k digits is gathered in one word: B = radix^k is the largest power that fits.
    Digit k = 1, B = radix;
    while (B <= 0xFFFFFFFFu / radix) {
        B *= radix;
        ++k;
    }
    Digit m = n / k;
    Digit acc = 0, j = 0;
    const char* p = s;

    if (m < kParseSplitChunks) {
        for (; p != e; ++p) {
            acc = acc * radix + digit_value(*p, radix);
            if (++j == k) {
                *this *= B;
                *this += acc;
                acc = 0;
                j = 0;
            }
        }
    } else {
        Digit* chunk = new (std::nothrow) Digit[m];
        if (!chunk) error(kOutOfMemory, "(parse)");
        for (Digit c = 0; c < m; ++c) {
            acc = 0;
            for (Digit t = 0; t < k; ++t) acc = acc * radix + digit_value(*p++, radix);
            chunk[c] = acc;
        }
        acc = 0;
        for (; p != e; ++p, ++j) acc = acc * radix + digit_value(*p, radix);

        // First level: pairs of chunks, the leftmost entry taking two or three.
        Digit c = m / 2;
        BigNatural* level = new (std::nothrow) BigNatural[c];
        if (!level) error(kOutOfMemory, "(parse)");
        for (Digit x = c - 1, i = m - 1; x >= 1; --x, i -= 2) {
            level[x] = chunk[i - 1];
            level[x] *= B;
            level[x] += chunk[i];
        }
        level[0] = chunk[0];
        level[0] *= B;
        level[0] += chunk[1];
        if (m & 1) {
            level[0] *= B;
            level[0] += chunk[2];
        }
        delete[] chunk;

        BigNatural weight(B);  // weight of one entry of the current level, squared per level
        while (c > 1) {
            weight.sqr(weight);
            level = combine_level(level, c, weight);
            c /= 2;
        }
        swap_values(*this, level[0]);
        delete[] level;
    }

    if (j > 0) {
        Digit rj = radix;
        for (Digit t = 1; t < j; ++t) rj *= radix;
        *this *= rj;
        *this += acc;
    }
    return e;
}

void BigNatural::setbit(Digit i) {
    Digit w = i / 32 + 1;
    Digit mask = Digit(1) << (i % 32);
    if (w > size) {
        // Grow into the zeroed free words, keeping at least one of them.
        if (Digit(msd - root) + size <= w) enlarge(w - size + 8);
        msd -= w - size;
        size = w;
    }
    msd[size - w] |= mask;
}

BigNatural pow(const BigNatural& b, Digit n) {
    if (n == 0) return BigNatural(1);
    BigNatural t(b);
    Digit mask = Digit(1) << 31;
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

void write_decimal(std::ostream& out, const BigNatural& x) {
    std::streamsize w = out.width();
    // An upper bound of the groups of nine digits: 29 = floor(log2(10^9)).
    Digit g = Digit(DoubleDigit(32) * x.size / 29 + 1);

    if (g < kWriteSplitGroups) {
        Digit* group = new (std::nothrow) Digit[g];
        if (!group) x.error(kOutOfMemory, "(stream operator<<)");
        Digit* end = group + g;
        Digit* p = end;
        std::streamsize count = 0;
        BigNatural t(x);
        while (t.size != 1) {
            Digit r;
            div(t, kBillion, t, r);
            *--p = r;
            count += 9;
        }
        // The leading part may have up to ten digits: t stops at one word, not below 10^9.
        out.width(count < w ? w - count : 0);
        out << t.msd[0];
        for (; p != end; ++p) {
            out.width(9);
            out.fill('0');
            out << *p;
        }
        out.width(0);
        delete[] group;
        return;
    }

    Digit h = g / 2;
    std::streamsize low_digits = std::streamsize(9) * h;
    BigNatural s, r;
    {
        BigNatural q = pow(BigNatural(kBillion), h);
        div(x, q, s, r);
    }
    out.width(low_digits < w ? w - low_digits : 0);
    write_decimal(out, s);
    out.width(low_digits);
    out.fill('0');
    write_decimal(out, r);
    out.width(0);
}

std::ostream& operator<<(std::ostream& out, const BigNatural& x) {
    write_decimal(out, x);
    out.fill(' ');
    return out;
}

}  // namespace digits
