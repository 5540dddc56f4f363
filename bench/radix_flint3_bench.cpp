// needs: gmp flint3
// Decimal conversion of n-word (32-bit) values next to FLINT 3 on the same value in the same
// run: the stream insertion of a BigNatural (into a stream that drops its characters) next to
// fmpz_get_str(..., 10, ...), BigNatural::parse next to fmpz_set_str, and the digits of an
// n-word FixedPoint fraction next to FLINT's product by 10^D, shift and fmpz_get_str. Each row first checks
// that both sides agree, then prints ours / FLINT 3. Times are medians of alternating rounds.
// Usage: radix_flint3_bench [largest n, default 1000000].
#include <gmp.h>
#include <flint/flint.h>
#include <flint/fmpz.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

int main(int argc, char** argv) {
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    std::mt19937 rng(2025);
    std::printf("%-9s %9s %12s %12s %10s\n", "", "words", "ours [s]", "FLINT 3 [s]", "ours/FLINT");
    for (Digit n = 1000; n <= largest; n *= 10) {
        BigNatural x = random_natural(n, rng, 1);
        mpz_t m;
        mpz_init(m);
        mpz_import(m, n, 1, sizeof(Digit), 0, 0, x.msd);
        fmpz_t f;
        fmpz_init(f);
        fmpz_set_mpz(f, m);

        std::vector<char> text(mpz_sizeinbase(m, 10) + 2);
        fmpz_get_str(text.data(), 10, f);
        std::ostringstream check;
        check << x;
        if (check.str() != text.data()) {
            std::printf("decimal text differs from FLINT's at %u words\n", n);
            return 1;
        }
        bench::NullBuffer sink;
        std::ostream null_out(&sink);
        auto [write_ours, write_flint] =
            median_times([&] { null_out << x; }, [&] { fmpz_get_str(text.data(), 10, f); }, kRounds);
        std::printf("%-9s %9u %12.6f %12.6f %10.2f\n", "write", n, write_ours, write_flint,
                    write_ours / write_flint);
        std::fflush(stdout);

        BigNatural y;
        fmpz_t g;
        fmpz_init(g);
        auto [parse_ours, parse_flint] = median_times([&] { y.parse(text.data(), 10); },
                                                      [&] { fmpz_set_str(g, text.data(), 10); },
                                                      kRounds);
        if (y.compare(x) != 0 || !fmpz_equal(g, f)) {
            std::printf("parse differs at %u words\n", n);
            return 1;
        }
        std::printf("%-9s %9u %12.6f %12.6f %10.2f\n", "parse", n, parse_ours, parse_flint,
                    parse_ours / parse_flint);
        std::fflush(stdout);
        fmpz_clear(g);

        // A FixedPoint with an n-word fraction and the digits it resolves, next to FLINT forming
        // floor(fraction * 10^D / 2^(32P)) and writing it with fmpz_get_str.
        Digit D = Digit(double(n - 1) / 0.10381025296522359) - 9;
        FixedPoint fp(D);
        Digit P = fp.precision;
        Digit* w = fp.value.setsize(P + 1);
        for (Digit i = 0; i <= P; ++i) w[i] = Digit(rng());
        w[0] = 3;
        mpz_t fraction;
        mpz_init(fraction);
        mpz_import(fraction, P, 1, sizeof(Digit), 0, 0, fp.value.msd + 1);
        fmpz_t frac, scaled;
        fmpz_init(frac);
        fmpz_init(scaled);
        fmpz_set_mpz(frac, fraction);
        std::vector<char> digits_text(D + 16);
        auto flint_digits = [&] {
            fmpz_ui_pow_ui(scaled, 10, D);
            fmpz_mul(scaled, scaled, frac);
            fmpz_fdiv_q_2exp(scaled, scaled, 32ul * P);
            fmpz_get_str(digits_text.data(), 10, scaled);
        };
        flint_digits();
        std::ostringstream fcheck;
        fcheck << fp;
        std::string expected = digits_text.data();
        if (fcheck.str() != "3." + std::string(D - expected.size(), '0') + expected) {
            std::printf("fraction digits differ from FLINT's at %u words\n", P);
            return 1;
        }
        auto [out_ours, out_flint] = median_times([&] { null_out << fp; }, flint_digits, kRounds);
        std::printf("%-9s %9u %12.6f %12.6f %10.2f\n", "fraction", P, out_ours, out_flint,
                    out_ours / out_flint);
        std::fflush(stdout);
        fmpz_clear(scaled);
        fmpz_clear(frac);
        mpz_clear(fraction);
        fmpz_clear(f);
        mpz_clear(m);
    }
    flint_cleanup();
    return 0;
}
