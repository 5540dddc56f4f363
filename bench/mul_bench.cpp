// needs: gmp
// Products and squares of n-word (32-bit) values: BigNatural::mul and sqr next to GMP's mpz_mul
// on the same operands (GMP's 64-bit limbs hold the same bits) in the same run.
// Usage: mul_bench [largest word count, default 10000000]. Best of alternating runs.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>

#include "natural/big_natural.h"

using namespace digits;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double time_once(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return seconds_since(t0);
}

// Best times of ours and the peer, run alternately (at least three rounds, about half a second
// in all) so that a change in the machine's load falls on both.
std::pair<double, double> best_times(const std::function<void()>& ours,
                                     const std::function<void()>& peer) {
    double a = 1e30, b = 1e30, total = 0;
    for (int k = 0; k < 3 || (total < 0.5 && k < 1000); ++k) {
        double x = time_once(ours), y = time_once(peer);
        a = std::min(a, x);
        b = std::min(b, y);
        total += x + y;
    }
    return {a, b};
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
        auto [ours, gmp] = best_times([&] { r.mul(a, b); }, [&] { mpz_mul(mr, ma, mb); });
        mpz_t check;
        mpz_init(check);
        mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
        if (mpz_cmp(check, mr) != 0) std::printf("product of %u words differs from GMP\n", n);
        auto [ours_sq, gmp_sq] = best_times([&] { r.sqr(a); }, [&] { mpz_mul(mr, ma, ma); });
        mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
        if (mpz_cmp(check, mr) != 0) std::printf("square of %u words differs from GMP\n", n);
        std::printf("%10u  %12.6f %12.6f %7.3f  %12.6f %12.6f %7.3f\n", n, ours, gmp, ours / gmp,
                    ours_sq, gmp_sq, ours_sq / gmp_sq);
        std::fflush(stdout);
        mpz_clears(ma, mb, mr, check, nullptr);
    }
    return 0;
}
