// label: heavy
#include "constants/zeta3.h"

#include "support/reference.h"

namespace digits {
namespace {

// Both term-count rules at their switch, and a long run.
TEST(Zeta3Long, DigitsMatchReference) {
    for (Digit d : {99999u, 100000u, 250000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(Zeta3(d)), test::expected_text("zeta3", d)));
    }
}

}  // namespace
}  // namespace digits
