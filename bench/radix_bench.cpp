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
// Usage: radix_bench [largest n, default 1000000; 10000000 takes some minutes].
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
using bench::time_once;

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

// Median seconds per call of ours and the peer over alternating rounds: at least three rounds
// (an odd count), more while they take less than about `budget` seconds in all.
std::pair<double, double> median_times(const std::function<void()>& ours,
                                       const std::function<void()>& peer, double budget = 1.0) {
    std::vector<double> a, b;
    double total = 0;
    while (a.size() < 3 || (total < budget && a.size() < 101) || a.size() % 2 == 0) {
        a.push_back(time_once(ours));
        b.push_back(time_once(peer));
        total += a.back() + b.back();
    }
    std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
    std::nth_element(b.begin(), b.begin() + b.size() / 2, b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

// Median seconds of one n-word by n-word BigNatural::mul.
double product_time(Digit n, std::mt19937& rng) {
    BigNatural x, y, z;
    Digit* w = x.setsize(n);
    for (Digit i = 0; i < n; ++i) w[i] = Digit(rng());
    w[0] |= 1;
    w = y.setsize(n);
    for (Digit i = 0; i < n; ++i) w[i] = Digit(rng());
    w[0] |= 1;
    auto [t, unused] = median_times([&] { z.mul(x, y); }, [] {}, 0.3);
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
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    std::mt19937 rng(2024);

    std::printf("%-9s %9s %12s %12s %9s %12s %9s\n", "", "words", "ours [s]", "GMP [s]",
                "ours/GMP", "product [s]", "products");
    for (Digit n = 1000; n <= largest; n *= 10) {
        double product = product_time(n, rng);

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
            median_times([&] { null_out << x; }, [&] { mpz_get_str(text.data(), 10, m); });
        row("write", n, write_ours, write_gmp, product);

        BigNatural y;
        mpz_t z;
        mpz_init(z);
        auto [parse_ours, parse_gmp] = median_times([&] { y.parse(text.data(), 10); },
                                                    [&] { mpz_set_str(z, text.data(), 10); });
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
        w = f.value.setsize(P + 1);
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
        auto [out_ours, out_gmp] = median_times([&] { null_out << f; }, gmp_digits);
        row("fraction", P, out_ours, out_gmp, product);
        mpz_clears(fraction, scaled, ten, nullptr);
    }
    return 0;
}
