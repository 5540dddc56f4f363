// The lengths at which products and squares change method, set from bench/tune_bench on this
// machine kind (AMD EPYC, Zen 3): the middle of what several runs printed, since near the Toom
// crossovers the two methods stay within a few percent of each other over a wide range. The
// limb-run methods count 64-bit limbs of the shorter factor; the transform thresholds count
// 32-bit words, as BigNatural does.
#pragma once

#include <cstddef>

#include "natural/big_natural.h"

namespace digits {

// Where the limb-run dispatcher changes method. A product whose shorter factor has fewer than
// mul_toom22 limbs is schoolbook; from mul_toom22 Karatsuba (and Toom-3/2 for unbalanced
// factors), from mul_toom33 Toom-3 (and Toom-4/2), from mul_toom44 Toom-4 (and the unbalanced
// forms of degree up to 6). Squares alike. Every field may be lowered to the method's least
// length (tests and the tuner do) without changing a result.
struct ProductThresholds {
    std::size_t mul_toom22;
    std::size_t mul_toom33;
    std::size_t mul_toom44;
    std::size_t sqr_toom2;
    std::size_t sqr_toom3;
    std::size_t sqr_toom4;
};

// The least lengths each method is correct for: every piece of a split keeps at least one limb.
inline constexpr ProductThresholds kLeastThresholds = {4, 9, 16, 4, 9, 16};

inline constexpr ProductThresholds kProductThresholds = {
    .mul_toom22 = 26,
    .mul_toom33 = 185,
    .mul_toom44 = 350,
    .sqr_toom2 = 43,
    .sqr_toom3 = 185,
    .sqr_toom4 = 515,
};

// BigNatural products (words of 32 bits).
inline constexpr Digit kMulDirectMax = 2;         // both factors: direct word products
inline constexpr Digit kMulSchoolMax = 8;         // both factors: schoolbook in registers
inline constexpr Digit kMulTransformMin = 353;    // both factors: transform (tune_bench: 353, 353, 353)
inline constexpr Digit kMulTransformUnbalancedMin = 133;   // the shorter, the other 4x longer (tune_bench: 133)
inline constexpr Digit kSqrSchoolMax = 16;        // word Karatsuba squares: schoolbook leaf
inline constexpr Digit kSqrTransformMin = 426;    // square: transform (tune_bench: 426, 426, 426)

}  // namespace digits
