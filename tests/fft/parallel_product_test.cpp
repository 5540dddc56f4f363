// Transform products spread over the pool against GMP: the parallel length lowered so that short
// operands take the parallel path, at every prime count and at sizes whose one-thread lengths are
// 2^k, 1.125, 1.25 and 1.5 x 2^k (with threads the tailed ones take a power of two), with 1, 2, 3
// and 8 threads (the parts of
// the cutting and the recombination then fall at many different coefficients, and often on
// fewer coefficients than parts); the result identical to one thread's at the default length;
// and several threads multiplying at once, each product itself parallel, also with their scratch
// on one shared shelf; the twiddle tables made in parts.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "fft/transform.h"
#include "fft/transform_parts.h"
#include "fft/wrapped.h"
#include "natural/product_checks.h"
#include "natural/thread_pool.h"
#include "support/gmp_support.h"
#include "support/kernel_sets.h"
#include "support/thread_count_scope.h"
#include "support/wrapped_check.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::value_of;
using test::words_of;

// a * b (a squared when b is null) by the transform, as a run of an + bn words.
std::vector<Digit> transform_product(const std::vector<Digit>& x, const std::vector<Digit>* y,
                                     TransformContext& ctx = default_context()) {
    std::vector<Digit> out(x.size() + (y ? y->size() : x.size()), 0xdeadbeef);
    if (y)
        transform_mul(out.data(), x.data(), x.size(), y->data(), y->size(), ctx);
    else
        transform_sqr(out.data(), x.data(), x.size(), ctx);
    return out;
}

// Square: b is a, and the square is taken.
bool product_is_right(mpz_srcptr a, std::size_t an, mpz_srcptr b, std::size_t bn, bool square,
                      TransformContext& ctx = default_context()) {
    const auto x = words_of(a, an), y = words_of(b, bn);
    Mpz want;
    mpz_mul(want, a, b);
    return mpz_cmp(value_of(transform_product(x, square ? nullptr : &y, ctx)), want) == 0;
}

class ParallelLength {
public:
    ParallelLength(TransformContext& ctx, std::size_t length)
        : ctx_(ctx), saved_(ctx.set_parallel_length(length)) {}
    ~ParallelLength() { ctx_.set_parallel_length(saved_); }

private:
    TransformContext& ctx_;
    std::size_t saved_;
};

// Balanced sizes in every prime count the shapes use up to 12,000 words, both sides of the
// steps between them, unbalanced pairs, leading zero words and all-ones operands.
TEST(ParallelProduct, EveryPrimeCountWithOneToEightThreads) {
    ParallelLength everything(default_context(), 16);
    std::vector<std::size_t> sizes = {1, 2, 5, 16, 31};
    std::set<int> counts, tails;
    for (bool square : {false, true})
        for (std::size_t n : test::shape_steps(16, 12000, square)) {
            const auto shape = fft::choose_shape(32 * n, 32 * n, square, default_context());
            counts.insert(shape.primes);
            if (n % 5 == 0) {
                sizes.insert(sizes.end(), {n - 1, n});
                tails.insert(shape.tail);
            }
        }
    EXPECT_EQ(counts.size(), 7u) << "every count from 3 to 9 primes";
    EXPECT_EQ(tails.size(), 4u) << "every tail among the sizes drawn";
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        test::ThreadCountScope use(threads);
        Operands ops(40 + threads);
        for (std::size_t n : sizes) {
            SCOPED_TRACE(std::to_string(n) + " words, " + std::to_string(threads) + " threads");
            Mpz a = ops.draw(n), b = ops.draw(n);
            EXPECT_TRUE(product_is_right(a, n, b, n, false));
            EXPECT_TRUE(product_is_right(a, n, a, n, true));
            EXPECT_TRUE(product_is_right(test::all_ones(n), n, test::all_ones(n), n, false));
            EXPECT_TRUE(product_is_right(test::all_ones(n), n, test::all_ones(n), n, true));
        }
        for (auto [an, bn] : {std::pair<std::size_t, std::size_t>{9000, 3}, {7000, 450}, {40, 3000}}) {
            SCOPED_TRACE(std::to_string(an) + " x " + std::to_string(bn) + " words, " +
                         std::to_string(threads) + " threads");
            EXPECT_TRUE(product_is_right(ops.draw(an), an, ops.draw(bn), bn, false));
            EXPECT_TRUE(product_is_right(test::all_ones(an), an, ops.draw(bn), bn, false));
        }
        // Transform lengths from 2^15 to 2^18, where the passes of one transform are split in
        // columns at one and two levels, the forward ones after one or more copy levels.
        for (auto [an, bn] : {std::pair<std::size_t, std::size_t>{16000, 16000}, {60000, 60003},
                              {120000, 2000}, {200000, 180000}}) {
            SCOPED_TRACE(std::to_string(an) + " x " + std::to_string(bn) + " words, " +
                         std::to_string(threads) + " threads");
            Mpz a = ops.draw(an);
            EXPECT_TRUE(product_is_right(a, an, ops.draw(bn), bn, false));
            EXPECT_TRUE(product_is_right(a, an, a, an, true));
        }
        EXPECT_TRUE(product_is_right(ops.draw(100), 2000, ops.draw(3000), 3001, false));
        {
            Mpz short_one = ops.draw(30);
            EXPECT_TRUE(product_is_right(short_one, 900, short_one, 900, true));
        }
    }
}

// Part counts that four children or two halves cannot share evenly (5, 6 and 7 threads: the
// sides of a product take 3 and 2, 3 and 3, 4 and 3 parts, the inverse 5 to 7) take a level's
// nodes together: long operands, balanced and unbalanced (the short side's transform then
// starts with copy levels), and squares, against GMP.
TEST(ParallelProduct, UnevenPartCountsAgreeWithGmp) {
    ParallelLength everything(default_context(), 16);
    for (unsigned threads : {5u, 6u, 7u}) {
        test::ThreadCountScope use(threads);
        Operands ops(70 + threads);
        for (auto [an, bn] : {std::pair<std::size_t, std::size_t>{16000, 16000}, {60000, 60003},
                              {120000, 2000}, {3000, 90000}, {200000, 180000}}) {
            SCOPED_TRACE(std::to_string(an) + " x " + std::to_string(bn) + " words, " +
                         std::to_string(threads) + " threads");
            Mpz a = ops.draw(an);
            EXPECT_TRUE(product_is_right(a, an, ops.draw(bn), bn, false));
            EXPECT_TRUE(product_is_right(a, an, a, an, true));
            EXPECT_TRUE(product_is_right(test::all_ones(an), an, test::all_ones(bn), bn, false));
        }
    }
}

// Across the default parallel length: the one-thread lengths next to it (1.5 x 2^15, 2^16 and
// 1.25 x 2^16, the last one taking 2^17 with threads), the results with 8 threads the same
// words as with one.
TEST(ParallelProduct, SameWordsAsOneThreadAcrossTheDefaultLength) {
    Operands ops(7);
    std::vector<std::size_t> sizes;
    for (bool square : {false, true})
        for (std::size_t n : test::shape_steps(20000, 70000, square)) {
            const auto shape = fft::choose_shape(32 * n, 32 * n, square, default_context());
            const std::uint64_t length = shape.length(), L = TransformContext::kParallelLength;
            if (4 * length >= 3 * L && 4 * length <= 5 * L) sizes.insert(sizes.end(), {n - 1, n});
        }
    ASSERT_FALSE(sizes.empty());
    for (std::size_t n : sizes) {
        SCOPED_TRACE(std::to_string(n) + " words");
        const auto x = words_of(ops.draw(n), n), y = words_of(test::all_ones(n), n);
        std::vector<Digit> one[2], eight[2];
        {
            test::ThreadCountScope use(1);
            one[0] = transform_product(x, &y);
            one[1] = transform_product(x, nullptr);
        }
        {
            test::ThreadCountScope use(8);
            eight[0] = transform_product(x, &y);
            eight[1] = transform_product(x, nullptr);
        }
        EXPECT_EQ(one[0], eight[0]);
        EXPECT_EQ(one[1], eight[1]);
        Mpz want;
        mpz_mul(want, value_of(x), value_of(y));
        EXPECT_EQ(mpz_cmp(value_of(one[0]), want), 0);
    }
}

// Below the default parallel length, products with several threads take their primes side by
// side (each prime's buffers its own): sizes at the steps between the shapes of transform lengths
// from kPrimesInParallelLength to the parallel length (every prime count and tail they take, both
// sides of each step),
// unbalanced pairs, all ones and squares, and wrapped products of those lengths, with 2, 3 and 8
// threads (fewer tasks than primes, as many, or more) against GMP.
TEST(ParallelProduct, PrimesSideBySideBelowTheParallelLength) {
    std::vector<std::size_t> sizes;
    std::set<int> counts, tails;
    for (bool square : {false, true})
        for (std::size_t n : test::shape_steps(1500, 40000, square)) {
            const auto shape = fft::choose_shape(32 * n, 32 * n, square, default_context());
            if (shape.length() < fft::kPrimesInParallelLength ||
                shape.length() >= TransformContext::kParallelLength)
                continue;
            counts.insert(shape.primes);
            tails.insert(shape.tail);
            if (n % 3 == 0) sizes.insert(sizes.end(), {n - 1, n});
        }
    EXPECT_GE(counts.size(), 4u) << "several prime counts between those lengths";
    EXPECT_EQ(tails.size(), 4u) << "every tail";
    for (unsigned threads : {2u, 3u, 8u}) {
        test::ThreadCountScope use(threads);
        Operands ops(90 + threads);
        for (std::size_t n : sizes) {
            SCOPED_TRACE(std::to_string(n) + " words, " + std::to_string(threads) + " threads");
            Mpz a = ops.draw(n), b = ops.draw(n);
            EXPECT_TRUE(product_is_right(a, n, b, n, false));
            EXPECT_TRUE(product_is_right(a, n, a, n, true));
        }
        for (auto [an, bn] : {std::pair<std::size_t, std::size_t>{30000, 700}, {9000, 8000},
                              {16000, 16000}}) {
            SCOPED_TRACE(std::to_string(an) + " x " + std::to_string(bn) + " words, " +
                         std::to_string(threads) + " threads");
            EXPECT_TRUE(product_is_right(ops.draw(an), an, ops.draw(bn), bn, false));
            EXPECT_TRUE(product_is_right(test::all_ones(an), an, test::all_ones(bn), bn, false));
            EXPECT_TRUE(product_is_right(test::all_ones(an), an, test::all_ones(an), an, true));
        }
        for (std::size_t words : {3000, 9000, 20000}) {
            const std::size_t L = wrapped_length(words);
            for (bool square : {false, true}) {
                const Mpz a = ops.draw(L), b = ops.draw(L / 2 + 1);
                const std::size_t bn = square ? L : L / 2 + 1;
                EXPECT_TRUE(test::wrapped_product_is_right(a, L, square ? a : b, bn, L, square))
                    << threads << " threads";
            }
        }
    }
}

// Wrapped products (modulo B^L - 1) spread over the pool, the parallel length lowered: lengths
// over several transform lengths and prime counts, full and short operands, all ones, squares,
// with 2, 3 and 8 threads against GMP.
TEST(ParallelProduct, WrappedProductsWithThreads) {
    ParallelLength everything(default_context(), 16);
    Operands ops(77);
    for (unsigned threads : {2u, 3u, 8u}) {
        test::ThreadCountScope use(threads);
        for (std::size_t words : {17, 500, 3000, 10000, 33000}) {
            const std::size_t L = wrapped_length(words);
            const auto check = [&](mpz_srcptr a, std::size_t an, mpz_srcptr b, std::size_t bn,
                                   bool square) {
                EXPECT_TRUE(test::wrapped_product_is_right(a, an, b, bn, L, square))
                    << threads << " threads";
            };
            for (auto [an, bn] : {std::pair{L, L}, {L / 2 + 1, L / 3 + 1}}) {
                const Mpz a = ops.draw(an), b = ops.draw(bn);
                check(a, an, b, bn, false);
                check(a, an, a, an, true);
            }
            check(test::all_ones(L), L, test::all_ones(L), L, false);
        }
    }
}

// Four threads of the caller's own, each multiplying on its own context with the parallel
// length lowered, so that their products' tasks share the pool; each on one of the kernel sets
// in turn (their parts are checked as the widest's are).
TEST(ParallelProduct, SeveralParallelProductsAtOnce) {
    test::ThreadCountScope use(3);
    constexpr int kCallers = 4;
    std::vector<int> failures(kCallers, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([t, &failures] {
            TransformContext ctx;
            ctx.set_parallel_length(16);
            const auto sets = test::kernel_sets();
            ctx.use_kernels(*sets[std::size_t(t) % sets.size()]);
            Operands ops(200 + t);
            for (std::size_t n : {std::size_t(50), std::size_t(1300), 4000 + 900 * std::size_t(t), std::size_t(40000)}) {
                Mpz a = ops.draw(n), b = ops.draw(n + t);
                if (!product_is_right(a, n, b, n + t, false, ctx)) ++failures[t];
                if (!product_is_right(b, n + t, b, n + t, true, ctx)) ++failures[t];
            }
        });
    for (auto& c : callers) c.join();
    for (int t = 0; t < kCallers; ++t) EXPECT_EQ(failures[t], 0) << "caller " << t;
}

// Four threads of the caller's own whose contexts share one scratch shelf, as the tasks of a
// parallel tree do: each product's scratch taken from it or made, put back after each product,
// the shelf's capacity low enough that blocks are pushed out, and misses empty it, all the time.
TEST(ParallelProduct, ProductsOnContextsSharingAScratchShelf) {
    test::ThreadCountScope use(3);
    ScratchShelf shelf(std::size_t(1) << 16);
    constexpr int kCallers = 4;
    std::vector<int> failures(kCallers, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([t, &failures, &shelf] {
            TransformContext ctx;
            ctx.set_scratch_shelf(&shelf);
            if (t % 2) ctx.set_parallel_length(16);
            Operands ops(300 + t);
            for (int round = 0; round < 3; ++round)
                for (std::size_t n : {std::size_t(3000), std::size_t(700) + 300 * std::size_t(t), std::size_t(9000),
                                      std::size_t(1500)}) {
                    Mpz a = ops.draw(n), b = ops.draw(n + round);
                    if (!product_is_right(a, n, b, n + round, false, ctx)) ++failures[t];
                    ctx.shelve_scratch();
                    if (!product_is_right(a, n, a, n, true, ctx)) ++failures[t];
                    if (round == t % 3) ctx.shelve_scratch();
                }
            ctx.shelve_scratch();
            ctx.set_scratch_shelf(nullptr);
        });
    for (auto& c : callers) c.join();
    for (int t = 0; t < kCallers; ++t) EXPECT_EQ(failures[t], 0) << "caller " << t;
    EXPECT_LE(shelf.held(), shelf.capacity());
}

// The twiddle tables, whose long levels are made in parts over the pool, equal those made on one
// thread entry for entry, for every prime, grown in steps that start both below and inside the
// levels made in parts.
TEST(ParallelProduct, TablesMadeWithThreadsEqualThoseOfOneThread) {
    const std::size_t steps[] = {std::size_t(1) << 10, std::size_t(1) << 16, std::size_t(1) << 18};
    TransformContext one;
    {
        test::ThreadCountScope use(1);
        for (std::size_t half : steps) one.prepare(fft::kMaxPrimes, half);
    }
    for (unsigned threads : {3u, 8u}) {
        test::ThreadCountScope use(threads);
        TransformContext many;
        for (std::size_t half : steps) many.prepare(fft::kMaxPrimes, half);
        for (int i = 0; i < fft::kMaxPrimes; ++i) {
            const double* a = one.forward_table(i);
            const double* b = many.forward_table(i);
            std::size_t differ = 0;
            for (std::size_t j = 0; j < steps[2]; ++j) differ += a[j] != b[j];
            EXPECT_EQ(differ, 0u) << "prime " << i << ", " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace digits
