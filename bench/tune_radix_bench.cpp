// Where the decimal writers change method: the divide tree (write_fraction_digits_by_division)
// next to the scaled-fraction tree (fraction_tree_digits) on the same fraction of the words the
// digits need, from 20 to 200000 digits; then the divide tree for integers
// (write_decimal_digits_by_division) next to integer_tree_digits, from 20 digits. One thread,
// medians of alternating rounds. Prints tree / division per digit count and the count from which
// the tree is the faster at every larger count measured: kFractionTreeDigits and
// kIntegerFractionTreeDigits in natural/fraction_tree.h.
// Usage: tune_radix_bench [largest digit count, default 200000].
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "bench/null_stream.h"
#include "bench/random_natural.h"
#include "bench/timing.h"
#include "natural/decimal_output.h"
#include "natural/fraction_tree.h"

using namespace digits;

int main(int argc, char** argv) {
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 200000;
    std::mt19937 rng(2026);
    bench::NullBuffer sink;
    std::ostream null_out(&sink);
    const bench::Rounds rounds{0, 5, 101, 0.5, true};
    std::printf("fractions\n%9s %13s %13s %9s\n", "digits", "division [s]", "tree [s]", "tree/div");
    Digit from = 0;
    for (double d = 20; d <= largest; d *= 1.25) {
        Digit digits = Digit(d);
        Digit words = Digit(digits * 0.10381025296522359) + 3;
        BigNatural f = bench::random_natural(words, rng, 1);
        std::unique_ptr<char[]> text(new char[digits]);
        auto [division, tree] = bench::median_times(
            [&] { write_fraction_digits_by_division(null_out, f, words, digits); },
            [&] { fraction_tree_digits(f, words, true, digits, text.get()); }, rounds);
        std::printf("%9u %13.6f %13.6f %9.2f\n", digits, division, tree, tree / division);
        std::fflush(stdout);
        if (tree >= division) from = 0;
        else if (from == 0) from = digits;
    }
    std::printf("the tree is the faster from %u digits on\n", from);

    // Integers of the digits' length: the divide tree next to the fraction tree's writer
    // (its root split, or for one leaf a division, then the tree), from 20 digits up.
    std::printf("integers\n%9s %13s %13s %9s\n", "digits", "division [s]", "tree [s]", "tree/div");
    from = 0;
    for (double d = 20; d <= largest; d *= 1.25) {
        Digit digits = Digit(d);
        BigNatural x = bench::random_natural(std::max<Digit>(Digit(digits / 9.633), 2) - 1, rng, 1);
        std::unique_ptr<char[]> text(new char[digits]);
        auto [division, tree] = bench::median_times(
            [&] { write_decimal_digits_by_division(null_out, x, digits); },
            [&] { integer_tree_digits(x, digits, text.get()); }, rounds);
        std::printf("%9u %13.6f %13.6f %9.2f\n", digits, division, tree, tree / division);
        std::fflush(stdout);
        if (tree >= division) from = 0;
        else if (from == 0) from = digits;
    }
    std::printf("the tree is the faster from %u digits on (kIntegerFractionTreeDigits)\n", from);
    return 0;
}
