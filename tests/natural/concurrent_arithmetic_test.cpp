// Products, divisions and square roots on several threads at once, each against GMP: every
// thread has its own transform tables and scratch, and nothing else is shared.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "natural/big_natural.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using namespace test;

// One thread's work: operands across the product paths (schoolbook, Karatsuba/Toom, transform)
// and both division paths (short and reciprocal), every result compared with GMP's.
void check_arithmetic(unsigned long seed, int& failures) {
    Operands ops(seed);
    for (size_t words : {3u, 40u, 299u, 301u, 1500u, 2600u, 9000u, 40000u}) {
        const Mpz a = ops.draw(words), b = ops.draw(words - words / 3);
        Mpz want;
        const BigNatural x = from_mpz(a), y = from_mpz(b);

        BigNatural p;
        p.mul(x, y);
        mpz_mul(want, a, b);
        failures += mpz_cmp(to_mpz(p), want) != 0;

        p.mul(x, x);
        mpz_mul(want, a, a);
        failures += mpz_cmp(to_mpz(p), want) != 0;

        BigNatural q, r;
        div(p, y, q, r);  // a^2 / b
        Mpz qa, ra;
        mpz_tdiv_qr(qa, ra, want, b);
        failures += mpz_cmp(to_mpz(q), qa) != 0;
        failures += mpz_cmp(to_mpz(r), ra) != 0;

        BigNatural s;
        s.sqrt(x);
        mpz_sqrt(want, a);
        failures += mpz_cmp(to_mpz(s), want) != 0;
    }
}

TEST(ConcurrentArithmetic, ThreadsAtOnceAgreeWithGmp) {
    for (unsigned n : {2u, 3u, 8u}) {
        SCOPED_TRACE(n);
        std::vector<int> failures(n, 0);
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < n; ++i) threads.emplace_back(check_arithmetic, 1000 + 17 * i + n, std::ref(failures[i]));
        for (std::thread& t : threads) t.join();
        for (unsigned i = 0; i < n; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
    }
}

}  // namespace
}  // namespace digits
