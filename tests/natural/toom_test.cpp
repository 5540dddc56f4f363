// The product run layer on its own: each kernel called directly on limb runs of every size class
// and compared with GMP's mpn_mul / mpn_sqr, with the thresholds lowered to each method's least
// length (so the recursion passes through every method) as well as at their defaults; scratch
// of exactly the stated size with guard limbs around it and around the output; the schoolbook
// row kernels and the linear kernels against their portable forms.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "natural/limb_ops.h"
#include "natural/product_runs.h"
#include "support/gmp_support.h"

namespace digits::limbs {
namespace {

using test::Mpz;

constexpr Limb kGuard = 0x5A5A5A5AA5A5A5A5ull;
constexpr std::size_t kGuards = 4;

static_assert(sizeof(mp_limb_t) == sizeof(Limb), "GMP's limbs are 64-bit here");

// Operands of n limbs: runs of ones and zeros (as mpz_rrandomb draws them), uniform limbs, all
// ones, a single top bit (zero pieces below), and uniform with all-ones 32-bit top words.
class Draw {
public:
    explicit Draw(unsigned long seed) : rng_(seed) {
        gmp_randinit_default(state_);
        gmp_randseed_ui(state_, seed);
    }
    ~Draw() { gmp_randclear(state_); }
    Draw(const Draw&) = delete;
    Draw& operator=(const Draw&) = delete;

    std::vector<Limb> operator()(std::size_t n, int kind = -1) {
        std::vector<Limb> v(n);
        if (kind < 0) kind = int(rng_() % 5);
        switch (kind) {
            case 0: {
                Mpz m;
                mpz_rrandomb(m, state_, 64 * n);
                mpz_export(v.data(), nullptr, -1, sizeof(Limb), 0, 0, m);
                break;
            }
            case 1:
                for (auto& x : v) x = rng_();
                break;
            case 2:
                std::fill(v.begin(), v.end(), ~Limb(0));
                break;
            case 3:
                v[n - 1] = Limb(1) << (rng_() % 64);
                break;
            default:
                for (auto& x : v) x = rng_() | 0xFFFFFFFF00000000ull;
                break;
        }
        if (v[n - 1] == 0) v[n - 1] = 1;  // exactly n limbs
        return v;
    }

private:
    std::mt19937_64 rng_;
    gmp_randstate_t state_;
};

std::vector<Limb> gmp_product(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> r(a.size() + b.size());
    if (a.size() >= b.size())
        mpn_mul(reinterpret_cast<mp_ptr>(r.data()), reinterpret_cast<mp_srcptr>(a.data()),
                mp_size_t(a.size()), reinterpret_cast<mp_srcptr>(b.data()), mp_size_t(b.size()));
    else
        return gmp_product(b, a);
    return r;
}

// A buffer of n limbs between guard limbs.
class Guarded {
public:
    explicit Guarded(std::size_t n) : v_(n + 2 * kGuards, kGuard), n_(n) {}
    Limb* data() { return v_.data() + kGuards; }
    bool intact() const {
        for (std::size_t i = 0; i < kGuards; ++i)
            if (v_[i] != kGuard || v_[kGuards + n_ + i] != kGuard) return false;
        return true;
    }
    std::vector<Limb> contents() const {
        return {v_.begin() + kGuards, v_.begin() + kGuards + std::ptrdiff_t(n_)};
    }

private:
    std::vector<Limb> v_;
    std::size_t n_;
};

// Runs kernel(r, scratch) for r = a * b with an output and scratch of exactly the stated sizes
// and checks the product and the guards.
template <class Kernel>
void expect_kernel(const std::vector<Limb>& a, const std::vector<Limb>& b, std::size_t scratch,
                   Kernel kernel, const char* what) {
    Guarded r(a.size() + b.size()), ws(scratch);
    kernel(r.data(), ws.data());
    EXPECT_TRUE(r.contents() == gmp_product(a, b)) << what << " " << a.size() << " x " << b.size();
    EXPECT_TRUE(r.intact()) << what << " wrote outside its product " << a.size() << " x " << b.size();
    EXPECT_TRUE(ws.intact()) << what << " wrote outside its scratch " << a.size() << " x " << b.size();
}

// Lowest thresholds (every method as soon as it is correct), the defaults, and everything on
// schoolbook but the top level.
const ProductThresholds kThresholdSets[] = {
    kLeastThresholds,
    kProductThresholds,
    {1u << 30, 1u << 30, 1u << 30, 1u << 30, 1u << 30, 1u << 30},
};

TEST(ProductRuns, LinearKernelsMatchTheirPortableForms) {
    Draw draw(1);
    for (std::size_t n = 1; n <= 21; ++n)
        for (int kind = 0; kind < 5; ++kind) {
            auto a = draw(n, kind), b = draw(n, (kind + 2) % 5);
            std::vector<Limb> r1(n), r2(n);
            for (Limb c = 0; c < 2; ++c) {
                Limb k1 = add_n_portable(r1.data(), a.data(), b.data(), n);
                Limb k2 = add_n(r2.data(), a.data(), b.data(), n);
                EXPECT_EQ(k1, k2) << n;
                EXPECT_TRUE(r1 == r2) << n;
                k1 = sub_n_portable(r1.data(), a.data(), b.data(), n);
                k2 = sub_n(r2.data(), a.data(), b.data(), n);
                EXPECT_EQ(k1, k2) << n;
                EXPECT_TRUE(r1 == r2) << n;
                std::swap(a, b);
            }
            // in place: r = a + r
            r1 = b;
            r2 = b;
            EXPECT_EQ(add_n_portable(r1.data(), a.data(), r1.data(), n), add_n(r2.data(), a.data(), r2.data(), n));
            EXPECT_TRUE(r1 == r2) << n;
        }
}

// Exact division by a factor of 2^64 - 1 is division modulo 2^(64n), as through the inverse:
// the two agree on any input, multiples or not, which is what the two's complement
// interpolation needs for negative values.
TEST(ProductRuns, DivisionByFactorsOfTheLimbMaximumIsModular) {
    Draw draw(10);
    for (Limb d : {Limb(3), Limb(5), Limb(15), Limb(17), Limb(255)})
        for (std::size_t n : {1, 2, 3, 7, 40})
            for (int kind = 0; kind < 5; ++kind) {
                auto a = draw(n, kind);
                std::vector<Limb> q1(n), q2(n);
                divexact_by_factor_of_max(q1.data(), a.data(), n, d);
                divexact_odd(q2.data(), a.data(), n, d, inverse_mod_limb(d));
                EXPECT_TRUE(q1 == q2) << d << " " << n;
                std::vector<Limb> back(n);  // q * d = a modulo 2^(64n)
                mul_1(back.data(), q1.data(), n, d);
                EXPECT_TRUE(back == a) << d << " " << n;
            }
}

// Both row kernels (where the processor has the assembly one) on every pair of lengths up to 24
// limbs and some longer rows; squares alike, and squares of every kind of operand.
TEST(ProductRuns, SchoolbookRowKernelsMatchGmp) {
    Draw draw(2);
    std::vector<bool> kernels = {false};
    if (mulx_rows_available()) kernels.push_back(true);
    std::vector<std::pair<std::size_t, std::size_t>> shapes;
    for (std::size_t an = 1; an <= 24; ++an)
        for (std::size_t bn = 1; bn <= an; ++bn) shapes.push_back({an, bn});
    for (auto s : std::vector<std::pair<std::size_t, std::size_t>>{{101, 3}, {100, 100}, {257, 31}})
        shapes.push_back(s);
    for (bool mulx : kernels)
        for (auto [an, bn] : shapes) {
            auto a = draw(an), b = draw(bn), a2 = a;
            expect_kernel(a, b, 0,
                          [&](Limb* r, Limb*) { mul_basecase_rows(r, a.data(), an, b.data(), bn, mulx); },
                          mulx ? "mulx rows" : "portable rows");
            if (an == bn || bn == 1)
                expect_kernel(a, a2, 0, [&](Limb* r, Limb*) { sqr_basecase_rows(r, a.data(), an, mulx); },
                              mulx ? "mulx square rows" : "portable square rows");
        }
    // Squares of every kind of operand: the cross products' rows shorten by one limb each, so
    // every length from 1 to 44 meets every entry into the four-limb pass and every pass count.
    for (bool mulx : kernels)
        for (std::size_t n = 1; n <= 44; ++n)
            for (int kind = 0; kind < 5; ++kind) {
                auto a = draw(n, kind), a2 = a;
                expect_kernel(a, a2, 0, [&](Limb* r, Limb*) { sqr_basecase_rows(r, a.data(), n, mulx); },
                              mulx ? "mulx square rows" : "portable square rows");
            }
}

// Karatsuba directly on its shapes: balanced, odd, and the most unbalanced it takes
// (bn = ceil(an / 2) + 1); the halves go on through every method per threshold set.
TEST(ProductRuns, KaratsubaOnEveryShapeItTakes) {
    Draw draw(3);
    for (const ProductThresholds& t : kThresholdSets)
        for (std::size_t an : {2, 3, 4, 5, 8, 9, 17, 33, 64, 65, 150, 301}) {
            const std::size_t h = (an + 1) / 2;
            for (std::size_t bn : {an, an - 1, h + 1, (an + h + 1) / 2}) {
                if (bn <= h || bn > an || bn < 1) continue;
                auto a = draw(an), b = draw(bn);
                expect_kernel(a, b, toom22_scratch_limbs(an),
                              [&](Limb* r, Limb* ws) { mul_toom22(r, a.data(), an, b.data(), bn, ws, t); },
                              "Karatsuba");
            }
            auto a = draw(an), a2 = a;
            expect_kernel(a, a2, toom22_scratch_limbs(an),
                          [&](Limb* r, Limb* ws) { sqr_toom2(r, a.data(), an, ws, t); }, "Karatsuba square");
        }
}

// Karatsuba's middle term in every sign case: each operand's low half above, below or equal to
// its high half, for even and odd lengths (the high half one limb shorter), products and squares.
TEST(ProductRuns, KaratsubaMiddleTermInEverySignCase) {
    Draw draw(9);
    for (std::size_t an : {4, 5, 30, 31, 101}) {
        const std::size_t h = (an + 1) / 2, s = an - h;
        auto halves = [&](int sign) {  // the sign of low - high
            std::vector<Limb> v = draw(an);
            if (sign == 0) {
                std::copy(v.begin() + std::ptrdiff_t(h), v.end(), v.begin());
                std::fill(v.begin() + std::ptrdiff_t(s), v.begin() + std::ptrdiff_t(h), 0);
            } else if (sign > 0) {  // the low half's top limb is the largest there is
                v[h - 1] = ~Limb(0);
                if (s == h) v[an - 1] = 1;
            } else {  // the low half below B^(s - 1), the high half's top limb the largest
                v[h - 1] = 0;
                v[s - 1] = 0;
                v[an - 1] = ~Limb(0);
            }
            return v;
        };
        for (int sa = -1; sa <= 1; ++sa)
            for (int sb = -1; sb <= 1; ++sb) {
                auto a = halves(sa), b = halves(sb);
                expect_kernel(a, b, toom22_scratch_limbs(an),
                              [&](Limb* r, Limb* ws) {
                                  mul_toom22(r, a.data(), an, b.data(), an, ws, kLeastThresholds);
                              },
                              "Karatsuba");
            }
        for (int sa = -1; sa <= 1; ++sa) {
            auto a = halves(sa), a2 = a;
            expect_kernel(a, a2, toom22_scratch_limbs(an),
                          [&](Limb* r, Limb* ws) { sqr_toom2(r, a.data(), an, ws, kLeastThresholds); },
                          "Karatsuba square");
        }
    }
}

// Every Toom split directly, on lengths around its own ratio ka / kb: the smallest that fit,
// lengths whose top pieces hold one limb or a full piece, and longer ones; per threshold set.
TEST(ProductRuns, EveryToomSplitOnItsShapes) {
    const std::pair<int, int> splits[] = {{3, 2}, {3, 3}, {4, 2}, {4, 3}, {5, 2},
                                          {4, 4}, {5, 3}, {6, 2}};
    Draw draw(4);
    for (const ProductThresholds& t : kThresholdSets)
        for (auto [ka, kb] : splits)
            for (std::size_t n : {1, 2, 3, 5, 8, 13, 40, 97}) {
                // top pieces of one limb, of a full piece, and in between
                const std::size_t shapes[][2] = {
                    {std::size_t(ka - 1) * n + 1, std::size_t(kb - 1) * n + 1},
                    {std::size_t(ka) * n, std::size_t(kb) * n},
                    {std::size_t(ka) * n - n / 2, std::size_t(kb - 1) * n + (n + 1) / 2},
                    {std::size_t(ka) * n, std::size_t(kb - 1) * n + 1},
                };
                for (auto [an, bn] : shapes) {
                    if (!toom_fits(an, bn, ka, kb)) continue;
                    auto a = draw(an), b = draw(bn);
                    expect_kernel(a, b, toom_scratch_limbs(an, bn, ka, kb),
                                  [&](Limb* r, Limb* ws) {
                                      mul_toom(r, a.data(), an, b.data(), bn, ka, kb, ws, t);
                                  },
                                  "Toom");
                }
            }
}

TEST(ProductRuns, ToomSquaresOnTheirLengths) {
    Draw draw(5);
    for (const ProductThresholds& t : kThresholdSets)
        for (int k : {3, 4})
            for (std::size_t n : {5, 6, 7, 9, 10, 11, 12, 13, 16, 17, 40, 41, 99, 100, 301}) {
                if (!toom_fits(n, n, k, k)) continue;
                for (int kind = 0; kind < 5; ++kind) {
                    auto a = draw(n, kind), a2 = a;
                    expect_kernel(a, a2, toom_scratch_limbs(n, n, k, k),
                                  [&](Limb* r, Limb* ws) { sqr_toom(r, a.data(), n, k, ws, t); },
                                  "Toom square");
                }
            }
}

// The dispatcher on a table of shapes, balanced to ten times longer, odd and even, across the
// thresholds of each set and on both sides of the cut into blocks (2.5 times); squares on
// both sides of every default threshold.
TEST(ProductRuns, DispatcherMatchesGmpOnEveryRatio) {
    Draw draw(6);
    const ProductThresholds& d = kProductThresholds;
    std::vector<std::size_t> lengths = {1, 2, 3, 4, 7, 16, 31, 64, 127};
    for (std::size_t x : {d.mul_toom22, d.mul_toom33, d.mul_toom44})
        for (std::size_t n : {x - 1, x, x + 1}) lengths.push_back(n);
    const double ratios[] = {1.0, 1.2, 1.34, 1.5, 1.7, 2.0, 2.2, 2.49, 2.5, 3.0, 4.7, 10.0};
    for (const ProductThresholds& t : kThresholdSets)
        for (std::size_t bn : lengths)
            for (double ratio : ratios) {
                const std::size_t an = std::max(bn, std::size_t(double(bn) * ratio));
                auto a = draw(an), b = draw(bn);
                expect_kernel(a, b, mul_scratch_limbs(an, bn),
                              [&](Limb* r, Limb* ws) { mul_limbs(r, a.data(), an, b.data(), bn, ws, t); },
                              "mul_limbs");
            }
    std::vector<std::size_t> square_lengths = {1, 2, 3, 5, 9, 10, 16, 33, 100};
    for (std::size_t x : {d.sqr_toom2, d.sqr_toom3, d.sqr_toom4})
        for (std::size_t n : {x - 1, x, x + 1}) square_lengths.push_back(n);
    for (const ProductThresholds& t : kThresholdSets)
        for (std::size_t n : square_lengths) {
            auto a = draw(n), a2 = a;
            expect_kernel(a, a2, sqr_scratch_limbs(n),
                          [&](Limb* r, Limb* ws) { sqr_limbs(r, a.data(), n, ws, t); }, "sqr_limbs");
        }
}

// Random shapes at the least thresholds, where every method and split is reached at short
// lengths, to catch what the tables' chosen lengths miss.
TEST(ProductRuns, RandomShapesAtTheLeastThresholds) {
    Draw draw(7);
    std::mt19937 rng(8);
    for (int rep = 0; rep < 300; ++rep) {
        const std::size_t an = 1 + rng() % 400, bn = 1 + rng() % an;
        auto a = draw(an), b = draw(bn);
        expect_kernel(a, b, mul_scratch_limbs(an, bn),
                      [&](Limb* r, Limb* ws) {
                          mul_limbs(r, a.data(), an, b.data(), bn, ws, kLeastThresholds);
                      },
                      "mul_limbs");
    }
}

// The run layer keeps no state between calls: products on several threads at once, each with
// its own operands and scratch, are all exact.
TEST(ProductRuns, ProductsOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([k, &wrong] {
            Draw draw(100 + k);
            for (std::size_t n : {20, 60, 190, 400, 700}) {
                auto a = draw(n), b = draw(n - n / 3);
                std::vector<Limb> r(a.size() + b.size()), ws(mul_scratch_limbs(n, b.size()));
                mul_limbs(r.data(), a.data(), n, b.data(), b.size(), ws.data());
                if (r != gmp_product(a, b)) ++wrong[k];
                std::vector<Limb> sq(2 * n), ws2(sqr_scratch_limbs(n));
                sqr_limbs(sq.data(), a.data(), n, ws2.data());
                if (sq != gmp_product(a, a)) ++wrong[k];
            }
        });
    for (auto& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(wrong[k], 0) << "thread " << k;
}

}  // namespace
}  // namespace digits::limbs
