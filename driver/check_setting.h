// The product checks' setting for a run of the program, from the environment variable
// DIGITS_PRODUCT_CHECKS. Only the programs read it; the library is set through product_checks().
#pragma once

namespace digits {

// Unset or "on": checked (the default). "off": unchecked, for measuring what the checks cost.
// Test hooks: "fault-once" flips a bit in the first checked product, which its check catches and
// the recomputation repairs; "fault-twice" flips one in its recomputation too, which ends the run.
// Returns false, with the checks left on, for any other value.
bool apply_product_check_setting();

}  // namespace digits
