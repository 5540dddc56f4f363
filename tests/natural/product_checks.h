// Checks shared by the multiplication tests: a product or square against GMP, and a scoped
// lowering of the transform limit so the splitting above it runs on shorter operands.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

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

}  // namespace digits::test
