// label: heavy
#include "constants/ln.h"

#include "support/mpfr_text.h"
#include "support/reference.h"

namespace digits {
namespace {

TEST(LnLong, Ln2MatchesReference) {
    for (Digit d : {100000u, 249999u, 250000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(Ln(2, d)), test::expected_text("ln2", d)));
    }
}

// The two formulas for ln(2) agree on every digit of long runs.
TEST(LnLong, Ln2FormulasAgree) {
    for (Digit d : {123457u, 1000000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(Ln(2, d, Formula::check)),
                                      test::text_of(Ln(2, d))));
    }
}

// ln(1 + y) term by term below 4000 words, by binary splitting from 4000 words; y > 0 and y < 0.
TEST(LnLong, Log1pOnBothSidesOfTheSwitch) {
    Digit last_direct = 0;
    while (digits_to_words(last_direct + 10) <= 3999) ++last_direct;
    for (Digit x : {10u, 32767u}) {
        for (Digit d : {last_direct, last_direct + 1}) {
            SCOPED_TRACE(testing::Message() << "ln(" << x << ") to " << d);
            EXPECT_TRUE(test::same_digits(test::text_of(Ln(x, d)), test::mpfr_ln_text(x, d)));
        }
    }
}

}  // namespace
}  // namespace digits
