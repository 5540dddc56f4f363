// needs: gmp
// What the product checks cost on single products: the transform product of two n-word factors
// with the checks on, against the same product unchecked (ratio on / off), and the residue of a
// run modulo 2^61 - 1 against GMP's mpz_fdiv_ui on the same value. Best of alternating runs.
// Usage: check_bench [largest word count, default 1048576].
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/timing.h"
#include "fft/transform.h"
#include "natural/big_natural.h"
#include "natural/product_check.h"

using namespace digits;
using bench::best_times;

int main(int argc, char** argv) {
    const std::size_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t(1) << 20;
    std::mt19937 rng(1);
    const BigNatural owner;
    std::printf("%10s %12s %12s %8s %12s %12s %8s\n", "words", "checked us", "plain us", "on/off",
                "residue us", "GMP us", "ours/GMP");
    for (std::size_t n = 256; n <= largest; n *= 2) {
        std::vector<Digit> a(n), b(n), out(2 * n);
        for (auto& w : a) w = Digit(rng());
        for (auto& w : b) w = Digit(rng());
        mpz_t m;
        mpz_init(m);
        mpz_import(m, n, 1, sizeof(Digit), 0, 0, a.data());
        const int reps = int(std::max<std::size_t>(1, (std::size_t(1) << 16) / n));
        const auto [on, off] = best_times(
            [&] { checked_transform_mul(owner, out.data(), a.data(), n, b.data(), n); },
            [&] { transform_mul(out.data(), a.data(), n, b.data(), n); }, reps);
        volatile std::uint64_t sink = 0;
        const auto [ours, gmp] = best_times([&] { sink = sink + residue_m61(a.data(), n); },
                                            [&] { sink = sink + mpz_fdiv_ui(m, kCheckPrime); }, 8 * reps);
        std::printf("%10zu %12.2f %12.2f %8.3f %12.3f %12.3f %8.2f\n", n, on * 1e6, off * 1e6, on / off,
                    ours * 1e6, gmp * 1e6, ours / gmp);
        mpz_clear(m);
    }
}
