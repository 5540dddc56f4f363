#include "natural/kept_factor.h"

#include <algorithm>
#include <new>

#include "fft/transform.h"
#include "natural/division_paths.h"
#include "natural/multiply_paths.h"
#include "natural/product_check.h"

namespace digits {

namespace {

// x mod (2^32 - 1), which divides B^L - 1 for every L: the check of a wrapped product, as
// wrapped_product.cpp takes it.
std::uint64_t residue_m32(const BigNatural& x) {
    std::uint64_t s = 0;
    for (Digit i = 0; i < x.size; ++i) s += x.msd[i];
    while (s >> 32) s = (s & 0xFFFFFFFF) + (s >> 32);
    return s == 0xFFFFFFFF ? 0 : s;
}

// Whether a full product of x.size by up to `other` words takes the transform with x kept: both
// long enough for the transform, within its limit, and below the halved products' length (whose
// smaller scratch matters more there than the time).
bool full_pays(Digit xn, Digit other) {
    const Digit shorter = std::min(xn, other), longer = std::max(xn, other);
    return shorter >= kMulTransformMin && longer <= transform_limit() &&
           std::uint64_t(xn) + other < halved_product_from();
}

}  // namespace

KeptFactor::KeptFactor(const BigNatural& x, Digit other_words)
    : x_(x), other_words_(other_words) {
    if (!full_pays(x.size, other_words)) return;
    try {
        kept_.emplace(KeptTransform::full(x.msd, x.size, other_words));
    } catch (const std::bad_alloc&) {
        x_.error(kOutOfMemory, "(mul)");
    }
    residue_ = residue_m61(x.msd, x.size);
}

KeptFactor::KeptFactor(const BigNatural& x, Wrapped wrapped)
    : x_(x), other_words_(wrapped.L), L_(wrapped.L) {
    // Only at a length the wrapped product itself takes the transform at (wrapped_words gives
    // it back unchanged), and with a factor that is not longer: the plain one folds it first.
    if (x.size > L_ || wrapped_words(L_) != L_) return;
    try {
        KeptTransform t = KeptTransform::wrapped(x.msd, x.size, L_);
        if (t.has_shape()) kept_.emplace(std::move(t));
    } catch (const std::bad_alloc&) {
        x_.error(kOutOfMemory, "(mul)");
    }
    residue_ = residue_m32(x);
}

void KeptFactor::mul(const BigNatural& y, BigNatural& out) const {
    if (L_ != 0) {
        if (!kept_) return mul_wrapped(x_, y, L_, out);
        BigNatural folded;  // a longer factor folded to L words first
        const BigNatural* v = &y;
        if (y.size > L_) {
            fold_words(y, L_, folded);
            v = &folded;
        }
        try {
            kept_->mul(out.setsize(L_), v->msd, v->size);
        } catch (const std::bad_alloc&) {
            out.error(kOutOfMemory, "(mul)");
        }
        out.normalize();
        return check(y, false, out);
    }
    // A factor far shorter than the kept length takes a shorter product of its own.
    if (!kept_ || y.size > other_words_ || 2 * y.size < other_words_) return out.mul(x_, y);
    try {
        kept_->mul(out.setsize(x_.size + y.size), y.msd, y.size);
    } catch (const std::bad_alloc&) {
        out.error(kOutOfMemory, "(mul)");
    }
    out.normalize();
    check(y, false, out);
}

void KeptFactor::sqr(BigNatural& out) const {
    if (!kept_ || (L_ == 0 && other_words_ < x_.size)) {
        if (L_ != 0) return sqr_wrapped(x_, L_, out);
        return out.sqr(x_);
    }
    try {
        kept_->sqr(out.setsize(Digit(kept_->result_words(x_.size))));
    } catch (const std::bad_alloc&) {
        out.error(kOutOfMemory, "(sqr)");
    }
    out.normalize();
    check(x_, true, out);
}

// As the plain products' checks: the test hooks flip a bit of the first result (and of the
// second), a failed check takes the plain product (checked on its own), and a second failure
// ends on the error path.
void KeptFactor::check(const BigNatural& y, bool square, BigNatural& out) const {
    ProductCheckSettings& checks = product_checks();
    if (!checks.on || std::min(x_.size, y.size) < kCheckMinWords) return;
    const bool faulty = ++checks.checked == checks.corrupt_at;
    if (faulty) out.msd[out.size / 2] ^= 1;
    std::uint64_t want, got;
    if (L_ != 0) {
        want = residue_ * residue_m32(y) % 0xFFFFFFFF;
        got = residue_m32(out);
    } else {
        want = mul_m61(residue_, residue_m61(y.msd, y.size));
        got = residue_m61(out.msd, out.size);
    }
    if (got == want) return;
    ++checks.retried;
    if (L_ != 0) {
        if (square)
            sqr_wrapped(x_, L_, out);
        else
            mul_wrapped(x_, y, L_, out);
    } else {
        if (square)
            out.sqr(x_);
        else
            out.mul(x_, y);
    }
    if (faulty && checks.corrupt_retry) out.msd[out.size / 2] ^= 2;
    got = L_ != 0 ? residue_m32(out) : residue_m61(out.msd, out.size);
    if (got != want)
        out.error(kNoMessage, square ? "Product check failed: a square came out wrong twice (product check)"
                                     : "Product check failed: a product came out wrong twice (product check)");
}

}  // namespace digits
