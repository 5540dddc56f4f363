// Products modulo B^L - 1 (B = 2^32): the transform is a cyclic convolution, so with L words
// cut into coefficients of b bits, b N = 32 L, its N coefficients wrap around by themselves and
// the product costs a transform of L words rather than of the full product's length. Newton
// steps use it where the top of a product is known and only its low words are wanted.
//
// Runs are 32-bit words, most significant first, as in fft/transform.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fft/context.h"

namespace digits {

using Digit = std::uint32_t;

// The least L' >= words at which a wrapped product of two L'-word runs is cheap: L' words split
// evenly into a transform length's coefficients. Requires 1 <= words <= transform_capacity() / 2.
std::size_t wrapped_length(std::size_t words, const TransformContext& ctx = default_context());

// out[0 .. L) = a * b mod (B^L - 1), in [0, B^L - 1). Any L >= 1 is correct; an L from
// wrapped_length is fast (others go through the full product).
// Requires: 1 <= an, bn <= L, L <= transform_capacity() / 2; out does not overlap a or b.
void transform_mul_wrapped(Digit* out, const Digit* a, std::size_t an, const Digit* b,
                           std::size_t bn, std::size_t L,
                           TransformContext& ctx = default_context());

// out[0 .. L) = a^2 mod (B^L - 1), as transform_mul_wrapped.
void transform_sqr_wrapped(Digit* out, const Digit* a, std::size_t an, std::size_t L,
                           TransformContext& ctx = default_context());

}  // namespace digits
