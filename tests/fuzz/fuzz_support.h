// The differential fuzzer's common part: a seeded source of operands shaped to expose carry,
// borrow and normalisation faults, at log-uniform sizes, held with a varied number of free
// words; the seed and the operation count from the environment; and the checks against GMP.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "natural/big_natural.h"
#include "numbers/big_integer.h"
#include "natural/value_checks.h"
#include "support/gmp_support.h"

namespace digits::fuzz {

using test::Mpz;

inline int sgn(mpz_srcptr m) { return mpz_sgn(m); }  // the macro wants a pointer, not an Mpz

// DIGITS_FUZZ_SEED replays a run; without it every run draws a new seed. Printed either way.
inline std::uint64_t base_seed() {
    static const std::uint64_t seed = [] {
        if (const char* text = std::getenv("DIGITS_FUZZ_SEED"); text != nullptr && *text != 0)
            return std::uint64_t(std::strtoull(text, nullptr, 0));
        return (std::uint64_t(std::random_device()()) << 32) ^ std::random_device()();
    }();
    return seed;
}

// Operations for a case whose share of a run is `share` (the shares of all cases add up to 1):
// the run is 10^5 operations, DIGITS_FUZZ_OPS for a longer one.
inline long operations(double share) {
    long total = 100000;
    if (const char* text = std::getenv("DIGITS_FUZZ_OPS"); text != nullptr && *text != 0)
        total = std::strtol(text, nullptr, 0);
    return std::max(1L, long(std::llround(double(total) * share)));
}

class Source {
public:
    // Each case draws from its own stream of the one seed, so that it replays on its own.
    explicit Source(const char* name) : seed_(base_seed()), rng_(seed_ ^ std::hash<std::string>()(name)) {
        gmp_randinit_default(state_);
        gmp_randseed_ui(state_, (unsigned long)(rng_()));
        std::cout << "[ fuzz     ] " << name << ": DIGITS_FUZZ_SEED=" << seed_ << " replays it" << std::endl;
    }
    ~Source() { gmp_randclear(state_); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::uint64_t seed() const { return seed_; }
    std::uint64_t next() { return rng_(); }
    std::uint64_t below(std::uint64_t n) { return rng_() % n; }
    bool chance(unsigned in) { return rng_() % in == 0; }
    Digit word() {
        switch (below(4)) {
            case 0: return Digit(rng_());
            case 1: return 0xFFFFFFFFu - Digit(below(3));
            case 2: return Digit(below(17));
            default: return Digit(1) << below(32);
        }
    }

    // 1 .. max words, log-uniform: every size class as likely as the next.
    std::size_t words(std::size_t max) {
        const double top = std::log(double(max) + 1);
        const auto w = std::size_t(std::exp(std::uniform_real_distribution<double>(0, top)(rng_)));
        return std::clamp<std::size_t>(w, 1, max);
    }

    // A value of exactly `words` words (top word non-zero), or now and then zero.
    Mpz natural(std::size_t words) {
        Mpz m;
        const std::size_t bits = words * 32;
        switch (below(7)) {
            case 0:  // long runs of ones and zeros
                mpz_rrandomb(m, state_, bits);
                break;
            case 1:  // uniform words, top word forced non-zero
                mpz_urandomb(m, state_, bits);
                mpz_setbit(m, bits - 1 - below(32));
                break;
            case 2:
                m = test::all_ones(words);
                break;
            case 3: {  // a power of two plus or minus a few
                const std::size_t k = bits - 1 - below(32);
                mpz_set_ui(m, 0);
                mpz_setbit(m, k);
                const unsigned long d = (unsigned long)(below(4));
                if (chance(2) || mpz_cmp_ui(m.v, d) < 0) {
                    mpz_add_ui(m, m, d);
                } else {
                    mpz_sub_ui(m, m, d);
                }
                break;
            }
            case 4: {  // ones above a run of zero words
                const std::size_t zeros = below(words);
                m = test::all_ones(words - zeros);
                mpz_mul_2exp(m, m, 32 * zeros);
                break;
            }
            case 5:
                if (chance(4)) break;  // zero
                [[fallthrough]];
            default:
                mpz_rrandomb(m, state_, bits - below(32));
                break;
        }
        return m;
    }

    Mpz natural_up_to(std::size_t max) { return natural(words(max)); }

    Mpz integer_up_to(std::size_t max) {
        Mpz m = natural_up_to(max);
        if (chance(2)) mpz_neg(m, m);
        return m;
    }

    // Free words for a value: the minimum of one, a few, or many (in-place and new-block paths).
    Digit free_words(std::size_t words) {
        switch (below(4)) {
            case 0: return 1;
            case 1: return Digit(2 + below(3));
            case 2: return Digit(8);
            default: return Digit(1 + below(2 * words + 16));
        }
    }

    BigNatural held(mpz_srcptr m) { return test::with_free_words(m, free_words(word_length(m))); }

    static std::size_t word_length(mpz_srcptr m) {
        return mpz_sgn(m) == 0 ? 1 : (mpz_sizeinbase(m, 2) + 31) / 32;
    }

    // A target that already holds something, with any number of free words.
    BigNatural target(std::size_t max) { return held(natural_up_to(max)); }

private:
    std::uint64_t seed_;
    std::mt19937_64 rng_;
    gmp_randstate_t state_;
};

// ---- the value of a BigInteger (through its own sign and magnitude) ----

inline Mpz to_mpz(const BigInteger& x) {
    Mpz m = test::to_mpz(static_cast<const BigNatural&>(x));
    if (x.sign < 0) mpz_neg(m, m);
    return m;
}

inline BigInteger integer(Source& source, mpz_srcptr m) {
    Mpz magnitude;
    mpz_abs(magnitude, m);
    BigNatural n(Digit(source.below(3)));  // a target that held something
    test::from_mpz(n, magnitude);
    return BigInteger(n, mpz_sgn(m) < 0 ? -1 : 1);
}

inline ::testing::AssertionResult holds(const BigNatural& x, mpz_srcptr expected) {
    ::testing::AssertionResult inv = test::invariants_hold(x);
    if (!inv) return inv;
    Mpz got = test::to_mpz(x);
    if (mpz_cmp(got, expected) != 0)
        return ::testing::AssertionFailure() << "got 0x" << test::hex(got) << ", expected 0x" << test::hex(expected);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult holds(const BigInteger& x, mpz_srcptr expected) {
    ::testing::AssertionResult inv = test::invariants_hold(x);
    if (!inv) return inv;
    const bool zero = x.is_zero();
    if (x.sign < -1 || x.sign > 1 || (x.sign == 0) != zero)
        return ::testing::AssertionFailure() << "sign " << x.sign << (zero ? " for zero" : " for a non-zero value");
    Mpz got = to_mpz(x);
    if (mpz_cmp(got, expected) != 0)
        return ::testing::AssertionFailure() << "got 0x" << test::hex(got) << ", expected 0x" << test::hex(expected);
    return ::testing::AssertionSuccess();
}

// Runs `count` operations, each `step(i)` returning false on its first wrong result; stops there
// with the seed and the operation's number, so that the failure can be replayed.
template <class Step>
void fuzz(Source& source, long count, Step step) {
    for (long i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "operation " << i << ", DIGITS_FUZZ_SEED=" << source.seed());
        step(i);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace digits::fuzz
