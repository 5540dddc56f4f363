// needs: gmp flint3
// Products and squares of n-word (32-bit) values: BigNatural::mul and sqr next to GMP's mpz_mul
// and FLINT 3's flint_mpn_mul / flint_mpn_sqr (one thread) on the same operands in the same run.
// The three are timed in turn, round after round, and the medians compared.
// Usage: mul_flint_bench                 the table from 30 to 3 * 10^7 words
//        mul_flint_bench sweep FROM TO [STEP]
//                                        products every STEP percent (default 2) from FROM to TO
//                                        words, with ours in ns per word and its step from the
//                                        previous size (smoothness)
//        mul_flint_bench one N [M]       one N x M product (M defaults to N)
//        mul_flint_bench table FROM TO   the table's rows from FROM to TO words only
//        mul_flint_bench shapes N [sqr]  every transform shape the cost model weighs for an N x N
//                                        product (or square), each forced and timed, with the
//                                        model's estimate and their ratio; * marks its choice
#include <flint/flint.h>
#include <flint/mpn_extras.h>
#include <gmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bench/random_natural.h"
#include "bench/timing.h"
#include "fft/transform_parts.h"
#include "natural/big_natural.h"

using namespace digits;

namespace {

// Median seconds per call of each function, called in turn for at least 5 rounds and more until
// about `budget` seconds have passed.
std::vector<double> medians(const std::vector<std::function<void()>>& fs, int reps, double budget) {
    std::vector<std::vector<double>> times(fs.size());
    double total = 0;
    for (int round = 0; round < 5 || (total < budget && round < 500); ++round)
        for (std::size_t i = 0; i < fs.size(); ++i) {
            const double t = bench::time_once(fs[i], reps);
            times[i].push_back(t);
            total += t * reps;
        }
    std::vector<double> out;
    for (auto& t : times) out.push_back(bench::median(t));
    return out;
}

struct Row {
    double ours, gmp, flint;
};

// r = a * b (or a^2) by the three, results checked against GMP's.
Row compare(Digit n, Digit m, bool square, std::mt19937& rng) {
    BigNatural a, b, r;
    mpz_t ma, mb, mr, check;
    mpz_inits(ma, mb, mr, check, nullptr);
    a = bench::random_natural(n, rng, 0x80000000u);  // operands of exactly n and m words
    b = bench::random_natural(m, rng, 0x80000000u);
    mpz_import(ma, a.size, 1, sizeof(Digit), 0, 0, a.msd);
    mpz_import(mb, b.size, 1, sizeof(Digit), 0, 0, b.msd);
    const mp_size_t an = mpz_size(ma), bn = mpz_size(mb);
    std::vector<mp_limb_t> fr(an + bn);
    const mp_limb_t* fa = mpz_limbs_read(ma);
    const mp_limb_t* fb = mpz_limbs_read(mb);
    const int reps = int(std::max<Digit>(1, 20000 / (n + m)));
    const double budget = n + m > 4000000 ? 0.0 : 1.0;
    std::vector<std::function<void()>> fs;
    if (square) {
        fs = {[&] { r.sqr(a); }, [&] { mpz_mul(mr, ma, ma); },
              [&] { flint_mpn_sqr(fr.data(), fa, an); }};
    } else {
        fs = {[&] { r.mul(a, b); }, [&] { mpz_mul(mr, ma, mb); },
              [&] { flint_mpn_mul(fr.data(), fa, an, fb, bn); }};
    }
    const std::vector<double> t = medians(fs, reps, budget);
    mpz_import(check, r.size, 1, sizeof(Digit), 0, 0, r.msd);
    if (mpz_cmp(check, mr) != 0) std::printf("%u x %u words: ours differs from GMP\n", n, m);
    mpz_clears(ma, mb, mr, check, nullptr);
    return {t[0], t[1], t[2]};
}

Row row(Digit n, Digit m, bool with_square, std::mt19937& rng) {
    const Row p = compare(n, m, false, rng);
    std::printf("%10u %10u  %11.6f %11.6f %11.6f  %6.3f %6.3f", n, m, p.ours, p.gmp, p.flint,
                p.ours / p.gmp, p.ours / p.flint);
    if (with_square) {
        const Row s = compare(n, n, true, rng);
        std::printf("  %11.6f %6.3f %6.3f", s.ours, s.ours / s.gmp, s.ours / s.flint);
    }
    return p;
}

// Each candidate shape of an n x n product (or square) timed, next to the model's cycles.
void shapes(Digit n, bool square, std::mt19937& rng) {
    const BigNatural a = bench::random_natural(n, rng, 0x80000000u);
    const BigNatural b = bench::random_natural(n, rng, 0x80000000u);
    TransformContext& ctx = default_context();
    const std::uint64_t bits = 32 * std::uint64_t(n);
    const fft::Shape chosen = fft::choose_shape(bits, bits, square, ctx);
    std::vector<Digit> out(2 * std::size_t(n)), check(2 * std::size_t(n));
    transform_mul(check.data(), a.msd, n, b.msd, n, ctx);
    if (square) transform_sqr(check.data(), a.msd, n, ctx);
    std::vector<fft::ShapeCost> cs = fft::shape_candidates(bits, bits, square, ctx);
    double best = 0;
    for (const auto& c : cs) best = best == 0 || c.cost < best ? c.cost : best;
    std::printf("%u words%s:\n%8s %4s %5s %3s %6s  %10s %10s %8s\n", n, square ? " squared" : "",
                "length", "tail", "bits", "r", "cost", "time [s]", "cycles/ns", "rel");
    // The candidates within 60% of the cheapest estimate, timed in turn round after round.
    std::vector<fft::ShapeCost> near;
    for (const auto& c : cs)
        if (c.cost <= 1.6 * best) near.push_back(c);
    std::vector<std::function<void()>> fs;
    for (const auto& c : near)
        fs.push_back([&, shape = c.shape] {
            fft::multiply_shaped(out.data(), a.msd, n, square ? a.msd : b.msd, n, square, shape,
                                 ctx);
        });
    const int reps = int(std::max<Digit>(1, 20000 / (2 * n)));
    const std::vector<double> t = medians(fs, reps, 2 * n > 4000000 ? 0.0 : 3.0);
    for (std::size_t i = 0; i < near.size(); ++i) {
        const fft::Shape& s = near[i].shape;
        fs[i]();
        if (out != check) std::printf("wrong product\n");
        const bool is = s.log_length == chosen.log_length && s.tail == chosen.tail;
        std::printf("%8llu %4d %5u %3d %6.3f  %10.6f %10.3f %c\n", (unsigned long long)s.length(),
                    s.tail, s.bits, s.primes, near[i].cost / best, t[i],
                    near[i].cost / t[i] * 1e-9, is ? '*' : ' ');
    }
    std::fflush(stdout);
}

void header() {
    std::printf("%10s %10s  %11s %11s %11s  %6s %6s  %11s %6s %6s\n", "words", "x words",
                "ours [s]", "GMP [s]", "FLINT [s]", "/GMP", "/FLINT", "sqr [s]", "/GMP", "/FLINT");
}

}  // namespace

int main(int argc, char** argv) {
    std::mt19937 rng(1);
    if (argc >= 3 && std::strcmp(argv[1], "shapes") == 0) {
        shapes(Digit(std::atol(argv[2])), argc >= 4 && std::strcmp(argv[3], "sqr") == 0, rng);
        return 0;
    }
    header();
    const auto end_row = [] {
        std::printf("\n");
        std::fflush(stdout);
    };
    if (argc >= 4 && std::strcmp(argv[1], "sweep") == 0) {
        const double to = std::atof(argv[3]);
        const double step = 1 + (argc >= 5 ? std::atof(argv[4]) : 2.0) / 100;
        double previous = 0;  // ours, ns per word
        for (double n = std::atof(argv[2]); n <= to; n *= step) {
            const double per_word = row(Digit(n), Digit(n), false, rng).ours / Digit(n) * 1e9;
            std::printf("  %8.2f ns/word", per_word);
            if (previous > 0) std::printf(" %6.3f", per_word / previous);
            previous = per_word;
            end_row();
        }
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "one") == 0) {
        const Digit n = Digit(std::atol(argv[2]));
        row(n, argc >= 4 ? Digit(std::atol(argv[3])) : n, false, rng);
        end_row();
        return 0;
    }
    const bool part = argc >= 4 && std::strcmp(argv[1], "table") == 0;
    const double from = part ? std::atof(argv[2]) : 0, to = part ? std::atof(argv[3]) : 1e9;
    for (Digit n : {30u, 100u, 300u, 1000u, 3000u, 10000u, 30000u, 100000u, 300000u, 1000000u,
                    3000000u, 10000000u, 30000000u}) {
        if (n < from || n > to) continue;
        row(n, n, true, rng);
        end_row();
    }
    return 0;
}
