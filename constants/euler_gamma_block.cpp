#include "constants/euler_gamma_block.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "natural/limb_ops.h"
#include "natural/limb_run.h"

namespace digits {

namespace {

// With k < 2^37 and N < 2^64 the values of j terms stay below 2^(111 j + 10) (V, the longest,
// gains k^3 a term): two limbs a term, and two to spare.
constexpr std::size_t kRunLimbs = 2 * kGammaBlockTerms + 2;

// A value in limbs, least significant first, never zero.
struct Run {
    Limb* p;
    std::size_t n;
};

// r = x m (r may be x).
void mul(Run& r, const Run& x, Limb m) {
    const Limb c = limbs::mul_1(r.p, x.p, x.n, m);
    r.n = x.n;
    if (c != 0) r.p[r.n++] = c;
    assert(r.n <= kRunLimbs);
}

// x += y.
void add(Run& x, const Run& y) {
    Limb c;
    if (x.n >= y.n) {
        c = limbs::add(x.p, x.p, x.n, y.p, y.n);
    } else {
        c = limbs::add(x.p, y.p, y.n, x.p, x.n);
        x.n = y.n;
    }
    if (c != 0) x.p[x.n++] = c;
    assert(x.n <= kRunLimbs);
}

void set(Run& x, Limb v) {
    x.p[0] = v;
    x.n = 1;
}

void to_integer(const Run& x, BigInteger& v) {
    BigNatural m;
    Digit* w = m.setsize(Digit(2 * x.n));
    for (std::size_t i = 0; i < x.n; ++i) store_limb(w + 2 * (x.n - i), x.p[i]);
    m.normalize();
    v = m;
}

}  // namespace

void gamma_block(std::uint64_t N, std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q,
                 BigInteger& T, BigInteger& R, BigInteger& D, BigInteger& V, bool need_q) {
    assert(a < b && b - a <= kGammaBlockTerms && b < (std::uint64_t(1) << 37) && N != 0);
    std::array<Limb, 9 * kRunLimbs> room;
    Run p{room.data(), 0}, d{p.p + kRunLimbs, 0}, r{d.p + kRunLimbs, 0}, w{r.p + kRunLimbs, 0},
        u{w.p + kRunLimbs, 0}, t{u.p + kRunLimbs, 0}, v{t.p + kRunLimbs, 0}, nw{v.p + kRunLimbs, 0},
        x{nw.p + kRunLimbs, 0};
    // The first term alone: P = T = V = U = N, D = k, R = 1, W = k N.
    const Limb k1 = a + 1;
    set(p, N);
    set(t, N);
    set(v, N);
    set(u, N);
    set(d, k1);
    set(r, 1);
    set(w, N);
    mul(w, w, k1);
    for (Limb k = a + 2; k <= b; ++k) {
        mul(p, p, N);
        mul(r, r, k);
        add(r, d);
        mul(d, d, k);
        mul(nw, w, N);
        mul(w, nw, k);
        mul(x, u, N);
        mul(u, x, k);
        add(u, nw);
        mul(t, t, k);
        mul(t, t, k);
        add(t, p);
        mul(v, v, k);
        mul(v, v, k);
        mul(v, v, k);
        add(v, u);
    }
    to_integer(p, P);
    to_integer(t, T);
    to_integer(r, R);
    to_integer(d, D);
    to_integer(v, V);
    if (need_q)
        Q.sqr(D);
    else
        Q = 0;
}

}  // namespace digits
