#include "driver/runs.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "driver/digit_limit.h"
#include "driver/result_file.h"
#include "driver/thread_setting.h"
#include "natural/progress.h"
#include "natural/thread_pool.h"
#include "numbers/fixed_point.h"

namespace digits {

namespace {

// Times the construction alone (the constructor does all the work: make() returns the constant),
// reports on standard output and writes the digits to `out`.
// Bytes the text of x takes: the integer part and, when there are digits, "." and the digits;
// "0." and the digits below 1.
std::uint64_t text_length(const FixedPoint& x) {
    if (x.value.size <= x.precision) return 2 + std::uint64_t(x.decimals);
    const Digit words = x.value.size - x.precision;
    BigNatural integer;
    std::copy(x.value.msd, x.value.msd + words, integer.setsize(words));
    std::ostringstream text;
    text << integer;
    return text.str().size() + (x.decimals > 0 ? 1 + std::uint64_t(x.decimals) : 0);
}

template <class Make>
void run(Make make, const char* file, ResultFile& out) {
    const auto start = std::chrono::steady_clock::now();
    auto constant = make();
    const auto stop = std::chrono::steady_clock::now();
    progress_erase();  // the lines below start on a clean line
    const auto ms = std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count());
    std::cout << "Computing time [s] = " << double(ms) * 0.001 << std::endl;
    std::cout << "Writing result to file " << file << " ..." << std::endl;
    // Written from the constant itself, which the output consumes: a copy would double its memory.
    FixedPoint& digits = constant;
    if (out.reserve(text_length(digits))) digits.output(out.stream());
}

void run_pi(std::uint64_t decimals, const char* file, ResultFile& out) {
    // On one thread too: pi's series leaves its freed blocks resident otherwise (thread_setting.h).
    if (thread_count() == 1) return_large_blocks();
    run([decimals] { return Pi(decimals); }, file, out);
}

void run_exp1(std::uint64_t decimals, const char* file, ResultFile& out) {
    run([decimals] { return Exp1(decimals); }, file, out);
}

void run_zeta3(std::uint64_t decimals, const char* file, ResultFile& out) {
    run([decimals] { return Zeta3(decimals); }, file, out);
}

void run_gamma(std::uint64_t decimals, const char* file, ResultFile& out) {
    run([decimals] { return EulerGamma(decimals); }, file, out);
}

void run_ln2(std::uint64_t decimals, const char* file, ResultFile& out) {
    run([decimals] { return Ln(2, decimals); }, file, out);
}

const ConstantEntry kConstants[] = {
    {1, "pi", "pi.txt", max_decimals<Pi>, check_max_decimals<Pi>, run_pi},
    {2, "exp(1)", "exp1.txt", max_decimals<Exp1>, check_max_decimals<Exp1>, run_exp1},
    {3, "zeta(3)", "zeta3.txt", max_decimals<Zeta3>, check_max_decimals<Zeta3>, run_zeta3},
    {4, "gamma", "gamma.txt", max_decimals<EulerGamma>, check_max_decimals<EulerGamma>, run_gamma},
    {5, "ln(2)", "ln2.txt", max_decimals<Ln>, check_max_decimals<Ln>, run_ln2},
};

}  // namespace

const ConstantEntry& constant_entry(std::int64_t number) {
    for (const ConstantEntry& entry : kConstants)
        if (entry.number == number) return entry;
    return kConstants[0];
}

}  // namespace digits
