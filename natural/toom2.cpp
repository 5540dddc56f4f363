// Karatsuba's product and square on limb runs. With X = 2^(64h) and a = a0 + a1 X,
// b = b0 + b1 X,
//   a b = a0 b0 + (a0 b0 + a1 b1 - (a0 - a1)(b0 - b1)) X + a1 b1 X^2,
// three half-length products. The product of the differences' magnitudes is subtracted when
// the differences have the same sign and added otherwise, so every sum stays non-negative.
#include <cassert>
#include <cstddef>

#include "natural/limb_ops.h"
#include "natural/product_runs.h"

namespace digits::limbs {
namespace {

// r[0 .. xn) = |x - y| for xn >= yn (y zero-extended); returns 1 when x < y.
int abs_sub(Limb* r, const Limb* x, std::size_t xn, const Limb* y, std::size_t yn) {
    if (normalized(x + yn, xn - yn) == 0 && compare_n(x, y, yn) < 0) {
        sub_n(r, y, x, yn);
        zero(r + yn, xn - yn);
        return 1;
    }
    sub(r, x, xn, y, yn);
    return 0;
}

// With r = L + H X^2 (L of 2h limbs, H of the rn - 2h above it) and v = |x0 - x1||y0 - y1|
// in 2h limbs, adds (L + H - v) X into r, or (L + H + v) X when add_v. In place, without the
// sum L + H as a run: with L = L0 + L1 X, H = H0 + H1 X and T = L1 + H0, the limbs at X take
// L0 + T and those at X^2 take T + H1, so T is formed once, where H0 was.
void add_middle(Limb* r, std::size_t rn, std::size_t h, const Limb* v, bool add_v) {
    Limb* const at1 = r + h;
    Limb* const at2 = r + 2 * h;
    Limb* const at3 = r + 3 * h;
    const std::size_t h1 = rn - 3 * h;  // limbs of H1, at most h
    const Limb t_carry = add_n(at2, at1, at2, h);         // T = L1 + H0, at X^2
    const Limb c1 = add_n(at1, r, at2, h);                // L0 + T at X
    Limb c2 = add(at2, at2, h, at3, h1);                  // T + H1 at X^2
    c2 += add_1(at2, at2, h, t_carry + c1);
    // what goes to H1's limbs: T's carry at X^3, c2, and the carry or borrow of v
    if (add_v) {
        c2 += add_n(at1, at1, v, 2 * h);
        [[maybe_unused]] Limb out = add_1(at3, at3, h1, t_carry + c2);
        assert(out == 0);
    } else {
        const Limb borrow = sub_n(at1, at1, v, 2 * h);
        const Limb up = t_carry + c2;
        if (up >= borrow) {
            [[maybe_unused]] Limb out = add_1(at3, at3, h1, up - borrow);
            assert(out == 0);
        } else {
            [[maybe_unused]] Limb out = sub_1(at3, at3, h1, borrow - up);
            assert(out == 0);
        }
    }
}

}  // namespace

std::size_t toom22_scratch_limbs(std::size_t an) {
    const std::size_t h = (an + 1) / 2;
    return 2 * h + mul_scratch_limbs(h, h);
}

void mul_toom22(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, Limb* ws,
                const ProductThresholds& t) {
    const std::size_t h = (an + 1) / 2, s = an - h, tb = bn - h;
    assert(an >= bn && bn > h && s >= 1);
    const std::size_t rn = an + bn;
    // |a0 - a1| and |b0 - b1| in r's low limbs, their product in ws
    const int na = abs_sub(r, a, h, a + h, s);
    const int nb = abs_sub(r + h, b, h, b + h, tb);
    Limb* const vm1 = ws;
    Limb* const rest = ws + 2 * h;
    mul_limbs(vm1, r, h, r + h, h, rest, t);
    mul_limbs(r, a, h, b, h, rest, t);                 // a0 b0
    mul_limbs(r + 2 * h, a + h, s, b + h, tb, rest, t);  // a1 b1
    add_middle(r, rn, h, vm1, na != nb);
}

void sqr_toom2(Limb* r, const Limb* a, std::size_t n, Limb* ws, const ProductThresholds& t) {
    const std::size_t h = (n + 1) / 2, s = n - h;
    assert(n >= 2);
    abs_sub(r, a, h, a + h, s);
    Limb* const vm1 = ws;
    Limb* const rest = ws + 2 * h;
    sqr_limbs(vm1, r, h, rest, t);
    sqr_limbs(r, a, h, rest, t);
    sqr_limbs(r + 2 * h, a + h, s, rest, t);
    add_middle(r, 2 * n, h, vm1, false);
}

}  // namespace digits::limbs
