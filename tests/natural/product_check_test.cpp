// The checked transform products: residues modulo 2^61 - 1 against GMP, and faults injected into
// a checked product caught, recomputed and, when the second result is wrong too, reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "natural/big_natural.h"
#include "natural/multiply_paths.h"
#include "natural/product_check.h"
#include "product_checks.h"
#include "support/gmp_support.h"
#include "support/thread_count_scope.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;
using test::words_of;

std::uint64_t gmp_residue(mpz_srcptr m) { return mpz_fdiv_ui(m, kCheckPrime); }

// This thread's settings restored after each test, whatever it injected.
class ProductCheck : public ::testing::Test {
protected:
    void TearDown() override { product_checks() = ProductCheckSettings(); }
};

// Every length class of the residue loop (the top words alone, whole rows of 244 words one by one
// and four at a time, and both together), operands of every shape, leading zero words, and
// multiples of the prime.
TEST_F(ProductCheck, ResiduesAgreeWithGmp) {
    Operands ops(61);
    Mpz p;
    mpz_set_ui(p, kCheckPrime);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (size_t n : {243, 244, 245, 487, 488, 975, 976, 977, 1220, 1464, 4099, 70001}) lengths.push_back(n);
    for (size_t n : lengths)
        for (int round = 0; round < 4; ++round) {
            Mpz m = ops.draw(n);
            if (round == 3 && n >= 3) mpz_mul(m, ops.draw(n - 2), p);  // residue 0
            const size_t padded = n + (round == 2 ? 3 : 0);      // leading zero words
            const std::vector<Digit> w = words_of(m, padded);
            EXPECT_EQ(residue_m61(w.data(), padded), gmp_residue(m)) << n << " words, round " << round;
        }
    // p itself, p - 1 and p + 1 as two words, and 2^64 - 1 (the largest value one limb holds)
    for (std::uint64_t v : {kCheckPrime, kCheckPrime - 1, kCheckPrime + 1, ~std::uint64_t(0)}) {
        const Digit w[2] = {Digit(v >> 32), Digit(v)};
        EXPECT_EQ(residue_m61(w, 2), v % kCheckPrime) << v;
    }
}

// The residues of two runs at once, cut into pieces that the pool's threads take: runs shorter
// than a piece, exact multiples of it and one word more or less, a run with no partner, on one
// thread and on 2, 3 and 8 (whatever the order the pieces end in, the sums are the same), and
// pieces made longer when more than 64 would be needed.
TEST_F(ProductCheck, ResiduesInPiecesAgreeWithGmp) {
    Operands ops(29);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        test::ThreadCountScope scope(threads);
        for (size_t piece : {size_t(244), size_t(488), size_t(244 * 7)})
            for (size_t xn : {size_t(1), piece - 1, piece, piece + 1, 5 * piece, 5 * piece + 3})
                for (size_t yn : {size_t(0), size_t(17), 3 * piece - 1, 70 * piece}) {
                    const Mpz a = ops.draw(xn), b = ops.draw(yn);
                    const std::vector<Digit> x = words_of(a, xn), y = words_of(b, yn);
                    std::uint64_t r[2] = {1, 1};
                    residues_m61(x.data(), xn, yn ? y.data() : nullptr, yn, piece, r);
                    EXPECT_EQ(r[0], gmp_residue(a)) << threads << " threads, " << xn << " words";
                    EXPECT_EQ(r[1], yn ? gmp_residue(b) : 0) << threads << " threads, " << yn << " words";
                }
    }
}

TEST_F(ProductCheck, ModularProductsAgreeWithGmp) {
    Operands ops(7);
    std::vector<std::uint64_t> values{0, 1, 2, kCheckPrime - 1, kCheckPrime - 2, std::uint64_t(1) << 60};
    for (int i = 0; i < 20; ++i) values.push_back(gmp_residue(ops.draw(3)));
    Mpz a, b;
    for (std::uint64_t x : values)
        for (std::uint64_t y : values) {
            mpz_set_ui(a, x);
            mpz_set_ui(b, y);
            mpz_mul(a, a, b);
            EXPECT_EQ(mul_m61(x, y), gmp_residue(a)) << x << " * " << y;
        }
}

// Through mul and sqr: the checked sizes are counted, the shorter ones go unchecked, and with the
// checks off nothing is counted.
TEST_F(ProductCheck, ChecksTheTransformProductsAboveTheSize) {
    Operands ops(3);
    ProductCheckSettings& s = product_checks();
    const Digit k = Digit(kCheckMinWords);
    test::expect_product(ops.draw(k), ops.draw(k - 1));
    test::expect_square(ops.draw(k - 1));
    EXPECT_EQ(s.checked, 0u);
    test::expect_product(ops.draw(k), ops.draw(3 * k));
    test::expect_square(ops.draw(std::max(k, kSqrTransformMin)));  // a square the transform takes
    EXPECT_EQ(s.checked, 2u);
    s.on = false;
    test::expect_product(ops.draw(2 * k), ops.draw(2 * k));
    EXPECT_EQ(s.checked, 2u);
    EXPECT_EQ(s.retried, 0u);
}

// A fault in the first result is caught and the portable kernels' result replaces it: the value
// is right. Products, squares, and the pieces of products and squares split above a lowered
// transform limit.
TEST_F(ProductCheck, CaughtFaultIsRecomputed) {
    Operands ops(5);
    ProductCheckSettings& s = product_checks();
    const Digit k = Digit(kCheckMinWords);
    struct Case {
        Digit a, b;  // b == 0: the square of a
        Digit limit;
        std::uint64_t fault;
    } cases[] = {{k, k, 0, 1},          {5 * k, 2 * k + 1, 0, 1}, {3 * k + 7, 0, 0, 1},
                 {9 * k, 2 * k, 3 * k, 2},  // blocks of the longer factor
                 {8 * k, 7 * k, 3 * k, 3},  // Karatsuba levels down to the limit
                 {7 * k + 3, 0, 2 * k, 2}};
    for (const Case& c : cases) {
        s = ProductCheckSettings();
        s.corrupt_at = c.fault;
        test::TransformLimit limit(c.limit == 0 ? ~Digit(0) : c.limit);
        if (c.b == 0)
            test::expect_square(ops.draw(c.a));
        else
            test::expect_product(ops.draw(c.a), ops.draw(c.b));
        EXPECT_EQ(s.retried, 1u) << c.a << " x " << c.b;
        EXPECT_GE(s.checked, c.fault);
    }
}

// On 8 threads the residues of long factors and results are taken in pieces by the pool: a
// fault is caught there too, the value right.
TEST_F(ProductCheck, CaughtFaultIsRecomputedOnThreads) {
    test::ThreadCountScope scope(8);
    Operands ops(15);
    ProductCheckSettings& s = product_checks();
    const Digit k = Digit(kCheckPieceWords);
    for (std::uint64_t fault : {1, 2}) {
        s = ProductCheckSettings();
        s.corrupt_at = fault;
        test::expect_product(ops.draw(2 * k + 5), ops.draw(k + 3));
        test::expect_square(ops.draw(3 * k - 1));
        EXPECT_EQ(s.retried, 1u) << fault;
        EXPECT_EQ(s.checked, 2u);
    }
}

// The second result wrong too: one line on standard error and exit code 1.
TEST_F(ProductCheck, FaultThatPersistsEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Operands ops(9);
    const Mpz a = ops.draw(2 * kCheckMinWords), b = ops.draw(kCheckMinWords + 5);
    auto multiply = [&] {
        product_checks().corrupt_at = 1;
        product_checks().corrupt_retry = true;
        BigNatural x = test::from_mpz(a), y = test::from_mpz(b), r;
        r.mul(x, y);
    };
    auto square = [&] {
        product_checks().corrupt_at = 1;
        product_checks().corrupt_retry = true;
        BigNatural x = test::from_mpz(a), r;
        r.sqr(x);
    };
    EXPECT_EXIT(multiply(), ::testing::ExitedWithCode(1),
                "^Product check failed: a product came out wrong twice \\(product check\\)\n$");
    EXPECT_EXIT(square(), ::testing::ExitedWithCode(1),
                "^Product check failed: a square came out wrong twice \\(product check\\)\n$");
}

}  // namespace
}  // namespace digits
