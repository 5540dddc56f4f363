// A factor transformed once and multiplied by several others: a Newton division multiplies
// every quotient block by the same reciprocal and the same divisor, so their transforms (one
// array per prime: memory of primes x length doubles) are made once and each product costs a
// transform of the other factor and the inverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fft/context.h"

namespace digits {

using Digit = std::uint32_t;

class KeptOperand {
public:
    // x (xn >= 1 words, most significant first) kept for products by factors of at most
    // `other_words` words: full products when L is 0, else products modulo B^L - 1 (then
    // xn, other_words <= L; an L from wrapped_length is needed for a shape to exist).
    // xn + other_words <= transform_capacity(). The context must be the one every product
    // below runs on.
    KeptOperand(const Digit* x, std::size_t xn, std::size_t other_words, std::size_t L,
                TransformContext& ctx);
    // False when no shape fits (a wrapped L that splits into no transform length): mul then
    // must not be called.
    bool usable() const { return primes_ != 0; }

    // out[0 .. xn + yn) = x * y, or out[0 .. L) = x * y mod (B^L - 1) in [0, B^L - 1).
    // Requires 1 <= yn <= other_words; out does not overlap y.
    void mul(Digit* out, const Digit* y, std::size_t yn, TransformContext& ctx) const;

private:
    std::size_t xn_, other_words_, L_;
    std::uint64_t x_bits_;
    int primes_ = 0;
    int log_length_ = 0;
    unsigned bits_ = 0;
    int limbs_ = 0;
    std::vector<double> transforms_;  // prime i's transform of x at [i n, (i + 1) n)
    double scales_[9];
};

}  // namespace digits
