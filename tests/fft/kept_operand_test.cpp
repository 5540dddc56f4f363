// A kept factor against GMP: one x multiplied by several y of every length up to the longest it
// was kept for (the shape is chosen for that longest one), full and modulo B^L - 1, with all
// ones and zero among them, on the portable and the AVX2 kernels.
#include <gtest/gtest.h>

#include <vector>

#include "fft/kept_operand.h"
#include "fft/transform.h"
#include "fft/wrapped.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;

std::vector<Digit> words_of(mpz_srcptr m, std::size_t n) {
    std::vector<Digit> run(n, 0), w(n + 1, 0);
    std::size_t count = 0;
    mpz_export(w.data(), &count, 1, sizeof(Digit), 0, 0, m);
    std::copy(w.begin(), w.begin() + count, run.begin() + (n - count));
    return run;
}

Mpz value_of(const std::vector<Digit>& run) {
    Mpz m;
    mpz_import(m, run.size(), 1, sizeof(Digit), 0, 0, run.data());
    return m;
}

// x kept for factors of up to `longest` words, times each of ys (given with their lengths).
void expect_kept_products(mpz_srcptr x, std::size_t xn, std::size_t longest, std::size_t L,
                          const std::vector<std::pair<Mpz, std::size_t>>& ys,
                          TransformContext& ctx) {
    const auto xr = words_of(x, xn);
    const KeptOperand kept(xr.data(), xn, longest, L, ctx);
    ASSERT_TRUE(kept.usable());
    for (const auto& [y, yn] : ys) {
        const auto yr = words_of(y, yn);
        std::vector<Digit> out(L == 0 ? xn + yn : L, 0xdeadbeef);
        kept.mul(out.data(), yr.data(), yn, ctx);
        Mpz want;
        mpz_mul(want, x, y);
        if (L != 0) mpz_mod(want, want, test::all_ones(L));
        EXPECT_EQ(mpz_cmp(value_of(out), want), 0)
            << xn << " x " << yn << " words (kept for " << longest << ")"
            << (L ? " mod B^L - 1" : "");
    }
}

void expect_kept_cases(Operands& ops, TransformContext& ctx) {
    for (std::size_t xn : {700, 3000, 20000}) {
        for (bool wrapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << xn << (wrapped ? " wrapped" : " full"));
            const std::size_t longest = xn / 2 + 7;
            const std::size_t L = wrapped ? wrapped_length(xn + 1) : 0;
            std::vector<std::pair<Mpz, std::size_t>> ys;
            for (std::size_t yn : {std::size_t(1), longest / 3, longest - 1, longest})
                ys.push_back({ops.draw(yn), yn});
            ys.push_back({test::all_ones(longest), longest});
            ys.push_back({Mpz("0"), 2});
            ys.push_back({Mpz("1"), longest});  // leading zero words
            expect_kept_products(ops.draw(xn), xn, longest, L, ys, ctx);
            expect_kept_products(test::all_ones(xn), xn, longest, L, ys, ctx);
        }
    }
}

TEST(KeptOperand, ProductsByFactorsUpToTheLongestAgainstGmp) {
    Operands ops(901);
    expect_kept_cases(ops, default_context());
}

TEST(KeptOperand, PortableAndVectorKernels) {
    if (!TransformContext::vectors_available()) GTEST_SKIP() << "no AVX2 here";
    for (bool vectors : {false, true}) {
        TransformContext ctx;
        ctx.use_vectors(vectors);
        Operands ops(902);
        expect_kept_cases(ops, ctx);
    }
}

}  // namespace
}  // namespace digits
