// label: heavy
// FFT products and squares of 10^5 to 10^6 words against GMP: the block shapes of long products
// (256 x 256 up to 1024 x 2048, with and without the radix-3 pass) that the short tests do not
// reach.
#include <gtest/gtest.h>

#include "fft/fft.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;

TEST(FFTLong, ProductsAndSquaresMatchGmp) {
    test::Operands ops(77);
    // The squares take 2^18 - 2, 3 * 2^16, 2^21 and 2^20 + 4 pieces (lengths 2^18, 3 * 2^16,
    // 2^21 with K = 2R, and 3 * 2^19); the products with a factor a third shorter land on 2^18,
    // 3 * 2^16, 2^21 and 2^20.
    for (std::size_t words : {126976u, 95232u, 1015808u, 507905u}) {
        const Mpz x = ops.draw(words), y = ops.draw(words - words / 3);
        const BigNatural a = test::from_mpz(x), b = test::from_mpz(y);
        BigNatural r, s;
        {
            FFT first(a, false, nullptr);
            FFT second(b, true, &first);
            second.multiply(r);
        }
        {
            FFT f(a, true, nullptr);
            f.square(s);
        }
        Mpz want, square;
        mpz_mul(want, x, y);
        mpz_mul(square, x, x);
        EXPECT_TRUE(test::invariants_hold(r));
        EXPECT_TRUE(test::invariants_hold(s));
        EXPECT_EQ(mpz_cmp(test::to_mpz(r), want), 0) << words << " words";
        EXPECT_EQ(mpz_cmp(test::to_mpz(s), square), 0) << words << " words";
    }
}

}  // namespace
}  // namespace digits
