// A factor that several products at one length share, its transform taken once
// (fft/kept_transform.h) where the transform pays, the plain products (mul, mul_wrapped) where it
// does not. Each product is checked as those are (product_check.h, wrapped_product.cpp): a failed
// check recomputes it by the plain product, and a second failure ends on the error path.
#pragma once

#include <cstdint>
#include <optional>

#include "fft/kept_transform.h"
#include "natural/big_natural.h"

namespace digits {

class KeptFactor {
public:
    struct Wrapped {
        Digit L;  // the products modulo B^L - 1, L >= 1
    };
    // For the products x y with y of at most `other_words` words, and x^2 when
    // other_words >= x.size (other_words >= 1).
    KeptFactor(const BigNatural& x, Digit other_words);
    // For the products x y modulo B^L - 1 (y of any length) and x^2 modulo B^L - 1, results in
    // [0, B^L - 1), as mul_wrapped and sqr_wrapped.
    KeptFactor(const BigNatural& x, Wrapped wrapped);

    const BigNatural& value() const { return x_; }
    bool transformed() const { return kept_.has_value(); }  // for tests

    // out = x y (modulo B^L - 1 for a wrapped one). out is distinct from y and from value().
    void mul(const BigNatural& y, BigNatural& out) const;
    // out = x^2 (modulo B^L - 1). out is distinct from value().
    void sqr(BigNatural& out) const;

private:
    void check(const BigNatural& y, bool square, BigNatural& out) const;

    BigNatural x_;
    Digit other_words_;
    Digit L_ = 0;  // 0: full products
    std::optional<KeptTransform> kept_;
    std::uint64_t residue_ = 0;  // x mod 2^61 - 1 (full) or mod 2^32 - 1 (wrapped)
};

}  // namespace digits
