// Checks shared by the multiplication tests: a product or square against GMP, and a scoped
// lowering of the transform limit so the splitting above it runs on shorter operands.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "fft/transform.h"
#include "natural/big_natural.h"
#include "natural/multiply_paths.h"
#include "support/gmp_support.h"

namespace digits::test {

inline Mpz product_of(mpz_srcptr a, mpz_srcptr b) {
    Mpz p;
    mpz_mul(p, a, b);
    return p;
}

inline void expect_product(mpz_srcptr a, mpz_srcptr b) {
    BigNatural x = from_mpz(a), y = from_mpz(b), r;
    r.mul(x, y);
    EXPECT_TRUE(invariants_hold(r));
    EXPECT_EQ(mpz_cmp(to_mpz(r), product_of(a, b)), 0)
        << mpz_sizeinbase(a, 2) << " x " << mpz_sizeinbase(b, 2) << " bits";
}

inline void expect_square(mpz_srcptr a) {
    BigNatural x = from_mpz(a), r;
    r.sqr(x);
    EXPECT_TRUE(invariants_hold(r));
    EXPECT_EQ(mpz_cmp(to_mpz(r), product_of(a, a)), 0) << mpz_sizeinbase(a, 2) << " bits";
}

// Lowers the transform limit for one scope and restores the default (the capacity) afterwards.
class TransformLimit {
public:
    explicit TransformLimit(Digit words) { set_transform_limit(words); }
    ~TransformLimit() { set_transform_limit(~Digit(0)); }
    TransformLimit(const TransformLimit&) = delete;
    TransformLimit& operator=(const TransformLimit&) = delete;
};

// Every word count n in (from, to] at which the transform's shape (length, tail or prime count) for an
// n x n product (or an n-word square) differs from that of n - 1.
inline std::vector<std::size_t> shape_steps(std::size_t from, std::size_t to, bool square) {
    const TransformContext& ctx = default_context();
    auto shape_of = [&](std::size_t n) {
        const fft::Shape s = fft::choose_shape(32 * n, 32 * n, square, ctx);
        return s.primes * 256 + s.log_length * 4 + s.tail;
    };
    std::vector<std::size_t> steps;
    std::size_t prev = from;
    for (std::size_t n = from + 1; prev < to; n = std::min(to, n + 1 + n / 512)) {
        // Between prev and n the shape may change more than once: search each change.
        std::size_t lo = prev;
        while (shape_of(lo) != shape_of(n)) {
            std::size_t a = lo, b = n;  // shape(a) != shape(b): find the first change after a
            while (b - a > 1) {
                const std::size_t mid = a + (b - a) / 2;
                (shape_of(mid) == shape_of(a) ? a : b) = mid;
            }
            steps.push_back(b);
            lo = b;
        }
        prev = n;
    }
    return steps;
}

}  // namespace digits::test
