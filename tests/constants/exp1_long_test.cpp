// label: heavy
#include "constants/exp1.h"

#include "support/gmp_support.h"
#include "support/reference.h"

namespace digits {
namespace {

using test::expected_text;
using test::same_digits;
using test::text_of;

// Binary splitting at long counts, on both sides of every change of the output's block size up
// to the length of the reference (the factor K doubles at 10,000, 50,000, 100,000 and 200,000).
TEST(Exp1Long, DigitsMatchReference) {
    for (Digit d : {10000u, 49999u, 50000u, 99999u, 100000u, 199999u, 200000u, 250000u}) {
        SCOPED_TRACE(d);
        const Exp1 e(d);
        EXPECT_TRUE(test::invariants_hold(e.value));
        EXPECT_TRUE(same_digits(text_of(e), expected_text("exp1", d)));
    }
}

// The two formulas agree on every digit of a long run beyond the reference digits.
TEST(Exp1Long, FormulasAgreeAtAMillionDigits) {
    EXPECT_TRUE(same_digits(text_of(Exp1(1000000, Formula::check)), text_of(Exp1(1000000))));
}

}  // namespace
}  // namespace digits
