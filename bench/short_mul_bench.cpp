// needs: gmp flint3
// Products and squares of 9 to 5000 words (the schoolbook, Karatsuba and Toom range and the
// first transform lengths): BigNatural::mul and sqr next to GMP's mpz_mul and FLINT 3's
// flint_mpn_mul / flint_mpn_sqr on the same operands in the same run, one thread. Each round
// times the three in turn; the table gives the median per call over the rounds and the ratios.
// Usage: short_mul_bench [word count ...] (default 9 16 30 64 100 300 1000 3000 5000).
#include <flint/flint.h>
#include <flint/mpn_extras.h>
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/random_natural.h"
#include "bench/timing.h"
#include "natural/big_natural.h"

using namespace digits;
using bench::median_times;

namespace {

// Short products: calls repeated to about a millisecond per round, at least eleven rounds.
constexpr bench::Rounds kRounds{1e-3, 11, 201, 0.5, false};

void row(Digit words, std::mt19937& rng) {
    BigNatural a = bench::random_natural(words, rng, 0x80000000u);
    BigNatural b = bench::random_natural(words, rng, 0x80000000u), r;
    mpz_t ma, mb, mr, check;
    mpz_inits(ma, mb, mr, check, nullptr);
    mpz_import(ma, a.size, 1, sizeof(Digit), 0, 0, a.msd);
    mpz_import(mb, b.size, 1, sizeof(Digit), 0, 0, b.msd);
    const mp_size_t n = mpz_size(ma), bn = mpz_size(mb);
    std::vector<mp_limb_t> fr(2 * std::size_t(n));

    auto products = median_times({[&] { r.mul(a, b); }, [&] { mpz_mul(mr, ma, mb); },
                                  [&] { flint_mpn_mul(fr.data(), ma->_mp_d, n, mb->_mp_d, bn); }},
                                 kRounds);
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    if (mpz_cmp(check, mr) != 0) std::printf("product of %u words differs from GMP\n", words);
    auto squares = median_times({[&] { r.sqr(a); }, [&] { mpz_mul(mr, ma, ma); },
                                 [&] { flint_mpn_sqr(fr.data(), ma->_mp_d, n); }},
                                kRounds);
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
