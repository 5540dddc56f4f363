// A factor's transforms kept for several products by it: the factor is cut and transformed
// modulo every prime once, and each product then costs the other factor's transform and the
// inverse one (about two thirds of a product); its square costs the inverse alone. Newton steps
// multiply one approximation by several values of the same length.
//
// Runs are 32-bit words, most significant first, as in fft/transform.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fft/context.h"

namespace digits {

using Digit = std::uint32_t;

class KeptTransform {
public:
    // x's transforms for the full products x y, y of at most `other_words` words, and for x^2
    // when other_words >= xn.
    // Requires: xn >= 1, other_words >= 1, xn + other_words <= transform_capacity().
    static KeptTransform full(const Digit* x, std::size_t xn, std::size_t other_words,
                              TransformContext& ctx = default_context());
    // x's transforms for the products modulo B^L - 1 (B = 2^32) by runs of at most L words, and
    // for x^2 modulo B^L - 1. An L from wrapped_length (fft/wrapped.h) always has a shape; for
    // others has_shape() may be false, and the products must go another way.
    // Requires: 1 <= xn <= L, 2 L <= transform_capacity().
    static KeptTransform wrapped(const Digit* x, std::size_t xn, std::size_t L,
                                 TransformContext& ctx = default_context());

    bool has_shape() const { return primes_ != 0 || x_bits_ == 0; }
    // Words of the results: xn + yn for a full product (2 xn for the square), L for a wrapped one.
    std::size_t result_words(std::size_t yn) const { return L_ != 0 ? L_ : xn_ + yn; }

    // out[0 .. result_words(yn)) = x y, or x y mod (B^L - 1) in [0, B^L - 1).
    // Requires: has_shape(); 1 <= yn <= the other words (L); out does not overlap y.
    void mul(Digit* out, const Digit* y, std::size_t yn,
             TransformContext& ctx = default_context()) const;
    // out[0 .. result_words(xn)) = x^2, or x^2 mod (B^L - 1).
    // Requires: has_shape(); for a full one, other_words >= xn.
    void sqr(Digit* out, TransformContext& ctx = default_context()) const;

    // Doubles the kept transforms hold (the primes times the transform length).
    std::size_t kept_doubles() const { return std::size_t(primes_) * n_; }

private:
    KeptTransform() = default;
    void keep(const Digit* x, TransformContext& ctx);
    // The inverse transforms of data (primes_ rows of n_) recombined into out.
    void finish(Digit* out, std::size_t words, std::uint64_t coefficients, int limbs,
                std::size_t acc_limbs, double* data, double* spare, int parts,
                TransformContext& ctx) const;
    // The length of the tail's node (of the whole transform without a tail), the table's half
    // for ctx.prepare, the parts a product spreads over, and the recombination's factor.
    std::size_t node() const;
    std::size_t half() const;
    int spread(const TransformContext& ctx) const;
    double scale(const TransformContext& ctx, int i) const;
    // Prime i's forward transform with a tail: the residues of the chunk rows (`stride` apart)
    // into x, folded onto the node (fold_tail) and transformed; z gets the tail's powers
    // (tail_powers), which multiply_tail takes.
    void forward_tailed(const TransformContext& ctx, int i, double* x, const double* chunks,
                        std::size_t stride, int rows, double (&z)[8]) const;
    // Prime i's product by the kept rows with a tail, x transformed and folded (fold_tail), into
    // the scaled residues of the coefficients; z from tail_powers.
    void multiply_tail(const TransformContext& ctx, int i, double* x, const double* kept,
                       const double* z) const;

    struct Free {
        void operator()(double* p) const;
    };
    std::unique_ptr<double[], Free> kept_;
    std::size_t xn_ = 0;
    std::size_t L_ = 0;  // 0 for full products
    std::uint64_t x_bits_ = 0;
    std::uint64_t other_bits_ = 0;  // the longest other factor the shape holds
    int primes_ = 0;
    std::size_t n_ = 0;  // transform length: 2^log_length, or with a tail (1 + 2^-tail) times that
    int log_length_ = 0;
    int tail_ = 0;
    unsigned bits_ = 0;
};

}  // namespace digits
