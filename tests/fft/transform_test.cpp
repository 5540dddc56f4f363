// The transform engine on runs, against GMP: lengths on both sides of every transform length and
// prime-count step, mul and sqr around the crossovers to it, the portable kernels against the
// vector ones (AVX2, AVX-512), the kernels alone against convolutions modulo each prime, and
// products on several threads at once, each on its own default context.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "fft/kernels.h"
#include "fft/primes.h"
#include "fft/transform.h"
#include "fft/transform_parts.h"
#include "natural/multiply_paths.h"
#include "natural/product_checks.h"
#include "support/gmp_support.h"
#include "support/kernel_sets.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::value_of;
using test::words_of;

// The run product and square of a and b (as runs of an and bn words) against GMP.
void expect_run_product(mpz_srcptr a, std::size_t an, mpz_srcptr b, std::size_t bn,
                        TransformContext& ctx = default_context()) {
    const auto x = words_of(a, an), y = words_of(b, bn);
    std::vector<Digit> out(an + bn, 0xdeadbeef);
    transform_mul(out.data(), x.data(), an, y.data(), bn, ctx);
    Mpz want;
    mpz_mul(want, a, b);
    EXPECT_EQ(mpz_cmp(value_of(out), want), 0) << an << " x " << bn << " words";
}

void expect_run_square(mpz_srcptr a, std::size_t n, TransformContext& ctx = default_context()) {
    const auto x = words_of(a, n);
    std::vector<Digit> out(2 * n, 0xdeadbeef);
    transform_sqr(out.data(), x.data(), n, ctx);
    Mpz want;
    mpz_mul(want, a, a);
    EXPECT_EQ(mpz_cmp(value_of(out), want), 0) << n << " words squared";
}

TEST(Transform, SmallAndUnbalancedRuns) {
    Operands ops(1);
    for (std::size_t an : {1, 2, 3, 7, 16, 33, 100, 257, 1000})
        for (std::size_t bn : {1, 2, 5, 64, 999, 1500}) {
            expect_run_product(ops.draw(an), an, ops.draw(bn), bn);
        }
    for (std::size_t n : {1, 2, 9, 100, 1023, 3000}) expect_run_square(ops.draw(n), n);
    // Very unbalanced: most of the shorter factor's transform input is zero.
    for (auto [an, bn] : {std::pair<std::size_t, std::size_t>{30000, 3}, {20000, 41}, {9000, 4000}}) {
        expect_run_product(ops.draw(an), an, ops.draw(bn), bn);
        expect_run_product(ops.draw(bn), bn, test::all_ones(an), an);
    }
    // Leading zero words in the runs, and zero factors.
    Mpz zero;
    expect_run_product(ops.draw(10), 40, ops.draw(300), 301);
    expect_run_product(zero, 50, ops.draw(300), 300);
    expect_run_square(ops.draw(3), 200);
}

// Unbalanced products on lengths with tails: the shorter factor's residues fill a part of the
// first block only, or reach into the later ones, and the fold must leave the rest zero.
TEST(Transform, UnbalancedRunsOnTailedLengths) {
    Operands ops(5);
    bool seen[4] = {};
    for (std::size_t an : {3000, 5000, 9000, 16000, 27000})
        for (std::size_t bn : {std::size_t(1), std::size_t(3), std::size_t(40), std::size_t(500),
                               an / 4 + 1, an / 2}) {
            seen[fft::choose_shape(32 * an, 32 * bn, false, default_context()).tail] = true;
            expect_run_product(ops.draw(an), an, ops.draw(bn), bn);
            expect_run_product(test::all_ones(bn), bn, test::all_ones(an), an);
        }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]) << "the table no longer reaches every tail";
}

// On one thread the longer factor's coefficients are cut in blocks of 512 straight into their
// residues: counts one below a multiple of the block, at one and one above, for every row
// count of chunks (the coefficients' widths), products and squares against GMP. The first
// word count of each kind is searched for, so the cases follow the shape choice.
TEST(Transform, CoefficientCountsAtTheCuttingBlocks) {
    Operands ops(11);
    bool seen[2][6][3] = {};
    for (bool square : {false, true})
        for (std::size_t bn : {std::size_t(1), std::size_t(700)})
            for (std::size_t an = 100; an < 12000; ++an) {
                if (square && bn != 1) break;
                const std::size_t other = square ? an : bn;
                const fft::Shape s = fft::choose_shape(32 * an, 32 * other, square, default_context());
                const std::size_t ca = (32 * an + s.bits - 1) / s.bits, rows = (s.bits + 47) / 48;
                const int kind = ca % 512 == 511 ? 0 : ca % 512 == 0 ? 1 : ca % 512 == 1 ? 2 : -1;
                if (kind < 0 || seen[square][rows][kind]) continue;
                seen[square][rows][kind] = true;
                if (square) {
                    expect_run_square(ops.draw(an), an);
                    expect_run_square(test::all_ones(an), an);
                } else {
                    expect_run_product(ops.draw(an), an, ops.draw(bn), bn);
                    expect_run_product(test::all_ones(an), an, test::all_ones(bn), bn);
                }
            }
    for (bool square : {false, true})
        for (int rows = 2; rows <= 5; ++rows)
            EXPECT_TRUE(seen[square][rows][0] && seen[square][rows][1])
                << rows << " rows" << (square ? ", squares" : "") << ": a block boundary not reached";
    EXPECT_TRUE(seen[0][2][2]) << "no count one past a block";
}

// Word counts at which the chosen shape changes (length or prime count), one word on either
// side of each, up to 40,000 words (the heavy tests go on from there): random operands with the
// top bit set below the step, every bit set at it.
TEST(Transform, BothSidesOfEveryShapeStep) {
    Operands ops(2);
    for (bool square : {false, true}) {
        const auto steps = test::shape_steps(1, 40000, square);
        EXPECT_GT(steps.size(), 20u);
        for (std::size_t n : steps) {
            Mpz below = ops.draw(n - 1);
            mpz_setbit(below, 32 * (n - 1) - 1);
            if (square) {
                expect_run_square(below, n - 1);
                expect_run_square(test::all_ones(n), n);
            } else {
                expect_run_product(below, n - 1, ops.draw(n - 1), n - 1);
                expect_run_product(test::all_ones(n), n, test::all_ones(n), n);
            }
        }
    }
}

// Every shape the cost model weighs near its choice, forced (the weights differ between kernel sets and
// machines, so any of them may be the one chosen somewhere): products, unbalanced products and
// squares, random and of every bit set (the largest coefficients the primes must hold), on each
// kernel set, against GMP.
TEST(Transform, EveryCandidateShapeIsExact) {
    Operands ops(12);
    for (const fft::Kernels* k : test::kernel_sets()) {
        TransformContext ctx;
        ctx.use_kernels(*k);
        for (auto [an, bn] : {std::pair<std::size_t, std::size_t>{700, 700}, {5000, 5000},
                              {12348, 12348}, {20000, 3100}, {37928, 37928}}) {
            for (bool square : {false, true}) {
                if (square && an != bn) continue;
                // Those within twice the cheapest estimate (the longest lengths run to 2^26).
                auto cs = fft::shape_candidates(32 * an, 32 * bn, square, ctx);
                double least = cs.at(0).cost;
                for (const auto& c : cs) least = std::min(least, c.cost);
                std::erase_if(cs, [least](const fft::ShapeCost& c) { return c.cost > 2 * least; });
                EXPECT_GT(cs.size(), 4u);
                for (bool ones : {false, true}) {
                    Mpz a = ones ? test::all_ones(an) : ops.draw(an);
                    Mpz b = square ? Mpz(a) : ones ? test::all_ones(bn) : ops.draw(bn);
                    mpz_setbit(a, 32 * an - 1);
                    if (!square) mpz_setbit(b, 32 * bn - 1);
                    const auto x = words_of(a, an), y = words_of(b, bn);
                    Mpz want;
                    mpz_mul(want, a, square ? a : b);
                    for (const fft::ShapeCost& c : cs) {
                        std::vector<Digit> out(an + bn, 0xdeadbeef);
                        fft::multiply_shaped(out.data(), x.data(), an, square ? x.data() : y.data(),
                                             bn, square, c.shape, ctx);
                        EXPECT_EQ(mpz_cmp(value_of(out), want), 0)
                            << an << " x " << bn << (square ? " squared" : "") << ", length "
                            << c.shape.length() << ", " << c.shape.primes << " primes, "
                            << c.shape.bits << " bits" << test::set_name(k);
                    }
                }
            }
        }
    }
}

// Products on one context whose lengths and prime counts go up and down, with the tables a
// product does not use given back from 16 or 256 entries (the steps cut them back, drop them and
// make them again): each one right, on tables grown again from what was cut back. The shape
// steps give the lengths where the primes change.
TEST(Transform, ProductsWhileTheTablesGoBackAndGrowAgain) {
    Operands ops(8);
    const auto steps = test::shape_steps(1, 40000, false);
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < steps.size(); ++i)  // long and short in turn
        lengths.push_back(i % 2 ? steps[i] : steps[steps.size() - 1 - i]);
    for (std::size_t kept : {16, 256}) {
        TransformContext ctx;
        ctx.set_kept_unused_table(kept);
        for (std::size_t n : lengths) {
            expect_run_product(ops.draw(n), n, ops.draw(n - n / 3), n - n / 3, ctx);
            expect_run_square(ops.draw(n / 2 + 1), n / 2 + 1, ctx);
        }
    }
}

// With the second factor cut by prime (TransformContext::set_factor_by_prime), on one thread:
// both sides of every shape step, balanced and unbalanced, and the tailed lengths, each against
// GMP, the factors random and all ones; squares (which have no second factor) keep their path.
TEST(Transform, SecondFactorCutByPrime) {
    Operands ops(9);
    TransformContext ctx;
    ctx.set_factor_by_prime(true);
    for (std::size_t n : test::shape_steps(1, 40000, false))
        for (std::size_t m : {n - 1, n}) {
            if (m == 0) continue;
            expect_run_product(ops.draw(m), m, ops.draw(m - m / 3), m - m / 3, ctx);
            expect_run_product(test::all_ones(m), m, test::all_ones(m), m, ctx);
            expect_run_square(ops.draw(m), m, ctx);
        }
    bool seen[4] = {};
    for (std::size_t an : {3000, 5000, 9000, 16000, 27000})
        for (std::size_t bn : {std::size_t(1), std::size_t(40), std::size_t(500), an / 4 + 1,
                               an / 2, an}) {
            seen[fft::choose_shape(32 * an, 32 * bn, false, ctx).tail] = true;
            expect_run_product(ops.draw(an), an, ops.draw(bn), bn, ctx);
            expect_run_product(test::all_ones(an), an, test::all_ones(bn), bn, ctx);
        }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]) << "the cases no longer reach every tail";
    EXPECT_TRUE(ctx.factor_by_prime());
    {
        const FactorByPrime scope(false, ctx);  // off: the setting stays as it was
        EXPECT_TRUE(ctx.factor_by_prime());
    }
    ctx.set_factor_by_prime(false);
    {
        const FactorByPrime scope(true, ctx);
        EXPECT_TRUE(ctx.factor_by_prime());
    }
    EXPECT_FALSE(ctx.factor_by_prime());
}

// BigNatural's mul and sqr one word on each side of the lengths where they turn to the
// transform, balanced and with the other factor far longer.
TEST(Transform, MulAndSqrAroundTheCrossovers) {
    Operands ops(4);
    for (std::size_t n : {std::size_t(kMulTransformMin) - 1, std::size_t(kMulTransformMin)}) {
        test::expect_product(ops.draw(n), ops.draw(n));
        test::expect_product(test::all_ones(n), test::all_ones(n));
        test::expect_product(ops.draw(n), ops.draw(7 * n + 5));
    }
    for (std::size_t n : {std::size_t(kSqrTransformMin) - 1, std::size_t(kSqrTransformMin)}) {
        test::expect_square(ops.draw(n));
        test::expect_square(test::all_ones(n));
    }
}

// Whole products on every kernel set, each context on one set throughout.
TEST(Transform, EveryKernelSetAgrees) {
    Operands ops(3);
    // Up to lengths of 2^17, where the transforms recurse above the cache-sized leaves, with
    // tails of half (64, 700, 4000 words), a quarter (1158, 36984) and an eighth (5000, 20000)
    // of the first node.
    for (const fft::Kernels* k : test::kernel_sets()) {
        TransformContext ctx;
        ctx.use_kernels(*k);
        for (std::size_t n : {5, 64, 700, 1158, 4000, 5000, 20000, 36984, 150000}) {
            SCOPED_TRACE(std::to_string(n) + test::set_name(k));
            Mpz a = ops.draw(n), b = ops.draw(n + 3);
            expect_run_product(a, n, b, n + 3, ctx);
            expect_run_square(test::all_ones(n), n, ctx);
        }
    }
}

// The cyclic convolution of a and b (length n, entries in [0, p)) modulo p, by GMP: the factors
// packed into 128-bit slots, multiplied, and the slots folded at n.
std::vector<std::uint64_t> cyclic_convolution(const std::vector<std::uint64_t>& a,
                                          const std::vector<std::uint64_t>& b, std::uint64_t p) {
    const std::size_t n = a.size();
    const auto pack = [n](const std::vector<std::uint64_t>& v) {
        std::vector<std::uint64_t> slots(2 * n, 0);
        for (std::size_t i = 0; i < n; ++i) slots[2 * i] = v[i];
        Mpz m;
        mpz_import(m, slots.size(), -1, sizeof(std::uint64_t), 0, 0, slots.data());
        return m;
    };
    Mpz product;
    mpz_mul(product, pack(a), pack(b));
    std::vector<std::uint64_t> slots(4 * n + 2, 0);
    mpz_export(slots.data(), nullptr, -1, sizeof(std::uint64_t), 0, 0, product);
    std::vector<std::uint64_t> out(n, 0);
    for (std::size_t k = 0; k < 2 * n; ++k) {
        const unsigned __int128 c = (unsigned __int128)slots[2 * k + 1] << 64 | slots[2 * k];
        out[k % n] = std::uint64_t((out[k % n] + c % p) % p);
    }
    return out;
}

// The kernels alone, modulo each prime: forward transforms, then the inverse of their pointwise
// product scaled by 1 / n give the cyclic convolution, as residues in [0, p). Inputs at the ends of the residue range (every entry +-(p-1)/2)
// push the lazily reduced values toward their bounds; random ones cover the rest. Lengths reach
// past the cache-sized leaves, where the passes recurse; squares pass the same array twice.
TEST(TransformKernels, ConvolutionModuloEachPrimeAtTheEndsOfTheRange) {
    TransformContext ctx;
    const std::vector<const fft::Kernels*> sets = test::kernel_sets();
    std::mt19937_64 rng(7);
    for (const fft::Kernels* k : sets)
        for (int prime = 0; prime < fft::kMaxPrimes; ++prime)
            for (std::size_t n : {16, 32, 1024, 8192, 32768}) {
                if (n == 32768 && prime % 4 != 0) continue;  // the long one on a few primes
                ctx.prepare(prime + 1, n / 2);
                const std::uint64_t p = ctx.prime(prime).p, half = (p - 1) / 2;
                const double* T = ctx.forward_table(prime);
                for (int pattern = 0; pattern < 3; ++pattern) {
                    std::vector<std::int64_t> a(n), b(n);
                    for (std::size_t i = 0; i < n; ++i) {
                        a[i] = pattern == 0 ? std::int64_t(half)
                             : pattern == 1 ? (i % 3 ? -std::int64_t(half) : std::int64_t(half))
                                            : std::int64_t(rng() % p) - std::int64_t(half);
                        b[i] = pattern == 0 ? -std::int64_t(half) : std::int64_t(rng() % p) - std::int64_t(half);
                    }
                    const auto residues = [p](const std::vector<std::int64_t>& v) {
                        std::vector<std::uint64_t> r(v.size());
                        for (std::size_t i = 0; i < v.size(); ++i)
                            r[i] = v[i] < 0 ? std::uint64_t(v[i] + std::int64_t(p)) : std::uint64_t(v[i]);
                        return r;
                    };
                    const auto check = [&](const std::vector<double>& got,
                                           const std::vector<std::uint64_t>& want, bool square) {
                        std::size_t wrong = 0;
                        for (std::size_t i = 0; i < n; ++i)
                            if (!(got[i] >= 0 && got[i] < double(p) && std::uint64_t(got[i]) == want[i]))
                                ++wrong;
                        EXPECT_EQ(wrong, 0u) << "prime " << prime << ", length " << n << ", pattern "
                                             << pattern << (square ? ", square" : "")
                                             << test::set_name(k);
                    };
                    std::vector<double> x(a.begin(), a.end()), y(b.begin(), b.end());
                    k->forward(x.data(), n, n, T, double(p));
                    k->forward(y.data(), n, n, T, double(p));
                    std::vector<double> sq = x;
                    const std::uint64_t inv = fft::inverse_mod(n % p, p);
                    const double c = inv > p / 2 ? double(inv) - double(p) : double(inv);
                    k->multiply_inverse(x.data(), y.data(), n, T, double(p), c);
                    check(x, cyclic_convolution(residues(a), residues(b), p), false);
                    k->multiply_inverse(sq.data(), sq.data(), n, T, double(p), c);
                    check(sq, cyclic_convolution(residues(a), residues(a), p), true);
                }
            }
}

// The one-walk product (forward of the second factor, pointwise product and inverse in one
// depth-first pass) against the convolution modulo p, on second factors set only below
// `nonzero` (every case of the sparse top passes: above three quarters, up to a half, up to a
// quarter, a single block) with the rest of their array garbage, and squares likewise; both
// kernel sets, lengths with odd and even level counts on both sides of the leaf size.
TEST(TransformKernels, OneWalkProductOfSparseFactors) {
    TransformContext ctx;
    const std::vector<const fft::Kernels*> sets = test::kernel_sets();
    std::mt19937_64 rng(9);
    for (const fft::Kernels* k : sets)
        for (std::size_t n : {16, 32, 128, 8192, 16384, 65536})
            for (int prime : {0, 5, 8}) {
                if (n == 65536 && prime != 5) continue;
                ctx.prepare(prime + 1, n / 2);
                const std::uint64_t p = ctx.prime(prime).p, half = (p - 1) / 2;
                const double* T = ctx.forward_table(prime);
                const std::uint64_t inv = fft::inverse_mod(n % p, p);
                const double c = inv > p / 2 ? double(inv) - double(p) : double(inv);
                const std::size_t sixteenth = std::max<std::size_t>(4, n / 16);
                for (std::size_t nonzero :
                     {n, 3 * n / 4 + 4, n / 2, n / 4 + 4, n / 4, sixteenth, std::size_t(4)}) {
                    std::vector<std::uint64_t> a(n), b(n, 0);
                    for (std::size_t i = 0; i < n; ++i) a[i] = i % 5 ? rng() % p : half;
                    for (std::size_t i = 0; i < nonzero; ++i) b[i] = i % 3 ? rng() % p : p - half;
                    const auto reduced = [p](const std::vector<std::uint64_t>& v) {
                        std::vector<double> x(v.size());
                        for (std::size_t i = 0; i < v.size(); ++i)
                            x[i] = v[i] > p / 2 ? double(v[i]) - double(p) : double(v[i]);
                        return x;
                    };
                    std::vector<double> x = reduced(a), y = reduced(b), sq = y;
                    for (std::size_t i = nonzero; i < n; ++i) y[i] = sq[i] = 1e300;  // unset
                    k->forward(x.data(), n, n, T, double(p));
                    k->product(x.data(), y.data(), n, 0, nonzero, T, double(p), &c);
                    k->product(sq.data(), sq.data(), n, 0, nonzero, T, double(p), &c);
                    const auto wrong = [&](const std::vector<double>& got,
                                           const std::vector<std::uint64_t>& want) {
                        std::size_t count = 0;
                        for (std::size_t i = 0; i < n; ++i)
                            if (!(got[i] >= 0 && got[i] < double(p) && std::uint64_t(got[i]) == want[i]))
                                ++count;
                        return count;
                    };
                    const std::string where = "prime " + std::to_string(prime) + ", length " +
                                              std::to_string(n) + ", nonzero " +
                                              std::to_string(nonzero) +
                                              test::set_name(k);
                    EXPECT_EQ(wrong(x, cyclic_convolution(a, b, p)), 0u) << where;
                    EXPECT_EQ(wrong(sq, cyclic_convolution(b, b, p)), 0u) << where << ", square";
                }
            }
}

// The linear convolution of a and b modulo p, by GMP as above.
std::vector<std::uint64_t> linear_convolution(const std::vector<std::uint64_t>& a,
                                              const std::vector<std::uint64_t>& b, std::uint64_t p) {
    const std::size_t n = a.size() + b.size() - 1;
    std::vector<std::uint64_t> x(a), y(b);
    x.resize(n, 0);
    y.resize(n, 0);
    // Padded to n, the cyclic convolution of length n is the linear one.
    return cyclic_convolution(x, y, p);
}

// Lengths (2^e + 1) m through their two nodes: fold, forward transforms, pointwise product,
// inverses and unfold give the linear convolution of factors whose product has fewer terms, in
// [0, p). The factors' lengths cover each region of the fold (nonzero words reaching into some
// of the blocks or all), entries at the ends of the residue range and random ones.
TEST(TransformKernels, LengthsWithATailNode) {
    TransformContext ctx;
    const std::vector<const fft::Kernels*> sets = test::kernel_sets();
    std::mt19937_64 rng(8);
    for (const fft::Kernels* k : sets)
        for (int prime = 0; prime < fft::kMaxPrimes; prime += 4)
            for (int e : {1, 2, 3})
                for (std::size_t m : {16, 64, 4096, 16384}) {
                    if (m == 16384 && prime != 0) continue;  // past the leaves on one prime
                    const std::size_t head = m << e, n = head + m;
                    ctx.prepare(prime + 1, head);
                    const std::uint64_t p = ctx.prime(prime).p, half = (p - 1) / 2;
                    const auto reduced = [&](std::uint64_t v) {
                        return v > p / 2 ? double(v) - double(p) : double(v);
                    };
                    const double* T = ctx.forward_table(prime);
                    const double t = T[std::size_t(1) << (e - 1)];
                    const std::uint64_t zi = t < 0 ? std::uint64_t(std::int64_t(t) + std::int64_t(p))
                                                   : std::uint64_t(t);
                    ASSERT_EQ(fft::pow_mod(zi, std::uint64_t(1) << e, p), p - 1);
                    double z[8] = {1.0};
                    for (int i = 1; i < (1 << e); ++i) z[i] = reduced(fft::pow_mod(zi, i, p));
                    const std::uint64_t inv = fft::inverse_mod((2 * head) % p, p);
                    const double s = reduced(inv), s2 = reduced(fft::mul_mod(inv, 2, p)),
                                 se = reduced(fft::mul_mod(inv, std::uint64_t(1) << e, p));
                    const std::size_t lengths[][2] = {{n / 2, n / 2}, {n - 4, 4}, {head, m},
                                                      {m, m},         {m / 2, head}, {4, 8},
                                                      {head - m, m + 4}};
                    for (auto [an, bn] : lengths)
                        for (int pattern = 0; pattern < 2; ++pattern) {
                            std::vector<std::uint64_t> a(an), b(bn);
                            for (auto& v : a) v = pattern == 0 ? half : rng() % p;
                            for (auto& v : b) v = pattern == 0 ? p - half : rng() % p;
                            const auto transformed = [&](const std::vector<std::uint64_t>& v) {
                                std::vector<double> x(n, -1e300);  // unset past the factor
                                for (std::size_t i = 0; i < v.size(); ++i) x[i] = reduced(v[i]);
                                k->fold_tail(x.data(), m, e, v.size(), z, double(p));
                                k->forward_at(x.data(), head, 0, std::min(v.size(), head), T, double(p));
                                k->forward_at(x.data() + head, m, std::size_t(1) << e,
                                              std::min(v.size(), m), T, double(p));
                                return x;
                            };
                            // b folded only, for the one-walk product on each node.
                            std::vector<double> folded(n, -1e300);
                            for (std::size_t i = 0; i < bn; ++i) folded[i] = reduced(b[i]);
                            k->fold_tail(folded.data(), m, e, bn, z, double(p));
                            std::vector<double> x = transformed(a), y = transformed(b), w = x;
                            k->multiply_inverse_at(x.data(), y.data(), head, 0, T, double(p));
                            k->multiply_inverse_at(x.data() + head, y.data() + head, m,
                                                   std::size_t(1) << e, T, double(p));
                            k->unfold_tail(x.data(), m, e, z, double(p), s, s2, se);
                            k->product(w.data(), folded.data(), head, 0, std::min(bn, head), T,
                                       double(p), nullptr);
                            k->product(w.data() + head, folded.data() + head, m,
                                       std::size_t(1) << e, std::min(bn, m), T, double(p), nullptr);
                            k->unfold_tail(w.data(), m, e, z, double(p), s, s2, se);
                            auto want = linear_convolution(a, b, p);
                            want.resize(n, 0);
                            std::size_t wrong = 0, wrong_walk = 0;
                            for (std::size_t i = 0; i < n; ++i) {
                                if (!(x[i] >= 0 && x[i] < double(p) && std::uint64_t(x[i]) == want[i]))
                                    ++wrong;
                                if (!(w[i] >= 0 && w[i] < double(p) && std::uint64_t(w[i]) == want[i]))
                                    ++wrong_walk;
                            }
                            EXPECT_EQ(wrong, 0u) << "prime " << prime << ", e " << e << ", m " << m
                                                 << ", " << an << " x " << bn << ", pattern " << pattern
                                                 << test::set_name(k);
                            EXPECT_EQ(wrong_walk, 0u)
                                << "one walk, prime " << prime << ", e " << e << ", m " << m << ", "
                                << an << " x " << bn
                                << test::set_name(k);
                        }
                }
}

// One inverse radix-4 pass on inputs at the ends of its range (within 1.4p): (A, A, -A, -A)
// and its negation for A up to 1.39p make y0 - y2 reach 5.56p, whose product by the node's
// twiddle has a quotient past 2^51 where the twiddle is near -p / 2 or p / 2; random inputs in
// the range beside them. Every node below 2048 on two primes, both kernel sets: each output is
// the butterfly's value modulo p, within 1.4p.
TEST(TransformKernels, InversePassAtTheEndsOfItsInputRange) {
    TransformContext ctx;
    const std::vector<const fft::Kernels*> sets = test::kernel_sets();
    std::mt19937_64 rng(10);
    constexpr std::size_t nodes = 2048, q = 8;
    ctx.prepare(fft::kMaxPrimes, 2 * nodes + 2);
    for (const fft::Kernels* k : sets)
        for (int prime : {0, fft::kMaxPrimes - 1}) {
            const double* T = ctx.forward_table(prime);
            const std::int64_t p = std::int64_t(ctx.prime(prime).p);
            const double pd = double(p);
            const auto mod = [p](__int128 v) { return std::int64_t(((v % p) + p) % p); };
            const auto inverse = [&](std::size_t j) {  // T[j]^-1 as the kernels take it
                return j == 0 ? T[0] : -T[3 * std::bit_floor(j) - 1 - j];
            };
            const std::uint64_t range = 28 * std::uint64_t(p) / 10;  // (-1.4p, 1.4p)
            std::size_t wrong = 0;
            for (std::size_t j = 0; j < nodes; ++j) {
                std::vector<double> x(4 * q);
                for (std::size_t i = 0; i < q; ++i) {
                    const double a = std::floor((i < 2 ? 1.39 : i < 4 ? 1.3 : 0) * pd);
                    const double sign = i % 2 ? -1 : 1;
                    for (int c = 0; c < 4; ++c)
                        x[c * q + i] = i < 4 ? sign * (c < 2 ? a : -a)
                                             : double(std::int64_t(rng() % range) -
                                                      std::int64_t(range / 2));
                }
                const std::vector<double> in = x;
                k->inverse_columns(x.data(), q, j, T, pd, 0, q, nullptr);
                const std::int64_t s = std::int64_t(inverse(j)), sl = std::int64_t(inverse(2 * j)),
                                   sr = std::int64_t(inverse(2 * j + 1));
                for (std::size_t i = 0; i < q; ++i) {
                    const std::int64_t x0 = std::int64_t(in[i]), x1 = std::int64_t(in[q + i]),
                                       x2 = std::int64_t(in[2 * q + i]),
                                       x3 = std::int64_t(in[3 * q + i]);
                    const std::int64_t y1 = mod(__int128(x0 - x1) * sl),
                                       y3 = mod(__int128(x2 - x3) * sr);
                    const std::int64_t want[4] = {mod(x0 + x1 + x2 + x3), mod(y1 + y3),
                                                  mod(__int128(x0 + x1 - x2 - x3) * s),
                                                  mod(__int128(y1 - y3) * s)};
                    for (int c = 0; c < 4; ++c) {
                        const double got = x[c * q + i];
                        if (!(std::abs(got) < 1.4 * pd && mod(std::int64_t(got)) == want[c]))
                            ++wrong;
                    }
                }
            }
            EXPECT_EQ(wrong, 0u) << "prime " << prime
                                 << test::set_name(k);
        }
}

// The recombination's first step alone: the mixed-radix digits v_i of each coefficient from its
// residues, for every prime count, on residues at the ends of their range (0, 1, p - 1) and
// random ones. Checked by GMP: 0 <= v_i < p_i and sum v_i p_0 ... p_(i-1) = x_i mod p_i; every
// kernel set gives the same digits.
TEST(TransformKernels, MixedRadixDigitsOfTheResidues) {
    const TransformContext ctx;
    const std::vector<const fft::Kernels*> sets = test::kernel_sets();
    std::mt19937_64 rng(11);
    constexpr std::size_t n = 64, first = 4;
    double primes[fft::kMaxPrimes];
    for (int i = 0; i < fft::kMaxPrimes; ++i) primes[i] = double(ctx.prime(i).p);
    // 56 coefficients fill eight-wide registers; 60 leave four, which AVX-512 hands to AVX2.
    for (std::size_t count : {56, 60}) {
        for (int r = 2; r <= fft::kMaxPrimes; ++r) {
            std::vector<double> data(r * n);
            for (int i = 0; i < r; ++i)
                for (std::size_t j = 0; j < n; ++j) {
                    const std::uint64_t p = ctx.prime(i).p;
                    const std::uint64_t ends[] = {0, 1, p - 1, p - 1 - rng() % 4};
                    data[i * n + j] = double(j % 2 ? rng() % p : ends[(j / 2 + i) % 4]);
                }
            std::vector<std::vector<double>> digits;
            for (const fft::Kernels* k : sets) {
                digits.emplace_back(r * count, -1.0);
                k->garner(digits.back().data(), count, data.data(), n, first, count, r, primes,
                          ctx.inverse_primes(0));
            }
            for (std::size_t t = 0; t < count; ++t) {
                Mpz c, radix, term;
                mpz_set_ui(radix, 1);
                for (int i = 0; i < r; ++i) {
                    const double v = digits[0][i * count + t];
                    ASSERT_TRUE(v >= 0 && v < primes[i]) << "r " << r << ", prime " << i;
                    mpz_set_d(term, v);
                    mpz_addmul(c, term, radix);
                    mpz_mul_ui(radix, radix, ctx.prime(i).p);
                }
                for (int i = 0; i < r; ++i)
                    EXPECT_EQ(mpz_fdiv_ui(c, ctx.prime(i).p),
                              std::uint64_t(data[i * n + first + t]))
                        << "r " << r << ", coefficient " << t << ", prime " << i;
            }
            for (std::size_t k = 1; k < digits.size(); ++k)
                EXPECT_EQ(digits[0], digits[k])
                    << "r " << r << ", count " << count << test::set_name(sets[k]);
        }
    }
}

// The coefficients c = v_0 + p_0 (v_1 + p_1 (v_2 + ...)) from their mixed-radix digits, shifted
// to their bits within a limb, where a kernel set has them (AVX-512 IFMA), for every prime count:
// digits at the ends of their range (0, 1, p - 1) and random ones, checked limb by limb against
// GMP; counts that fill the eight-wide registers and ones that leave four; shifts from 0 (each
// start on a limb) and from an odd position with coefficients of an odd width.
TEST(TransformKernels, CoefficientLimbsOfTheDigits) {
    const TransformContext ctx;
    std::vector<const fft::Kernels*> sets;
    for (const fft::Kernels* k : test::kernel_sets())
        if (k->coefficient_limbs) sets.push_back(k);
    if (sets.empty()) GTEST_SKIP() << "no kernel set with 52-bit vector multiplies here";
    std::mt19937_64 rng(13);
    constexpr std::size_t stride = 64;
    std::uint64_t q52[fft::kMaxPrimes * fft::kQ52Limbs] = {};
    for (int i = 0; i < fft::kMaxPrimes; ++i) {
        Mpz q;
        mpz_set_ui(q, 1);
        for (int j = 0; j < i; ++j) mpz_mul_ui(q, q, ctx.prime(j).p);
        for (int l = 0; l < fft::kQ52Limbs; ++l) {
            Mpz part;
            mpz_fdiv_q_2exp(part, q, 52 * l);
            mpz_fdiv_r_2exp(part, part, 52);
            q52[i * fft::kQ52Limbs + l] = mpz_get_ui(part);
        }
    }
    for (const fft::Kernels* k : sets)
        for (int r = 1; r <= fft::kMaxPrimes; ++r)
            for (const auto& [count, pos, bits] :
                 {std::tuple<std::size_t, std::uint64_t, unsigned>{4, 0, 128}, {60, 0, 64},
                  {64, 12345, 97}, {60, 7 * 64 + 63, 141}}) {
                std::vector<double> digits(r * stride, -1.0);
                for (int i = 0; i < r; ++i)
                    for (std::size_t t = 0; t < count; ++t) {
                        const std::uint64_t p = ctx.prime(i).p;
                        const std::uint64_t ends[] = {0, 1, p - 1, p - 1 - rng() % 4};
                        digits[i * stride + t] = double(t % 3 ? rng() % p : ends[(t / 3 + i) % 4]);
                    }
                const int limbs = fft::coefficient_rows(r);
                std::vector<std::uint64_t> out(limbs * stride, 0xdeadbeef);
                k->coefficient_limbs(out.data(), stride, digits.data(), count, r, q52, pos, bits);
                for (std::size_t t = 0; t < count; ++t) {
                    Mpz c, radix, term;
                    mpz_set_ui(radix, 1);
                    for (int i = 0; i < r; ++i) {
                        mpz_set_d(term, digits[i * stride + t]);
                        mpz_addmul(c, term, radix);
                        mpz_mul_ui(radix, radix, ctx.prime(i).p);
                    }
                    mpz_mul_2exp(c, c, (pos + t * bits) % 64);
                    for (int m = 0; m < limbs; ++m) {
                        Mpz limb;
                        mpz_fdiv_q_2exp(limb, c, 64 * m);
                        mpz_fdiv_r_2exp(limb, limb, 64);
                        EXPECT_EQ(out[m * stride + t], mpz_get_ui(limb))
                            << "r " << r << ", count " << count << ", coefficient " << t
                            << ", limb " << m << test::set_name(k);
                    }
                }
                if (count < stride) {  // nothing past the count is written
                    EXPECT_EQ(out[count], 0xdeadbeefu) << "r " << r << ", count " << count;
                }
            }
}

// The residues of coefficients given as rows of 48-bit chunks, for every row count and every
// prime, on chunks at the ends of their range (0, 1, 2^48 - 1) and random ones: each residue is
// the coefficient mod p (GMP), reduced to |x| <= p / 2, and every kernel set gives the same ones.
TEST(TransformKernels, ResiduesOfChunkRows) {
    const TransformContext ctx;
    const std::vector<const fft::Kernels*> sets = test::kernel_sets();
    std::mt19937_64 rng(12);
    constexpr std::size_t n = 32, stride = 36;
    constexpr std::uint64_t top = (std::uint64_t(1) << 48) - 1;
    for (int rows = 1; rows <= TransformContext::kMaxChunks; ++rows) {
        std::vector<double> chunk(rows * stride, -1.0);
        for (int t = 0; t < rows; ++t)
            for (std::size_t j = 0; j < n; ++j) {
                const std::uint64_t ends[] = {0, 1, top, top - rng() % 4};
                chunk[t * stride + j] = double(j % 3 ? rng() & top : ends[(j / 3 + t) % 4]);
            }
        for (int i = 0; i < fft::kMaxPrimes; ++i) {
            const std::uint64_t p = ctx.prime(i).p;
            std::vector<std::vector<double>> out;
            for (const fft::Kernels* k : sets) {
                out.emplace_back(n);
                k->residues(out.back().data(), chunk.data(), stride, rows, n,
                            ctx.chunk_powers(i), double(p));
            }
            for (std::size_t j = 0; j < n; ++j) {
                Mpz c, term;
                for (int t = rows - 1; t >= 0; --t) {
                    mpz_mul_2exp(c, c, 48);
                    mpz_set_d(term, chunk[t * stride + j]);
                    mpz_add(c, c, term);
                }
                const double x = out[0][j];
                ASSERT_TRUE(std::abs(x) <= double(p / 2)) << "rows " << rows << ", prime " << i;
                const std::uint64_t r = x < 0 ? std::uint64_t(std::int64_t(x) + std::int64_t(p))
                                              : std::uint64_t(x);
                EXPECT_EQ(mpz_fdiv_ui(c, p), r) << "rows " << rows << ", prime " << i << ", " << j;
            }
            for (std::size_t k = 1; k < out.size(); ++k)
                EXPECT_EQ(out[0], out[k])
                    << "rows " << rows << ", prime " << i << test::set_name(sets[k]);
        }
    }
}

TEST(Transform, ThreadsMultiplyAtOnce) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            Operands ops(100 + t);
            for (std::size_t n : {std::size_t(3000), std::size_t(17000), 40000 + 1000 * std::size_t(t)}) {
                Mpz a = ops.draw(n), b = ops.draw(n);
                const auto x = words_of(a, n), y = words_of(b, n);
                std::vector<Digit> out(2 * n);
                transform_mul(out.data(), x.data(), n, y.data(), n);
                Mpz want;
                mpz_mul(want, a, b);
                if (mpz_cmp(value_of(out), want) != 0) ++failures[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace digits
