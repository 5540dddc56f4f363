// label: heavy
#include "constants/ln.h"

#include "support/reference.h"

namespace digits {
namespace {

TEST(LnLong, Ln2MatchesReference) {
    for (Digit d : {100000u, 250000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::same_digits(test::text_of(Ln(2, d)), test::expected_text("ln2", d)));
    }
}

}  // namespace
}  // namespace digits
