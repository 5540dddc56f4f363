// needs: gmp
// Decimal conversion of n-word (32-bit) values, from 1000 words up by factors of ten, next to
// GMP on the same value in the same run:
//   write     the stream insertion of a BigNatural (into a stream that drops its characters)
//             next to mpz_get_str(..., 10, ...);
//   parse     BigNatural::parse of that text next to mpz_set_str;
//   fraction  the output of a FixedPoint with an n-word fraction and the digits it resolves,
//             next to GMP forming floor(fraction * 10^D / 2^(32P)) and writing it with
//             mpz_get_str.
// Each row first checks that both sides give the same value or digits, then prints ours / GMP
// and, beside it, our time in units of our own product of two n-word values (the cost of one
// BigNatural::mul at that size). Times are medians of alternating rounds.
// Usage: radix_bench [largest n, default 1000000; 10000000 takes some minutes]
//        radix_bench n1 n2 ... (two or more: those sizes alone, e.g. 10000 20000 50000).
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/null_stream.h"
#include "bench/random_natural.h"
#include "bench/timing.h"
#include "natural/big_natural.h"
#include "numbers/fixed_point.h"

using namespace digits;
using bench::median_times;
using bench::random_natural;

namespace {

// Conversions are timed one call per round, over an odd number of rounds.
constexpr bench::Rounds kRounds{0, 3, 101, 1.0, true};

// Median seconds of one n-word by n-word BigNatural::mul.
double product_time(Digit n, std::mt19937& rng) {
    BigNatural x = random_natural(n, rng, 1);
    BigNatural y = random_natural(n, rng, 1), z;
    bench::Rounds plan = kRounds;
    plan.budget = 0.3;
    auto [t, unused] = median_times([&] { z.mul(x, y); }, [] {}, plan);
    (void)unused;
    return t;
}

void row(const char* what, Digit n, double ours, double gmp, double product) {
    std::printf("%-9s %9u %12.6f %12.6f %9.2f %12.6f %9.1f\n", what, n, ours, gmp, ours / gmp,
                product, ours / product);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Digit> sizes;
    if (argc > 2) {
        for (int i = 1; i < argc; ++i) sizes.push_back(Digit(std::strtoul(argv[i], nullptr, 10)));
    } else {
        Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
        for (Digit n = 1000; n <= largest; n *= 10) sizes.push_back(n);
    }
    std::mt19937 rng(2024);

    std::printf("%-9s %9s %12s %12s %9s %12s %9s\n", "", "words", "ours [s]", "GMP [s]",
                "ours/GMP", "product [s]", "products");
    for (Digit n : sizes) {
        double product = product_time(n, rng);

        BigNatural x = random_natural(n, rng, 1);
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

        bench::NullBuffer sink;
        std::ostream null_out(&sink);
        auto [write_ours, write_gmp] =
            median_times([&] { null_out << x; }, [&] { mpz_get_str(text.data(), 10, m); }, kRounds);
        row("write", n, write_ours, write_gmp, product);

        BigNatural y;
        mpz_t z;
        mpz_init(z);
        auto [parse_ours, parse_gmp] = median_times([&] { y.parse(text.data(), 10); },
                                                    [&] { mpz_set_str(z, text.data(), 10); },
                                                    kRounds);
        if (y.compare(x) != 0 || mpz_cmp(z, m) != 0) {
            std::printf("parse differs at %u words\n", n);
            return 1;
        }
        row("parse", n, parse_ours, parse_gmp, product);
        mpz_clear(z);
        mpz_clear(m);

        // A fraction of about n words: the digit count whose precision is n words.
        Digit D = Digit(double(n - 1) / 0.10381025296522359) - 9;
        FixedPoint f(D);
        Digit P = f.precision;
        Digit* w = f.value.setsize(P + 1);
        for (Digit i = 0; i <= P; ++i) w[i] = Digit(rng());
        w[0] = 3;
        mpz_t fraction, scaled, ten;
        mpz_inits(fraction, scaled, ten, nullptr);
        mpz_import(fraction, P, 1, sizeof(Digit), 0, 0, f.value.msd + 1);
        std::vector<char> digits_text(D + 16);
        auto gmp_digits = [&] {
            mpz_ui_pow_ui(ten, 10, D);
            mpz_mul(scaled, fraction, ten);
            mpz_tdiv_q_2exp(scaled, scaled, 32ul * P);
            mpz_get_str(digits_text.data(), 10, scaled);
        };
        gmp_digits();
        std::ostringstream fcheck;
        fcheck << f;
        std::string expected = digits_text.data();
        if (fcheck.str() != "3." + std::string(D - expected.size(), '0') + expected) {
            std::printf("fraction digits differ from GMP's at %u words\n", P);
            return 1;
        }
        auto [out_ours, out_gmp] = median_times([&] { null_out << f; }, gmp_digits, kRounds);
        row("fraction", P, out_ours, out_gmp, product);
        mpz_clears(fraction, scaled, ten, nullptr);
    }
    return 0;
}
