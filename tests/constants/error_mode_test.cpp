// The constants under the throwing error handler, with each block allocation of a run refused in
// turn (evenly spread over the run's blocks): every refused run throws an out-of-memory Error and
// leaves no block allocated, and a run afterwards writes the reference digits. Small digit counts
// on each side of the switch from term-by-term sums to binary splitting.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "support/allocation_failures.h"
#include "support/reference.h"

namespace digits::test {
namespace {

struct Case {
    const char* reference;
    Digit decimals;
    std::function<FixedPoint(Digit)> compute;
    std::uint64_t points;  // refused blocks tried, spread over the run
};

FixedPoint pi(Digit d) { return Pi(d); }
FixedPoint exp1(Digit d) { return Exp1(d); }
FixedPoint zeta3(Digit d) { return Zeta3(d); }
FixedPoint ln2(Digit d) { return Ln(2, d); }
FixedPoint gamma(Digit d) { return EulerGamma(d); }

void check(const Case& c) {
    SCOPED_TRACE(std::string(c.reference) + ", " + std::to_string(c.decimals) + " digits");
    const std::string want = expected_text(c.reference, c.decimals);
    fail_each_allocation([&] { c.compute(c.decimals); }, [] {}, c.points);
    EXPECT_TRUE(same_digits(text_of(c.compute(c.decimals)), want));
}

void check_output(const Case& c) {
    SCOPED_TRACE(std::string(c.reference) + ", " + std::to_string(c.decimals) + " digits, written");
    const std::string want = expected_text(c.reference, c.decimals);
    const FixedPoint x = c.compute(c.decimals);
    fail_each_allocation([&] { text_of(x); },
                         [&] { EXPECT_TRUE(same_digits(text_of(x), want)); }, c.points);
}

// Computing only, term by term and by binary splitting; the digits are written without a probe.
TEST(ErrorMode, Pi) { check({"pi", 300, pi, 400}); }
TEST(ErrorMode, Exp1) {
    check({"exp1", 300, exp1, 400});
    check({"exp1", 4001, exp1, 100});
}
TEST(ErrorMode, Zeta3) {
    check({"zeta3", 300, zeta3, 400});
    check({"zeta3", 4001, zeta3, 60});
}
TEST(ErrorMode, Ln2) { check({"ln2", 300, ln2, 400}); }
TEST(ErrorMode, EulerGamma) { check({"gamma", 300, gamma, 200}); }

// The binary-splitting paths whose unbalanced products are cut into blocks.
TEST(ErrorMode, LongerSplits) {
    check({"pi", 10000, pi, 40});
    check({"ln2", 4200, ln2, 60});
    check({"gamma", 10001, gamma, 20});
}

// The digits written under the probe too.
TEST(ErrorMode, Output) {
    check_output({"pi", 300, pi, 400});
    check_output({"exp1", 4001, exp1, 100});
}

}  // namespace
}  // namespace digits::test
