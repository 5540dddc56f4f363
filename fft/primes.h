// The primes the transform works modulo: p = c * 2^32 + 1 just below 2^50, so that residues and
// their products held in doubles stay exact (see butterflies.h), and each has roots of unity of
// every power-of-two order up to 2^32.
#pragma once

#include <cstdint>

namespace digits::fft {

inline constexpr int kMaxPrimes = 9;
inline constexpr int kRootOrderLog = 32;  // 2^32 divides p - 1

struct Prime {
    std::uint64_t p;
    std::uint64_t root;  // a primitive 2^kRootOrderLog-th root of unity mod p
};

// The kMaxPrimes largest primes c * 2^32 + 1 below 2^50, largest first. Pure: computed on each
// call (a few milliseconds), so callers keep the result.
void find_primes(Prime (&out)[kMaxPrimes]);

// Exact modular arithmetic on integers in [0, p), for tables and constants (not the hot paths).
std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p);
std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t p);
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t p);  // p prime, a not 0 mod p

}  // namespace digits::fft
