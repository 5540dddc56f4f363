#include "constants/euler_gamma_block.h"

#include <array>
#include <cassert>

#include "constants/factor_block.h"

namespace digits {

namespace {

// With k < 2^37 and N < 2^64 the values of j terms stay below 2^(111 j + 10) (V, the longest,
// gains k^3 a term): two limbs a term, and two to spare.
constexpr std::size_t kRunLimbs = 2 * kGammaBlockTerms + 2;

using Run = LimbValue<kRunLimbs>;

}  // namespace

void gamma_block(std::uint64_t N, std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q,
                 BigInteger& T, BigInteger& R, BigInteger& D, BigInteger& V, bool need_q) {
    assert(a < b && b - a <= kGammaBlockTerms && b < (std::uint64_t(1) << 37) && N != 0);
    std::array<Limb, 9 * kRunLimbs> room;
    Run p{room.data(), 0}, d{p.p + kRunLimbs, 0}, r{d.p + kRunLimbs, 0}, w{r.p + kRunLimbs, 0},
        u{w.p + kRunLimbs, 0}, t{u.p + kRunLimbs, 0}, v{t.p + kRunLimbs, 0}, nw{v.p + kRunLimbs, 0},
        x{nw.p + kRunLimbs, 0};
    // The first term alone: P = T = V = U = N, D = k, R = 1, W = k N.
    const Limb k1 = a + 1, n2 = N;
    p.set(n2);
    t.set(n2);
    v.set(n2);
    u.set(n2);
    d.set(k1);
    r.set(1);
    w.set(n2);
    w.times(k1);
    for (Limb k = a + 2; k <= b; ++k) {
        p.times(n2);
        r.times(k);
        r.add(d);
        d.times(k);
        nw.product(w, &n2, 1);
        w.product(nw, &k, 1);
        x.product(u, &n2, 1);
        u.product(x, &k, 1);
        u.add(nw);
        t.times(k);
        t.times(k);
        t.add(p);
        v.times(k);
        v.times(k);
        v.times(k);
        v.add(u);
    }
    p.to(P);
    t.to(T);
    r.to(R);
    d.to(D);
    v.to(V);
    if (need_q)
        Q.sqr(D);
    else
        Q = 0;
}

}  // namespace digits
