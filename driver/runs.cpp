#include "driver/runs.h"

#include <chrono>
#include <iostream>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "driver/digit_limit.h"
#include "numbers/fixed_point.h"

namespace digits {

namespace {

// Times the construction alone (the constructor does all the work: make() returns the constant),
// reports on standard output and writes the digits to `out`.
template <class Make>
void run(Make make, const char* file, std::ostream& out) {
    const auto start = std::chrono::steady_clock::now();
    const auto constant = make();
    const auto stop = std::chrono::steady_clock::now();
    const auto ms = std::int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count());
    std::cout << "Computing time [s] = " << double(ms) * 0.001 << std::endl;
    std::cout << "Writing result to file " << file << " ..." << std::endl;
    out << static_cast<const FixedPoint&>(constant);
}

void run_pi(Digit decimals, const char* file, std::ostream& out) {
    run([decimals] { return Pi(decimals); }, file, out);
}

void run_exp1(Digit decimals, const char* file, std::ostream& out) {
    run([decimals] { return Exp1(decimals); }, file, out);
}

void run_zeta3(Digit decimals, const char* file, std::ostream& out) {
    run([decimals] { return Zeta3(decimals); }, file, out);
}

void run_gamma(Digit decimals, const char* file, std::ostream& out) {
    run([decimals] { return EulerGamma(decimals); }, file, out);
}

void run_ln2(Digit decimals, const char* file, std::ostream& out) {
    run([decimals] { return Ln(2, decimals); }, file, out);
}

const ConstantEntry kConstants[] = {
    {1, "pi", "pi.txt", max_decimals<Pi>, run_pi},
    {2, "exp(1)", "exp1.txt", max_decimals<Exp1>, run_exp1},
    {3, "zeta(3)", "zeta3.txt", max_decimals<Zeta3>, run_zeta3},
    {4, "gamma", "gamma.txt", max_decimals<EulerGamma>, run_gamma},
    {5, "ln(2)", "ln2.txt", max_decimals<Ln>, run_ln2},
};

}  // namespace

const ConstantEntry& constant_entry(std::int64_t number) {
    for (const ConstantEntry& entry : kConstants)
        if (entry.number == number) return entry;
    return kConstants[0];
}

}  // namespace digits
