// Prime search by deterministic Miller-Rabin (the first twelve prime bases decide every 64-bit
// number), and primitive roots from a quadratic non-residue g: g^((p - 1) / 2^32) has order 2^32
// exactly, since its 2^31-st power is g^((p - 1) / 2) = -1.
#include "fft/primes.h"

namespace digits::fft {

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    return std::uint64_t((unsigned __int128)a * b % p);
}

std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
    std::uint64_t r = 1 % p;
    a %= p;
    for (; e; e >>= 1) {
        if (e & 1) r = mul_mod(r, a, p);
        a = mul_mod(a, a, p);
    }
    return r;
}

// By the extended Euclidean algorithm: a few dozen word divisions, where a^(p - 2) takes a
// hundred 128-bit remainders.
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t p) {
    std::int64_t r0 = std::int64_t(p), r1 = std::int64_t(a % p), t0 = 0, t1 = 1;
    while (r1 != 0) {
        const std::int64_t q = r0 / r1;
        const std::int64_t r2 = r0 - q * r1, t2 = t0 - q * t1;
        r0 = r1, r1 = r2, t0 = t1, t1 = t2;
    }
    return std::uint64_t(t0 < 0 ? t0 + std::int64_t(p) : t0);
}

namespace {

bool is_prime(std::uint64_t n) {
    if (n < 2) return false;
    static constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (std::uint64_t b : bases)
        if (n % b == 0) return n == b;
    std::uint64_t d = n - 1;
    int s = 0;
    while (d % 2 == 0) {
        d /= 2;
        ++s;
    }
    for (std::uint64_t b : bases) {
        std::uint64_t x = pow_mod(b, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < s && composite; ++i) {
            x = mul_mod(x, x, n);
            if (x == n - 1) composite = false;
        }
        if (composite) return false;
    }
    return true;
}

}  // namespace

void find_primes(Prime (&out)[kMaxPrimes]) {
    int found = 0;
    for (std::uint64_t c = (std::uint64_t(1) << (50 - kRootOrderLog)) - 1; found < kMaxPrimes; --c) {
        const std::uint64_t p = (c << kRootOrderLog) + 1;
        if (!is_prime(p)) continue;
        std::uint64_t g = 2;
        while (pow_mod(g, (p - 1) / 2, p) != p - 1) ++g;
        out[found++] = {p, pow_mod(g, (p - 1) >> kRootOrderLog, p)};
    }
}

}  // namespace digits::fft
