// Test support: conversions between BigNatural and GMP, operands drawn the way GMP's own tests
// draw them, and a checker of the storage invariants.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "natural/big_natural.h"

namespace digits::test {

// RAII wrapper so tests can hold mpz values in containers and return them.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const char* dec) { mpz_init_set_str(v, dec, 10); }
    Mpz(const Mpz& o) { mpz_init_set(v, o.v); }
    Mpz& operator=(const Mpz& o) { mpz_set(v, o.v); return *this; }
    ~Mpz() { mpz_clear(v); }
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

inline void to_mpz(mpz_ptr out, const BigNatural& x) {
    // msd[0] is the most significant word: import big-endian 32-bit words.
    mpz_import(out, x.size, 1, sizeof(Digit), 0, 0, x.msd);
}

inline Mpz to_mpz(const BigNatural& x) {
    Mpz m;
    to_mpz(m, x);
    return m;
}

// Sets x to the value of m (any BigNatural, through the library's own setsize).
inline void from_mpz(BigNatural& x, mpz_srcptr m) {
    size_t words = mpz_sgn(m) == 0 ? 1 : (mpz_sizeinbase(m, 2) + 31) / 32;
    Digit* p = x.setsize(Digit(words));
    p[0] = 0;  // stays for the value 0, which mpz_export writes no word for
    mpz_export(p, nullptr, 1, sizeof(Digit), 0, 0, m);
}

inline BigNatural from_mpz(mpz_srcptr m) {
    BigNatural x;
    from_mpz(x, m);
    return x;
}

// m's digits in `base` (mpz_sizeinbase may count one too many; the sign and the terminator need
// the other two).
inline std::string gmp_string(mpz_srcptr m, int base = 10) {
    std::vector<char> buf(mpz_sizeinbase(m, base) + 2);
    mpz_get_str(buf.data(), base, m);
    return buf.data();
}

inline std::string hex(mpz_srcptr m) { return gmp_string(m, 16); }

// 2^(32 words) - 1, every bit set: the carry-heaviest value of its length.
inline Mpz all_ones(size_t words) {
    Mpz m;
    mpz_set_ui(m, 1);
    mpz_mul_2exp(m, m, 32 * words);
    mpz_sub_ui(m, m, 1);
    return m;
}

// hi * 2^(32h) + lo, where lo has at most h words.
inline Mpz join(mpz_srcptr hi, mpz_srcptr lo, size_t h) {
    Mpz m;
    mpz_mul_2exp(m, hi, 32 * h);
    mpz_add(m, m, lo);
    return m;
}

// Storage invariants: normal form, free words zero, at least one free word, value ending at
// the end of the block (implied by the layout: the block is root .. msd + size - 1).
inline ::testing::AssertionResult invariants_hold(const BigNatural& x) {
    if (x.size == 0) return ::testing::AssertionFailure() << "size is 0";
    if (x.msd == nullptr || x.root == nullptr) return ::testing::AssertionFailure() << "null block";
    if (x.msd <= x.root) return ::testing::AssertionFailure() << "no free word";
    if (x.size > 1 && x.msd[0] == 0) return ::testing::AssertionFailure() << "leading zero word";
    for (const Digit* p = x.root; p < x.msd; ++p)
        if (*p != 0)
            return ::testing::AssertionFailure()
                   << "free word " << (p - x.root) << " of " << (x.msd - x.root) << " is " << *p;
    return ::testing::AssertionSuccess();
}

// Expects q and r to be the quotient and remainder of a / b (truncating), both stored in
// canonical form.
inline void expect_quotient_and_remainder(mpz_srcptr a, mpz_srcptr b, const BigNatural& q,
                                          const BigNatural& r) {
    Mpz eq, er;
    mpz_tdiv_qr(eq, er, a, b);
    EXPECT_EQ(mpz_cmp(to_mpz(q), eq), 0);
    EXPECT_EQ(mpz_cmp(to_mpz(r), er), 0);
    EXPECT_TRUE(invariants_hold(q));
    EXPECT_TRUE(invariants_hold(r));
}

// Random operands like mpz_rrandomb (long runs of ones and zeros), plus uniform words, all-ones
// words and single bits: the shapes that expose carry and borrow faults.
class Operands {
public:
    explicit Operands(unsigned long seed = 12345) : rng_(seed) {
        gmp_randinit_default(state_);
        gmp_randseed_ui(state_, seed);
    }
    ~Operands() { gmp_randclear(state_); }
    Operands(const Operands&) = delete;
    Operands& operator=(const Operands&) = delete;

    // A value of exactly `words` words (top word non-zero), shape chosen at random.
    Mpz draw(size_t words) {
        Mpz m;
        if (words == 0) return m;
        size_t bits = words * 32;
        switch (rng_() % 4) {
            case 0:  // long runs of ones and zeros, top bit set
                mpz_rrandomb(m, state_, bits);
                break;
            case 1:  // uniform words with the top word forced non-zero
                mpz_urandomb(m, state_, bits);
                mpz_setbit(m, bits - 1 - rng_() % 32);
                break;
            case 2:
                m = all_ones(words);
                break;
            default:  // a single bit in the top word
                mpz_set_ui(m, 0);
                mpz_setbit(m, bits - 1 - rng_() % 32);
                break;
        }
        return m;
    }

    // A value of 1 .. max_words words, lengths skewed to small sizes.
    Mpz draw_up_to(size_t max_words) {
        size_t w = 1 + rng_() % max_words;
        if (rng_() % 2) w = 1 + rng_() % std::min<size_t>(max_words, 8);
        return draw(w);
    }

    std::mt19937_64& rng() { return rng_; }

private:
    std::mt19937_64 rng_;
    gmp_randstate_t state_;
};

// A BigNatural holding m with exactly `free_words` free words (>= 1), to steer the in-place
// versus new-block paths.
inline BigNatural with_free_words(mpz_srcptr m, Digit free_words) {
    BigNatural tmp = from_mpz(m);
    return BigNatural(free_words, tmp);
}

// m as a run of exactly n words, most significant first (m < 2^(32 n)).
inline std::vector<Digit> words_of(mpz_srcptr m, std::size_t n) {
    std::vector<Digit> w(n + 1, 0);
    std::size_t count = 0;
    mpz_export(w.data(), &count, 1, sizeof(Digit), 0, 0, m);
    EXPECT_LE(count, n);
    // mpz_export writes the significant words first: move them to the bottom of the run.
    std::vector<Digit> run(n, 0);
    std::copy(w.begin(), w.begin() + std::min(count, n), run.begin() + (n - std::min(count, n)));
    return run;
}

// The value of a run, most significant word first.
inline Mpz value_of(const std::vector<Digit>& run) {
    Mpz m;
    mpz_import(m, run.size(), 1, sizeof(Digit), 0, 0, run.data());
    return m;
}

}  // namespace digits::test
