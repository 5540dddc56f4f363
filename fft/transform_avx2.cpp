// AVX2 forms of the transform kernels: eight residues per register.
//
// Tricks: unsigned compares through max (max(a, b) == a means a >= b), since the primes lie above
// 2^31 and signed compares would misjudge; Montgomery products on the even lanes with
// _mm256_mul_epu32 and on the odd lanes after a 32-bit shift, with the quotient factor of each
// twiddle precomputed; two radix-2 levels per pass over the data; the last three levels of a row
// (butterfly distance 4, 2, 1) inside two registers by lane shuffles.
#include <immintrin.h>

#include <bit>

#include "fft/kernels.h"

#define DIGITS_AVX2 __attribute__((target("avx2")))

namespace digits::kernels {

namespace {

struct Vm {   // the modulus and m^-1 mod 2^32, broadcast, and the inverse as a scalar
    __m256i p, inv;
    Digit inv_scalar;
};

DIGITS_AVX2 inline Vm broadcast(const Montgomery& m) {
    return {_mm256_set1_epi32(int(m.m)), _mm256_set1_epi32(int(m.inv)), m.inv};
}

DIGITS_AVX2 inline __m256i load(const Digit* p) { return _mm256_loadu_si256((const __m256i*)p); }
DIGITS_AVX2 inline void store(Digit* p, __m256i v) { _mm256_storeu_si256((__m256i*)p, v); }

// x >= y, lane by lane, unsigned.
DIGITS_AVX2 inline __m256i ge(__m256i x, __m256i y) {
    return _mm256_cmpeq_epi32(_mm256_max_epu32(x, y), x);
}

// (x + y) mod p: subtract p when y >= p - x.
DIGITS_AVX2 inline __m256i add(__m256i x, __m256i y, const Vm& c) {
    __m256i over = ge(y, _mm256_sub_epi32(c.p, x));
    return _mm256_sub_epi32(_mm256_add_epi32(x, y), _mm256_and_si256(over, c.p));
}

// (x - y) mod p: add p when x < y.
DIGITS_AVX2 inline __m256i sub(__m256i x, __m256i y, const Vm& c) {
    __m256i no_borrow = ge(x, y);
    return _mm256_add_epi32(_mm256_sub_epi32(x, y), _mm256_andnot_si256(no_borrow, c.p));
}

// x * t * 2^-32 mod p (Montgomery). With T = x t and q = T / p mod 2^32 = x tq, tq = t / p mod
// 2^32 given, (T - q p) / 2^32 = high(T) - high(q p), in (-p, p). The even lanes multiply with
// _mm256_mul_epu32 directly; the odd lanes' operands sit in the low halves of the 64-bit lanes of
// x_odd, t_odd, tq_odd. Giving tq makes q and T independent: two dependent products, not three.
DIGITS_AVX2 inline __m256i mont(__m256i x, __m256i t, __m256i t_odd, __m256i tq, __m256i tq_odd,
                                const Vm& c) {
    const __m256i x_odd = _mm256_srli_epi64(x, 32);
    __m256i pe = _mm256_mul_epu32(x, t);
    __m256i po = _mm256_mul_epu32(x_odd, t_odd);
    __m256i qe = _mm256_mul_epu32(_mm256_mul_epu32(x, tq), c.p);
    __m256i qo = _mm256_mul_epu32(_mm256_mul_epu32(x_odd, tq_odd), c.p);
    __m256i th = _mm256_blend_epi32(_mm256_srli_epi64(pe, 32), po, 0xAA);
    __m256i qh = _mm256_blend_epi32(_mm256_srli_epi64(qe, 32), qo, 0xAA);
    return sub(th, qh, c);
}

// x times the twiddles at levels + j, whose quotient factors lie n words further on.
// The odd lanes' factors come from loads one word further on (only the low half of each 64-bit
// lane counts), which spares the shifts.
DIGITS_AVX2 inline __m256i mont_table(__m256i x, const Digit* t, Digit n, const Vm& c) {
    return mont(x, load(t), load(t + 1), load(t + n), load(t + n + 1), c);
}

// x times a factor t that varies by lane, its quotient factor formed here.
DIGITS_AVX2 inline __m256i mont_var(__m256i x, __m256i t, const Vm& c) {
    const __m256i tq = _mm256_mullo_epi32(t, c.inv);
    return mont(x, t, _mm256_srli_epi64(t, 32), tq, _mm256_srli_epi64(tq, 32), c);
}

// A factor the same in every lane, with its quotient factor.
struct Const {
    __m256i t, tq;
};
DIGITS_AVX2 inline Const constant(Digit t, const Vm& c) {
    return {_mm256_set1_epi32(int(t)), _mm256_set1_epi32(int(t * c.inv_scalar))};
}
DIGITS_AVX2 inline __m256i mont_const(__m256i x, const Const& k, const Vm& c) {
    return mont(x, k.t, k.t, k.tq, k.tq, c);
}

// The levels of distance 4, 2 and 1 on 16 words held in v0, v1 (decimation in frequency).
struct Factor {   // a factor per lane, its quotient factor, and both moved to the even lanes
    __m256i t, t_odd, q, q_odd;
};
struct Tail {   // twiddles of the distance-4 and distance-2 levels, repeated
    Factor four, two;
};

DIGITS_AVX2 inline Factor factor(__m256i t, __m256i q) {
    return {t, _mm256_srli_epi64(t, 32), q, _mm256_srli_epi64(q, 32)};
}

// x times a factor given with its odd lanes and quotient factors.
DIGITS_AVX2 inline __m256i mont_factor(__m256i x, const Factor& f, const Vm& c) {
    return mont(x, f.t, f.t_odd, f.q, f.q_odd, c);
}

DIGITS_AVX2 inline void dif_tail(__m256i& v0, __m256i& v1, const Tail& tw, const Vm& c) {
    __m256i x = _mm256_permute2x128_si256(v0, v1, 0x20),
            y = _mm256_permute2x128_si256(v0, v1, 0x31);
    __m256i a = add(x, y, c), b = mont_factor(sub(x, y, c), tw.four, c);
    v0 = _mm256_permute2x128_si256(a, b, 0x20);
    v1 = _mm256_permute2x128_si256(a, b, 0x31);
    x = _mm256_unpacklo_epi64(v0, v1);
    y = _mm256_unpackhi_epi64(v0, v1);
    a = add(x, y, c);
    b = mont_factor(sub(x, y, c), tw.two, c);
    v0 = _mm256_unpacklo_epi64(a, b);
    v1 = _mm256_unpackhi_epi64(a, b);
    x = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0x88));
    y = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0xDD));
    a = add(x, y, c);   // distance 1 multiplies by root 0 = 1 only
    b = sub(x, y, c);
    v0 = _mm256_castps_si256(_mm256_unpacklo_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b)));
    v1 = _mm256_castps_si256(_mm256_unpackhi_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b)));
}

// The levels of distance 1, 2 and 4 (decimation in time), the mirror of dif_tail.
DIGITS_AVX2 inline void dit_head(__m256i& v0, __m256i& v1, const Tail& tw, const Vm& c) {
    __m256i x = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0x88));
    __m256i y = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0xDD));
    __m256i a = add(x, y, c), b = sub(x, y, c);
    v0 = _mm256_castps_si256(_mm256_unpacklo_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b)));
    v1 = _mm256_castps_si256(_mm256_unpackhi_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b)));
    x = _mm256_unpacklo_epi64(v0, v1);
    y = mont_factor(_mm256_unpackhi_epi64(v0, v1), tw.two, c);
    a = add(x, y, c);
    b = sub(x, y, c);
    v0 = _mm256_unpacklo_epi64(a, b);
    v1 = _mm256_unpackhi_epi64(a, b);
    x = _mm256_permute2x128_si256(v0, v1, 0x20);
    y = mont_factor(_mm256_permute2x128_si256(v0, v1, 0x31), tw.four, c);
    a = add(x, y, c);
    b = sub(x, y, c);
    v0 = _mm256_permute2x128_si256(a, b, 0x20);
    v1 = _mm256_permute2x128_si256(a, b, 0x31);
}

DIGITS_AVX2 inline __m256i repeat_four(const Digit* p) {   // p[4 .. 8) in both halves
    return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(p + 4)));
}
DIGITS_AVX2 inline __m256i repeat_two(const Digit* p) {    // p[2 .. 4) four times
    return _mm256_set1_epi64x((long long)(DoubleDigit(p[3]) << 32 | p[2]));
}
DIGITS_AVX2 inline Tail tail_twiddles(const Digit* levels, Digit n) {
    return {factor(repeat_four(levels), repeat_four(levels + n)),
            factor(repeat_two(levels), repeat_two(levels + n))};
}

}  // namespace

// Two radix-2 levels (distances 2h and h) fused into one pass over groups of 4h words: the same
// butterflies with the same twiddles, but each word is loaded and stored once per two levels.
DIGITS_AVX2 inline void dif_two_levels(Digit* g, Digit h, const Digit* levels, Digit n,
                                       const Vm& c) {
    const Digit* t1 = levels + 2 * h;   // level 2h
    const Digit* t2 = levels + h;       // level h
    for (Digit j = 0; j < h; j += 8) {
        __m256i a = load(g + j), b = load(g + j + h), x = load(g + j + 2 * h),
                d = load(g + j + 3 * h);
        __m256i a1 = add(a, x, c), x1 = mont_table(sub(a, x, c), t1 + j, n, c);
        __m256i b1 = add(b, d, c), d1 = mont_table(sub(b, d, c), t1 + j + h, n, c);
        store(g + j, add(a1, b1, c));
        store(g + j + h, mont_table(sub(a1, b1, c), t2 + j, n, c));
        store(g + j + 2 * h, add(x1, d1, c));
        store(g + j + 3 * h, mont_table(sub(x1, d1, c), t2 + j, n, c));
    }
}

DIGITS_AVX2 inline void dif_one_level(Digit* g, Digit h, const Digit* levels, Digit n,
                                      const Vm& c) {
    const Digit* lv = levels + h;
    for (Digit j = 0; j < h; j += 8) {
        __m256i x = load(g + j), y = load(g + j + h);
        store(g + j, add(x, y, c));
        store(g + j + h, mont_table(sub(x, y, c), lv + j, n, c));
    }
}

DIGITS_AVX2 inline void dit_two_levels(Digit* g, Digit h, const Digit* levels, Digit n,
                                       const Vm& c) {
    const Digit* t1 = levels + 2 * h;
    const Digit* t2 = levels + h;
    for (Digit j = 0; j < h; j += 8) {
        __m256i a = load(g + j), b = mont_table(load(g + j + h), t2 + j, n, c);
        __m256i x = load(g + j + 2 * h), d = mont_table(load(g + j + 3 * h), t2 + j, n, c);
        __m256i a1 = add(a, b, c), b1 = sub(a, b, c), x1 = add(x, d, c), d1 = sub(x, d, c);
        x1 = mont_table(x1, t1 + j, n, c);
        d1 = mont_table(d1, t1 + j + h, n, c);
        store(g + j, add(a1, x1, c));
        store(g + j + 2 * h, sub(a1, x1, c));
        store(g + j + h, add(b1, d1, c));
        store(g + j + 3 * h, sub(b1, d1, c));
    }
}

DIGITS_AVX2 inline void dit_one_level(Digit* g, Digit h, const Digit* levels, Digit n,
                                      const Vm& c) {
    const Digit* lv = levels + h;
    for (Digit j = 0; j < h; j += 8) {
        __m256i x = load(g + j), y = mont_table(load(g + j + h), lv + j, n, c);
        store(g + j, add(x, y, c));
        store(g + j + h, sub(x, y, c));
    }
}

// Rows of 64 words and more take their last three levels on 8 x 8 blocks turned on their side:
// after a transposition register l holds word l of eight groups of 8, so the butterflies of
// distance 4, 2, 1 pair whole registers, with one broadcast twiddle each, and the eight lanes
// run independently (the in-register shuffles of dif_tail chain each level to the last).
DIGITS_AVX2 inline void transpose8(__m256i r[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

constexpr int kDistanceTwo[4] = {0, 1, 4, 5};   // the lower registers of the distance-2 pairs

struct SideTail {   // the broadcast twiddles of distance 4 (j = 1, 2, 3) and 2 (j = 1)
    Const four[4], two;
};
DIGITS_AVX2 inline SideTail side_twiddles(const Digit* levels, Digit n) {
    SideTail s;
    for (int l = 1; l < 4; ++l)
        s.four[l] = {_mm256_set1_epi32(int(levels[4 + l])),
                     _mm256_set1_epi32(int(levels[n + 4 + l]))};
    s.four[0] = s.four[1];   // unused: j = 0 multiplies by 1
    s.two = {_mm256_set1_epi32(int(levels[3])), _mm256_set1_epi32(int(levels[n + 3]))};
    return s;
}

DIGITS_AVX2 inline void dif_side_tail(Digit* data, const SideTail& tw, const Vm& c) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load(data + 8 * i);
    transpose8(r);
    for (int l = 0; l < 4; ++l) {
        __m256i x = r[l], y = r[l + 4];
        r[l] = add(x, y, c);
        r[l + 4] = l == 0 ? sub(x, y, c) : mont_const(sub(x, y, c), tw.four[l], c);
    }
    for (int l : kDistanceTwo) {
        __m256i x = r[l], y = r[l + 2];
        r[l] = add(x, y, c);
        r[l + 2] = l % 2 == 0 ? sub(x, y, c) : mont_const(sub(x, y, c), tw.two, c);
    }
    for (int l = 0; l < 8; l += 2) {
        __m256i x = r[l], y = r[l + 1];
        r[l] = add(x, y, c);
        r[l + 1] = sub(x, y, c);
    }
    transpose8(r);
    for (int i = 0; i < 8; ++i) store(data + 8 * i, r[i]);
}

DIGITS_AVX2 inline void dit_side_head(Digit* data, const SideTail& tw, const Vm& c) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load(data + 8 * i);
    transpose8(r);
    for (int l = 0; l < 8; l += 2) {
        __m256i x = r[l], y = r[l + 1];
        r[l] = add(x, y, c);
        r[l + 1] = sub(x, y, c);
    }
    for (int l : kDistanceTwo) {
        __m256i x = r[l], y = l % 2 == 0 ? r[l + 2] : mont_const(r[l + 2], tw.two, c);
        r[l] = add(x, y, c);
        r[l + 2] = sub(x, y, c);
    }
    for (int l = 0; l < 4; ++l) {
        __m256i x = r[l], y = l == 0 ? r[l + 4] : mont_const(r[l + 4], tw.four[l], c);
        r[l] = add(x, y, c);
        r[l + 4] = sub(x, y, c);
    }
    transpose8(r);
    for (int i = 0; i < 8; ++i) store(data + 8 * i, r[i]);
}

DIGITS_AVX2 void avx2_dif(Digit* data, const Digit* levels, Digit n, const Montgomery& m) {
    const Vm c = broadcast(m);
    Digit h = n / 2;
    for (; h >= 16; h /= 4)
        for (Digit g = 0; g < n; g += 4 * (h / 2)) dif_two_levels(data + g, h / 2, levels, n, c);
    if (h == 8)
        for (Digit g = 0; g < n; g += 16) dif_one_level(data + g, 8, levels, n, c);
    if (n >= 64) {
        const SideTail tw = side_twiddles(levels, n);
        for (Digit g = 0; g < n; g += 64) dif_side_tail(data + g, tw, c);
        return;
    }
    const Tail tw = tail_twiddles(levels, n);
    for (Digit g = 0; g < n; g += 16) {
        __m256i v0 = load(data + g), v1 = load(data + g + 8);
        dif_tail(v0, v1, tw, c);
        store(data + g, v0);
        store(data + g + 8, v1);
    }
}

DIGITS_AVX2 void avx2_dit(Digit* data, const Digit* levels, Digit n, const Montgomery& m) {
    const Vm c = broadcast(m);
    if (n >= 64) {
        const SideTail tw = side_twiddles(levels, n);
        for (Digit g = 0; g < n; g += 64) dit_side_head(data + g, tw, c);
    } else {
        const Tail tw = tail_twiddles(levels, n);
        for (Digit g = 0; g < n; g += 16) {
            __m256i v0 = load(data + g), v1 = load(data + g + 8);
            dit_head(v0, v1, tw, c);
            store(data + g, v0);
            store(data + g + 8, v1);
        }
    }
    Digit h = 8;
    // An odd number of vector levels: the first one alone, then pairs.
    if ((std::countr_zero(n) - 3) % 2 == 1) {
        for (Digit g = 0; g < n; g += 16) dit_one_level(data + g, 8, levels, n, c);
        h = 16;
    }
    for (; h < n; h *= 4)
        for (Digit g = 0; g < n; g += 4 * h) dit_two_levels(data + g, h, levels, n, c);
}

namespace {

// Column butterflies on strip rows (kStrip = 16 words, two registers each) with one broadcast
// twiddle per row pair; j = 0 multiplies by 1 and is skipped.
struct Row {
    __m256i lo, hi;
};
DIGITS_AVX2 inline Row load_row(const Digit* p) { return {load(p), load(p + 8)}; }
DIGITS_AVX2 inline void store_row(Digit* p, Row r) {
    store(p, r.lo);
    store(p + 8, r.hi);
}
DIGITS_AVX2 inline Row add(Row x, Row y, const Vm& c) {
    return {add(x.lo, y.lo, c), add(x.hi, y.hi, c)};
}
DIGITS_AVX2 inline Row sub(Row x, Row y, const Vm& c) {
    return {sub(x.lo, y.lo, c), sub(x.hi, y.hi, c)};
}
DIGITS_AVX2 inline Row times(Row x, const Digit* levels, Digit index, Digit j, const Vm& c) {
    if (j == 0) return x;
    const Const k = constant(levels[index], c);
    return {mont_const(x.lo, k, c), mont_const(x.hi, k, c)};
}

// Levels 2h and h of a decimation in frequency over the strip rows g .. g + 4h.
DIGITS_AVX2 inline void dif_columns_two(Digit* g, Digit h, const Digit* levels, const Vm& c) {
    for (Digit j = 0; j < h; ++j) {
        Digit* p = g + j * kStrip;
        Row a = load_row(p), b = load_row(p + h * kStrip), x = load_row(p + 2 * h * kStrip),
            d = load_row(p + 3 * h * kStrip);
        Row a1 = add(a, x, c), x1 = times(sub(a, x, c), levels, 2 * h + j, j, c);
        Row b1 = add(b, d, c), d1 = times(sub(b, d, c), levels, 3 * h + j, 1, c);
        store_row(p, add(a1, b1, c));
        store_row(p + h * kStrip, times(sub(a1, b1, c), levels, h + j, j, c));
        store_row(p + 2 * h * kStrip, add(x1, d1, c));
        store_row(p + 3 * h * kStrip, times(sub(x1, d1, c), levels, h + j, j, c));
    }
}

DIGITS_AVX2 inline void dif_columns_one(Digit* g, Digit h, const Digit* levels, const Vm& c) {
    for (Digit j = 0; j < h; ++j) {
        Digit* p = g + j * kStrip;
        Row x = load_row(p), y = load_row(p + h * kStrip);
        store_row(p, add(x, y, c));
        store_row(p + h * kStrip, times(sub(x, y, c), levels, h + j, j, c));
    }
}

DIGITS_AVX2 inline void dit_columns_two(Digit* g, Digit h, const Digit* levels, const Vm& c) {
    for (Digit j = 0; j < h; ++j) {
        Digit* p = g + j * kStrip;
        Row a = load_row(p), b = times(load_row(p + h * kStrip), levels, h + j, j, c);
        Row x = load_row(p + 2 * h * kStrip),
            d = times(load_row(p + 3 * h * kStrip), levels, h + j, j, c);
        Row a1 = add(a, b, c), b1 = sub(a, b, c);
        Row x1 = times(add(x, d, c), levels, 2 * h + j, j, c),
            d1 = times(sub(x, d, c), levels, 3 * h + j, 1, c);
        store_row(p, add(a1, x1, c));
        store_row(p + 2 * h * kStrip, sub(a1, x1, c));
        store_row(p + h * kStrip, add(b1, d1, c));
        store_row(p + 3 * h * kStrip, sub(b1, d1, c));
    }
}

DIGITS_AVX2 inline void dit_columns_one(Digit* g, Digit h, const Digit* levels, const Vm& c) {
    for (Digit j = 0; j < h; ++j) {
        Digit* p = g + j * kStrip;
        Row x = load_row(p), y = times(load_row(p + h * kStrip), levels, h + j, j, c);
        store_row(p, add(x, y, c));
        store_row(p + h * kStrip, sub(x, y, c));
    }
}

}  // namespace

// Transforms of length `count` down the strip's columns, level pairs fused as in the rows.
DIGITS_AVX2 void avx2_dif_columns(Digit* strip, const Digit* levels, Digit count, Digit filled,
                                  const Montgomery& m) {
    static_assert(kStrip == 16);
    const Vm c = broadcast(m);
    Digit h = count / 2;
    if (filled <= h) {
        // The top level meets only zeros in its lower half: x + 0 = x, (x - 0) t = x t; pairs of
        // zero rows stay zero.
        for (Digit j = 0; j < filled; ++j)
            store_row(strip + (j + h) * kStrip,
                      times(load_row(strip + j * kStrip), levels, h + j, j, c));
        h /= 2;
    }
    for (; h >= 2; h /= 4)
        for (Digit g = 0; g < count; g += 2 * h)
            dif_columns_two(strip + g * kStrip, h / 2, levels, c);
    if (h == 1)
        for (Digit g = 0; g < count; g += 2) dif_columns_one(strip + g * kStrip, 1, levels, c);
}

DIGITS_AVX2 void avx2_dit_columns(Digit* strip, const Digit* levels, Digit count,
                                  const Montgomery& m) {
    const Vm c = broadcast(m);
    Digit h = 1;
    if (std::countr_zero(count) % 2 == 1) {
        for (Digit g = 0; g < count; g += 2) dit_columns_one(strip + g * kStrip, 1, levels, c);
        h = 2;
    }
    for (; h < count; h *= 4)
        for (Digit g = 0; g < count; g += 4 * h) dit_columns_two(strip + g * kStrip, h, levels, c);
}

namespace {

// Lanes g * f^0 .. g * f^7 and the step f^8, all in Montgomery form.
struct Powers {
    __m256i lanes;
    Digit step;
};
DIGITS_AVX2 Powers powers(Digit g_form, Digit f_form, const Montgomery& m) {
    alignas(32) Digit lane[8];
    Digit x = g_form;
    for (int l = 0; l < 8; ++l, x = m.mul(x, f_form)) lane[l] = x;
    Digit f2 = m.mul(f_form, f_form), f4 = m.mul(f2, f2), f8 = m.mul(f4, f4);
    Powers r;
    r.lanes = _mm256_set_m128i(_mm_load_si128((const __m128i*)(lane + 4)),
                               _mm_load_si128((const __m128i*)lane));
    r.step = f8;
    return r;
}

}  // namespace

DIGITS_AVX2 void avx2_scale_powers(Digit* row, Digit n, Digit g_form, Digit f_form,
                                   const Montgomery& m) {
    avx2_scale_powers2(row, nullptr, nullptr, n, g_form, f_form, m);
}

DIGITS_AVX2 void avx2_scale_powers2(Digit* row, const Digit* from, Digit* to, Digit n, Digit g_form,
                                    Digit f_form, const Montgomery& m) {
    const Vm c = broadcast(m);
    Powers pw = powers(g_form, f_form, m);
    // Two interleaved chains (stepping by f^16) so the products do not wait on each other.
    __m256i g0 = pw.lanes, g1 = mont_const(pw.lanes, constant(pw.step, c), c);
    const Const step2 = constant(m.mul(pw.step, pw.step), c);
    Digit j = 0;
    for (; j + 16 <= n; j += 16) {
        const Factor f0 = factor(g0, _mm256_mullo_epi32(g0, c.inv)),
                     f1 = factor(g1, _mm256_mullo_epi32(g1, c.inv));
        store(row + j, mont_factor(load(row + j), f0, c));
        store(row + j + 8, mont_factor(load(row + j + 8), f1, c));
        if (from) {
            store(to + j, mont_factor(load(from + j), f0, c));
            store(to + j + 8, mont_factor(load(from + j + 8), f1, c));
        }
        g0 = mont_const(g0, step2, c);
        g1 = mont_const(g1, step2, c);
    }
    if (j < n) {   // n is a multiple of 8
        store(row + j, mont_var(load(row + j), g0, c));
        if (from) store(to + j, mont_var(load(from + j), g0, c));
    }
}

namespace {

struct Radix3v {
    Const half, d, step1, step2;
    __m256i ar, a2r;
};

DIGITS_AVX2 Radix3v radix3_setup(Digit n, Digit a, const Montgomery& m, const Vm& c) {
    const Digit p = m.m;
    Digit half = (p + 1) / 2;
    Digit d = add_mod(half, powmod(a, n, p), p);
    Digit a_form = m.to_form(a), a2_form = m.to_form(mulmod(a, a, p));
    alignas(32) Digit l1[8], l2[8];
    Digit x = m.to_form(1), y = x;
    for (int l = 0; l < 8; ++l) {
        l1[l] = x;
        l2[l] = y;
        x = m.mul(x, a_form);
        y = m.mul(y, a2_form);
    }
    // x, y are now a^8 and a^16 in Montgomery form.
    Radix3v r;
    r.half = constant(m.to_form(half), c);
    r.d = constant(m.to_form(d), c);
    r.ar = _mm256_set_m128i(_mm_load_si128((const __m128i*)(l1 + 4)),
                            _mm_load_si128((const __m128i*)l1));
    r.a2r = _mm256_set_m128i(_mm_load_si128((const __m128i*)(l2 + 4)),
                             _mm_load_si128((const __m128i*)l2));
    r.step1 = constant(x, c);
    r.step2 = constant(y, c);
    return r;
}

}  // namespace

DIGITS_AVX2 void avx2_radix3_forward(Digit* data, Digit n, Digit a, Digit nonzero,
                                     const Montgomery& m) {
    const Vm c = broadcast(m);
    Radix3v k = radix3_setup(n, a, m, c);
    // Where x1 and x2 are zero padding the outputs are x0, x0 a^r, x0 a^(2r).
    const Digit dense = nonzero > n ? (nonzero - n + 7) / 8 * 8 : 0;
    Digit r = 0;
    for (; r < n && r < dense; r += 8) {
        __m256i x0 = load(data + r), x1 = load(data + r + n), x2 = load(data + r + 2 * n);
        __m256i s = add(x1, x2, c);
        __m256i mid = sub(x0, mont_const(s, k.half, c), c);
        __m256i v = mont_const(sub(x1, x2, c), k.d, c);
        store(data + r, add(x0, s, c));
        store(data + r + n, mont_var(add(mid, v, c), k.ar, c));
        store(data + r + 2 * n, mont_var(sub(mid, v, c), k.a2r, c));
        k.ar = mont_const(k.ar, k.step1, c);
        k.a2r = mont_const(k.a2r, k.step2, c);
    }
    for (; r < n; r += 8) {
        __m256i x0 = load(data + r);
        store(data + r + n, mont_var(x0, k.ar, c));
        store(data + r + 2 * n, mont_var(x0, k.a2r, c));
        k.ar = mont_const(k.ar, k.step1, c);
        k.a2r = mont_const(k.a2r, k.step2, c);
    }
}

DIGITS_AVX2 void avx2_radix3_inverse(Digit* data, Digit n, Digit a, const Montgomery& m) {
    const Vm c = broadcast(m);
    Radix3v k = radix3_setup(n, a, m, c);
    for (Digit r = 0; r < n; r += 8) {
        __m256i o = mont_var(load(data + r + n), k.ar, c),
                t = mont_var(load(data + r + 2 * n), k.a2r, c);
        __m256i x = load(data + r);
        __m256i s = add(o, t, c);
        __m256i mid = sub(x, mont_const(s, k.half, c), c);
        __m256i v = mont_const(sub(o, t, c), k.d, c);
        store(data + r, add(x, s, c));
        store(data + r + n, add(mid, v, c));
        store(data + r + 2 * n, sub(mid, v, c));
        k.ar = mont_const(k.ar, k.step1, c);
        k.a2r = mont_const(k.a2r, k.step2, c);
    }
}

DIGITS_AVX2 void avx2_pointwise_multiply(Digit* data, const Digit* other, Digit n,
                                         const Montgomery& m) {
    const Vm c = broadcast(m);
    const Const r2 = constant(m.r2, c);
    for (Digit k = 0; k < n; k += 8)
        store(data + k, mont_const(mont_var(load(data + k), load(other + k), c), r2, c));
}

DIGITS_AVX2 void avx2_pointwise_reduce(Digit* data, const Digit* other, Digit n,
                                       const Montgomery& m) {
    const Vm c = broadcast(m);
    for (Digit k = 0; k < n; k += 8) store(data + k, mont_var(load(data + k), load(other + k), c));
}

DIGITS_AVX2 void avx2_garner(const Digit* r0, Digit* r1, Digit* r2, Digit n, const Montgomery& m1,
                             const Montgomery& m2, const GarnerFactors& f) {
    const Vm c1 = broadcast(m1), c2 = broadcast(m2);
    const Const inv_p0 = constant(f.inv_p0, c1), p0 = constant(f.p0, c2),
                inv_p01 = constant(f.inv_p01, c2);
    for (Digit k = 0; k < n; k += 8) {
        const __m256i y0 = load(r0 + k);
        const __m256i y1 = mont_const(sub(load(r1 + k), y0, c1), inv_p0, c1);
        const __m256i u = sub(sub(load(r2 + k), y0, c2), mont_const(y1, p0, c2), c2);
        store(r1 + k, y1);
        store(r2 + k, mont_const(u, inv_p01, c2));
    }
}

}  // namespace digits::kernels
