// needs: gmp
// Products and squares of n-word (32-bit) values: BigNatural::mul and sqr next to GMP's mpz_mul
// on the same operands (GMP's 64-bit limbs hold the same bits) in the same run.
// Usage: mul_bench [largest word count, default 10000000]
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "natural/big_natural.h"

using namespace digits;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of enough runs to fill about a third of a second (at least two).
template <class F>
double best_time(F f) {
    double best = 1e30, total = 0;
    for (int k = 0; k < 2 || (total < 0.3 && k < 1000); ++k) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double t = seconds_since(t0);
        best = std::min(best, t);
        total += t;
    }
    return best;
}

void fill(BigNatural& x, mpz_t m, Digit n, std::mt19937& rng) {
    Digit* w = x.setsize(n);
    for (Digit i = 0; i < n; ++i) w[i] = Digit(rng());
    w[0] |= 0x80000000u;
    mpz_import(m, n, 1, sizeof(Digit), 0, 0, w);
}

}  // namespace

int main(int argc, char** argv) {
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 10000000;
    std::mt19937 rng(1);
    std::printf("%10s  %12s %12s %7s  %12s %12s %7s\n", "words", "mul [s]", "mpz_mul [s]", "ratio",
                "sqr [s]", "mpz sqr [s]", "ratio");
    for (Digit n = 1000; n <= largest; n *= 10) {
        BigNatural a, b, r;
        mpz_t ma, mb, mr;
        mpz_inits(ma, mb, mr, nullptr);
        fill(a, ma, n, rng);
        fill(b, mb, n, rng);
        double ours = best_time([&] { r.mul(a, b); });
        double gmp = best_time([&] { mpz_mul(mr, ma, mb); });
        mpz_t check;
        mpz_init(check);
        mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
        if (mpz_cmp(check, mr) != 0) std::printf("product of %u words differs from GMP\n", n);
        double ours_sq = best_time([&] { r.sqr(a); });
        double gmp_sq = best_time([&] { mpz_mul(mr, ma, ma); });
        mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
        if (mpz_cmp(check, mr) != 0) std::printf("square of %u words differs from GMP\n", n);
        std::printf("%10u  %12.6f %12.6f %7.3f  %12.6f %12.6f %7.3f\n", n, ours, gmp, ours / gmp, ours_sq,
                    gmp_sq, ours_sq / gmp_sq);
        std::fflush(stdout);
        mpz_clears(ma, mb, mr, check, nullptr);
    }
    return 0;
}
