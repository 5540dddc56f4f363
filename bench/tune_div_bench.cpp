// needs: gmp
// Where the reciprocal division starts to beat the schoolbook loop: both on the same operands,
// for divisors of n words and quotients of q words, with the ratio reciprocal / schoolbook
// (below 1: the reciprocal pays). The library's kReciprocalDivisorWords and
// kReciprocalExtraWords (natural/division_paths.h) come from this table.
// Then where the wrapped product (modulo B^L - 1, fft/wrapped.h) beats the full product it
// replaces in a quotient block, an (L/2)-by-L product folded to L words: the ratio
// wrapped / full (below 1: wrapped pays); natural/wrapped_product.cpp's kWrappedMinWords comes
// from it.
// Usage: tune_div_bench [n ...]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/timing.h"
#include "fft/wrapped.h"
#include "natural/big_natural.h"
#include "natural/division_paths.h"

using namespace digits;

namespace {

void fill(BigNatural& x, Digit n, std::mt19937& rng) {
    Digit* w = x.setsize(n);
    for (Digit i = 0; i < n; ++i) w[i] = Digit(rng());
    w[0] |= 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Digit> sizes = {100, 200, 400, 700, 1000, 1500, 2000, 3000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) sizes.push_back(Digit(std::strtoul(argv[i], nullptr, 10)));
    }
    std::mt19937 rng(3);
    std::printf("%8s %8s %14s %14s %14s %9s %9s\n", "divisor", "quotient", "schoolbook [s]",
                "halves [s]", "reciprocal [s]", "h/school", "r/school");
    for (Digit n : sizes) {
        for (Digit q : {Digit(4), Digit(8), Digit(16), Digit(32), n / 8, n / 4, n / 2, n, 3 * n}) {
            if (q < 2 || (q < 64 && q > n / 4)) continue;
            BigNatural a, b, q1, r1, q2, r2, q3, r3;
            fill(a, n + q, rng);
            fill(b, n, rng);
            const auto [school, recip] =
                bench::best_times([&] { divide_by_schoolbook(a, b, q1, r1); },
                                  [&] { divide_by_reciprocal(a, b, q2, r2); }, 1, 0.2);
            const double halves =
                bench::best_times([&] { divide_by_halves(a, b, q3, r3); }, [] {}, 1, 0.1).first;
            if (q1.compare(q2) != 0 || r1.compare(r2) != 0 || q1.compare(q3) != 0 ||
                r1.compare(r3) != 0)
                std::printf("the divisions differ at %u by %u\n", n + q, n);
            std::printf("%8u %8u %14.7f %14.7f %14.7f %9.3f %9.3f\n", n, q, school, halves, recip,
                        halves / school, recip / school);
            std::fflush(stdout);
        }
    }
    std::printf("\n%8s %8s %14s %14s %9s\n", "L", "wrapped", "full [s]", "wrapped [s]",
                "w/full");
    for (Digit words : {200, 300, 400, 500, 600, 700, 900, 1200, 1700, 3000}) {
        const Digit L = Digit(wrapped_length(words));
        BigNatural x, y, full, folded;
        fill(x, L / 2, rng);
        fill(y, L, rng);
        std::vector<Digit> out(L);
        const auto [f, w] = bench::best_times(
            [&] {
                full.mul(x, y);
                fold_words(full, L, folded);
            },
            [&] { transform_mul_wrapped(out.data(), x.msd, x.size, y.msd, y.size, L); }, 1, 0.2);
        std::printf("%8u %8u %14.7f %14.7f %9.3f\n", words, L, f, w, w / f);
        std::fflush(stdout);
    }
    return 0;
}
