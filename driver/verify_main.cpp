// digits-verify CONSTANT DIGITS: computes the constant again by its second, independent formula
// and compares the first DIGITS digits with the result file digits wrote in this directory.
// Exit code 0 when all agree; 1 when a digit differs or the file is missing or malformed.
#include <chrono>
#include <iostream>
#include <string>

#include "driver/check_runs.h"
#include "driver/check_setting.h"
#include "driver/command_line.h"
#include "driver/result_text.h"
#include "driver/runs.h"

namespace {

int refuse(const std::string& message) {
    std::cerr << "digits-verify: " << message << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace digits;
    if (argc != 3) {
        write_usage(std::cerr, argc > 0 && argv[0] != nullptr ? argv[0] : "digits-verify");
        return 1;
    }
    const ConstantEntry& constant = constant_entry(leading_integer(argv[1]));
    const std::int64_t decimals = leading_integer(argv[2]);
    const std::uint64_t largest = constant.check_max_decimals();
    if (decimals < 0 || std::uint64_t(decimals) > largest)
        return refuse("digit count must be between 0 and " + std::to_string(largest) + " for " + constant.name);

    if (!apply_product_check_setting()) return refuse("DIGITS_PRODUCT_CHECKS must be on or off");

    // The file is read and checked first: a missing or malformed one is reported before any work.
    std::string found, error;
    if (!read_result_text(constant.file, std::size_t(decimals), found, error)) return refuse(error);

    const auto start = std::chrono::steady_clock::now();
    const std::string expected = checked_text(constant, std::uint64_t(decimals));
    const std::size_t at = first_difference(found, expected);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "Verification time [s] = " << double(ms.count()) * 0.001 << std::endl;  // with the decimal conversion
    if (at == 0) {
        std::cout << "All " << decimals << " digits of " << constant.name << " in " << constant.file
                  << " agree with the second computation." << std::endl;
        return 0;
    }
    if (at == std::string::npos)
        std::cout << "The integer part in " << constant.file << " differs from " << constant.name << "'s." << std::endl;
    else
        std::cout << "Digit " << at << " after the point in " << constant.file << " differs: " << found[found.find('.') + at]
                  << " where the second computation of " << constant.name << " gives " << expected[expected.find('.') + at]
                  << "." << std::endl;
    return 1;
}
