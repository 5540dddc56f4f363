// P, Q, T of a short range of a series whose terms' p(k) and q(k) are products of a few one-limb
// factors and whose a(k) is 1 (t(k) = p(k)), formed term by term in limbs: the series engine
// takes it for the lowest levels of its tree, whose products of a few words go mostly to calls
// and allocations.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "natural/limb_ops.h"
#include "natural/limb_run.h"
#include "numbers/big_integer.h"

namespace digits {

// The longest range factor_block takes, and the factors of a p(k) or q(k) at most.
constexpr std::uint64_t kFactorBlockTerms = 32;
constexpr int kMaxTermFactors = 3;

// The factors of one term: p(k) = p[0] ... p[np - 1], q(k) likewise, every factor nonzero.
struct TermFactors {
    Limb p[kMaxTermFactors], q[kMaxTermFactors];
    int np = 0, nq = 0;
};

namespace factor_block_detail {

// Each term multiplies a value by kMaxTermFactors limbs and 2^q_shift at most (q_shift < 126)
// and adds to it: fewer than 3 * 64 + 125 + 1 bits, five limbs, a term.
constexpr std::size_t kRunLimbs = (kMaxTermFactors + 2) * kFactorBlockTerms + 2;

// A value in limbs, least significant first, never zero.
struct Run {
    Limb* p;
    std::size_t n;

    void times(Limb m) {
        const Limb c = limbs::mul_1(p, p, n, m);
        if (c != 0) p[n++] = c;
        assert(n <= kRunLimbs);
    }
    void add(const Run& y) {
        Limb c;
        if (n >= y.n) {
            c = limbs::add(p, p, n, y.p, y.n);
        } else {
            c = limbs::add(p, y.p, y.n, p, n);
            n = y.n;
        }
        if (c != 0) p[n++] = c;
        assert(n <= kRunLimbs);
    }
    void to(BigInteger& v) const {
        BigNatural m;
        Digit* w = m.setsize(Digit(2 * n));
        for (std::size_t i = 0; i < n; ++i) store_limb(w + 2 * (n - i), p[i]);
        m.normalize();
        v = m;
    }
};

}  // namespace factor_block_detail

// P, Q, T of the terms [a, b), 1 <= b - a <= kFactorBlockTerms, exact: `factors(k, f)` fills
// f with the factors of term k. Each term joins the range before it as
//   P' = P p,  Q' = Q q,  T' = T q 2^q_shift + P',
// for a description whose q(k) carry a further 2^q_shift (q_shift < 126) that Q keeps in its
// exponent (the engine sets it), and T in its words, as the tree's sums align them.
template <class Factors>
void factor_block(std::uint64_t a, std::uint64_t b, const Factors& factors, BigInteger& P,
                  BigInteger& Q, BigInteger& T, unsigned q_shift = 0) {
    using factor_block_detail::kRunLimbs;
    using factor_block_detail::Run;
    assert(a < b && b - a <= kFactorBlockTerms && q_shift < 126);
    std::array<Limb, 3 * kRunLimbs> room;
    Run p{room.data(), 1}, q{p.p + kRunLimbs, 1}, t{q.p + kRunLimbs, 1};
    p.p[0] = q.p[0] = 1;
    for (std::uint64_t k = a; k < b; ++k) {
        TermFactors f;
        factors(k, f);
        assert(f.np >= 1 && f.np <= kMaxTermFactors && f.nq >= 1 && f.nq <= kMaxTermFactors);
        for (int i = 0; i < f.np; ++i) p.times(f.p[i]);
        for (int i = 0; i < f.nq; ++i) q.times(f.q[i]);
        if (k == a) {
            // The first term alone: T = p.
            t.n = p.n;
            limbs::copy(t.p, p.p, p.n);
            continue;
        }
        for (int i = 0; i < f.nq; ++i) t.times(f.q[i]);
        for (unsigned left = q_shift; left != 0; left -= std::min(left, 63u))
            t.times(Limb(1) << std::min(left, 63u));
        t.add(p);
    }
    p.to(P);
    q.to(Q);
    t.to(T);
}

}  // namespace digits
