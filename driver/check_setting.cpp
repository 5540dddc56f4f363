/*
 * Translates one environment variable into the shared product_checks() settings, so it must run
 * before the products it is to govern.
 */
#include "driver/check_setting.h"

#include <cstdlib>
#include <string>

#include "natural/product_check.h"

namespace digits {

bool apply_product_check_setting() {
    const char* value = std::getenv("DIGITS_PRODUCT_CHECKS");
    const std::string setting = value == nullptr ? "on" : value;
    ProductCheckSettings& checks = product_checks();
    // Matching is exact, including case; "on" and unknown values change nothing.
    if (setting == "off")
        checks.on = false;
    else if (setting == "fault-once" || setting == "fault-twice") {
        checks.corrupt_at = 1;
        checks.corrupt_retry = setting == "fault-twice";
    } else
        return setting == "on";
    return true;
}

}  // namespace digits
