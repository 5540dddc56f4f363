// needs: gmp
// Products and squares of n-word (32-bit) values: BigNatural::mul and sqr next to GMP's mpz_mul
// on the same operands (GMP's 64-bit limbs hold the same bits) in the same run.
// Usage: mul_bench [largest word count, default 10000000]
//        mul_bench layers [word count ...]
// The first form: best of alternating runs. The first table covers the short products (times per
// call in microseconds, each timing repeating the call enough to last some microseconds), around
// and below the transform's crossover, the second the long ones. mul_flint_bench adds FLINT 3 as
// a second peer.
// The second form separates the run layer from what is around it: for each length (default 10
// to 3000 words) the medians of BigNatural::mul into an existing value next to mpz_mul into a
// preallocated mpz_t, and limbs::mul_limbs next to mpn_mul on the same limbs with the output and
// scratch allocated once (the same for squares), all timed in turn round after round. The gap
// between the first ratio and the second is what the value layer adds: conversion, allocation,
// dispatch and bookkeeping.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "bench/random_natural.h"
#include "bench/timing.h"
#include "natural/big_natural.h"
#include "natural/product_runs.h"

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

// Short products: calls repeated to about a millisecond per round, at least eleven rounds.
constexpr bench::Rounds kLayerRounds{1e-3, 11, 201, 0.4, true};

// One row of the layers table for n-word operands.
void layers_row(Digit n, std::mt19937& rng) {
    BigNatural a = bench::random_natural(n, rng, 0x80000000u);
    BigNatural b = bench::random_natural(n, rng, 0x80000000u), r;
    mpz_t ma, mb, mr, check;
    mpz_inits(ma, mb, mr, check, nullptr);
    mpz_import(ma, a.size, 1, sizeof(Digit), 0, 0, a.msd);
    mpz_import(mb, b.size, 1, sizeof(Digit), 0, 0, b.msd);
    mpz_mul(mr, ma, mb);  // mr has room for every product of the row
    const std::size_t ln = mpz_size(ma), lm = mpz_size(mb);
    const mp_limb_t* la = mpz_limbs_read(ma);
    const mp_limb_t* lb = mpz_limbs_read(mb);
    std::vector<Limb> x(la, la + ln), y(lb, lb + lm), out(ln + lm), sq(2 * ln);
    std::vector<Limb> ws(std::max(limbs::mul_scratch_limbs(ln, lm), limbs::sqr_scratch_limbs(ln)));
    std::vector<mp_limb_t> g(ln + lm);
    const auto products = bench::median_times(
        {[&] { r.mul(a, b); }, [&] { mpz_mul(mr, ma, mb); },
         [&] { limbs::mul_limbs(out.data(), x.data(), ln, y.data(), lm, ws.data()); },
         [&] { mpn_mul(g.data(), la, mp_size_t(ln), lb, mp_size_t(lm)); }},
        kLayerRounds);
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    bool right = mpz_cmp(check, mr) == 0 &&
                 std::memcmp(out.data(), g.data(), g.size() * sizeof(mp_limb_t)) == 0;
    const auto squares = bench::median_times(
        {[&] { r.sqr(a); }, [&] { mpz_mul(mr, ma, ma); },
         [&] { limbs::sqr_limbs(sq.data(), x.data(), ln, ws.data()); },
         [&] { mpn_sqr(g.data(), la, mp_size_t(ln)); }},
        kLayerRounds);
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    right = right && mpz_cmp(check, mr) == 0 &&
            std::memcmp(sq.data(), g.data(), 2 * ln * sizeof(mp_limb_t)) == 0;
    std::printf("%6u %9.3f %6.3f %9.3f %6.3f  %9.3f %6.3f %9.3f %6.3f%s\n", n, products[0] * 1e6,
                products[0] / products[1], products[2] * 1e6, products[2] / products[3],
                squares[0] * 1e6, squares[0] / squares[1], squares[2] * 1e6,
                squares[2] / squares[3], right ? "" : "  differs from GMP");
    std::fflush(stdout);
    mpz_clears(ma, mb, mr, check, nullptr);
}

int layers(int argc, char** argv) {
    std::vector<Digit> lengths;
    for (int i = 2; i < argc; ++i) lengths.push_back(Digit(std::strtoul(argv[i], nullptr, 10)));
    if (lengths.empty()) lengths = {10, 20, 30, 40, 50, 64, 100, 300, 1000, 3000};
    std::printf("%6s %9s %6s %9s %6s  %9s %6s %9s %6s\n", "words", "mul [us]", "/mpz", "runs [us]",
                "/mpn", "sqr [us]", "/mpz", "runs [us]", "/mpn");
    std::mt19937 rng(1);
    for (Digit n : lengths) layers_row(n, rng);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "layers") == 0) return layers(argc, argv);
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
