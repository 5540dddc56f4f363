// needs: gmp
// Square root of 10^4-, 10^5- and 10^6-word values next to mpz_sqrt in the same run. sqrt checks
// the Newton result with one squaring; sqrt_newton alone (no check) gives the cost of that check.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/timing.h"
#include "natural/big_natural.h"

using digits::BigNatural;
using digits::Digit;

namespace {

using bench::seconds_since;

// Best of `reps` runs of f, in seconds.
template <class F>
double best_of(int reps, F f) {
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Digit> sizes = {10000, 100000, 1000000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) sizes.push_back(Digit(std::strtoul(argv[i], nullptr, 10)));
    }
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 2024);

    std::printf("%10s %12s %14s %8s %12s %10s\n", "words", "sqrt [s]", "unchecked [s]", "check",
                "gmp [s]", "ours/gmp");
    for (Digit n : sizes) {
        mpz_t a, near, root;
        mpz_init(a);
        mpz_init(near);
        mpz_init(root);
        mpz_urandomb(a, state, 32ul * n);
        mpz_setbit(a, 32ul * n - 1);
        mpz_sqrt(near, a);
        mpz_mul(near, near, near);
        mpz_sub_ui(near, near, 1);  // n words still, as a's top bit is set

        BigNatural x, y;
        mpz_export(x.setsize(n), nullptr, 1, sizeof(Digit), 0, 0, a);
        mpz_export(y.setsize(n), nullptr, 1, sizeof(Digit), 0, 0, near);

        const int reps = n <= 10000 ? 10 : n <= 100000 ? 5 : 2;
        BigNatural r;
        const double ours = best_of(reps, [&] { r.sqrt(x); });
        const double unchecked = best_of(reps, [&] { r.sqrt_newton(x); });
        const double gmp = best_of(reps, [&] { mpz_sqrt(root, a); });

        // The benchmark is no test, but a wrong root would make its figures meaningless.
        for (mpz_srcptr v : {static_cast<mpz_srcptr>(a), static_cast<mpz_srcptr>(near)}) {
            BigNatural in;
            size_t words = (mpz_sizeinbase(v, 2) + 31) / 32;
            mpz_export(in.setsize(Digit(words)), nullptr, 1, sizeof(Digit), 0, 0, v);
            r.sqrt(in);
            mpz_t ours_root, want;
            mpz_init(ours_root);
            mpz_init(want);
            mpz_import(ours_root, r.size, 1, sizeof(Digit), 0, 0, r.msd);
            mpz_sqrt(want, v);
            const bool wrong = mpz_cmp(ours_root, want) != 0;
            mpz_clear(ours_root);
            mpz_clear(want);
            if (wrong) {
                std::printf("%10u: root differs from GMP\n", n);
                return 1;
            }
        }

        std::printf("%10u %12.4f %14.4f %7.1f%% %12.4f %10.2f\n", n, ours, unchecked,
                    100.0 * (ours - unchecked) / unchecked, gmp, ours / gmp);
        std::fflush(stdout);
        mpz_clear(a);
        mpz_clear(near);
        mpz_clear(root);
    }
    gmp_randclear(state);
    return 0;
}
