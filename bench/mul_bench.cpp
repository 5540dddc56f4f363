// needs: gmp
// Products and squares of n-word (32-bit) values: BigNatural::mul and sqr next to GMP's mpz_mul
// on the same operands (GMP's 64-bit limbs hold the same bits) in the same run.
// Usage: mul_bench [largest word count, default 10000000]. Best of alternating runs. The first
// table covers the short products (times per call in microseconds, each timing repeating the
// call enough to last some microseconds), around and below the transform's crossover, the second
// the long ones. mul_flint_bench adds FLINT 3 as a second peer.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>

#include "bench/random_natural.h"
#include "bench/timing.h"
#include "natural/big_natural.h"

using namespace digits;
using bench::best_times;

namespace {

// Times r = a * b and r = a^2 for n-word operands next to GMP, checks both results against
// GMP's, and prints one row; times are multiplied by `scale` (seconds to the table's unit).
void compare(Digit n, std::mt19937& rng, double scale, const char* format) {
    BigNatural a, b, r;
    mpz_t ma, mb, mr, check;
    mpz_inits(ma, mb, mr, check, nullptr);
    a = bench::random_natural(n, rng, 0x80000000u);  // operands of exactly n and n words
    b = bench::random_natural(n, rng, 0x80000000u);
    mpz_import(ma, a.size, 1, sizeof(Digit), 0, 0, a.msd);
    mpz_import(mb, b.size, 1, sizeof(Digit), 0, 0, b.msd);
    const int reps = int(std::max<Digit>(1, 20000 / n));
    auto [ours, gmp] = best_times([&] { r.mul(a, b); }, [&] { mpz_mul(mr, ma, mb); }, reps);
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    if (mpz_cmp(check, mr) != 0) std::printf("product of %u words differs from GMP\n", n);
    auto [ours_sq, gmp_sq] = best_times([&] { r.sqr(a); }, [&] { mpz_mul(mr, ma, ma); }, reps);
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    if (mpz_cmp(check, mr) != 0) std::printf("square of %u words differs from GMP\n", n);
    std::printf(format, n, ours * scale, gmp * scale, ours / gmp, ours_sq * scale, gmp_sq * scale,
                ours_sq / gmp_sq);
    std::fflush(stdout);
    mpz_clears(ma, mb, mr, check, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 10000000;
    std::mt19937 rng(1);
    std::printf("%10s  %12s %12s %7s  %12s %12s %7s\n", "words", "mul [us]", "mpz_mul [us]",
                "ratio", "sqr [us]", "mpz sqr [us]", "ratio");
    for (Digit n : {9, 16, 64, 299, 300, 449, 450, 1000, 3000})
        if (n <= largest) compare(n, rng, 1e6, "%10u  %12.3f %12.3f %7.3f  %12.3f %12.3f %7.3f\n");
    std::printf("\n%10s  %12s %12s %7s  %12s %12s %7s\n", "words", "mul [s]", "mpz_mul [s]",
                "ratio", "sqr [s]", "mpz sqr [s]", "ratio");
    for (Digit n = 10000; n <= largest; n *= 10)
        compare(n, rng, 1, "%10u  %12.6f %12.6f %7.3f  %12.6f %12.6f %7.3f\n");
    return 0;
}
