// needs: gmp flint3
// Long products and squares with 1, 2, 4 and 8 threads: BigNatural::mul and sqr with the pool at
// each count next to FLINT 3's flint_mpn_mul / flint_mpn_sqr with flint_set_num_threads at the
// same count, timed in turn round after round (medians), and GMP's one-thread mpz_mul once per
// size as the reference of the ratios.
// Usage: mul_threads_bench [word counts, default 1000000 10000000]. Pin it to the cores it may
// use (taskset); COUNTS="1 2 4 8" changes the thread counts.
#include <flint/flint.h>
#include <flint/mpn_extras.h>
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/random_natural.h"
#include "bench/timing.h"
#include "natural/big_natural.h"
#include "natural/thread_pool.h"

using namespace digits;

int main(int argc, char** argv) {
    std::vector<Digit> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(Digit(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {1000000, 10000000};
    std::vector<unsigned> counts;
    {
        const char* env = std::getenv("COUNTS");
        std::istringstream in(env ? env : "1 2 4 8");
        for (unsigned c; in >> c;) counts.push_back(c);
    }
    std::mt19937 rng(1);
    std::printf("%9s %7s  %9s %9s %9s %8s %8s  %9s %9s %8s %8s\n", "words", "threads", "mul [s]",
                "flint [s]", "gmp [s]", "speed-up", "/flint", "sqr [s]", "flint [s]", "speed-up",
                "/flint");
    for (Digit n : sizes) {
        BigNatural a = bench::random_natural(n, rng, 0x80000000u), b = bench::random_natural(n, rng, 0x80000000u), r;
        mpz_t ma, mb, mr, check;
        mpz_inits(ma, mb, mr, check, nullptr);
        mpz_import(ma, a.size, 1, sizeof(Digit), 0, 0, a.msd);
        mpz_import(mb, b.size, 1, sizeof(Digit), 0, 0, b.msd);
        const mp_size_t an = mpz_size(ma), bn = mpz_size(mb);
        std::vector<mp_limb_t> fr(an + bn);
        const double gmp = bench::time_once([&] { mpz_mul(mr, ma, mb); });
        bench::Rounds plan;
        plan.min_rounds = 5;
        plan.budget = 0;
        plan.odd_rounds = true;
        double one_mul = 0, one_sqr = 0;
        for (unsigned t : counts) {
            set_thread_count(t);
            flint_set_num_threads(int(t));
            const auto m = bench::median_times(
                {[&] { r.mul(a, b); },
                 [&] { flint_mpn_mul(fr.data(), mpz_limbs_read(ma), an, mpz_limbs_read(mb), bn); },
                 [&] { r.sqr(a); }, [&] { flint_mpn_sqr(fr.data(), mpz_limbs_read(ma), an); }},
                plan);
            r.mul(a, b);
            mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
            if (mpz_cmp(check, mr) != 0) std::printf("%u words, %u threads: ours differs from GMP\n", n, t);
            if (t == counts.front()) one_mul = m[0], one_sqr = m[2];
            std::printf("%9u %7u  %9.4f %9.4f %9.4f %8.2f %8.3f  %9.4f %9.4f %8.2f %8.3f\n", n, t,
                        m[0], m[1], gmp, one_mul / m[0], m[0] / m[1], m[2], m[3], one_sqr / m[2],
                        m[2] / m[3]);
            std::fflush(stdout);
        }
        mpz_clears(ma, mb, mr, check, nullptr);
    }
}
