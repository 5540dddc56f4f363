// Products and squares of long word runs by number-theoretic transforms modulo two to nine
// primes below 2^50, recombined by the Chinese remainder theorem.
//
// Runs are 32-bit words, most significant first (x points at the most significant word), as
// BigNatural stores them; leading zero words are allowed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fft/context.h"

namespace digits {

using Digit = std::uint32_t;

// The largest an + bn (words) transform_mul and transform_sqr take.
std::size_t transform_capacity();

// out[0 .. an + bn) = a * b.
// Requires: an >= 1, bn >= 1, an + bn <= transform_capacity(); out does not overlap a or b.
void transform_mul(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
                   TransformContext& ctx = default_context());

// out[0 .. 2n) = a^2.
// Requires: n >= 1, 2n <= transform_capacity(); out does not overlap a.
void transform_sqr(Digit* out, const Digit* a, std::size_t n,
                   TransformContext& ctx = default_context());

namespace fft {

// How a product is cut: `primes` primes (2 to 9), transform length 2^log_length or 1.125, 1.25
// or 1.5 times that, coefficients of `bits` bits. Chosen by the estimated cost among every shape whose
// primes' product bounds the coefficients of the product; exposed so that tests can aim at the
// steps between shapes.
struct Shape {
    int primes;
    int log_length;
    unsigned bits;
    // 0, or e (1, 2 or 3) for a second node of 2^(log_length - e) words beside the one of
    // 2^log_length: lengths 1.5, 1.25 and 1.125 times a power of two.
    int tail = 0;
    std::uint64_t length() const {
        const std::uint64_t n = std::uint64_t(1) << log_length;
        return tail ? n + (n >> tail) : n;
    }
};
inline constexpr int kMaxLogLength = 26;
// tails = false: power-of-two lengths only (those a transform spread over threads splits).
Shape choose_shape(std::uint64_t a_bits, std::uint64_t b_bits, bool square,
                   const TransformContext& ctx, bool tails = true);

}  // namespace fft
}  // namespace digits
