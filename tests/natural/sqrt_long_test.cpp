// label: heavy
// Square roots of 10^5 to 10^6 words against mpz_sqrt: random values and the values next to
// squares, where the Newton result has to be settled by its check.
#include <gmp.h>
#include <gtest/gtest.h>

#include "natural/big_natural.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;

TEST(SqrtLong, AgainstGmpUpToAMillionWords) {
    Operands ops(21);
    for (size_t words : {100000, 262147, 1000000}) {
        SCOPED_TRACE(testing::Message() << words << " words");
        std::vector<Mpz> values;
        Mpz s = ops.draw(words / 2), v;
        mpz_setbit(s, 16 * words - 1);  // s^2 has exactly `words` words
        mpz_mul(v, s, s);
        values.push_back(v);  // s^2
        mpz_sub_ui(v, v, 1);
        values.push_back(v);  // s^2 - 1
        values.push_back(test::all_ones(words));  // 2^(32n) - 1
        values.push_back(ops.draw(words));
        for (const Mpz& value : values) {
            Mpz want;
            mpz_sqrt(want, value);
            BigNatural a = test::from_mpz(value), r;
            r.sqrt(a);
            EXPECT_TRUE(test::invariants_hold(r));
            EXPECT_EQ(mpz_cmp(test::to_mpz(r), want), 0);
        }
    }
}

}  // namespace
}  // namespace digits
