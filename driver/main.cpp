// digits CONSTANT DIGITS: computes pi, exp(1), zeta(3), gamma or ln(2) to DIGITS decimal digits
// and writes them to pi.txt, exp1.txt, zeta3.txt, gamma.txt or ln2.txt.
#include <iostream>
#include <string>

#include "driver/check_setting.h"
#include "driver/command_line.h"
#include "driver/result_file.h"
#include "driver/runs.h"

namespace {

int refuse(const std::string& message) {
    std::cerr << "digits: " << message << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace digits;
    if (argc != 3) {
        write_usage(std::cerr, argc > 0 && argv[0] != nullptr ? argv[0] : "digits");
        return 1;
    }
    const ConstantEntry& constant = constant_entry(leading_integer(argv[1]));

    // Everything that can be refused is refused before the computation, which may take hours.
    const std::int64_t decimals = leading_integer(argv[2]);
    const Digit largest = constant.max_decimals();
    if (decimals < 0 || decimals > largest)
        return refuse("digit count must be between 0 and " + std::to_string(largest) + " for " + constant.name);
    if (!apply_product_check_setting()) return refuse("DIGITS_PRODUCT_CHECKS must be on or off");
    ResultFile file(constant.file);
    if (!file.open()) return refuse(file.error());

    constant.run(Digit(decimals), constant.file, file.stream());
    if (!file.commit()) return refuse(file.error());
    return 0;
}
