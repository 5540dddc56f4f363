// needs: gmp flint3
// Products and squares of 9 to 5000 words (the schoolbook, Karatsuba and Toom range and the
// first transform lengths): BigNatural::mul and sqr next to GMP's mpz_mul and FLINT 3's
// flint_mpn_mul / flint_mpn_sqr on the same operands in the same run, one thread. Each round
// times the three in turn; the table gives the median per call over the rounds and the ratios.
// Usage: short_mul_bench [word count ...] (default 9 16 30 64 100 300 1000 3000 5000).
#include <flint/flint.h>
#include <flint/mpn_extras.h>
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "natural/big_natural.h"

using namespace digits;

namespace {

double seconds_per_call(const std::function<void()>& f, int reps) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Median seconds per call of each function, the functions timed in turn in every round.
std::vector<double> median_times(const std::vector<std::function<void()>>& fs) {
    int reps = 1;
    while (seconds_per_call(fs[0], reps) * reps < 1e-3 && reps < (1 << 20)) reps *= 2;
    std::vector<std::vector<double>> t(fs.size());
    double total = 0;
    for (int k = 0; k < 11 || (total < 0.5 && k < 201); ++k)
        for (std::size_t i = 0; i < fs.size(); ++i) {
            const double s = seconds_per_call(fs[i], reps);
            t[i].push_back(s);
            total += s * reps;
        }
    std::vector<double> m;
    for (auto& v : t) m.push_back(median(v));
    return m;
}

void row(Digit words, std::mt19937& rng) {
    BigNatural a, b, r;
    Digit* w = a.setsize(words);
    for (Digit i = 0; i < words; ++i) w[i] = Digit(rng());
    w[0] |= 0x80000000u;
    w = b.setsize(words);
    for (Digit i = 0; i < words; ++i) w[i] = Digit(rng());
    w[0] |= 0x80000000u;
    mpz_t ma, mb, mr, check;
    mpz_inits(ma, mb, mr, check, nullptr);
    mpz_import(ma, a.size, 1, sizeof(Digit), 0, 0, a.msd);
    mpz_import(mb, b.size, 1, sizeof(Digit), 0, 0, b.msd);
    const mp_size_t n = mpz_size(ma), bn = mpz_size(mb);
    std::vector<mp_limb_t> fr(2 * std::size_t(n));

    auto products = median_times({[&] { r.mul(a, b); }, [&] { mpz_mul(mr, ma, mb); },
                                  [&] { flint_mpn_mul(fr.data(), ma->_mp_d, n, mb->_mp_d, bn); }});
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    if (mpz_cmp(check, mr) != 0) std::printf("product of %u words differs from GMP\n", words);
    auto squares = median_times({[&] { r.sqr(a); }, [&] { mpz_mul(mr, ma, ma); },
                                 [&] { flint_mpn_sqr(fr.data(), ma->_mp_d, n); }});
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    if (mpz_cmp(check, mr) != 0) std::printf("square of %u words differs from GMP\n", words);
    std::printf("%6u %10.3f %7.3f %7.3f %10.3f %7.3f %7.3f\n", words, products[0] * 1e6,
                products[0] / products[1], products[0] / products[2], squares[0] * 1e6,
                squares[0] / squares[1], squares[0] / squares[2]);
    std::fflush(stdout);
    mpz_clears(ma, mb, mr, check, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Digit> lengths;
    for (int i = 1; i < argc; ++i) lengths.push_back(Digit(std::strtoul(argv[i], nullptr, 10)));
    if (lengths.empty()) lengths = {9, 16, 30, 64, 100, 300, 1000, 3000, 5000};
    std::printf("%6s %10s %7s %7s %10s %7s %7s\n", "words", "mul [us]", "/ GMP", "/ FLINT",
                "sqr [us]", "/ GMP", "/ FLINT");
    std::mt19937 rng(1);
    for (Digit words : lengths) row(words, rng);
    return 0;
}
