// Toom-Cook products and squares on limb runs, for splits of degree 3 to 6 (Toom-3/2, Toom-3,
// Toom-4/2, Toom-4/3, Toom-5/2, Toom-4, Toom-5/3, Toom-6/2, and the Toom-3 and Toom-4 squares).
//
// With X = 2^(64n), a = sum a_i X^i (ka pieces) and b = sum b_j X^j (kb pieces), the product
// c(X) = a(X) b(X) has degree d = ka + kb - 2. It is evaluated at 0 and infinity (the bottom and
// top pieces' products, written straight into r) and at d - 1 of the points 1, -1, 2, -2, 1/2;
// the points come in pairs p, -p so that one sum of the even and one of the odd pieces serve
// both. The interpolation works on values of W = 2n + 2 limbs in two's complement, so that
// negative intermediates need no sign handling: first the even and odd parts of each pair,
// E(p) = (c(p) + c(-p)) / 2 and O(p) = (c(p) - c(-p)) / 2p, then the coefficients from small
// triangular systems, with exact divisions by 3 and by 45 (3, then 15) done as divisions modulo
// 2^(64w) by factors of 2^64 - 1 (limb_ops.h). Each coefficient is finally added into r at its
// weight.
#include <cassert>
#include <cstddef>

#include "natural/limb_ops.h"
#include "natural/product_runs.h"

namespace digits::limbs {
namespace {

// ---- W-limb two's complement values ----
struct Wide {
    Limb* p;
    std::size_t w;
};

// x -= y for an unsigned run y of yn <= w limbs, modulo 2^(64w).
void sub_run(Wide x, const Limb* y, std::size_t yn) {
    Limb b = sub_n(x.p, x.p, y, yn);
    sub_1(x.p + yn, x.p + yn, x.w - yn, b);
}
// x -= 2^k y for an unsigned run y of yn <= w limbs, modulo 2^(64w).
void sublsh_run(Wide x, const Limb* y, std::size_t yn, unsigned k) {
    Limb b = sublsh_n(x.p, y, yn, k);
    sub_1(x.p + yn, x.p + yn, x.w - yn, b);
}
// The same with a W-limb signed y (x -= y, x -= 2^k y, x += 2^k y): modulo 2^(64w) the
// multiples are the same whatever the sign.
void sub(Wide x, Wide y) { sub_n(x.p, x.p, y.p, x.w); }
void sublsh(Wide x, Wide y, unsigned k) { sublsh_n(x.p, y.p, x.w, k); }
void addlsh(Wide x, Wide y, unsigned k) { addlsh_n(x.p, y.p, x.w, k); }
// x >>= k, arithmetic (x even enough: an exact division by 2^k).
void shift_down(Wide x, unsigned k) {
    const Limb sign = Limb(0) - (x.p[x.w - 1] >> 63);
    rshift(x.p, x.p, x.w, k);
    x.p[x.w - 1] |= sign << (64 - k);
}
// x /= 3, x divisible by 3 (as a two's complement value: the quotient is taken modulo 2^(64w)).
void divide_exact_by_3(Wide x) { divexact_by3(x.p, x.p, x.w); }

// ---- evaluation ----
// Piece i of a run cut into k pieces of n limbs (the top one shorter).
struct Pieces {
    const Limb* a;
    std::size_t an, n;
    int k;
    const Limb* piece(int i) const { return a + std::size_t(i) * n; }
    std::size_t length(int i) const { return i + 1 < k ? n : an - std::size_t(i) * n; }
};

// e[0 .. n] = sum of piece i * 2^(shift(i)) over the pieces i of one parity (odd = 0 or 1),
// or over all pieces when odd < 0. The first piece is copied in, shifted, the others added.
template <class Shift>
void weighted_sum(Limb* e, const Pieces& x, int odd, Shift shift) {
    bool first = true;
    for (int i = 0; i < x.k; ++i) {
        if (odd >= 0 && i % 2 != odd) continue;
        const std::size_t len = x.length(i);
        const unsigned k = shift(i);
        if (first) {
            if (k == 0) {
                copy(e, x.piece(i), len);
                e[len] = 0;
            } else {
                e[len] = lshift(e, x.piece(i), len, k);
            }
            zero(e + len + 1, x.n - len);
            first = false;
            continue;
        }
        Limb c = addlsh_n(e, x.piece(i), len, k);
        add_1(e + len, e + len, x.n + 1 - len, c);
    }
}

// At the pair p, -p (p = 2^e): plus = x(p), minus = |x(-p)| (in the odd sum's buffer);
// returns 1 when x(-p) < 0.
int evaluate_pair(Limb* plus, Limb* odd, Limb* even, const Pieces& x, unsigned e) {
    weighted_sum(even, x, 0, [e](int i) { return unsigned(i) * e; });
    weighted_sum(odd, x, 1, [e](int i) { return unsigned(i) * e; });
    add_n(plus, even, odd, x.n + 1);
    return abs_sub_n(odd, even, odd, x.n + 1);
}

// At 1/2, scaled by 2^(k-1): sum of piece i * 2^(k - 1 - i).
void evaluate_half(Limb* h, const Pieces& x) {
    weighted_sum(h, x, -1, [k = x.k](int i) { return unsigned(k - 1 - i); });
}

// v[0 .. w) = x * y for evaluations of n + 1 limbs (the square of x when square).
void point_product(Wide v, const Limb* x, const Limb* y, std::size_t n1, bool square, Limb* ws,
                   const ProductThresholds& t) {
    const std::size_t xn = normalized(x, n1), yn = square ? xn : normalized(y, n1);
    std::size_t pn = 0;
    if (xn != 0 && yn != 0) {
        if (square)
            sqr_limbs(v.p, x, xn, ws, t);
        else if (xn >= yn)
            mul_limbs(v.p, x, xn, y, yn, ws, t);
        else
            mul_limbs(v.p, y, yn, x, xn, ws, t);
        pn = xn + yn;
    }
    zero(v.p + pn, v.w - pn);
}

// vm = (v - c(-p)) / 2^k, the odd part at the pair p, -p, given vm = |c(-p)| and its sign: the
// sign is applied here, in the same pass.
void odd_part(Wide vm, Wide v, bool negative, unsigned k) {
    if (negative)
        add_n(vm.p, v.p, vm.p, vm.w);
    else
        sub_n(vm.p, v.p, vm.p, vm.w);
    shift_down(vm, k);
}

std::size_t piece_length(std::size_t an, std::size_t bn, int ka, int kb) {
    const std::size_t na = (an + ka - 1) / ka, nb = (bn + kb - 1) / kb;
    return na > nb ? na : nb;
}

void toom(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, int ka, int kb,
          bool square, Limb* ws, const ProductThresholds& t) {
    assert(toom_fits(an, bn, ka, kb));
    const std::size_t n = piece_length(an, bn, ka, kb);
    const int d = ka + kb - 2;
    assert(d >= 3 && d <= 6);
    const std::size_t w = 2 * n + 2, n1 = n + 1, rn = an + bn;
    const Pieces x{a, an, n, ka}, y{b, bn, n, kb};
    const std::size_t sa = x.length(ka - 1), sb = y.length(kb - 1);

    // scratch: the d - 1 point values, then three evaluation buffers per operand, then the
    // subproducts' own scratch
    Wide v[5];
    for (int i = 0; i < d - 1; ++i) v[i] = {ws + std::size_t(i) * w, w};
    Limb* const ea = ws + std::size_t(d - 1) * w;
    Limb* const oa = ea + n1;
    Limb* const pa = oa + n1;
    Limb* const eb = pa + n1;
    Limb* const ob = eb + n1;
    Limb* const pb = ob + n1;
    Limb* const rest = pb + n1;

    // v[0] = c(1), v[1] = c(-1), v[2] = c(2), v[3] = c(-2), v[4] = 64 c(1/2)
    const int pairs = d == 6 ? 2 : d / 2;  // the last one may be used at p alone
    bool negative_at[2] = {false, false};   // the sign of c(-p) for each pair
    for (int pair = 0; pair < pairs; ++pair) {
        const unsigned e = unsigned(pair);
        int negative = evaluate_pair(pa, oa, ea, x, e);
        if (square)
            negative = 0;
        else
            negative ^= evaluate_pair(pb, ob, eb, y, e);
        point_product(v[2 * pair], pa, square ? pa : pb, n1, square, rest, t);
        if (2 * pair + 1 < d - 1)
            point_product(v[2 * pair + 1], oa, square ? oa : ob, n1, square, rest, t);
        negative_at[pair] = negative;
    }
    if (d == 6) {
        evaluate_half(pa, x);
        if (!square) evaluate_half(pb, y);
        point_product(v[4], pa, square ? pa : pb, n1, square, rest, t);
    }

    // c(0) and c(infinity) straight into r
    const Limb* const c0 = r;
    Limb* const top = r + std::size_t(d) * n;
    if (square) {
        sqr_limbs(r, a, n, rest, t);
        sqr_limbs(top, x.piece(ka - 1), sa, rest, t);
    } else {
        mul_limbs(r, a, n, b, n, rest, t);
        if (sa >= sb)
            mul_limbs(top, x.piece(ka - 1), sa, y.piece(kb - 1), sb, rest, t);
        else
            mul_limbs(top, y.piece(kb - 1), sb, x.piece(ka - 1), sa, rest, t);
    }
    const std::size_t n0 = 2 * n, ntop = sa + sb;

    // the odd part of the pair 1, -1, then its even part
    Wide& v1 = v[0];
    Wide& vm1 = v[1];
    odd_part(vm1, v1, negative_at[0], 1);  // O(1) = c1 + c3 + c5
    sub(v1, vm1);        // E(1) = c0 + c2 + c4 + c6
    sub_run(v1, c0, n0);
    Wide coefficient[5];  // c1 .. c(d-1)
    switch (d) {
        case 3:  // O(1) = c1 + c3, E(1) - c0 = c2
            sub_run(vm1, top, ntop);
            coefficient[0] = vm1;
            coefficient[1] = v1;
            break;
        case 4: {  // E(1) - c0 - c4 = c2; (c(2) - c0 - 4 c2 - 16 c4) / 2 = c1 + 4 c3
            Wide& v2 = v[2];
            sub_run(v1, top, ntop);
            sub_run(v2, c0, n0);
            sublsh(v2, v1, 2);
            sublsh_run(v2, top, ntop, 4);
            shift_down(v2, 1);
            sub(v2, vm1);
            divide_exact_by_3(v2);  // c3
            sub(vm1, v2);                    // c1
            coefficient[0] = vm1;
            coefficient[1] = v1;
            coefficient[2] = v2;
            break;
        }
        default: {  // d = 5 or 6
            Wide& v2 = v[2];
            Wide& vm2 = v[3];
            odd_part(vm2, v2, negative_at[1], 2);  // O(2) = c1 + 4 c3 + 16 c5
            sublsh(v2, vm2, 1);  // E(2) = c0 + 4 c2 + 16 c4 + 64 c6
            sub_run(v2, c0, n0);
            if (d == 6) {
                sub_run(v1, top, ntop);
                sublsh_run(v2, top, ntop, 6);
            }
            // v1 = c2 + c4, v2 = 4 c2 + 16 c4
            sublsh(v2, v1, 2);
            shift_down(v2, 2);
            divide_exact_by_3(v2);  // c4
            sub(v1, v2);                     // c2
            if (d == 5) {
                sub_run(vm1, top, ntop);          // c1 + c3
                sublsh_run(vm2, top, ntop, 4);   // c1 + 4 c3
            } else {
                Wide& vh = v[4];
                // 64 c(1/2) - 64 c0 - 16 c2 - 4 c4 - c6 = 32 c1 + 8 c3 + 2 c5
                sublsh_run(vh, c0, n0, 6);
                sublsh(vh, v1, 4);
                sublsh(vh, v2, 2);
                sub_run(vh, top, ntop);
                shift_down(vh, 1);               // D = 16 c1 + 4 c3 + c5
                sub(vm2, vm1);
                divide_exact_by_3(vm2);  // P = c3 + 5 c5
                sublsh(vh, vm1, 4);               // D - 16 O(1) = -Q = -(12 c3 + 15 c5)
                addlsh(vh, vm2, 3);
                addlsh(vh, vm2, 2);               // + 12 P = 45 c5
                divide_exact_by_3(vh);
                divexact_by_factor_of_max(vh.p, vh.p, vh.w, 15);  // c5
                sublsh(vm2, vh, 2);
                sub(vm2, vh);                     // P - 5 c5 = c3
                sub(vm1, vm2);
                sub(vm1, vh);                     // c1
                coefficient[0] = vm1;
                coefficient[1] = v1;
                coefficient[2] = vm2;
                coefficient[3] = v2;
                coefficient[4] = vh;
                break;
            }
            // d = 5: vm2 - vm1 = 3 c3
            sub(vm2, vm1);
            divide_exact_by_3(vm2);  // c3
            sub(vm1, vm2);                    // c1
            coefficient[0] = vm1;
            coefficient[1] = v1;
            coefficient[2] = vm2;
            coefficient[3] = v2;
            break;
        }
    }

    // r = c0 + c1 X + ... + c(d) X^d. An even coefficient whose 2n low limbs end below c(d) is
    // copied into place, its two top limbs added; the rest are added at their weights onto
    // zeros.
    auto add_at = [r, rn](std::size_t at, const Limb* c, std::size_t cn) {
        const std::size_t len = cn < rn - at ? cn : rn - at;
        assert(normalized(c + len, cn - len) == 0);
        Limb carry = add_n(r + at, r + at, c, len);
        [[maybe_unused]] Limb out = add_1(r + at + len, r + at + len, rn - at - len, carry);
        assert(out == 0);
    };
    const std::size_t top_at = std::size_t(d) * n;
    std::size_t filled = n0;  // r[n0 .. filled) holds copied coefficients
    for (int i = 2; i < d && std::size_t(i + 2) * n <= top_at; i += 2) {
        copy(r + std::size_t(i) * n, coefficient[i - 1].p, n0);
        filled = std::size_t(i + 2) * n;
    }
    zero(r + filled, top_at - filled);
    for (int i = 1; i < d; ++i) {
        const std::size_t at = std::size_t(i) * n;
        const Wide c = coefficient[i - 1];
        if (i % 2 == 0 && at + n0 <= filled)
            add_at(at + n0, c.p + n0, c.w - n0);
        else
            add_at(at, c.p, c.w);
    }
}

}  // namespace

bool toom_fits(std::size_t an, std::size_t bn, int ka, int kb) {
    const std::size_t n = piece_length(an, bn, ka, kb);
    return an > std::size_t(ka - 1) * n && bn > std::size_t(kb - 1) * n;
}

std::size_t toom_scratch_limbs(std::size_t an, std::size_t bn, int ka, int kb) {
    const std::size_t n = piece_length(an, bn, ka, kb);
    const std::size_t d = std::size_t(ka + kb - 2);
    return (d - 1) * (2 * n + 2) + 6 * (n + 1) + mul_scratch_limbs(n + 1, n + 1);
}

void mul_toom(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, int ka, int kb,
              Limb* scratch, const ProductThresholds& t) {
    toom(r, a, an, b, bn, ka, kb, false, scratch, t);
}

void sqr_toom(Limb* r, const Limb* a, std::size_t n, int k, Limb* scratch, const ProductThresholds& t) {
    toom(r, a, n, a, n, k, k, true, scratch, t);
}

}  // namespace digits::limbs
