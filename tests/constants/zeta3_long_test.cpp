// label: heavy
#include "constants/zeta3.h"

#include "support/reference.h"

namespace digits {
namespace {

// Both term-count rules of the check formula at their switch, and long runs of both formulas.
TEST(Zeta3Long, DigitsMatchReference) {
    for (Digit d : {99999u, 100000u, 250000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(Zeta3(d, Formula::check)),
                                      test::expected_text("zeta3", d)));
    }
    for (Digit d : {249999u, 250000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(Zeta3(d)), test::expected_text("zeta3", d)));
    }
}

// The two formulas agree on every digit of a run beyond the reference digits.
TEST(Zeta3Long, FormulasAgreeAtAMillionDigits) {
    EXPECT_TRUE(test::same_digits(test::text_of(Zeta3(1000000, Formula::check)),
                                  test::text_of(Zeta3(1000000))));
}

}  // namespace
}  // namespace digits
