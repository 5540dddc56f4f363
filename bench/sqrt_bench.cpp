// needs: gmp
// Square root of a 2n-word value (an n-word root, 32-bit words) next to mpz_sqrt on the same
// operand in the same run, one thread, medians of rounds that alternate them: the ratio
// ours / GMP, the time of our own n-by-n product (the unit the root is measured in,
// sqrt / mul), and sqrt_newton, the plain Newton iteration without the check (sqrt takes the
// root by halves from 400 words), as newton / sqrt.
// Usage: sqrt_bench [largest n, default 1000000] [smallest n, default 1000]
//                   [multiples of each power of ten, default 1,3; e.g. 1,1.5,2,3]
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/timing.h"
#include "natural/big_natural.h"

using digits::BigNatural;
using digits::Digit;

namespace {

bool same_root(const BigNatural& r, mpz_srcptr v) {
    mpz_t ours, want;
    mpz_init(ours);
    mpz_init(want);
    mpz_import(ours, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    mpz_sqrt(want, v);
    const bool equal = mpz_cmp(ours, want) == 0;
    mpz_clear(ours);
    mpz_clear(want);
    return equal;
}

}  // namespace

int main(int argc, char** argv) {
    const Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    const Digit smallest = argc > 2 ? Digit(std::strtoul(argv[2], nullptr, 10)) : 1000;
    std::vector<double> steps;
    for (const char* p = argc > 3 ? argv[3] : "1,3"; *p != 0;) {
        char* end;
        const double step = std::strtod(p, &end);
        if (end == p || step <= 0) break;  // not a multiple: the list ends
        steps.push_back(step);
        p = *end == ',' ? end + 1 : end;
    }
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 2024);

    std::printf("%10s %12s %12s %12s %12s %8s %12s %9s\n", "n [words]", "sqrt [s]",
                "newton [s]", "newton/sqrt", "gmp [s]", "ratio", "mul [s]", "sqrt/mul");
    for (Digit n = smallest; n <= largest; n *= 10) {
        for (double step : steps) {
            const Digit root_words = Digit(n * step);
            if (root_words > largest) break;
            const Digit words = 2 * root_words;
            mpz_t a, near, root;
            mpz_init(a);
            mpz_init(near);
            mpz_init(root);
            mpz_urandomb(a, state, 32ul * words);
            mpz_setbit(a, 32ul * words - 1);
            mpz_sqrt(near, a);
            mpz_mul(near, near, near);
            mpz_sub_ui(near, near, 1);  // 2n words still, as a's top bit is set

            BigNatural x, y, r, f, p;
            mpz_export(x.setsize(words), nullptr, 1, sizeof(Digit), 0, 0, a);
            mpz_export(y.setsize(words), nullptr, 1, sizeof(Digit), 0, 0, near);
            mpz_t top;  // a's top n words: a factor of the product of the same size
            mpz_init(top);
            mpz_tdiv_q_2exp(top, a, 32ul * root_words);
            mpz_export(f.setsize(root_words), nullptr, 1, sizeof(Digit), 0, 0, top);
            mpz_clear(top);

            BigNatural g(f);
            g += 1;  // a second n-word factor: a product, not a square
            // Medians of rounds that take each in turn, so that a change in the machine's load
            // falls on all four; short roots repeated within a round.
            bench::Rounds plan;
            plan.min_round_seconds = 0.002;
            plan.min_rounds = 5;
            plan.budget = 1.0;
            plan.odd_rounds = true;
            const std::vector<double> t = bench::median_times(
                {[&] { r.sqrt(x); }, [&] { mpz_sqrt(root, a); }, [&] { r.sqrt_newton(x); },
                 [&] { p.mul(f, g); }},
                plan);
            const double ours = t[0], gmp = t[1], newton = t[2], mul = t[3];

            // The benchmark is no test, but a wrong root would make its figures meaningless.
            r.sqrt(x);
            const bool right = same_root(r, a);
            r.sqrt(y);
            if (!right || !same_root(r, near)) {
                std::printf("%10u: root differs from GMP\n", root_words);
                return 1;
            }
            std::printf("%10u %12.6f %12.6f %12.2f %12.6f %8.3f %12.6f %9.2f\n", root_words, ours,
                        newton, newton / ours, gmp, ours / gmp, mul, ours / mul);
            std::fflush(stdout);
            mpz_clear(a);
            mpz_clear(near);
            mpz_clear(root);
        }
    }
    gmp_randclear(state);
    return 0;
}
