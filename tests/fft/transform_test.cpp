// The transform engine on runs, against GMP: lengths on both sides of every transform length and
// prime-count step, the portable kernels against the AVX2 ones, and products on several threads
// at once, each on its own default context.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "fft/transform.h"
#include "natural/product_checks.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;

std::vector<Digit> words_of(mpz_srcptr m, std::size_t n) {
    std::vector<Digit> w(n, 0);
    std::size_t count = 0;
    mpz_export(w.data(), &count, 1, sizeof(Digit), 0, 0, m);
    // mpz_export writes the significant words first: move them to the bottom of the run.
    std::vector<Digit> run(n, 0);
    std::copy(w.begin(), w.begin() + count, run.begin() + (n - count));
    return run;
}

Mpz value_of(const std::vector<Digit>& run) {
    Mpz m;
    mpz_import(m, run.size(), 1, sizeof(Digit), 0, 0, run.data());
    return m;
}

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

TEST(Transform, PortableAndVectorKernelsAgree) {
    if (!TransformContext::vectors_available()) GTEST_SKIP() << "no AVX2 here";
    Operands ops(3);
    TransformContext portable, vector;
    portable.use_vectors(false);
    vector.use_vectors(true);
    ASSERT_FALSE(portable.vectors());
    ASSERT_TRUE(vector.vectors());
    // Up to lengths of 2^17, where the transforms recurse above the cache-sized leaves.
    for (std::size_t n : {5, 64, 700, 4000, 20000, 150000}) {
        Mpz a = ops.draw(n), b = ops.draw(n + 3);
        expect_run_product(a, n, b, n + 3, portable);
        expect_run_product(a, n, b, n + 3, vector);
        expect_run_square(test::all_ones(n), n, portable);
        expect_run_square(test::all_ones(n), n, vector);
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
