// Products and squares of BigNatural values: the schoolbook kernels, the driver for factors of
// unequal length, and the choice of method by length in mul and sqr.
//
// Products whose longer factor exceeds the transform's capacity are split so that every piece
// still goes through the transform: a shorter factor the transform takes multiplies the longer
// one in blocks of at most transform_limit() words; when both factors are longer, Karatsuba
// levels halve them until the halves fit (see karatsuba.cpp). The cost thus stays n log n times a
// small factor instead of falling back to Karatsuba all the way down.
#include <algorithm>
#include <cstddef>
#include <optional>

#include "fft/fft.h"
#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/multiply_paths.h"
#include "natural/word_run.h"

namespace digits {
namespace {

Digit limit_setting = ~Digit(0);

// v = the n-word run x, in normal form (leading zero words dropped).
void assign_run(BigNatural& v, const Digit* x, Digit n) {
    while (n > 1 && *x == 0) {
        ++x;
        --n;
    }
    Digit* p = v.setsize(n);
    move_words(p, x, n);
}

// out[0 .. n) = v, zero-extended; v has at most n words.
void store_run(const BigNatural& v, Digit* out, Digit n) {
    zero_words(out, n - v.size);
    move_words(out + (n - v.size), v.msd, v.size);
}

// 2x, three words (top bit, high, low) of the two-word value (high, low).
struct Doubled {
    Digit top, high, low;
};

inline Doubled doubled(Digit high, Digit low) {
    return {high >> 31, (high << 1) | (low >> 31), low << 1};
}

// o[0 .. 4) = (a * 2^32 + b)^2 from the three products a^2, ab, b^2.
inline void square_pair(Digit a, Digit b, Digit* o) {
    WordPair aa = mul_word(a, a), ab = mul_word(a, b), bb = mul_word(b, b);
    Doubled m = doubled(ab.high, ab.low);
    DoubleDigit s = DoubleDigit(bb.high) + m.low;
    o[2] = Digit(s);
    s = (s >> 32) + aa.low + m.high;
    o[1] = Digit(s);
    o[0] = Digit((s >> 32) + aa.high + m.top);
    o[3] = bb.low;
}

// Adds the n-word run src (given by its most significant word) into the words ending just before
// `end`, carrying on upward; the caller knows the sum fits.
inline void add_run_up(Digit* end, const Digit* src, Digit n) {
    if (add_in(end - n, end, src + n)) add_carry_up(end - n - 1, 1);
}

// out = longer * shorter, the shorter factor within the transform limit and the longer one above
// it: the longer factor is cut into equal blocks of at most `limit` words, each multiplied by
// the shorter one through mul (the transform) and added in at its weight.
void mul_transform_blocks(const BigNatural& longer, const BigNatural& shorter, Digit* out,
                          Digit limit) {
    const Digit n = longer.size;
    const Digit total = n + shorter.size;
    const Digit blocks = (n - 1) / limit + 1;
    const Digit length = (n - 1) / blocks + 1;
    zero_words(out, total);
    BigNatural block, product;
    for (Digit end = n; end > 0;) {  // end: one past the block's least significant word
        Digit first = end > length ? end - length : 0;
        assign_run(block, longer.msd + first, end - first);
        product.mul(block, shorter);
        add_run_up(out + end + shorter.size, product.msd, product.size);
        end = first;
    }
}

}  // namespace

Digit transform_limit() { return std::min(fft_capacity(), limit_setting); }

void set_transform_limit(Digit words) { limit_setting = words; }

void mul_runs_by_value(const Digit* x, const Digit* y, Digit n, Digit* out) {
    BigNatural a, b, p;
    assign_run(a, x, n);
    assign_run(b, y, n);
    p.mul(a, b);
    store_run(p, out, 2 * n);
}

void sqr_run_by_value(const Digit* x, Digit n, Digit* out) {
    BigNatural a, p;
    assign_run(a, x, n);
    p.sqr(a);
    store_run(p, out, 2 * n);
}

void BigNatural::mul_school(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* out) const {
    zero_words(out, yn);
    mul_run_digit(x, x + xn, out + xn + yn, y[yn - 1]);
    for (Digit i = yn - 1; i-- > 0;) muladd_run_digit(x, x + xn, out + xn + i + 1, y[i]);
}

// The operand is read as digits of two words, paired from the most significant word (an odd
// length leaves the least significant word alone), which quarters the cross-product steps.
void BigNatural::sqr_school(const Digit* x, Digit* out, Digit n) const {
    if (n == 1) {
        WordPair p = mul_word(x[0], x[0]);
        out[0] = p.high;
        out[1] = p.low;
        return;
    }
    const Digit pairs = n / 2;
    // Diagonal: every output word is written here.
    for (Digit k = 0; k < pairs; ++k) square_pair(x[2 * k], x[2 * k + 1], out + 4 * k);
    const bool odd = n & 1;
    if (odd) {
        const Digit last = x[n - 1];
        WordPair p = mul_word(last, last);
        out[2 * n - 2] = p.high;
        out[2 * n - 1] = p.low;
        // 2 * x[j] * last at words (j + n - 1, j + n).
        for (Digit j = n - 1; j-- > 0;) {
            WordPair q = mul_word(x[j], last);
            Doubled d = doubled(q.high, q.low);
            const Digit three[3] = {d.top, d.high, d.low};
            add_run_up(out + j + n + 1, three, 3);
        }
    }
    // 2 * P_j * P_k for each pair P_k and each pair P_j above it; lowest word at 2j + 2k + 3.
    for (Digit k = pairs; k-- > 1;) {
        const Digit b1 = x[2 * k], b0 = x[2 * k + 1];
        for (Digit j = k; j-- > 0;) {
            const Digit a1 = x[2 * j], a0 = x[2 * j + 1];
            WordPair hh = mul_word(a1, b1), hl = mul_word(a1, b0), lh = mul_word(a0, b1),
                     ll = mul_word(a0, b0);
            DoubleDigit s = DoubleDigit(ll.high) + hl.low + lh.low;
            const Digit w2 = Digit(s);
            s = (s >> 32) + hh.low + hl.high + lh.high;
            const Digit w1 = Digit(s);
            const Digit w0 = Digit((s >> 32) + hh.high);
            const Digit w3 = ll.low;
            const Digit five[5] = {w0 >> 31, (w0 << 1) | (w1 >> 31), (w1 << 1) | (w2 >> 31),
                                   (w2 << 1) | (w3 >> 31), w3 << 1};
            add_run_up(out + 2 * j + 2 * k + 4, five, 5);
        }
    }
}

void BigNatural::mul_blocks(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* out) const {
    if (yn <= kMulSchoolMax) {
        mul_school(x, xn, y, yn, out);
        return;
    }
    Digit d = xn - yn;  // words of x above the block in hand
    zero_words(out, d);
    mul_karatsuba(x + d, y, yn, out + d);
    if (d == 0) return;
    Digit* const t = new_block(xn, *this, "(mul)");
    while (d >= yn) {
        mul_karatsuba(x + d - yn, y, yn, t);
        add_run_up(out + d + yn, t, 2 * yn);
        d -= yn;
    }
    if (d > 0) {  // the top d < yn words of x: the roles swap, y is now the longer factor
        mul_blocks(y, yn, x, d, t);
        add_in(out, out + yn + d, t + yn + d);  // the sum fits: no carry leaves
    }
    free_block(t);
}

void BigNatural::mul(const BigNatural& a, const BigNatural& b) {
    if (&a == &b) {
        sqr(a);
        return;
    }
    if (a.size <= kMulDirectMax && b.size <= kMulDirectMax) {
        // (a1 a0) * (b1 b0) by four word products; read before setsize may move this object.
        const Digit a1 = a.size == 2 ? a.msd[0] : 0, a0 = a.msd[a.size - 1];
        const Digit b1 = b.size == 2 ? b.msd[0] : 0, b0 = b.msd[b.size - 1];
        WordPair ll = mul_word(a0, b0), lh = mul_word(a0, b1), hl = mul_word(a1, b0),
                 hh = mul_word(a1, b1);
        DoubleDigit s = DoubleDigit(ll.high) + lh.low + hl.low;
        const Digit r2 = Digit(s);
        s = (s >> 32) + lh.high + hl.high + hh.low;
        const Digit r1 = Digit(s);
        const Digit r0 = Digit((s >> 32) + hh.high);
        const Digit r[4] = {r0, r1, r2, ll.low};
        const Digit n = a.size + b.size;
        Digit* o = setsize(n);
        move_words(o, r + 4 - n, n);
        normalize();
        return;
    }
    const BigNatural& longer = a.size >= b.size ? a : b;
    const BigNatural& shorter = a.size >= b.size ? b : a;
    const Digit limit = transform_limit();
    const bool transform_sized = shorter.size >= kMulTransformMin && shorter.size <= limit;
    if (transform_sized && longer.size <= limit) {
        FFT first(a, false, nullptr);
        FFT second(b, true, &first);
        second.multiply(*this);
        return;
    }
    // The kernels write this object's words while reading the factors: a factor that is this
    // object is read from a copy.
    std::optional<BigNatural> copy;
    if (this == &longer || this == &shorter) copy.emplace(*this);
    const BigNatural& l = this == &longer ? *copy : longer;
    const BigNatural& s = this == &shorter ? *copy : shorter;
    Digit* o = setsize(a.size + b.size);
    if (transform_sized)
        mul_transform_blocks(l, s, o, limit);
    else
        mul_blocks(l.msd, l.size, s.msd, s.size, o);
    normalize();
}

void BigNatural::sqr(const BigNatural& a) {
    const Digit n = a.size;
    if (n == 1) {
        WordPair p = mul_word(a.msd[0], a.msd[0]);
        Digit* o = setsize(2);
        o[0] = p.high;
        o[1] = p.low;
        normalize();
        return;
    }
    const Digit limit = transform_limit();
    if (n >= kSqrTransformMin && n <= limit) {
        FFT f(a, true, nullptr);
        f.square(*this);
        return;
    }
    std::optional<BigNatural> copy;  // the kernels read a distinct operand
    if (this == &a) copy.emplace(a);
    const BigNatural& x = copy ? *copy : a;
    Digit* o = setsize(2 * n);
    if (n <= kSqrSchoolMax)
        sqr_school(x.msd, o, n);
    else
        sqr_karatsuba(x.msd, n, o);
    normalize();
}

}  // namespace digits
