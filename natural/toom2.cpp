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

// Adds the middle term m[0 .. 2h) + top 2^(128h) into r at limb h, r having rn limbs.
void add_middle(Limb* r, std::size_t rn, std::size_t h, const Limb* m, Limb top) {
    Limb c = add_n(r + h, r + h, m, 2 * h) + top;
    [[maybe_unused]] Limb out = add_1(r + 3 * h, r + 3 * h, rn - 3 * h, c);
    assert(out == 0);
}

}  // namespace

std::size_t toom22_scratch_limbs(std::size_t an) {
    const std::size_t h = (an + 1) / 2;
    return 4 * h + mul_scratch_limbs(h, h);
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
    Limb* const m = rest;  // the subproducts are done: their scratch holds the middle term
    Limb top = add(m, r, 2 * h, r + 2 * h, s + tb);
    if (na == nb)
        top -= sub_n(m, m, vm1, 2 * h);
    else
        top += add_n(m, m, vm1, 2 * h);
    add_middle(r, rn, h, m, top);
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
    Limb* const m = rest;
    Limb top = add(m, r, 2 * h, r + 2 * h, 2 * s);
    top -= sub_n(m, m, vm1, 2 * h);
    add_middle(r, 2 * n, h, m, top);
}

}  // namespace digits::limbs
