// The transform kernels, written once over a lane type V (one double, or four in an AVX2
// register) and instantiated by kernels_scalar.cpp and kernels_avx2.cpp: both compute the same
// values with the same operations.
//
// Residues of p (2^49 < p < 2^50) are integers held in doubles, reduced lazily: within 1.8p
// in the forward transform and 1.4p in the inverse (the bounds are worked out at forward4 and
// inverse4). Every value and sum stays below 2^53, where doubles hold integers exactly.
// A product a * b mod p is h = a b rounded, q = round(h / p), l = a b - h by FMA, and
// r = (h - q p) + l: every step is exact, and q is off round(a b / p) by at most
// |a b| 2^-52 / p, so |r| <= p / 2 + |a b| 2^-52 < (0.5 + 0.25 |a b| / p^2) p.
// reduce(x) = x - round(x / p) p brings |x| <= 2^52 to |x| <= p / 2.
// Twiddles w are stored reduced (|w| <= p / 2) with w / p beside them: q = round(a (w / p))
// takes one rounding less, so |r| <= p / 2 + |a w| 2^-53 < (0.5 + 0.0625 |a| / p) p.
//
// Transform shape: a node of length m with index j holds f mod (x^m - c_j); one level splits it
// into f mod (x^(m/2) - s) and f mod (x^(m/2) + s), s = T[j], s^2 = c_j, by the butterfly
// (a, b) -> (a + s b, a - s b) on its two halves; its children are nodes 2j and 2j + 1. With
// T[j] = w^bitrev(j) (see context.cpp) one table serves every level and every length, and the
// transform needs no bit reversal: both factors end in the same order, are multiplied there, and
// the inverse (a, b) -> (a + b, (a - b) / s) brings the product back, times 2 per level (its
// twiddles come from the same table, see inverse_twiddle).
// Two levels run per pass over the data (radix 4); nodes of at most kLeaf words run all their
// levels while they sit in cache (depth first above that); the last two levels, inside blocks
// of four, run on W blocks at once, transposed so that each lane holds one block.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "fft/context.h"
#include "fft/primes.h"

namespace digits::fft {
namespace {

inline constexpr std::size_t kLeaf = 8192;

// T[j]^-1 from the forward table. For j in [2^d, 2^(d+1)), T[j] = z^(1 + 2 bitrev_d(j - 2^d)),
// z of order 2^(d+2); since z^(2^(d+1)) = -1 and the bit reversal of a complement is the
// complement, T[j]^-1 = -T[3 * 2^d - 1 - j]. So the inverse needs no table of its own.
inline double inverse_twiddle(const double* T, std::size_t j) {
    if (j == 0) return T[0];
    return -T[3 * std::bit_floor(j) - 1 - j];
}

template <class V>
struct Mod {
    using R = typename V::reg;
    R p, pinv, magic;
    Mod() = default;
    explicit Mod(double prime)
        : p(V::set1(prime)), pinv(V::set1(1.0 / prime)), magic(V::set1(6755399441055744.0)) {}

    // round(x / p) for |x / p| < 2^51: x / p + 1.5 * 2^52 rounded once by the FMA lands on an
    // integer, and taking 1.5 * 2^52 off again is exact. Spares the rounding instruction.
    R quotient(R x) const { return V::sub(V::fma(x, pinv, magic), magic); }
    R mul(R a, R b) const {
        const R h = V::mul(a, b);
        const R l = V::fms(a, b, h);
        return V::add(V::fnma(quotient(h), p, h), l);
    }
    R reduce(R x) const { return V::fnma(quotient(x), p, x); }

    // A twiddle w with w / p beside it: the quotient of a w then comes from a (w / p) at once,
    // beside the product rather than after it, which shortens the chain of each butterfly.
    struct Twiddle {
        R w, wq;
    };
    Twiddle twiddle(R w) const { return {w, V::mul(w, pinv)}; }
    R mul(R a, const Twiddle& t) const {
        const R h = V::mul(a, t.w);
        const R q = V::sub(V::fma(a, t.wq, magic), magic);
        const R l = V::fms(a, t.w, h);
        return V::add(V::fnma(q, p, h), l);
    }
    // As mul, for |a (w / p)| up to 2^52, past the range of the 1.5 * 2^52 trick (whose sum
    // below 2^52 would round to halves): the quotient rounded by an instruction, after the
    // product's own rounding, so |r| <= p / 2 + |a w| 2^-52.
    R mul_wide(R a, const Twiddle& t) const {
        const R h = V::mul(a, t.w);
        const R q = V::round(V::mul(a, t.wq));
        const R l = V::fms(a, t.w, h);
        return V::add(V::fnma(q, p, h), l);
    }
};

// A lane type wider than four doubles (AVX-512: eight) names a narrower one, V::Narrow, that
// takes the passes whose ranges are not a multiple of its width (the nodes of 16 words, the
// blocks of four of short leaves): `narrow<V>(n)` says when. Both compute the same values.
template <class V>
inline constexpr bool kHasNarrow = requires { typename V::Narrow; };
template <class V>
inline bool narrow(std::size_t n) {
    if constexpr (kHasNarrow<V>)
        return n % V::width != 0;
    else
        return false;
}
template <class V>
using NarrowOf = typename V::Narrow;
// The same constants in the narrower registers (their lower halves: no division again).
template <class V>
Mod<NarrowOf<V>> narrowed(const Mod<V>& m) {
    Mod<NarrowOf<V>> n;
    n.p = V::lower(m.p), n.pinv = V::lower(m.pinv), n.magic = V::lower(m.magic);
    return n;
}

// Two forward levels on four values, inputs and outputs within 1.8p. Only x0 is reduced: every
// other path runs through a product. Inputs below 1.8p give t2, t3 < 0.62p; y0, y2 < 1.12p;
// y1, y3 < 2.42p; u1, u3 < 0.66p; outputs < 1.78p.
template <class V>
inline void forward4(typename V::reg& x0, typename V::reg& x1, typename V::reg& x2,
                     typename V::reg& x3, typename Mod<V>::Twiddle s, typename Mod<V>::Twiddle sl,
                     typename Mod<V>::Twiddle sr, const Mod<V>& m) {
    const auto t2 = m.mul(x2, s), t3 = m.mul(x3, s);
    const auto r0 = m.reduce(x0);
    const auto y0 = V::add(r0, t2), y2 = V::sub(r0, t2);
    const auto y1 = V::add(x1, t3), y3 = V::sub(x1, t3);
    const auto u1 = m.mul(y1, sl), u3 = m.mul(y3, sr);
    x0 = V::add(y0, u1);
    x1 = V::sub(y0, u1);
    x2 = V::add(y2, u3);
    x3 = V::sub(y2, u3);
}

// Two inverse levels, inputs and outputs within 1.4p, one reduction. Inputs below 1.4p give
// y0, y2 < 2.8p; y1, y3 < 0.68p; x0 <= p / 2; x1 < 1.36p; x2 < 1.2p (from y0 - y2 < 5.6p, by
// mul_wide: a (w / p) may pass 2^51 there); x3 < 0.59p.
template <class V>
inline void inverse4(typename V::reg& x0, typename V::reg& x1, typename V::reg& x2,
                     typename V::reg& x3, typename Mod<V>::Twiddle si, typename Mod<V>::Twiddle sli,
                     typename Mod<V>::Twiddle sri, const Mod<V>& m) {
    const auto y0 = V::add(x0, x1), y1 = m.mul(V::sub(x0, x1), sli);
    const auto y2 = V::add(x2, x3), y3 = m.mul(V::sub(x2, x3), sri);
    x0 = m.reduce(V::add(y0, y2));
    x2 = m.mul_wide(V::sub(y0, y2), si);
    x1 = V::add(y1, y3);
    x3 = m.mul(V::sub(y1, y3), si);
}

// Node j of length 4q: both levels, the halves at distance 2q and the quarters at q, on the
// columns [from, to) of the four quarters.
template <class V>
void forward_radix4(double* x, std::size_t q, std::size_t j, const double* T, const Mod<V>& md,
                    std::size_t from, std::size_t to) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(to - from))
            return forward_radix4<NarrowOf<V>>(x, q, j, T, narrowed(md), from, to);
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto s = m.twiddle(V::set1(T[j])), sl = m.twiddle(V::set1(T[2 * j])),
               sr = m.twiddle(V::set1(T[2 * j + 1]));
    std::size_t i = from;
    for (; i < to; i += V::width) {
        auto x0 = V::load(x + i), x1 = V::load(x + q + i), x2 = V::load(x + 2 * q + i),
             x3 = V::load(x + 3 * q + i);
        forward4<V>(x0, x1, x2, x3, s, sl, sr, m);
        V::store(x + i, x0);
        V::store(x + q + i, x1);
        V::store(x + 2 * q + i, x2);
        V::store(x + 3 * q + i, x3);
    }
}

// The pass of a node whose upper half is zero (x2 = x3 = 0): t2 = t3 = 0, so each output is
// reduce(x0) +- x1 times a twiddle, below 1.12p; only the first two quarters are read.
template <class V>
void forward_radix4_half(double* x, std::size_t q, std::size_t j, const double* T,
                         const Mod<V>& md) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(q))
            return forward_radix4_half<NarrowOf<V>>(x, q, j, T, narrowed(md));
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto sl = m.twiddle(V::set1(T[2 * j])), sr = m.twiddle(V::set1(T[2 * j + 1]));
    for (std::size_t i = 0; i < q; i += V::width) {
        const auto r0 = m.reduce(V::load(x + i)), x1 = V::load(x + q + i);
        const auto u1 = m.mul(x1, sl), u3 = m.mul(x1, sr);
        V::store(x + i, V::add(r0, u1));
        V::store(x + q + i, V::sub(r0, u1));
        V::store(x + 2 * q + i, V::add(r0, u3));
        V::store(x + 3 * q + i, V::sub(r0, u3));
    }
}

// The radix-4 pass of node j of 4q words of which only [0, nonzero) are set (a multiple of 4).
// Returns the words set in each child: all q, or with three quarters zero nonzero again, the
// pass then being a copy, (a, 0, 0, 0) -> (a, a, a, a).
template <class V>
std::size_t forward_radix4_sparse(double* x, std::size_t q, std::size_t j, std::size_t nonzero,
                                  const double* T, const Mod<V>& md) {
    if (nonzero <= q) {
        for (std::size_t c = 1; c < 4; ++c) std::copy(x, x + nonzero, x + c * q);
        return nonzero;
    }
    if (nonzero <= 2 * q) {
        std::fill(x + nonzero, x + 2 * q, 0.0);
        forward_radix4_half<V>(x, q, j, T, md);
        return q;
    }
    std::fill(x + nonzero, x + 4 * q, 0.0);
    forward_radix4<V>(x, q, j, T, md, 0, q);
    return q;
}

// r in [0, p), for |r| < p.
template <class V>
inline typename V::reg nonnegative(typename V::reg r, const Mod<V>& m) {
    return V::add(r, V::and_negative(r, m.p));
}

// w c mod p, reduced (|w|, |c| <= p / 2): a twiddle with the scale folded in.
template <class V>
inline typename Mod<V>::Twiddle scaled_twiddle(double w, typename V::reg c, const Mod<V>& m) {
    return m.twiddle(m.reduce(m.mul(V::set1(w), c)));
}

// Scaled: the top level, whose outputs are multiplied by c and left in [0, p) (the residues
// the recombination takes), sparing it a pass of its own. The scale rides on the twiddles
// where a product is taken anyway: with inverse4's names, y1 and y3 come out times c (so x1
// and x3 do), and x2 takes s c; only x0 = (y0 + y2) c costs a product of its own. y0 +- y2
// (below 5.6p) are reduced before their products; the rest are as in inverse4, so every
// output is within p before the last step into [0, p).
template <class V, bool Scaled = false>
void inverse_radix4(double* x, std::size_t q, std::size_t j, const double* T, const Mod<V>& md,
                    std::size_t from, std::size_t to, double c = 0) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(to - from))
            return inverse_radix4<NarrowOf<V>, Scaled>(x, q, j, T, narrowed(md),
                                                       from, to, c);
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto s = m.twiddle(V::set1(inverse_twiddle(T, j))),
               sl = m.twiddle(V::set1(inverse_twiddle(T, 2 * j))),
               sr = m.twiddle(V::set1(inverse_twiddle(T, 2 * j + 1)));
    if constexpr (Scaled) {
        const auto cv = V::set1(c);
        const auto sc = scaled_twiddle<V>(inverse_twiddle(T, j), cv, m),
                   slc = scaled_twiddle<V>(inverse_twiddle(T, 2 * j), cv, m),
                   src = scaled_twiddle<V>(inverse_twiddle(T, 2 * j + 1), cv, m);
        const auto ct = m.twiddle(cv);
        for (std::size_t i = from; i < to; i += V::width) {
            const auto x0 = V::load(x + i), x1 = V::load(x + q + i), x2 = V::load(x + 2 * q + i),
                       x3 = V::load(x + 3 * q + i);
            const auto y0 = V::add(x0, x1), y1 = m.mul(V::sub(x0, x1), slc);
            const auto y2 = V::add(x2, x3), y3 = m.mul(V::sub(x2, x3), src);
            V::store(x + i, nonnegative(m.mul(m.reduce(V::add(y0, y2)), ct), m));
            V::store(x + q + i, nonnegative(m.reduce(V::add(y1, y3)), m));
            V::store(x + 2 * q + i, nonnegative(m.mul(m.reduce(V::sub(y0, y2)), sc), m));
            V::store(x + 3 * q + i, nonnegative(m.mul(V::sub(y1, y3), s), m));
        }
        return;
    }
    for (std::size_t i = from; i < to; i += V::width) {
        auto x0 = V::load(x + i), x1 = V::load(x + q + i), x2 = V::load(x + 2 * q + i),
             x3 = V::load(x + 3 * q + i);
        inverse4<V>(x0, x1, x2, x3, s, sl, sr, m);
        V::store(x + i, x0);
        V::store(x + q + i, x1);
        V::store(x + 2 * q + i, x2);
        V::store(x + 3 * q + i, x3);
    }
}

// One level on node j of length 2h (when the level count is odd).
template <class V>
void forward_radix2(double* x, std::size_t h, std::size_t j, const double* T, const Mod<V>& md) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(h)) return forward_radix2<NarrowOf<V>>(x, h, j, T, narrowed(md));
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto s = m.twiddle(V::set1(T[j]));
    for (std::size_t i = 0; i < h; i += V::width) {
        const auto a = m.reduce(V::load(x + i)), t = m.mul(V::load(x + h + i), s);
        V::store(x + i, V::add(a, t));
        V::store(x + h + i, V::sub(a, t));
    }
}

template <class V, bool Scaled = false>
void inverse_radix2(double* x, std::size_t h, std::size_t j, const double* T, const Mod<V>& md,
                    double c = 0) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(h))
            return inverse_radix2<NarrowOf<V>, Scaled>(x, h, j, T, narrowed(md), c);
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto cv = V::set1(c);
    // Scaled: v takes s c at once (below 0.68p for a - b within 2.8p), u a product by c.
    const auto s = Scaled ? scaled_twiddle<V>(inverse_twiddle(T, j), cv, m)
                          : m.twiddle(V::set1(inverse_twiddle(T, j)));
    const auto ct = m.twiddle(cv);
    for (std::size_t i = 0; i < h; i += V::width) {
        const auto a = V::load(x + i), b = V::load(x + h + i);
        auto u = m.reduce(V::add(a, b)), v = m.mul(V::sub(a, b), s);
        if constexpr (Scaled) {
            u = nonnegative(m.mul(u, ct), m);
            v = nonnegative(v, m);
        }
        V::store(x + i, u);
        V::store(x + h + i, v);
    }
}

// The last two levels on `count` blocks of four, nodes first .. first + count - 1.
template <class V>
void forward_fours(double* x, std::size_t count, std::size_t first, const double* T,
                   const Mod<V>& md) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(count))
            return forward_fours<NarrowOf<V>>(x, count, first, T, narrowed(md));
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    for (std::size_t c = 0; c < count; c += V::width) {
        typename V::reg x0, x1, x2, x3;
        V::load_transposed(x + 4 * c, x0, x1, x2, x3);
        const std::size_t j = first + c;
        forward4<V>(x0, x1, x2, x3, m.twiddle(V::load(T + j)), m.twiddle(V::load_even(T + 2 * j)),
                    m.twiddle(V::load_odd(T + 2 * j)), m);
        V::store_transposed(x + 4 * c, x0, x1, x2, x3);
    }
}

// The inverse twiddles of blocks j .. j + W - 1 and of their children, lane by lane.
template <class V>
inline void inverse_four_twiddles(const double* T, std::size_t j, typename V::reg& s,
                                  typename V::reg& sl, typename V::reg& sr) {
    if (j >= V::width) {
        // j .. j + W - 1 and their children lie within one level each: mirrored runs of T.
        const auto zero = V::set1(0.0);
        const std::size_t top = std::bit_floor(j);
        const double* q = T + (3 * top - 1 - j) - (V::width - 1);
        const double* q2 = T + (6 * top - 1 - 2 * j) - (2 * V::width - 1);
        s = V::sub(zero, V::reverse(V::load(q)));
        sl = V::sub(zero, V::reverse(V::load_odd(q2)));
        sr = V::sub(zero, V::reverse(V::load_even(q2)));
    } else {
        double t[V::width], t2[2 * V::width];
        for (std::size_t i = 0; i < V::width; ++i) {
            t[i] = inverse_twiddle(T, j + i);
            t2[2 * i] = inverse_twiddle(T, 2 * (j + i));
            t2[2 * i + 1] = inverse_twiddle(T, 2 * (j + i) + 1);
        }
        s = V::load(t);
        sl = V::load_even(t2);
        sr = V::load_odd(t2);
    }
}

// The pointwise product x[i] = x[i] y[i] comes first, fused here to spare a pass over both
// arrays (forward values within 1.8p, products within 0.73p).
template <class V>
void inverse_fours(double* x, const double* y, std::size_t count, std::size_t first,
                   const double* T, const Mod<V>& md) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(count))
            return inverse_fours<NarrowOf<V>>(x, y, count, first, T, narrowed(md));
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    for (std::size_t c = 0; c < count; c += V::width) {
        typename V::reg x0, x1, x2, x3, y0, y1, y2, y3, s, sl, sr;
        V::load_transposed(x + 4 * c, x0, x1, x2, x3);
        V::load_transposed(y + 4 * c, y0, y1, y2, y3);
        x0 = m.mul(m.reduce(x0), y0);
        x1 = m.mul(m.reduce(x1), y1);
        x2 = m.mul(m.reduce(x2), y2);
        x3 = m.mul(m.reduce(x3), y3);
        inverse_four_twiddles<V>(T, first + c, s, sl, sr);
        inverse4<V>(x0, x1, x2, x3, m.twiddle(s), m.twiddle(sl), m.twiddle(sr), m);
        V::store_transposed(x + 4 * c, x0, x1, x2, x3);
    }
}

// The last forward levels of y's blocks of four, the pointwise product into x's and the first
// inverse levels, register by register: y's transform is never stored, nor x's product read
// back. x and y may be the same (a square: its forward levels then run on x).
template <class V>
void product_fours(double* x, const double* y, std::size_t count, std::size_t first,
                   const double* T, const Mod<V>& md) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(count))
            return product_fours<NarrowOf<V>>(x, y, count, first, T, narrowed(md));
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    for (std::size_t c = 0; c < count; c += V::width) {
        const std::size_t j = first + c;
        typename V::reg y0, y1, y2, y3, s, sl, sr;
        V::load_transposed(y + 4 * c, y0, y1, y2, y3);
        forward4<V>(y0, y1, y2, y3, m.twiddle(V::load(T + j)), m.twiddle(V::load_even(T + 2 * j)),
                    m.twiddle(V::load_odd(T + 2 * j)), m);
        typename V::reg x0 = y0, x1 = y1, x2 = y2, x3 = y3;
        if (x != y) V::load_transposed(x + 4 * c, x0, x1, x2, x3);
        x0 = m.mul(m.reduce(x0), y0);
        x1 = m.mul(m.reduce(x1), y1);
        x2 = m.mul(m.reduce(x2), y2);
        x3 = m.mul(m.reduce(x3), y3);
        inverse_four_twiddles<V>(T, j, s, sl, sr);
        inverse4<V>(x0, x1, x2, x3, m.twiddle(s), m.twiddle(sl), m.twiddle(sr), m);
        V::store_transposed(x + 4 * c, x0, x1, x2, x3);
    }
}

inline bool odd_levels(std::size_t m) { return std::countr_zero(m) % 2 == 1; }

// Nodes of 16 words under a lane type of eight (twice the narrower one's four): two nodes a
// step, a quarter of each (four words) in each half of a register, each half with its own
// node's twiddles, so that these passes run as wide as the others. Nodes first + b and
// first + b + 1 for even b < count; an odd count leaves the last to the narrower type. first
// is even when count > 1 (the nodes of one leaf).
template <class V>
void forward_sixteens(double* x, std::size_t count, std::size_t first, const double* T,
                      const Mod<V>& md) {
    static_assert(V::width == 8 && NarrowOf<V>::width == 4);
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    std::size_t b = 0;
    for (; b + 2 <= count; b += 2) {
        double* const y = x + 16 * b;
        const std::size_t j = first + b;
        // T[j], T[j + 1] and the children's T[2j .. 2j + 3], each spread over a half.
        const auto s = m.twiddle(V::template pick_halves<0, 1>(T + j)),
                   sl = m.twiddle(V::template pick_halves<0, 2>(T + 2 * j)),
                   sr = m.twiddle(V::template pick_halves<1, 3>(T + 2 * j));
        auto x0 = V::load_halves(y, y + 16), x1 = V::load_halves(y + 4, y + 20),
             x2 = V::load_halves(y + 8, y + 24), x3 = V::load_halves(y + 12, y + 28);
        forward4<V>(x0, x1, x2, x3, s, sl, sr, m);
        V::store_halves(y, y + 16, x0);
        V::store_halves(y + 4, y + 20, x1);
        V::store_halves(y + 8, y + 24, x2);
        V::store_halves(y + 12, y + 28, x3);
    }
    if (b < count) forward_radix4<V>(x + 16 * b, 4, first + b, T, m, 0, 4);
}

template <class V>
void inverse_sixteens(double* x, std::size_t count, std::size_t first, const double* T,
                      const Mod<V>& md) {
    static_assert(V::width == 8 && NarrowOf<V>::width == 4);
    assert(count < 2 || first % 2 == 0);
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    std::size_t b = 0;
    for (; b + 2 <= count; b += 2) {
        double* const y = x + 16 * b;
        const std::size_t j = first + b;
        typename V::reg si, sli, sri;
        if (j >= 2) {
            // j, j + 1 (even j) and their children lie within one level each: their inverse
            // twiddles are the mirrored T[3 top - 1 - j], T[3 top - 2 - j] and
            // T[6 top - 1 - 2j - k], negated (inverse_twiddle).
            const auto zero = V::set1(0.0);
            const std::size_t top = std::bit_floor(j);
            const double* const q = T + (3 * top - 2 - j);
            const double* const q2 = T + (6 * top - 4 - 2 * j);
            si = V::sub(zero, V::template pick_halves<1, 0>(q));
            sli = V::sub(zero, V::template pick_halves<3, 1>(q2));
            sri = V::sub(zero, V::template pick_halves<2, 0>(q2));
        } else {
            si = V::set_halves(inverse_twiddle(T, j), inverse_twiddle(T, j + 1));
            sli = V::set_halves(inverse_twiddle(T, 2 * j), inverse_twiddle(T, 2 * j + 2));
            sri = V::set_halves(inverse_twiddle(T, 2 * j + 1), inverse_twiddle(T, 2 * j + 3));
        }
        const auto s = m.twiddle(si), sl = m.twiddle(sli), sr = m.twiddle(sri);
        auto x0 = V::load_halves(y, y + 16), x1 = V::load_halves(y + 4, y + 20),
             x2 = V::load_halves(y + 8, y + 24), x3 = V::load_halves(y + 12, y + 28);
        inverse4<V>(x0, x1, x2, x3, s, sl, sr, m);
        V::store_halves(y, y + 16, x0);
        V::store_halves(y + 4, y + 20, x1);
        V::store_halves(y + 8, y + 24, x2);
        V::store_halves(y + 12, y + 28, x3);
    }
    if (b < count) inverse_radix4<V>(x + 16 * b, 4, first + b, T, m, 0, 4);
}

// The radix-4 passes of `count` nodes of `size` words side by side, nodes first + b.
template <class V>
void forward_nodes(double* x, std::size_t size, std::size_t count, std::size_t first,
                   const double* T, const Mod<V>& md) {
    if constexpr (kHasNarrow<V>)
        if (size == 16) return forward_sixteens<V>(x, count, first, T, md);
    for (std::size_t b = 0; b < count; ++b)
        forward_radix4<V>(x + b * size, size / 4, first + b, T, md, 0, size / 4);
}

template <class V>
void inverse_nodes(double* x, std::size_t size, std::size_t count, std::size_t first,
                   const double* T, const Mod<V>& md) {
    if constexpr (kHasNarrow<V>)
        if (size == 16) return inverse_sixteens<V>(x, count, first, T, md);
    for (std::size_t b = 0; b < count; ++b)
        inverse_radix4<V>(x + b * size, size / 4, first + b, T, md, 0, size / 4);
}

// Every level of node j of length m (16 <= m <= kLeaf), breadth first.
template <class V>
void forward_leaf(double* x, std::size_t m, std::size_t j, const double* T, const Mod<V>& md) {
    std::size_t size = m, first = j, count = 1;
    if (odd_levels(m)) {
        forward_radix2<V>(x, m / 2, j, T, md);
        size /= 2, first *= 2, count *= 2;
    }
    for (; size > 4; size /= 4, first *= 4, count *= 4)
        forward_nodes<V>(x, size, count, first, T, md);
    forward_fours<V>(x, count, first, T, md);
}

// The inverse levels of a leaf above its blocks of four (inverse_leaf).
template <class V>
void inverse_leaf_upper(double* x, std::size_t m, std::size_t j, const double* T,
                        const Mod<V>& md, const double* c) {
    const std::size_t top = odd_levels(m) ? m / 2 : m;
    std::size_t count = m / 4, first = j * count;
    for (std::size_t size = 16; size <= top; size *= 4) {
        count /= 4, first /= 4;
        if (c && size == m) {
            inverse_radix4<V, true>(x, size / 4, first, T, md, 0, size / 4, *c);
            break;
        }
        inverse_nodes<V>(x, size, count, first, T, md);
    }
    if (top == m) return;
    if (c)
        inverse_radix2<V, true>(x, m / 2, j, T, md, *c);
    else
        inverse_radix2<V>(x, m / 2, j, T, md);
}

// c: the scale of the top level when this leaf is the whole transform, else null.
template <class V>
void inverse_leaf(double* x, const double* y, std::size_t m, std::size_t j, const double* T,
                  const Mod<V>& md, const double* c) {
    inverse_fours<V>(x, y, m / 4, j * (m / 4), T, md);
    inverse_leaf_upper<V>(x, m, j, T, md, c);
}

template <class V>
void forward_node(double* x, std::size_t m, std::size_t j, const double* T, const Mod<V>& md) {
    if (m <= kLeaf) return forward_leaf<V>(x, m, j, T, md);
    const std::size_t q = m / 4;
    forward_radix4<V>(x, q, j, T, md, 0, q);
    for (std::size_t c = 0; c < 4; ++c) forward_node<V>(x + c * q, q, 4 * j + c, T, md);
}

template <class V>
void inverse_node(double* x, const double* y, std::size_t m, std::size_t j, const double* T,
                  const Mod<V>& md, const double* scale) {
    if (m <= kLeaf) return inverse_leaf<V>(x, y, m, j, T, md, scale);
    const std::size_t q = m / 4;
    for (std::size_t c = 0; c < 4; ++c)
        inverse_node<V>(x + c * q, y + c * q, q, 4 * j + c, T, md, nullptr);
    if (scale)
        inverse_radix4<V, true>(x, q, j, T, md, 0, q, *scale);
    else
        inverse_radix4<V>(x, q, j, T, md, 0, q);
}

// Node j of length m whose words from `nonzero` on are zero (nonzero a multiple of 4). While
// the upper half is zero a level is a copy, (a, 0) -> (a, a), and both halves keep the shape.
template <class V>
void forward_sparse(double* x, std::size_t m, std::size_t j, std::size_t nonzero,
                    const double* T, const Mod<V>& md) {
    if (m <= 16 || nonzero > m / 2) {
        std::fill(x + nonzero, x + m, 0.0);
        return forward_node<V>(x, m, j, T, md);
    }
    std::copy(x, x + nonzero, x + m / 2);
    forward_sparse<V>(x, m / 2, 2 * j, nonzero, T, md);
    forward_sparse<V>(x + m / 2, m / 2, 2 * j + 1, nonzero, T, md);
}

template <class V>
void forward_transform(double* x, std::size_t n, std::size_t nonzero, const double* T, double p) {
    forward_sparse<V>(x, n, 0, nonzero, T, Mod<V>(p));
}

template <class V>
void multiply_inverse(double* x, const double* y, std::size_t n, const double* T, double p,
                      double c) {
    inverse_node<V>(x, y, n, 0, T, Mod<V>(p), &c);
}

// The product at node j of length m in one walk: with y[0 .. nonzero) set (the rest taken as
// zero), y's forward transform, the pointwise product into x (transformed already, or x = y for
// a square) and x's inverse, node by node depth first, so that each leaf's inverse follows its
// forward while both sit in cache and the last forward levels meet the first inverse ones in
// registers (product_fours). y is left holding part of its transform. c as in inverse_leaf.
template <class V>
void product_leaf(double* x, double* y, std::size_t m, std::size_t j, std::size_t nonzero,
                  const double* T, const Mod<V>& md, const double* c) {
    std::size_t size = m, first = j, count = 1, live = nonzero;
    if (odd_levels(m)) {
        if (live <= m / 2) {  // (a, 0) -> (a, a)
            std::copy(y, y + live, y + m / 2);
        } else {
            std::fill(y + live, y + m, 0.0);
            forward_radix2<V>(y, m / 2, j, T, md);
            live = m / 2;
        }
        size /= 2, first *= 2, count *= 2;
    }
    for (; size > 4; size /= 4, first *= 4, count *= 4) {
        if (live >= size) {
            forward_nodes<V>(y, size, count, first, T, md);
            live = size / 4;
        } else {
            std::size_t next = 0;
            for (std::size_t b = 0; b < count; ++b)
                next = forward_radix4_sparse<V>(y + b * size, size / 4, first + b, live, T, md);
            live = next;
        }
    }
    if (live < 4)
        for (std::size_t b = 0; b < count; ++b) std::fill(y + 4 * b + live, y + 4 * b + 4, 0.0);
    product_fours<V>(x, y, count, first, T, md);
    inverse_leaf_upper<V>(x, m, j, T, md, c);
}

template <class V>
void product_node(double* x, double* y, std::size_t m, std::size_t j, std::size_t nonzero,
                  const double* T, const Mod<V>& md, const double* c) {
    if (m <= kLeaf) return product_leaf<V>(x, y, m, j, nonzero, T, md, c);
    const std::size_t q = m / 4;
    const std::size_t live = forward_radix4_sparse<V>(y, q, j, nonzero, T, md);
    for (std::size_t k = 0; k < 4; ++k)
        product_node<V>(x + k * q, y + k * q, q, 4 * j + k, live, T, md, nullptr);
    if (c)
        inverse_radix4<V, true>(x, q, j, T, md, 0, q, *c);
    else
        inverse_radix4<V>(x, q, j, T, md, 0, q);
}

template <class V>
void product(double* x, double* y, std::size_t m, std::size_t j, std::size_t nonzero,
             const double* T, double p, const double* c) {
    product_node<V>(x, y, m, j, nonzero, T, Mod<V>(p), c);
}

// Lengths (2^e + 1) m, m = 2^k, e = 1, 2 or 3: a product c of fewer terms is found from
// c mod (x^(2^e m) - 1) (node 0 of 2^e m words) and c mod (x^m - z) (node 2^e of m words,
// z = T[2^(e-1)], of order 2^(e+1), so z^(2^e) = -1): the moduli are coprime and their degrees
// add up to the length. With f = F_0 + x^m F_1 + ... + x^(2^e m) F_(2^e) they are
// (F_0 + F_(2^e), F_1, ..., F_(2^e - 1)) and sum_(k < 2^e) z^k F_k - F_(2^e), so two transforms of
// power-of-two lengths serve lengths 1.125, 1.25 and 1.5 times a power of two, and the cost of a
// product steps less far between lengths.

// x[0 .. count) holds the reduced residues of f (count <= (2^e + 1) m, a multiple of 4; the rest
// unset). Writes node 0 to x[0 .. 2^e m), nonzero below min(count, 2^e m), and node 2^e to the
// m words after it, nonzero below min(count, m), reduced. z[k] = z^k for k < 2^e, reduced.
template <class V>
void fold_tail(double* x, std::size_t m, int e, std::size_t count, const double* z, double p) {
    // A register must lie wholly below count or wholly above it.
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(count)) return fold_tail<NarrowOf<V>>(x, m, e, count, z, p);
    const Mod<V> md(p);
    const std::size_t blocks = std::size_t(1) << e, head = blocks * m;
    typename Mod<V>::Twiddle zk[8];
    for (std::size_t k = 1; k < blocks; ++k) zk[k] = md.twiddle(V::set1(z[k]));
    for (std::size_t t = 0; t < std::min(count, m); t += V::width) {
        // |sum| <= p / 2 + (2^e - 1) 0.53p + p / 2 < 4.8p before the reduction: an integer
        // below 2^53, whose quotient by p the reduction finds.
        auto v = V::load(x + t);
        for (std::size_t k = 1; k < blocks && k * m + t < count; ++k)
            v = V::add(v, md.mul(V::load(x + k * m + t), zk[k]));
        if (head + t < count) {
            const auto h = V::load(x + head + t);
            v = V::sub(v, h);
            V::store(x + t, V::add(V::load(x + t), h));
        }
        V::store(x + head + t, md.reduce(v));
    }
}

// The way back: x[0 .. 2^e m) holds U = 2^e m (c mod (x^(2^e m) - 1)) and the m words after it
// V = m (c mod (x^m - z)), within 1.4p. With c = L_0 + ... + x^((2^e - 1) m) L_(2^e - 1)
// + x^(2^e m) H: U = 2^e m (L_0 + H, L_1, ...) and V = m (sum z^k L_k - H), so with
// S = sum_(k >= 1) z^k U_k and D = 2^e V - S = 2^e m (L_0 - H): 2^(e+1) m L_0 = U_0 + D and
// 2^(e+1) m H = U_0 - D. Writes the coefficients times s into x[0 .. (2^e + 1) m), in [0, p):
// s = (2^(e+1) m)^-1 times the recombination's factor, s2 = 2s and se = 2^e s, all reduced.
template <class V>
void unfold_tail(double* x, std::size_t m, int e, const double* z, double p, double s,
                 double s2, double se) {
    const Mod<V> md(p);
    const std::size_t blocks = std::size_t(1) << e, head = blocks * m;
    const auto sv = V::set1(s);
    // S s from the products by z^k s: the scale rides on the fold's factors.
    typename Mod<V>::Twiddle zs[8];
    for (std::size_t k = 1; k < blocks; ++k) zs[k] = scaled_twiddle<V>(z[k], sv, md);
    const auto st = md.twiddle(sv), s2t = md.twiddle(V::set1(s2)), set = md.twiddle(V::set1(se));
    for (std::size_t t = 0; t < m; t += V::width) {
        // Each product of a word within 1.4p by a twiddle is below 0.59p: |S s| < 7 (0.59p),
        // a and 2^e V s below 0.59p, so a +- D s stay below 5.4p (below 2^53); one reduction
        // and one conditional add leave [0, p).
        auto sum = V::set1(0.0);
        for (std::size_t k = 1; k < blocks; ++k) {
            const auto u = V::load(x + k * m + t);
            sum = V::add(sum, md.mul(u, zs[k]));
            V::store(x + k * m + t, nonnegative(md.mul(u, s2t), md));
        }
        const auto a = md.mul(V::load(x + t), st);
        const auto d = V::sub(md.mul(V::load(x + head + t), set), sum);
        V::store(x + t, nonnegative(md.reduce(V::add(a, d)), md));
        V::store(x + head + t, nonnegative(md.reduce(V::sub(a, d)), md));
    }
}

template <class V>
void forward_at(double* x, std::size_t m, std::size_t j, std::size_t nonzero, const double* T,
                double p) {
    forward_sparse<V>(x, m, j, nonzero, T, Mod<V>(p));
}

template <class V>
void multiply_inverse_at(double* x, const double* y, std::size_t m, std::size_t j,
                         const double* T, double p) {
    inverse_node<V>(x, y, m, j, T, Mod<V>(p), nullptr);
}

// x[i] = chunk[0][i] + sum_k chunk[k][i] powers[k] mod p, reduced: the residue of a coefficient
// given as `chunks` pieces of 48 bits (below p / 2), powers[k] = 2^(48 k) mod p reduced.
// The row count is a template argument, so that the powers (with their quotients, as twiddles:
// one operation less per product) stay in registers. Each product is below p / 2 + 2^44, so the
// sum stays below 2^48 + 4 (0.52p) < 2^52 and one reduction ends it; one row needs none.
template <class V, int R>
void residues_rows(double* x, const double* chunk, std::size_t stride, std::size_t n,
                   const double* powers, double p) {
    const Mod<V> m(p);
    typename Mod<V>::Twiddle t[R];
    for (int k = 1; k < R; ++k) t[k] = m.twiddle(V::set1(powers[k]));
    for (std::size_t i = 0; i < n; i += V::width) {
        auto r = V::load(chunk + i);
        for (int k = 1; k < R; ++k) r = V::add(r, m.mul(V::load(chunk + k * stride + i), t[k]));
        V::store(x + i, R == 1 ? r : m.reduce(r));
    }
}

template <class V>
void residues(double* x, const double* chunk, std::size_t stride, int chunks, std::size_t n,
              const double* powers, double p) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(n)) return residues<NarrowOf<V>>(x, chunk, stride, chunks, n, powers, p);
    static_assert(TransformContext::kMaxChunks == 5);
    switch (chunks) {
        case 1: return residues_rows<V, 1>(x, chunk, stride, n, powers, p);
        case 2: return residues_rows<V, 2>(x, chunk, stride, n, powers, p);
        case 3: return residues_rows<V, 3>(x, chunk, stride, n, powers, p);
        case 4: return residues_rows<V, 4>(x, chunk, stride, n, powers, p);
        default: return residues_rows<V, 5>(x, chunk, stride, n, powers, p);
    }
}

// The mixed-radix digits of each coefficient from its residues (Garner): with x_i = data[i n + j]
// in [0, p_i), v_0 = x_0 and v_i = (...((x_i - v_0) p_0^-1 - v_1) p_1^-1 ... - v_(i-1)) p_(i-1)^-1
// mod p_i, so that c = v_0 + p_0 (v_1 + p_1 (v_2 + ...)) with 0 <= v_i < p_i. inverse[i K + j]
// = p_j^-1 mod p_i reduced, K = kMaxPrimes. Writes v_i for coefficients first + t, t < count
// (both multiples of 4), to out[i stride + t]. The primes lie within 2^-14 of each other, so
// |x - v_j| stays below 1.63 p_i and each product below 0.61 p_i.
template <class V>
void garner(double* out, std::size_t stride, const double* data, std::size_t n,
            std::size_t first, std::size_t count, int r, const double* primes,
            const double* inverse) {
    if constexpr (kHasNarrow<V>)
        if (narrow<V>(count))
            return garner<NarrowOf<V>>(out, stride, data, n, first, count, r, primes, inverse);
    // Each step sweeps the whole block, so that its products are independent of each other
    // (a coefficient's own chain of steps is long and serial).
    for (std::size_t c = 0; c < count; c += V::width) V::store(out + c, V::load(data + first + c));
    for (int i = 1; i < r; ++i) {
        const Mod<V> m(primes[i]);
        double* const x = out + i * stride;
        for (int j = 0; j < i; ++j) {
            const auto t = m.twiddle(V::set1(inverse[i * kMaxPrimes + j]));
            const double* const from = j == 0 ? data + i * n + first : x;
            const double* const v = out + j * stride;
            if (j + 1 < i) {
                for (std::size_t c = 0; c < count; c += V::width)
                    V::store(x + c, m.mul(V::sub(V::load(from + c), V::load(v + c)), t));
            } else {
                for (std::size_t c = 0; c < count; c += V::width) {
                    const auto y = m.mul(V::sub(V::load(from + c), V::load(v + c)), t);
                    V::store(x + c, V::add(y, V::and_negative(y, m.p)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace digits::fft
