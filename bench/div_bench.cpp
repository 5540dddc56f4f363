// needs: gmp
// Division next to GMP on the same operands in the same run, 32-bit words, one thread:
//   - quotient and remainder of 2n by n words (div) against mpz_tdiv_qr;
//   - the quotient alone of a constant's final shape, 2n + n/2 words by 3n/2 + ... (an n-word
//     quotient of long operands, assign_quotient) against mpz_tdiv_q;
// each with the ratio ours / GMP and the time of our own n-by-n product, the unit the
// division is measured in (div / mul).
// Usage: div_bench [largest n, default 1000000] [smallest n, default 100]
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/timing.h"
#include "natural/big_natural.h"

using namespace digits;

namespace {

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
    const Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    const Digit smallest = argc > 2 ? Digit(std::strtoul(argv[2], nullptr, 10)) : 100;
    std::mt19937 rng(1);
    std::printf("%10s %-10s %12s %12s %7s %12s %9s\n", "n [words]", "operation", "ours [s]",
                "gmp [s]", "ratio", "mul [s]", "ours/mul");
    for (Digit n = smallest; n <= largest; n *= 10) {
        for (Digit step : {Digit(1), Digit(3)}) {
            const Digit size = n * step;
            if (size > largest) break;
            BigNatural a, b, q, r, c, d, p;
            mpz_t ma, mb, mq, mr, mc, md;
            mpz_inits(ma, mb, mq, mr, mc, md, nullptr);
            fill(a, ma, 2 * size, rng);
            fill(b, mb, size, rng);
            // The constants' shape: a quotient of n words from operands several times longer.
            fill(c, mc, 4 * size + size / 2, rng);
            fill(d, md, 3 * size + size / 2, rng);
            const double mul = bench::best_times([&] { p.mul(b, b); }, [] {}).first;
            const auto [ours, gmp] = bench::best_times([&] { div(a, b, q, r); },
                                                       [&] { mpz_tdiv_qr(mq, mr, ma, mb); });
            if (!same(q, mq) || !same(r, mr)) std::printf("div of n = %u differs from GMP\n", size);
            std::printf("%10u %-10s %12.6f %12.6f %7.3f %12.6f %9.2f\n", size, "div", ours, gmp,
                        ours / gmp, mul, ours / mul);
            const auto [qo, qg] = bench::best_times([&] { q.assign_quotient(c, d); },
                                                    [&] { mpz_tdiv_q(mq, mc, md); });
            if (!same(q, mq)) std::printf("quotient of n = %u differs from GMP\n", size);
            std::printf("%10u %-10s %12.6f %12.6f %7.3f %12.6f %9.2f\n", size, "quotient", qo, qg,
                        qo / qg, mul, qo / mul);
            std::fflush(stdout);
            mpz_clears(ma, mb, mq, mr, mc, md, nullptr);
        }
    }
    return 0;
}
