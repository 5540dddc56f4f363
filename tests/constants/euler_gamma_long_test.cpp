// label: heavy
#include "constants/euler_gamma.h"

#include "support/reference.h"

namespace digits {
namespace {

// The check formula at a count whose n is 32767, just below a power of two, where ln(n) runs its
// series on the power above (on the power below it would need about 2 * 10^9 terms), and both
// formulas on long runs.
TEST(EulerGammaLong, DigitsMatchReference) {
    Digit below_power = 0;
    for (Digit d = 56000; below_power == 0; ++d)
        if (EulerGamma::parameter_n(digits_to_words(d + 9)) == 32767) below_power = d;
    EXPECT_TRUE(test::same_digits(test::text_of(EulerGamma(below_power, Formula::check)),
                                  test::expected_text("gamma", below_power)));
    for (Digit d : {100000u, 250000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(EulerGamma(d)), test::expected_text("gamma", d)));
    }
    EXPECT_TRUE(test::same_digits(test::text_of(EulerGamma(100000, Formula::check)),
                                  test::expected_text("gamma", 100000)));
}

// The two formulas agree on every digit of a run beyond the reference digits.
TEST(EulerGammaLong, FormulasAgreeAtAMillionDigits) {
    EXPECT_TRUE(test::same_digits(test::text_of(EulerGamma(1000000, Formula::check)),
                                  test::text_of(EulerGamma(1000000))));
}

}  // namespace
}  // namespace digits
