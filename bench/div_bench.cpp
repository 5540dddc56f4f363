// needs: gmp
// Quotient and remainder of a 2n-word by an n-word value (32-bit words): div next to GMP's
// mpz_tdiv_qr on the same operands in the same run, and the ratio ours / GMP. The rows below
// 2500 words run the schoolbook division, the others the reciprocal quotient.
// Usage: div_bench [largest n, default 1000000]
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/timing.h"
#include "natural/big_natural.h"

using namespace digits;

namespace {

using bench::seconds_since;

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
    w[0] |= 1;  // non-zero top word, its highest bit left random
    mpz_import(m, n, 1, sizeof(Digit), 0, 0, w);
}

bool same(const BigNatural& x, mpz_t m) {
    mpz_t c;
    mpz_init(c);
    mpz_import(c, x.size, 1, sizeof(Digit), 0, 0, x.msd);
    bool equal = mpz_cmp(c, m) == 0;
    mpz_clear(c);
    return equal;
}

}  // namespace

int main(int argc, char** argv) {
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    std::mt19937 rng(1);
    std::printf("%10s  %12s %14s %7s\n", "n [words]", "div [s]", "mpz_tdiv_qr [s]", "ratio");
    for (Digit n = 100; n <= largest; n *= 10) {
        BigNatural a, b, q, r;
        mpz_t ma, mb, mq, mr;
        mpz_inits(ma, mb, mq, mr, nullptr);
        fill(a, ma, 2 * n, rng);
        fill(b, mb, n, rng);
        double ours = best_time([&] { div(a, b, q, r); });
        double gmp = best_time([&] { mpz_tdiv_qr(mq, mr, ma, mb); });
        if (!same(q, mq) || !same(r, mr)) std::printf("quotient or remainder of n = %u differs from GMP\n", n);
        std::printf("%10u  %12.6f %14.6f %7.3f\n", n, ours, gmp, ours / gmp);
        std::fflush(stdout);
        mpz_clears(ma, mb, mq, mr, nullptr);
    }
    return 0;
}
