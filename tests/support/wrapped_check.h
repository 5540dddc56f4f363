// A product modulo B^L - 1 (B = 2^32) by the transform's wrapped product, against GMP's.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "fft/wrapped.h"
#include "support/gmp_support.h"

namespace digits::test {

// a b (a^2 when `square`, b then unread) modulo B^L - 1, from runs of an and bn words.
inline ::testing::AssertionResult wrapped_product_is_right(mpz_srcptr a, std::size_t an,
                                                           mpz_srcptr b, std::size_t bn,
                                                           std::size_t L, bool square,
                                                           TransformContext& ctx = default_context()) {
    const auto x = words_of(a, an), y = words_of(b, bn);
    std::vector<Digit> out(L, 0xdeadbeef);
    if (square)
        transform_sqr_wrapped(out.data(), x.data(), an, L, ctx);
    else
        transform_mul_wrapped(out.data(), x.data(), an, y.data(), bn, L, ctx);
    Mpz want;
    mpz_mul(want, a, square ? a : b);
    mpz_mod(want, want, all_ones(L));
    if (mpz_cmp(value_of(out), want) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << an << " x " << bn << " words mod B^" << L << " - 1" << (square ? ", square" : "");
}

}  // namespace digits::test
