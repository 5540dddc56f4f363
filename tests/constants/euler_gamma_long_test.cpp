// label: heavy
#include "constants/euler_gamma.h"

#include "support/reference.h"

namespace digits {
namespace {

// A long run, and a count whose n is 32767, just below a power of two, where ln(n) runs its
// series on the power above (on the power below it would need about 2 * 10^9 terms).
TEST(EulerGammaLong, DigitsMatchReference) {
    Digit below_power = 0;
    for (Digit d = 56000; below_power == 0; ++d)
        if (EulerGamma::parameter_n(digits_to_words(d + 9)) == 32767) below_power = d;
    for (Digit d : {below_power, 100000u, 250000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(EulerGamma(d)), test::expected_text("gamma", d)));
    }
}

}  // namespace
}  // namespace digits
