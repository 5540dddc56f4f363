// label: heavy
// The long paths under the throwing error handler with their block allocations refused in turn:
// transform products and squares, and parsing by pairwise combination. As leak_test, on operands
// long enough to reach those methods.
#include <gmp.h>
#include <gtest/gtest.h>

#include <string>

#include "natural/big_natural.h"
#include "support/allocation_failures.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits::test {
namespace {

TEST(RefusedBlocksLong, TransformProductsAndSquares) {
    Operands ops(31);
    for (size_t n : {5000u, 8200u}) {
        SCOPED_TRACE(n);
        Mpz A = ops.draw(n), B = ops.draw(n), P, S;
        mpz_mul(P, A, B);
        mpz_mul(S, A, A);
        auto product = [&] {
            BigNatural a = from_mpz(A), b = from_mpz(B), r;
            r.mul(a, b);
            a.sqr(a);
            EXPECT_TRUE(holds_value(r, P));
            EXPECT_TRUE(holds_value(a, S));
        };
        fail_each_allocation(
            [&] {
                BigNatural a = from_mpz(A), b = from_mpz(B), r;
                r.mul(a, b);
                a.sqr(a);
            },
            product);
    }
}

// 9 * 20000 digits and more: the parse combines chunk values pairwise.
TEST(RefusedBlocksLong, ParsingByPairs) {
    Operands ops(32);
    Mpz A = ops.draw(20000);
    const std::string text = gmp_string(A);
    fail_each_allocation([&] { BigNatural a(text.c_str(), 10); },
                         [&] { EXPECT_TRUE(holds_value(BigNatural(text.c_str(), 10), A)); }, 100);
}

}  // namespace
}  // namespace digits::test
