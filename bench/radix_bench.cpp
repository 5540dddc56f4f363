// needs: gmp
// Decimal conversion of n-word (32-bit) values in both directions: the stream insertion of a
// BigNatural (into a stream that discards its characters) next to GMP's mpz_get_str(..., 10,
// ...), and BigNatural::parse next to mpz_set_str, on the same value in the same run; then the
// output of a FixedPoint with D digits next to GMP forming floor(fraction * 10^D / 2^(32P)) and
// writing it with mpz_get_str. The ratio is ours / GMP. Each row first checks that both sides
// give the same digits.
// Usage: radix_bench [largest n, default 1000000]. Best of alternating runs.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "bench/timing.h"
#include "natural/big_natural.h"
#include "numbers/fixed_point.h"

using namespace digits;
using bench::best_times;

namespace {

// Counts the characters written and drops them, so that only the conversion is timed.
class NullBuffer : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    int overflow(int c) override {
        ++count;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += std::size_t(n);
        return n;
    }
};

constexpr double kBudget = 1.0;  // seconds of alternating rounds per timed row

}  // namespace

int main(int argc, char** argv) {
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    std::mt19937 rng(2024);

    std::printf("%-10s %9s %12s %12s %8s\n", "direction", "words", "ours [s]", "GMP [s]",
                "ratio");
    for (Digit n = 1000; n <= largest; n *= 10) {
        BigNatural x;
        Digit* w = x.setsize(n);
        for (Digit i = 0; i < n; ++i) w[i] = Digit(rng());
        w[0] |= 1;
        mpz_t m;
        mpz_init(m);
        mpz_import(m, n, 1, sizeof(Digit), 0, 0, x.msd);

        std::vector<char> text(mpz_sizeinbase(m, 10) + 2);
        mpz_get_str(text.data(), 10, m);
        std::ostringstream check;
        check << x;
        if (check.str() != text.data()) {
            std::printf("decimal text differs from GMP's at %u words\n", n);
            return 1;
        }

        NullBuffer sink;
        std::ostream null_out(&sink);
        auto [write_ours, write_gmp] =
            best_times([&] { null_out << x; }, [&] { mpz_get_str(text.data(), 10, m); }, 1,
                       kBudget);
        std::printf("%-10s %9u %12.6f %12.6f %8.2f\n", "write", n, write_ours, write_gmp,
                    write_ours / write_gmp);

        BigNatural y;
        mpz_t z;
        mpz_init(z);
        auto [parse_ours, parse_gmp] = best_times([&] { y.parse(text.data(), 10); },
                                                  [&] { mpz_set_str(z, text.data(), 10); }, 1,
                                                  kBudget);
        if (y.compare(x) != 0 || mpz_cmp(z, m) != 0) {
            std::printf("parse differs at %u words\n", n);
            return 1;
        }
        std::printf("%-10s %9u %12.6f %12.6f %8.2f\n", "parse", n, parse_ours, parse_gmp,
                    parse_ours / parse_gmp);
        std::fflush(stdout);
        mpz_clear(z);
        mpz_clear(m);
    }

    std::printf("\n%-10s %9s %12s %12s %8s\n", "fraction", "digits", "ours [s]", "GMP [s]",
                "ratio");
    for (Digit D = 10000; D <= 10 * largest; D *= 10) {
        FixedPoint f(D);
        Digit P = f.precision;
        Digit* w = f.value.setsize(P + 1);
        for (Digit i = 0; i <= P; ++i) w[i] = Digit(rng());
        w[0] = 3;
        mpz_t fraction, scaled, ten;
        mpz_inits(fraction, scaled, ten, nullptr);
        mpz_import(fraction, P, 1, sizeof(Digit), 0, 0, f.value.msd + 1);
        std::vector<char> text(D + 16);
        auto gmp_digits = [&] {
            mpz_ui_pow_ui(ten, 10, D);
            mpz_mul(scaled, fraction, ten);
            mpz_tdiv_q_2exp(scaled, scaled, 32ul * P);
            mpz_get_str(text.data(), 10, scaled);
        };
        gmp_digits();
        std::ostringstream check;
        check << f;
        std::string digits_text = text.data();
        if (check.str() != "3." + std::string(D - digits_text.size(), '0') + digits_text) {
            std::printf("fraction digits differ from GMP's at %u digits\n", D);
            return 1;
        }
        NullBuffer sink;
        std::ostream null_out(&sink);
        auto [ours, gmp] = best_times([&] { null_out << f; }, gmp_digits, 1, kBudget);
        std::printf("%-10s %9u %12.6f %12.6f %8.2f\n", "output", D, ours, gmp, ours / gmp);
        std::fflush(stdout);
        mpz_clears(fraction, scaled, ten, nullptr);
    }
    return 0;
}
