// label: extended
// Products and squares beyond the transform's capacity, against GMP: they must split into pieces
// the transform takes rather than fall back to Karatsuba (which would take hours here).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fft/transform.h"
#include "natural/big_natural.h"
#include "product_checks.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::expect_product;
using test::expect_square;
using test::Mpz;
using test::Operands;

// These products need about 13 GB; on a machine without that much free they are skipped with a
// line rather than pushed out of memory (or pushing out whatever else runs).
constexpr unsigned long long kNeededKiB = 14ull << 20;

unsigned long long available_kib() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long value = 0;
    while (meminfo >> key >> value)
        if (key == "MemAvailable:") return value;
        else meminfo.ignore(256, '\n');
    return 0;
}

#define SKIP_WITHOUT_MEMORY()                                                                  \
    if (available_kib() < kNeededKiB)                                                          \
    GTEST_SKIP() << "needs about 14 GB of free memory, " << available_kib() / (1 << 20)       \
                 << " GB are available"

// Both factors above the capacity: one Karatsuba level whose halves go to the transform.
TEST(MultiplyHuge, BothFactorsAboveTheCapacity) {
    SKIP_WITHOUT_MEMORY();
    const size_t n = transform_capacity() / 2 + 1000;
    ASSERT_GT(2 * n, transform_capacity());
    Operands ops(31);
    Mpz a = ops.draw(n), b = ops.draw(n);
    mpz_setbit(a, 32 * n - 1);
    mpz_setbit(b, 32 * n - 1);
    expect_product(a, b);
    expect_square(a);
}

// The longer factor above the capacity, the shorter within it: blocks of the longer one.
TEST(MultiplyHuge, LongerFactorAboveTheCapacity) {
    SKIP_WITHOUT_MEMORY();
    Operands ops(32);
    expect_product(ops.draw(transform_capacity() / 2 + 1), ops.draw(3000000));
}

}  // namespace
}  // namespace digits
