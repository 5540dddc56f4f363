// The transform kernels, written once over a lane type V (one double, or four in an AVX2
// register) and instantiated by kernels_scalar.cpp and kernels_avx2.cpp: both compute the same
// values with the same operations.
//
// Residues of p (2^49 < p < 2^50) are integers held in doubles, kept lazily within 1.4p.
// A product a * b mod p (|a b| <= p^2) is h = a b rounded, q = round(h / p), l = a b - h by
// FMA, and r = (h - q p) + l: every step is exact, and |r| <= (0.5 + 1.5 |a b| / (p 2^52)) p,
// below 0.9p for the operands used here. reduce(x) = x - round(x / p) p brings |x| <= 2^52 to
// |x| <= p / 2. Twiddles are stored reduced, so |w| <= p / 2.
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
#include <cstddef>
#include <cstdint>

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
};

// Two forward levels on four values (inputs and outputs within 1.4p: the sums that feed a
// product may reach 2.2p, which the product bound allows).
template <class V>
inline void forward4(typename V::reg& x0, typename V::reg& x1, typename V::reg& x2,
                     typename V::reg& x3, typename Mod<V>::Twiddle s, typename Mod<V>::Twiddle sl,
                     typename Mod<V>::Twiddle sr, const Mod<V>& m) {
    const auto t2 = m.mul(x2, s), t3 = m.mul(x3, s);
    const auto y0 = m.reduce(V::add(x0, t2)), y2 = m.reduce(V::sub(x0, t2));
    const auto y1 = V::add(x1, t3), y3 = V::sub(x1, t3);
    const auto u1 = m.mul(y1, sl), u3 = m.mul(y3, sr);
    x0 = V::add(y0, u1);
    x1 = V::sub(y0, u1);
    x2 = V::add(y2, u3);
    x3 = V::sub(y2, u3);
}

// Two inverse levels (inputs and outputs within 0.9p).
template <class V>
inline void inverse4(typename V::reg& x0, typename V::reg& x1, typename V::reg& x2,
                     typename V::reg& x3, typename Mod<V>::Twiddle si, typename Mod<V>::Twiddle sli,
                     typename Mod<V>::Twiddle sri, const Mod<V>& m) {
    const auto y0 = m.reduce(V::add(x0, x1)), y1 = m.mul(V::sub(x0, x1), sli);
    const auto y2 = m.reduce(V::add(x2, x3)), y3 = m.mul(V::sub(x2, x3), sri);
    x0 = m.reduce(V::add(y0, y2));
    x2 = m.mul(V::sub(y0, y2), si);
    x1 = m.reduce(V::add(y1, y3));
    x3 = m.mul(V::sub(y1, y3), si);
}

// Node j of length 4q: both levels, the halves at distance 2q and the quarters at q, on the
// columns [from, to) of the four quarters.
template <class V>
void forward_radix4(double* x, std::size_t q, std::size_t j, const double* T, const Mod<V>& md,
                    std::size_t from, std::size_t to) {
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

template <class V>
void inverse_radix4(double* x, std::size_t q, std::size_t j, const double* T, const Mod<V>& md,
                    std::size_t from, std::size_t to) {
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto s = m.twiddle(V::set1(inverse_twiddle(T, j))),
               sl = m.twiddle(V::set1(inverse_twiddle(T, 2 * j))),
               sr = m.twiddle(V::set1(inverse_twiddle(T, 2 * j + 1)));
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
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto s = m.twiddle(V::set1(T[j]));
    for (std::size_t i = 0; i < h; i += V::width) {
        const auto a = m.reduce(V::load(x + i)), t = m.mul(V::load(x + h + i), s);
        V::store(x + i, V::add(a, t));
        V::store(x + h + i, V::sub(a, t));
    }
}

template <class V>
void inverse_radix2(double* x, std::size_t h, std::size_t j, const double* T, const Mod<V>& md) {
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto s = m.twiddle(V::set1(inverse_twiddle(T, j)));
    for (std::size_t i = 0; i < h; i += V::width) {
        const auto a = V::load(x + i), b = V::load(x + h + i);
        V::store(x + i, m.reduce(V::add(a, b)));
        V::store(x + h + i, m.mul(V::sub(a, b), s));
    }
}

// The last two levels on `count` blocks of four, nodes first .. first + count - 1.
template <class V>
void forward_fours(double* x, std::size_t count, std::size_t first, const double* T,
                   const Mod<V>& md) {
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

template <class V>
void inverse_fours(double* x, std::size_t count, std::size_t first, const double* T,
                   const Mod<V>& md) {
    const Mod<V> m = md;  // a local copy: stores through x cannot change it
    const auto zero = V::set1(0.0);
    for (std::size_t c = 0; c < count; c += V::width) {
        typename V::reg x0, x1, x2, x3, s, sl, sr;
        V::load_transposed(x + 4 * c, x0, x1, x2, x3);
        const std::size_t j = first + c;
        if (j >= 4 || (V::width == 1 && j >= 1)) {
            // j .. j + W - 1 and their children lie within one level each: mirrored runs of T.
            const std::size_t top = std::bit_floor(j);
            const double* q = T + (3 * top - 1 - j) - (V::width - 1);
            const double* q2 = T + (6 * top - 1 - 2 * j) - (2 * V::width - 1);
            s = V::sub(zero, V::reverse(V::load(q)));
            sl = V::sub(zero, V::reverse(V::load_odd(q2)));
            sr = V::sub(zero, V::reverse(V::load_even(q2)));
        } else {
            double t[4], t2[8];
            for (std::size_t i = 0; i < V::width; ++i) {
                t[i] = inverse_twiddle(T, j + i);
                t2[2 * i] = inverse_twiddle(T, 2 * (j + i));
                t2[2 * i + 1] = inverse_twiddle(T, 2 * (j + i) + 1);
            }
            s = V::load(t);
            sl = V::load_even(t2);
            sr = V::load_odd(t2);
        }
        inverse4<V>(x0, x1, x2, x3, m.twiddle(s), m.twiddle(sl), m.twiddle(sr), m);
        V::store_transposed(x + 4 * c, x0, x1, x2, x3);
    }
}

inline bool odd_levels(std::size_t m) { return std::countr_zero(m) % 2 == 1; }

// Every level of node j of length m (16 <= m <= kLeaf), breadth first.
template <class V>
void forward_leaf(double* x, std::size_t m, std::size_t j, const double* T, const Mod<V>& md) {
    std::size_t size = m, first = j, count = 1;
    if (odd_levels(m)) {
        forward_radix2<V>(x, m / 2, j, T, md);
        size /= 2, first *= 2, count *= 2;
    }
    for (; size > 4; size /= 4, first *= 4, count *= 4)
        for (std::size_t b = 0; b < count; ++b)
            forward_radix4<V>(x + b * size, size / 4, first + b, T, md, 0, size / 4);
    forward_fours<V>(x, count, first, T, md);
}

template <class V>
void inverse_leaf(double* x, std::size_t m, std::size_t j, const double* T, const Mod<V>& md) {
    const std::size_t top = odd_levels(m) ? m / 2 : m;
    std::size_t count = m / 4, first = j * count;
    inverse_fours<V>(x, count, first, T, md);
    for (std::size_t size = 16; size <= top; size *= 4) {
        count /= 4, first /= 4;
        for (std::size_t b = 0; b < count; ++b)
            inverse_radix4<V>(x + b * size, size / 4, first + b, T, md, 0, size / 4);
    }
    if (top != m) inverse_radix2<V>(x, m / 2, j, T, md);
}

template <class V>
void forward_node(double* x, std::size_t m, std::size_t j, const double* T, const Mod<V>& md) {
    if (m <= kLeaf) return forward_leaf<V>(x, m, j, T, md);
    const std::size_t q = m / 4;
    forward_radix4<V>(x, q, j, T, md, 0, q);
    for (std::size_t c = 0; c < 4; ++c) forward_node<V>(x + c * q, q, 4 * j + c, T, md);
}

template <class V>
void inverse_node(double* x, std::size_t m, std::size_t j, const double* T, const Mod<V>& md) {
    if (m <= kLeaf) return inverse_leaf<V>(x, m, j, T, md);
    const std::size_t q = m / 4;
    for (std::size_t c = 0; c < 4; ++c) inverse_node<V>(x + c * q, q, 4 * j + c, T, md);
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
void inverse_transform(double* x, std::size_t n, const double* T, double p) {
    inverse_node<V>(x, n, 0, T, Mod<V>(p));
}

// x[i] = x[i] y[i] (inputs within 1.4p, outputs within 0.8p); y == x squares.
template <class V>
void pointwise(double* x, const double* y, std::size_t n, double p) {
    const Mod<V> m(p);
    for (std::size_t i = 0; i < n; i += V::width)
        V::store(x + i, m.mul(m.reduce(V::load(x + i)), V::load(y + i)));
}

// x[i] = x[i] c mod p in [0, p), for the recombination (|c| <= p / 2).
template <class V>
void scale_to_residues(double* x, std::size_t n, double c, double p) {
    const Mod<V> m(p);
    const auto cv = V::set1(c);
    for (std::size_t i = 0; i < n; i += V::width) {
        const auto r = m.mul(V::load(x + i), cv);
        V::store(x + i, V::add(r, V::and_negative(r, m.p)));
    }
}

// x[i] = chunk[0][i] + sum_k chunk[k][i] powers[k] mod p, reduced: the residue of a coefficient
// given as `chunks` pieces of 48 bits (below p / 2), powers[k] = 2^(48 k) mod p reduced.
template <class V>
void residues(double* x, const double* chunk, std::size_t stride, int chunks, std::size_t n,
              const double* powers, double p) {
    const Mod<V> m(p);
    for (std::size_t i = 0; i < n; i += V::width) {
        auto r = V::load(chunk + i);
        for (int k = 1; k < chunks; ++k)
            r = V::add(r, m.mul(V::load(chunk + k * stride + i), V::set1(powers[k])));
        V::store(x + i, m.reduce(r));
    }
}

}  // namespace
}  // namespace digits::fft
