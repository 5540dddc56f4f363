// Products modulo B^L - 1 on BigNatural values, and reading a signed difference back from two
// such residues: the Newton steps of the division and the square root know the top of a product
// (or that a difference is short), so its residue modulo B^L - 1 for L a little above the
// unknown part determines it, at about 0.6 of the full product's cost.
#include <algorithm>

#include "fft/transform.h"
#include "fft/wrapped.h"
#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/division_paths.h"
#include "natural/product_check.h"
#include "natural/word_run.h"

namespace digits {

namespace {

// Below this many words the wrapped transform does not pay: the full product (by the limb
// runs) is folded instead. bench/tune_div_bench: a quotient block's (L/2)-by-L product takes
// 1.05 of the full one's time wrapped at 600 words, 0.70 at 700 and 0.68 at 1200.
constexpr Digit kWrappedMinWords = 700;

bool wrapped_pays(Digit L) {
    return L >= kWrappedMinWords && 2 * std::size_t(L) <= transform_capacity();
}

// x's run, folded to at most L words when it is longer (a copy in `folded`).
const BigNatural& at_most(const BigNatural& x, Digit L, BigNatural& folded) {
    if (x.size <= L) return x;
    fold_words(x, L, folded);
    return folded;
}

// An L-word result written by the engine, in normal form (its zero top words become free).
void finish(BigNatural& out) { out.normalize(); }

// x mod (2^32 - 1), which divides B^L - 1 for every L: a wrapped product is checked by
// residue(x) residue(y) = residue(out), as the full products are modulo 2^61 - 1
// (product_check.h). A flipped bit changes a value by 2^j, never a multiple of 2^32 - 1.
std::uint64_t residue_m32(const BigNatural& x) {
    std::uint64_t s = 0;
    for (Digit i = 0; i < x.size; ++i) s += x.msd[i];
    while (s >> 32) s = (s & 0xFFFFFFFF) + (s >> 32);
    return s == 0xFFFFFFFF ? 0 : s;
}

// Checks out = x y mod (B^L - 1) from the transform when the product checks are on and the
// factors are long enough (the sizes and the test hooks of product_check.h): a failed result is
// replaced by the full product (checked itself), folded, and when that one fails the check too
// the error path reports it as the full products' check does.
void check_wrapped(const BigNatural& x, const BigNatural& y, bool square, Digit L,
                   BigNatural& out) {
    ProductCheckSettings& checks = product_checks();
    if (!checks.on || std::min(x.size, y.size) < kCheckMinWords) return;
    const bool faulty = ++checks.checked == checks.corrupt_at;
    if (faulty) out.msd[out.size / 2] ^= 1;
    const std::uint64_t want = residue_m32(x) * residue_m32(y) % 0xFFFFFFFF;
    if (residue_m32(out) == want) return;
    ++checks.retried;
    BigNatural full;
    if (square)
        full.sqr(x);
    else
        full.mul(x, y);
    fold_words(full, L, out);
    if (faulty && checks.corrupt_retry) out.msd[out.size / 2] ^= 2;
    if (residue_m32(out) != want)
        out.error(kNoMessage, square ? "Product check failed: a square came out wrong twice (product check)"
                                     : "Product check failed: a product came out wrong twice (product check)");
}

}  // namespace

Digit wrapped_words(Digit words) {
    if (words < kWrappedMinWords || 4 * std::size_t(words) > transform_capacity()) return 0;
    return Digit(wrapped_length(words));
}

BigNatural wrapped_power(std::uint64_t j, Digit L) {
    const Digit e = Digit(j % L);
    return e == 0 ? BigNatural(1) : BigNatural(1, e + 1);
}

void fold_words(const BigNatural& x, Digit L, BigNatural& out) {
    // out = sum of x's L-word pieces from the bottom, carries wrapped to the bottom.
    Digit* o = out.setsize(L);
    Digit end = x.size;  // pieces end here (exclusive), most significant first
    Digit len = std::min(L, end);
    zero_words(o, L - len);
    move_words(o + (L - len), x.msd + (end - len), len);
    for (end -= len; end > 0; end -= len) {
        len = std::min(L, end);
        Digit carry = add_in(o + (L - len), o + L, x.msd + end);
        for (Digit i = L - len; carry != 0 && i > 0;) carry = ++o[--i] == 0;
        // B^L = 1: the carry adds at the bottom, and cannot carry again, as the sum it leaves
        // is at most 2 (B^L - 1) - B^L.
        for (Digit i = L; carry != 0 && i > 0;) carry = ++o[--i] == 0;
    }
    if (std::all_of(o, o + L, [](Digit w) { return w == 0xFFFFFFFF; })) zero_words(o, L);
    finish(out);
}

void mul_wrapped(const BigNatural& x, const BigNatural& y, Digit L, BigNatural& out) {
    if (!wrapped_pays(L)) {
        BigNatural full;
        full.mul(x, y);
        fold_words(full, L, out);
        return;
    }
    BigNatural fx, fy;
    const BigNatural& a = at_most(x, L, fx);
    const BigNatural& b = at_most(y, L, fy);
    transform_mul_wrapped(out.setsize(L), a.msd, a.size, b.msd, b.size, L);
    finish(out);
    check_wrapped(x, y, false, L, out);
}

void sqr_wrapped(const BigNatural& x, Digit L, BigNatural& out) {
    if (!wrapped_pays(L)) {
        BigNatural full;
        full.sqr(x);
        fold_words(full, L, out);
        return;
    }
    BigNatural fx;
    const BigNatural& a = at_most(x, L, fx);
    transform_sqr_wrapped(out.setsize(L), a.msd, a.size, L);
    finish(out);
    check_wrapped(x, x, true, L, out);
}

int wrapped_difference(const BigNatural& x, const BigNatural& y, Digit L, BigNatural& out) {
    int sign = abs_sub(x, y, out);
    // |x - y| or B^L - 1 minus it, whichever is below B^L / 2: the other one wraps.
    if (out.size == L && (out.msd[0] >> 31) != 0) {
        Digit* o = out.msd;
        for (Digit i = 0; i < L; ++i) o[i] = ~o[i];
        out.normalize();
        sign = -sign;
    }
    return sign;
}

}  // namespace digits
