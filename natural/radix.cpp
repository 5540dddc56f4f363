// Radix conversion: parsing text in radix 2 to 36, setbit, pow, and decimal stream insertion.
//
// Both directions have a quadratic path for short values and a divide-and-conquer path above a
// threshold, so that converting millions of digits costs a few large products or divisions
// instead of millions of one-word passes over the whole value. The insertion splits by a ladder
// of powers 10^(9c * 2^k), each the square of the one below, so that one division gives the
// reciprocal of the top power and every lower reciprocal is one product away; each split is then
// two products (div_reciprocal) rather than a division.
#include <new>
#include <ostream>
#include <utility>

#include "natural/big_natural.h"
#include "natural/reciprocal_ladder.h"

namespace digits {

namespace {

// Parsing switches to pairwise combination from this many whole chunks on.
constexpr Digit kParseSplitChunks = 20000;

// Decimal insertion splits the value when its group estimate reaches this fixed threshold.
// Measured here, splitting from 500 groups on would write a 10^5-word value about ten times
// faster: the quadratic leaves of up to 17,000 groups are what costs.
constexpr Digit kWriteSplitGroups = 17000;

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

// The powers one insertion splits by: power[k] = 10^(9c * 2^k), so that each is the square of
// the one below, every part of a level splits by the same power, and each reciprocal comes from
// the one above by a single product. Level k splits a part below power[k+1] into a high and a
// low part below power[k].
class SplitLadder {
public:
    // For a value with a group estimate of g >= kWriteSplitGroups.
    SplitLadder(const BigNatural& x, Digit g) {
        Digit c = g;
        while (c >= kWriteSplitGroups) {
            c = (c + 1) / 2;
            ++levels;
        }
        leaf_groups = c;
        power = new (std::nothrow) BigNatural[levels];
        reciprocal = new (std::nothrow) BigNatural[levels];
        if (!power || !reciprocal) x.error(kOutOfMemory, "(stream operator<<)");
        power[0] = pow(BigNatural(kBillion), c);
        for (Digit k = 1; k < levels; ++k) power[k].sqr(power[k - 1]);

        // The top level splits one part only, by div; the ladder of reciprocals starts at the
        // power of the second level.
        if (levels < 2) return;
        Digit seed = levels - 2;
        if (power[seed].size < kReciprocalWords) return;
        reciprocal_by_division(power[seed], reciprocal[seed]);
        for (Digit k = seed; k-- > 0 && power[k].size >= kReciprocalWords;)
            reciprocal_of_root(reciprocal[k + 1], power[k + 1], power[k], reciprocal[k]);
    }
    SplitLadder(const SplitLadder&) = delete;
    SplitLadder& operator=(const SplitLadder&) = delete;
    ~SplitLadder() {
        delete[] power;
        delete[] reciprocal;
    }

    Digit levels = 0;
    Digit leaf_groups = 0;
    BigNatural* power = nullptr;
    BigNatural* reciprocal = nullptr;  // 0 where the level divides with div
};

// The quadratic path takes two groups per pass: 10^18 is the largest power of ten below 2^64,
// and a 128 / 64-bit division by it with a precomputed reciprocal (Moller and Granlund) is two
// products, so each pass costs about what a pass by 10^9 over single words would.
__extension__ typedef unsigned __int128 WidePair;
constexpr DoubleDigit kTen18 = 1000000000000000000ull;
constexpr int kTen18Shift = 4;  // 10^18 * 16 has its top bit set
constexpr DoubleDigit kTen18Norm = kTen18 << kTen18Shift;
constexpr DoubleDigit kTen18Inverse = DoubleDigit(~WidePair(0) / kTen18Norm);  // minus 2^64

// (k * 2^64 + u) / 10^18 for k < 10^18; k becomes the remainder.
inline DoubleDigit div_ten18(DoubleDigit& k, DoubleDigit u) {
    DoubleDigit u1 = (k << kTen18Shift) | (u >> (64 - kTen18Shift));
    DoubleDigit u0 = u << kTen18Shift;
    WidePair q = WidePair(kTen18Inverse) * u1 + ((WidePair(u1) << 64) | u0);
    DoubleDigit q1 = DoubleDigit(q >> 64) + 1;
    DoubleDigit r = u0 - q1 * kTen18Norm;
    if (r > DoubleDigit(q)) {
        --q1;
        r += kTen18Norm;
    }
    if (r >= kTen18Norm) {
        ++q1;
        r -= kTen18Norm;
    }
    k = r >> kTen18Shift;
    return q1;
}

// t = floor(t / 10^18) in place, word pairs aligned at the least significant end; returns the
// remainder.
DoubleDigit div_ten18(BigNatural& t) {
    Digit* w = t.msd;
    Digit n = t.size, i = 0;
    DoubleDigit k = 0;
    if (n & 1) {  // the top word alone is below 10^18: quotient 0
        k = w[0];
        w[0] = 0;
        i = 1;
    }
    for (; i < n; i += 2) {
        DoubleDigit q = div_ten18(k, (DoubleDigit(w[i]) << 32) | w[i + 1]);
        w[i] = Digit(q >> 32);
        w[i + 1] = Digit(q);
    }
    t.normalize();
    return k;
}

inline void nine_digits(char* out, Digit v) {
    for (int i = 8; i >= 0; --i) {
        out[i] = char('0' + v % 10);
        v /= 10;
    }
}

// Writes x by dividing a shrinking copy; `groups` bounds its count of nine-digit groups. The
// leading part (below 2^64, up to 20 digits) is padded to the stream's width less the digits
// after it, which go out as one block of text.
void write_quadratic(std::ostream& out, const BigNatural& x, Digit groups) {
    std::streamsize w = out.width();
    Digit pairs = groups / 2 + 1;
    DoubleDigit* pair = new (std::nothrow) DoubleDigit[pairs];
    if (!pair) x.error(kOutOfMemory, "(stream operator<<)");
    DoubleDigit* end = pair + pairs;
    DoubleDigit* p = end;
    BigNatural t(x);
    while (t.size > 2) *--p = div_ten18(t);
    DoubleDigit lead = t.size == 2 ? (DoubleDigit(t.msd[0]) << 32) | t.msd[1] : t.msd[0];

    std::streamsize count = std::streamsize(18) * (end - p);
    out.width(count < w ? w - count : 0);
    out << lead;
    if (count > 0) {
        char* text = new (std::nothrow) char[count];
        if (!text) x.error(kOutOfMemory, "(stream operator<<)");
        for (char* c = text; p != end; ++p, c += 18) {
            nine_digits(c, Digit(*p / kBillion));
            nine_digits(c + 9, Digit(*p % kBillion));
        }
        out.fill('0');
        out.write(text, count);
        delete[] text;
    }
    out.width(0);
    delete[] pair;
}

inline Digit group_estimate(const BigNatural& x) {
    // An upper bound of the groups of nine digits: 29 = floor(log2(10^9)).
    return Digit(DoubleDigit(32) * x.size / 29 + 1);
}

// Writes x < ladder.power[level] (any x when level = ladder.levels) by splitting at the levels
// below; a part smaller than a level's power skips it, so no leading part is ever 0.
void write_split(std::ostream& out, const BigNatural& x, const SplitLadder& ladder, Digit level) {
    Digit g = group_estimate(x);
    while (level > 0 && x.compare(ladder.power[level - 1]) < 0) --level;
    if (g < kWriteSplitGroups || level == 0) {
        write_quadratic(out, x, g);
        return;
    }
    Digit k = level - 1;
    const BigNatural& q = ladder.power[k];
    BigNatural s, r;
    if (ladder.reciprocal[k].size > 1 && x.size <= 2 * q.size)
        div_reciprocal(x, q, ladder.reciprocal[k], s, r);
    else
        div(x, q, s, r);

    std::streamsize w = out.width();
    std::streamsize low_digits = std::streamsize(9) * ladder.leaf_groups << k;
    out.width(low_digits < w ? w - low_digits : 0);
    write_split(out, s, ladder, k);
    out.width(low_digits);
    out.fill('0');
    write_split(out, r, ladder, k);
    out.width(0);
}

}  // namespace

void write_decimal(std::ostream& out, const BigNatural& x) {
    Digit g = group_estimate(x);
    if (g < kWriteSplitGroups) {
        write_quadratic(out, x, g);
        return;
    }
    SplitLadder ladder(x, g);
    write_split(out, x, ladder, ladder.levels);
}

// The estimate floor(floor(a / 2^(32(m-1))) * v / 2^(32(m+1))) is never above the quotient and
// at most 2 below it for the exact reciprocal (Barrett), at most 3 for one that is one short.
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

std::ostream& operator<<(std::ostream& out, const BigNatural& x) {
    write_decimal(out, x);
    out.fill(' ');
    return out;
}

}  // namespace digits
