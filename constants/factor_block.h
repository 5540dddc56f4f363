// P, Q, T of a short range of a series whose terms' p(k) and q(k) are products of one-limb
// factors (each with a sign) and whose a(k) is one or a few limbs, formed term by term in limbs:
// the series engine takes it for the lowest levels of its tree, whose products of a few words go
// mostly to calls and allocations.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "natural/limb_ops.h"
#include "natural/limb_run.h"
#include "numbers/big_integer.h"

namespace digits {

// The engine's range for a block unless a description sets its own (block_terms), the longest
// range factor_block takes, the factors of a p(k) or q(k) at most and the limbs of an a(k).
constexpr std::uint64_t kFactorBlockTerms = 32;
constexpr std::uint64_t kMaxFactorBlockTerms = 64;
constexpr int kMaxTermFactors = 16;
constexpr int kMaxTermALimbs = 8;

// The factors of one term: p(k) = +-p[0] ... p[np - 1], q(k) likewise, every factor nonzero, and
// a(k) = a[0] + a[1] 2^64 + ... (na limbs, least significant first; na = 0 for a(k) = 1), a(k) > 0.
struct TermFactors {
    Limb p[kMaxTermFactors], q[kMaxTermFactors];
    int np = 0, nq = 0;
    bool p_negative = false, q_negative = false;
    Limb a[kMaxTermALimbs];
    int na = 0;

    // Appends a factor, folded into the last one while their product fits a limb, so that the
    // block makes as few passes over its values as it can.
    void push_p(Limb x) { push(p, np, x); }
    void push_q(Limb x) { push(q, nq, x); }

    // a = a x + c (Horner's rule in limbs), from na = 0 as a = 0.
    void horner(Limb x, Limb c) {
        Limb carry = na == 0 ? c : limbs::mul_1(a, a, std::size_t(na), x);
        if (na != 0) carry += limbs::add_1(a, a, std::size_t(na), c);
        // The add's carry out and the product's high limb never both overflow: a x + c < 2^(64 na) 2^64.
        if (carry != 0 || na == 0) {
            assert(na < kMaxTermALimbs);
            a[na++] = carry;
        }
    }

private:
    static void push(Limb* f, int& n, Limb x) {
        assert(x != 0);
        Limb m;
        if (n != 0 && !__builtin_mul_overflow(f[n - 1], x, &m)) {
            f[n - 1] = m;
            return;
        }
        assert(n < kMaxTermFactors);
        f[n++] = x;
    }
};

// A value formed in limbs, least significant first, normalized (one zero limb for 0), in room
// of Capacity limbs that its owner gives (the blocks' values stay short by their bounds).
template <std::size_t Capacity>
struct LimbValue {
    Limb* p;
    std::size_t n;

    void set(Limb v) {
        p[0] = v;
        n = 1;
    }
    void times(Limb m) {
        const Limb c = limbs::mul_1(p, p, n, m);
        if (c != 0) p[n++] = c;
        assert(n <= Capacity);
    }
    // this = x y for a y of yn >= 1 limbs (schoolbook: y is a few limbs); this is not x.
    void product(const LimbValue& x, const Limb* y, std::size_t yn) {
        p[x.n] = limbs::mul_1(p, x.p, x.n, y[0]);
        for (std::size_t i = 1; i < yn; ++i) p[x.n + i] = limbs::addmul_1(p + i, x.p, x.n, y[i]);
        n = x.n + yn;
        trim();
        assert(n <= Capacity);
    }
    void add(const LimbValue& y) {
        Limb c;
        if (n >= y.n) {
            c = limbs::add(p, p, n, y.p, y.n);
        } else {
            c = limbs::add(p, y.p, y.n, p, n);
            n = y.n;
        }
        if (c != 0) p[n++] = c;
        assert(n <= Capacity);
    }
    // this = |this - y|; returns whether y was the larger.
    bool abs_sub(const LimbValue& y) {
        bool swapped;
        if (n != y.n) {
            swapped = n < y.n;
            if (swapped) {
                limbs::sub(p, y.p, y.n, p, n);
                n = y.n;
            } else {
                limbs::sub(p, p, n, y.p, y.n);
            }
        } else {
            swapped = limbs::abs_sub_n(p, p, y.p, n) != 0;
        }
        trim();
        return swapped;
    }
    void trim() { n = std::max<std::size_t>(limbs::normalized(p, n), 1); }
    // v = this, negated when `negative`; a BigNatural v takes nonnegative values only.
    template <class Value>
    void to(Value& v, bool negative = false) const {
        BigNatural m;
        Digit* w = m.setsize(Digit(2 * n));
        for (std::size_t i = 0; i < n; ++i) store_limb(w + 2 * (n - i), p[i]);
        m.normalize();
        if constexpr (std::is_same_v<Value, BigInteger>) {
            v = m;
            if (negative) v.negate();
        } else {
            assert(!negative);
            v.swap(m);
        }
    }
};

namespace factor_block_detail {

// Each term multiplies a value by kMaxTermFactors limbs and 2^q_shift at most (q_shift < 126),
// or P by a(k)'s limbs, and adds to it: fewer than kMaxTermFactors + kMaxTermALimbs + 3 limbs a term.
constexpr std::size_t kRunLimbs = (kMaxTermFactors + kMaxTermALimbs + 3) * kMaxFactorBlockTerms + 2;
using Run = LimbValue<kRunLimbs>;

}  // namespace factor_block_detail

// P, Q, T of the terms [a, b), 1 <= b - a <= kMaxFactorBlockTerms, exact: `factors(k, f)` fills
// a default TermFactors f with term k's factors. Each term joins the range before it as
//   P' = P p,  Q' = Q q,  T' = T q 2^q_shift + a P',
// for a description whose q(k) carry a further 2^q_shift (q_shift < 126) that Q keeps in its
// exponent (the engine sets it), and T in its words, as the tree's sums align them. Each value
// keeps its sign apart from its limbs; T's two parts are subtracted where their signs differ.
// P, Q, T are BigIntegers, or BigNaturals for a series of positive terms.
template <class Factors, class Value>
void factor_block(std::uint64_t a, std::uint64_t b, const Factors& factors, Value& P, Value& Q,
                  Value& T, unsigned q_shift = 0) {
    using factor_block_detail::kRunLimbs;
    using factor_block_detail::Run;
    assert(a < b && b - a <= kMaxFactorBlockTerms && q_shift < 126);
    std::array<Limb, 4 * kRunLimbs> room;
    Run p{room.data(), 1}, q{p.p + kRunLimbs, 1}, t{q.p + kRunLimbs, 1}, u{t.p + kRunLimbs, 1};
    p.p[0] = q.p[0] = 1;
    bool p_neg = false, q_neg = false, t_neg = false;
    for (std::uint64_t k = a; k < b; ++k) {
        TermFactors f;
        factors(k, f);
        assert(f.np >= 0 && f.np <= kMaxTermFactors && f.nq >= 1 && f.nq <= kMaxTermFactors &&
               f.na >= 0 && f.na <= kMaxTermALimbs);
        for (int i = 0; i < f.np; ++i) p.times(f.p[i]);
        for (int i = 0; i < f.nq; ++i) q.times(f.q[i]);
        p_neg ^= f.p_negative;
        q_neg ^= f.q_negative;
        // The term's part a P', in u unless a = 1.
        const Run* ap = &p;
        if (f.na != 0) {
            u.product(p, f.a, std::size_t(f.na));
            ap = &u;
        }
        if (k == a) {
            // The first term alone: T = a p.
            t.n = ap->n;
            limbs::copy(t.p, ap->p, ap->n);
            t_neg = p_neg;
            continue;
        }
        for (int i = 0; i < f.nq; ++i) t.times(f.q[i]);
        for (unsigned left = q_shift; left != 0; left -= std::min(left, 63u))
            t.times(Limb(1) << std::min(left, 63u));
        t_neg ^= f.q_negative;
        if (t_neg == p_neg)
            t.add(*ap);
        else if (t.abs_sub(*ap))
            t_neg = p_neg;
    }
    p.to(P, p_neg);
    q.to(Q, q_neg);
    t.to(T, t_neg);
}

}  // namespace digits
