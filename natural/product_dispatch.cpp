// The choice of method for a product or square of limb runs, and the scratch it needs.
//
// Balanced factors go to schoolbook, Karatsuba, Toom-3 or Toom-4 by the shorter factor's length.
// Unbalanced ones take the split of the same size class whose piece counts ka / kb come nearest
// to their length ratio (Toom-3/2, Toom-4/2, Toom-4/3, ...), so that no piece is mostly zeros;
// a factor more than 2.5 times longer than the other is cut into blocks of twice the shorter
// one's length, each block product added in at its weight.
#include <algorithm>
#include <cassert>
#include <cstddef>

#include "natural/limb_ops.h"
#include "natural/product_runs.h"

namespace digits::limbs {
namespace {

// an >= 2.5 bn: cut a into blocks of block_length(bn) limbs.
bool cut_into_blocks(std::size_t an, std::size_t bn) { return 2 * an >= 5 * bn; }
std::size_t block_length(std::size_t bn) { return 2 * bn; }

// Scratch of any product whose longer factor has at most m limbs: each method needs at most
// 6 m + 32 limbs of its own and hands on subproducts of at most ceil(m / 2) + 1 limbs.
std::size_t nested_scratch(std::size_t m) {
    std::size_t s = 0;
    for (; m > 3; m = (m + 1) / 2 + 1) s += 6 * m + 32;
    return s;
}

struct Split {
    int ka, kb;
};

// The splits of each size class, by degree.
constexpr Split kSplits2[] = {{2, 2}, {3, 2}};
constexpr Split kSplits3[] = {{3, 3}, {4, 2}, {3, 2}};
constexpr Split kSplits4[] = {{4, 4}, {4, 3}, {5, 3}, {4, 2}, {5, 2}, {6, 2}, {3, 2}};

// The split whose ka / kb is nearest to an / bn (by their quotient, the larger over the smaller)
// among those that fit; balanced factors take the first, balanced, one at once.
template <std::size_t N>
const Split* nearest_split(const Split (&splits)[N], std::size_t an, std::size_t bn) {
    if (an == bn) return toom_fits(an, bn, splits[0].ka, splits[0].kb) ? &splits[0] : nullptr;
    const Split* best = nullptr;
    double best_distance = 0;
    for (const Split& s : splits) {
        if (!toom_fits(an, bn, s.ka, s.kb)) continue;
        const double x = double(an) * s.kb, y = double(bn) * s.ka;
        const double distance = x > y ? x / y : y / x;
        if (best == nullptr || distance < best_distance * (1 - 1e-12)) {
            best = &s;
            best_distance = distance;
        }
    }
    return best;
}

// r[0 .. an + bn) = a * b for an >= 2.5 bn, in blocks of 2 bn limbs of a, each a product of
// the 2:1 shape that Toom-4/2 takes (the last block may be shorter, down to bn).
void mul_blocks(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, Limb* ws,
                const ProductThresholds& t) {
    const std::size_t length = block_length(bn);
    const std::size_t first = std::min(length, an);
    mul_limbs(r, a, first, b, bn, ws, t);
    Limb* const block = ws;  // the product of the block in hand
    Limb* const rest = ws + length + bn;
    for (std::size_t at = first; at < an;) {
        const std::size_t c = std::min(length, an - at);
        if (c >= bn)
            mul_limbs(block, a + at, c, b, bn, rest, t);
        else
            mul_limbs(block, b, bn, a + at, c, rest, t);
        Limb carry = add_n(r + at, r + at, block, bn);
        copy(r + at + bn, block + bn, c);
        [[maybe_unused]] Limb out = add_1(r + at + bn, r + at + bn, c, carry);
        assert(out == 0);
        at += c;
    }
}

}  // namespace

std::size_t mul_scratch_limbs(std::size_t an, std::size_t bn) {
    assert(an >= bn);
    // the block product, then the block's own scratch (2 bn < an limbs)
    if (cut_into_blocks(an, bn)) return block_length(bn) + bn + nested_scratch(block_length(bn));
    return nested_scratch(an);
}

std::size_t sqr_scratch_limbs(std::size_t n) { return nested_scratch(n); }

void mul_limbs(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, Limb* ws,
               const ProductThresholds& t) {
    assert(an >= bn && bn >= 1);
    if (bn < std::max(t.mul_toom22, kLeastThresholds.mul_toom22)) {
        mul_basecase(r, a, an, b, bn);
        return;
    }
    if (cut_into_blocks(an, bn)) {
        mul_blocks(r, a, an, b, bn, ws, t);
        return;
    }
    const Split* split;
    if (bn < std::max(t.mul_toom33, kLeastThresholds.mul_toom33))
        split = nearest_split(kSplits2, an, bn);
    else if (bn < std::max(t.mul_toom44, kLeastThresholds.mul_toom44))
        split = nearest_split(kSplits3, an, bn);
    else
        split = nearest_split(kSplits4, an, bn);
    if (split == nullptr || (split->ka == 2 && split->kb == 2)) {
        // Karatsuba fits whenever no block cut is due (bn > ceil(an / 2))
        if (bn > (an + 1) / 2)
            mul_toom22(r, a, an, b, bn, ws, t);
        else
            mul_blocks(r, a, an, b, bn, ws, t);
        return;
    }
    mul_toom(r, a, an, b, bn, split->ka, split->kb, ws, t);
}

void sqr_limbs(Limb* r, const Limb* a, std::size_t n, Limb* ws, const ProductThresholds& t) {
    assert(n >= 1);
    if (n < std::max(t.sqr_toom2, kLeastThresholds.sqr_toom2))
        sqr_basecase(r, a, n);
    else if (n < std::max(t.sqr_toom3, kLeastThresholds.sqr_toom3))
        sqr_toom2(r, a, n, ws, t);
    else if (n < std::max(t.sqr_toom4, kLeastThresholds.sqr_toom4))
        sqr_toom(r, a, n, 3, ws, t);
    else
        sqr_toom(r, a, n, 4, ws, t);
}

}  // namespace digits::limbs
