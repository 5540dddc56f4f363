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

// Decimal insertion splits the value in halves when its group estimate reaches this. Below it a
// split costs about as much as the one-word divisions it saves; above it, splitting wins by as
// much as the products beat schoolbook division.
constexpr Digit kWriteSplitGroups = 500;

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

namespace {

// One power 10^(9h) that an insertion splits by, with its reciprocal once it is wanted.
struct SplitPower {
    Digit h;
    BigNatural value;
    BigNatural reciprocal;  // floor(2^(64m) / value), m = value.size; 0 until first used
    SplitPower* next;
};

// The powers one insertion splits by, each computed once: the halves of a level have nearly
// the same length, so a level asks for one or two powers, and every part of it for the same.
class SplitPowers {
public:
    explicit SplitPowers(const BigNatural& reporter) : reporter_(reporter) {}
    SplitPowers(const SplitPowers&) = delete;
    SplitPowers& operator=(const SplitPowers&) = delete;
    ~SplitPowers() {
        while (head_) {
            SplitPower* next = head_->next;
            delete head_;
            head_ = next;
        }
    }

    SplitPower& get(Digit h) {
        for (SplitPower* e = head_; e; e = e->next)
            if (e->h == h) return *e;
        SplitPower* e = new (std::nothrow) SplitPower{h, BigNatural(0), BigNatural(0), head_};
        if (!e) reporter_.error(kOutOfMemory, "(stream operator<<)");
        // A neighbour of a known power costs one word operation instead of a pow.
        const SplitPower* near = nullptr;
        for (const SplitPower* n = head_; n && !near; n = n->next)
            if (n->h + 1 == h || n->h == h + 1) near = n;
        if (near && near->h < h) {
            e->value = near->value;
            e->value *= kBillion;
        } else if (near) {
            Digit r;
            div(near->value, kBillion, e->value, r);
        } else {
            BigNatural p = pow(BigNatural(kBillion), h);
            swap_values(e->value, p);
        }
        head_ = e;
        return *e;
    }

private:
    const BigNatural& reporter_;
    SplitPower* head_ = nullptr;
};

// Divisors of this many words and more are divided by through their cached reciprocal: two
// products per split instead of a division that would form its own reciprocal every time.
constexpr Digit kReciprocalWords = 600;

// s = floor(x / q), r = x mod q for q = p.value, with x of at most 2m words (m = q.size).
// The reciprocal v = floor(2^(64m) / q) gives the estimate floor(floor(x / 2^(32(m-1))) * v /
// 2^(32(m+1))), which is never above the quotient and at most 2 below it (Barrett).
void divide_by_reciprocal(const BigNatural& x, SplitPower& p, BigNatural& s, BigNatural& r) {
    const BigNatural& q = p.value;
    Digit m = q.size;
    if (p.reciprocal.size == 1) {
        BigNatural unit(1, 2 * m + 1), rest;
        div(unit, q, p.reciprocal, rest);
    }
    BigNatural top(x);
    top.rmove(m - 1);
    s.mul(top, p.reciprocal);
    s.rmove(m + 1);
    r = x;
    top.mul(s, q);
    r -= top;
    while (r.compare(q) >= 0) {
        r -= q;
        s += Digit(1);
    }
}

void write_quadratic(std::ostream& out, const BigNatural& x, Digit groups) {
    std::streamsize w = out.width();
    Digit* group = new (std::nothrow) Digit[groups];
    if (!group) x.error(kOutOfMemory, "(stream operator<<)");
    Digit* end = group + groups;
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
}

void write_split(std::ostream& out, const BigNatural& x, SplitPowers& powers) {
    // An upper bound of the groups of nine digits: 29 = floor(log2(10^9)).
    Digit g = Digit(DoubleDigit(32) * x.size / 29 + 1);
    if (g < kWriteSplitGroups) {
        write_quadratic(out, x, g);
        return;
    }
    std::streamsize w = out.width();
    Digit h = g / 2;
    std::streamsize low_digits = std::streamsize(9) * h;
    BigNatural s, r;
    SplitPower& p = powers.get(h);
    if (p.value.size >= kReciprocalWords && x.size <= 2 * p.value.size)
        divide_by_reciprocal(x, p, s, r);
    else
        div(x, p.value, s, r);
    out.width(low_digits < w ? w - low_digits : 0);
    write_split(out, s, powers);
    out.width(low_digits);
    out.fill('0');
    write_split(out, r, powers);
    out.width(0);
}

}  // namespace

void write_decimal(std::ostream& out, const BigNatural& x) {
    SplitPowers powers(x);
    write_split(out, x, powers);
}

std::ostream& operator<<(std::ostream& out, const BigNatural& x) {
    write_decimal(out, x);
    out.fill(' ');
    return out;
}

}  // namespace digits
