// needs: gmp
// Measures on this machine where products and squares should change method, and prints the
// values for natural/product_thresholds.h. Run it pinned to one core: taskset -c 2 tune_bench.
//
// Each crossover is found as GMP's tuneup finds its own: at a length n the method above the
// threshold is timed with the threshold at n (so it runs at the top level only, its subproducts
// taking the methods below) against the method below with the threshold at n + 1; the threshold
// is the first length from which the upper method wins at three lengths in a row. Thresholds are
// found in order, each with the ones below it already set. The transform crossover compares the
// limb-run product with the transform (fft/transform.h) at the same length in words.
// Times are medians of alternating runs. A last table gives ours / GMP's mpz_mul through
// BigNatural::mul and sqr with the thresholds built in (tune_bench --compare prints it alone).
#include <gmp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/random_natural.h"
#include "bench/timing.h"
#include "fft/transform.h"
#include "natural/big_natural.h"
#include "natural/product_runs.h"

using namespace digits;


namespace {

// Times per call of f and g, repeated to about 0.2 ms per round, at least seven rounds.
std::pair<double, double> median_times(const std::function<void()>& f,
                                       const std::function<void()>& g, double budget = 0.3) {
    return bench::median_times(f, g, bench::Rounds{2e-4, 7, 101, budget, false});
}

struct Operands {
    std::vector<Limb> a, b, r, scratch;
    explicit Operands(std::size_t n) : a(n), b(n), r(2 * n), scratch(limbs::mul_scratch_limbs(n, n)) {
        std::mt19937_64 rng(n);
        for (auto& x : a) x = rng();
        for (auto& x : b) x = rng();
    }
};

using Field = std::size_t ProductThresholds::*;

// The first n in [lo, hi] from which raising `field` to n (the upper method at the top level)
// beats n + 1 at three lengths in a row; hi when it never does.
std::size_t crossover(const char* name, ProductThresholds base, Field field, bool square,
                      std::size_t lo, std::size_t hi) {
    std::printf("%s:", name);
    int wins = 0;
    std::size_t first = hi;
    for (std::size_t n = lo; n <= hi; n += std::max<std::size_t>(1, n / 16)) {
        Operands ops(n);
        ProductThresholds upper = base, lower = base;
        upper.*field = n;
        lower.*field = n + 1;
        auto run = [&ops, n, square](const ProductThresholds& t) {
            return [&ops, n, square, t] {
                if (square)
                    limbs::sqr_limbs(ops.r.data(), ops.a.data(), n, ops.scratch.data(), t);
                else
                    limbs::mul_limbs(ops.r.data(), ops.a.data(), n, ops.b.data(), n,
                                     ops.scratch.data(), t);
            };
        };
        auto [up, low] = median_times(run(upper), run(lower));
        std::printf(" %zu:%.2f", n, up / low);
        if (up < low) {
            if (wins++ == 0) first = n;
            if (wins == 3) break;
        } else {
            wins = 0;
            first = hi;
        }
    }
    std::printf("\n  -> %zu\n", first);
    std::fflush(stdout);
    return first;
}

BigNatural value(std::size_t words, std::mt19937& rng) {
    return bench::random_natural(Digit(words), rng, 0x80000000u);
}

// The first length in words from which the transform beats the limb-run product at three
// lengths in a row: for a square, a product of equal lengths, or (ratio > 1) a product whose
// longer factor is ratio times the length counted.
Digit transform_crossover(const char* name, const ProductThresholds& t, bool square, Digit lo,
                          Digit hi, Digit ratio = 1) {
    std::printf("%s:", name);
    std::mt19937 rng(7);
    int wins = 0;
    Digit first = hi;
    for (Digit words = lo; words <= hi; words += words / 10) {
        BigNatural a = value(words * ratio, rng), b = value(words, rng), r;
        const std::size_t n = (words * std::size_t(ratio) + 1) / 2, bn = (words + 1) / 2;
        Operands ops(n);
        std::vector<Limb> scratch(limbs::mul_scratch_limbs(n, bn));
        auto limb_run = [&] {
            if (square)
                limbs::sqr_limbs(ops.r.data(), ops.a.data(), n, ops.scratch.data(), t);
            else
                limbs::mul_limbs(ops.r.data(), ops.a.data(), n, ops.b.data(), bn, scratch.data(), t);
        };
        std::vector<Digit> out(a.size + b.size);
        auto transform = [&] {
            if (square)
                transform_sqr(out.data(), a.msd, a.size);
            else
                transform_mul(out.data(), a.msd, a.size, b.msd, b.size);
        };
        auto [fft, run] = median_times(transform, limb_run, 0.2);
        std::printf(" %u:%.2f", words, fft / run);
        if (fft < run) {
            if (wins++ == 0) first = words;
            if (wins == 3) break;
        } else {
            wins = 0;
            first = hi;
        }
        std::fflush(stdout);
    }
    std::printf("\n  -> %u words\n", first);
    return first;
}

// ours / GMP's mpz_mul for products and squares of n-word values through BigNatural, with the
// thresholds the library was built with.
void compare_with_gmp(const std::vector<Digit>& lengths) {
    std::printf("\n%8s %10s %8s %10s %8s\n", "words", "mul [us]", "/ GMP", "sqr [us]", "/ GMP");
    std::mt19937 rng(11);
    for (Digit words : lengths) {
        BigNatural a = value(words, rng), b = value(words, rng), r;
        mpz_t ma, mb, mr;
        mpz_inits(ma, mb, mr, nullptr);
        mpz_import(ma, a.size, 1, sizeof(Digit), 0, 0, a.msd);
        mpz_import(mb, b.size, 1, sizeof(Digit), 0, 0, b.msd);
        auto [ours, gmp] = median_times([&] { r.mul(a, b); }, [&] { mpz_mul(mr, ma, mb); }, 0.3);
        auto [ours_sq, gmp_sq] = median_times([&] { r.sqr(a); }, [&] { mpz_mul(mr, ma, ma); }, 0.3);
        std::printf("%8u %10.3f %8.3f %10.3f %8.3f\n", words, ours * 1e6, ours / gmp, ours_sq * 1e6,
                    ours_sq / gmp_sq);
        std::fflush(stdout);
        mpz_clears(ma, mb, mr, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--compare") {  // the table alone
        compare_with_gmp({9, 16, 30, 64, 100, 300, 1000, 3000, 5000});
        return 0;
    }
    ProductThresholds t = kProductThresholds;
    const ProductThresholds least = kLeastThresholds;
    std::printf("ratios: time with the upper method at the top level / time without it\n");
    t.mul_toom33 = t.mul_toom44 = 1u << 30;
    t.mul_toom22 = crossover("mul_toom22 (schoolbook / Karatsuba)", t, &ProductThresholds::mul_toom22,
                             false, least.mul_toom22, 120);
    t.mul_toom33 = crossover("mul_toom33 (Karatsuba / Toom-3)", t, &ProductThresholds::mul_toom33,
                             false, std::max(least.mul_toom33, t.mul_toom22), 400);
    t.mul_toom44 = crossover("mul_toom44 (Toom-3 / Toom-4)", t, &ProductThresholds::mul_toom44,
                             false, std::max(least.mul_toom44, t.mul_toom33), 1200);
    t.sqr_toom3 = t.sqr_toom4 = 1u << 30;
    t.sqr_toom2 = crossover("sqr_toom2 (schoolbook / Karatsuba)", t, &ProductThresholds::sqr_toom2,
                            true, least.sqr_toom2, 160);
    t.sqr_toom3 = crossover("sqr_toom3 (Karatsuba / Toom-3)", t, &ProductThresholds::sqr_toom3,
                            true, std::max(least.sqr_toom3, t.sqr_toom2), 600);
    t.sqr_toom4 = crossover("sqr_toom4 (Toom-3 / Toom-4)", t, &ProductThresholds::sqr_toom4,
                            true, std::max(least.sqr_toom4, t.sqr_toom3), 1600);
    const Digit mul_fft = transform_crossover("transform product (words)", t, false, 200, 40000);
    const Digit sqr_fft = transform_crossover("transform square (words)", t, true, 200, 40000);
    const Digit unbalanced_fft = transform_crossover(
        "transform product, the longer factor 4 times longer (shorter factor, words)", t, false, 100,
        8000, 4);

    std::printf("\nFor natural/product_thresholds.h:\n");
    std::printf("    .mul_toom22 = %zu,\n    .mul_toom33 = %zu,\n    .mul_toom44 = %zu,\n", t.mul_toom22,
                t.mul_toom33, t.mul_toom44);
    std::printf("    .sqr_toom2 = %zu,\n    .sqr_toom3 = %zu,\n    .sqr_toom4 = %zu,\n", t.sqr_toom2,
                t.sqr_toom3, t.sqr_toom4);
    std::printf("inline constexpr Digit kMulTransformMin = %u;\n", mul_fft);
    std::printf("inline constexpr Digit kSqrTransformMin = %u;\n", sqr_fft);
    std::printf("inline constexpr Digit kMulTransformUnbalancedMin = %u;\n", unbalanced_fft);
    std::printf("\nWith the thresholds built in (rebuild after setting the values above):");
    compare_with_gmp({9, 16, 30, 64, 100, 300, 1000, 3000, 5000});
    return 0;
}
