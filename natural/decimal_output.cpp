// Decimal output of a FixedPoint: the integer part, the point and exactly `decimals` truncated
// fraction digits.
//
// The fraction is turned into digits by multiplying it with powers of ten: while many digits
// remain, by 10^b for blocks of b = 900 * 2^j digits (the integer part of the product is the
// next b digits, written by halving it with the same power table), then by 10^9 per group of
// nine. Every such product adds as many zero bits at the low end as it yields digits; dropping
// the zero words keeps the fraction shrinking as the digits go out.
#include <algorithm>
#include <new>
#include <ostream>

#include "natural/big_natural.h"
#include "natural/reciprocal_ladder.h"
#include "numbers/fixed_point.h"

namespace digits {

namespace {

constexpr Digit kLeafDigits = 900;  // one hundred groups of nine

// Levels L of the power table for D digits: the largest block is 900 * 2^(L-1) digits.
Digit block_levels(Digit digits) {
    static constexpr Digit kFrom[] = {80000000, 40000000, 20000000, 8000000, 4000000, 2000000,
                                      800000,   400000,   200000,   100000,  50000,   10000};
    Digit levels = 13;
    for (Digit from : kFrom) {
        if (digits >= from) return levels;
        --levels;
    }
    return 1;
}

// The top `words` words of x, as a value of their own (x's top word is not 0).
BigNatural top_words(const BigNatural& x, Digit words) {
    BigNatural t;
    Digit* p = t.setsize(words);
    std::copy(x.msd, x.msd + words, p);
    return t;
}

// Clears the words of x above its low `keep` words and restores normal form.
void drop_top_words(BigNatural& x, Digit keep) {
    std::fill(x.msd, x.msd + (x.size - keep), Digit(0));
    x.normalize();
}

// Writes y < 10^(leaf * 2^n) as exactly leaf * 2^n digits, leading zeros included; p points at
// 10^(leaf * 2^(n-1)) in the power table, the next entries being the halves below it, and v at
// the matching reciprocals (0 where the halves divide with div).
void split_write(std::ostream& out, const BigNatural& y, const BigNatural* p, const BigNatural* v,
                 Digit leaf, Digit n) {
    BigNatural high, low;
    if (v[0].size > 1 && y.size <= 2 * p[0].size)
        div_reciprocal(y, p[0], v[0], high, low);
    else
        div(y, p[0], high, low);
    if (n == 1) {
        out.width(leaf);
        out.fill('0');
        out << high;
        out.width(leaf);
        out.fill('0');
        out << low;
        return;
    }
    split_write(out, high, p + 1, v + 1, leaf, n - 1);
    split_write(out, low, p + 1, v + 1, leaf, n - 1);
}

// Reciprocals of the divisors of split_write, powers[1] ... powers[levels-1]: the first by a
// division, each next one from it by one product, as powers[i-1] = powers[i]^2.
void split_reciprocals(const BigNatural* powers, BigNatural* reciprocals, Digit levels) {
    if (levels < 2 || powers[1].size < kReciprocalWords) return;
    reciprocal_by_division(powers[1], reciprocals[1]);
    for (Digit i = 2; i < levels && powers[i].size >= kReciprocalWords; ++i)
        reciprocal_of_root(reciprocals[i - 1], powers[i - 1], powers[i], reciprocals[i]);
}

}  // namespace

void FixedPoint::output(std::ostream& out) {
    Digit digits = decimals;
    Digit frac_words = precision;
    Digit levels = block_levels(digits);

    // powers[i] = 10^(900 * 2^(levels-1-i)): powers[0] the largest block, powers[levels-1] 10^900.
    BigNatural* powers = new (std::nothrow) BigNatural[levels];
    BigNatural* reciprocals = new (std::nothrow) BigNatural[levels];
    if (!powers || !reciprocals) value.error(kOutOfMemory, "(output)");
    powers[levels - 1] = pow(BigNatural(kBillion), kLeafDigits / 9);
    for (Digit i = levels - 1; i >= 1; --i) powers[i - 1].sqr(powers[i]);
    split_reciprocals(powers, reciprocals, levels);

    // Room above the full width of the fraction for the integer words the products create.
    Digit size = value.size;
    value.enlarge(size > frac_words ? 3 : frac_words - size + 3);

    if (size > frac_words) {
        out << top_words(value, size - frac_words);
        if (digits > 0) out << '.';
        drop_top_words(value, frac_words);
    } else {
        out << "0.";
    }

    while (digits >= kLeafDigits) {
        Digit j = 0;
        while (j + 1 < levels && (kLeafDigits << (j + 1)) <= digits) ++j;
        Digit block = kLeafDigits << j;
        Digit i = levels - 1 - j;

        value.mul(value, powers[i]);
        out.width(block);
        out.fill('0');
        if (value.size > frac_words) {
            BigNatural head = top_words(value, value.size - frac_words);
            if (block == kLeafDigits)
                out << head;
            else
                split_write(out, head, powers + i + 1, reciprocals + i + 1, kLeafDigits, j);
            drop_top_words(value, frac_words);
            if (!value.is_zero()) {
                Digit* lowest;
                Digit t = value.trailing_zeros(lowest);
                value.rmove(t);
                frac_words -= t;
            }
        } else {
            out << '0';  // padded to `block` zeros
        }
        digits -= block;
    }

    while (digits > 0) {
        value *= kBillion;
        bool has_integer_word = value.size > frac_words;
        Digit v = has_integer_word ? value.msd[0] : 0;
        if (digits <= 9) {
            out.width(digits);
            out.fill('0');
            out << v / pow10[9 - digits];
            break;
        }
        out.width(9);
        out.fill('0');
        out << v;
        if (has_integer_word) {
            value.msd[0] = 0;
            value.normalize();
            // A product by 10^9 adds nine zero bits: a zero word appears every few groups.
            if (!value.is_zero() && value.msd[value.size - 1] == 0) {
                value.rmove(1);
                --frac_words;
            }
        }
        digits -= 9;
    }

    delete[] powers;
    delete[] reciprocals;
}

std::ostream& operator<<(std::ostream& out, FixedPoint x) {
    x.output(out);
    return out;
}

}  // namespace digits
