// Checks shared by the BigNatural tests: a value against its GMP reference, and the shape of its
// block (free words, block length), which decides in-place versus new-block paths.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "natural/big_natural.h"
#include "support/gmp_support.h"

namespace digits::test {

// Length in 32-bit words (mpz_size counts GMP limbs); 0 has one word.
inline std::size_t word_length(mpz_srcptr m) {
    return mpz_sgn(m) == 0 ? 1 : (mpz_sizeinbase(m, 2) + 31) / 32;
}

inline std::size_t free_words(const BigNatural& x) { return std::size_t(x.msd - x.root); }
inline std::size_t block_words(const BigNatural& x) { return free_words(x) + x.size; }

// The storage invariants and the value, in one assertion.
inline ::testing::AssertionResult holds_value(const BigNatural& x, mpz_srcptr expected) {
    ::testing::AssertionResult inv = invariants_hold(x);
    if (!inv) return inv;
    Mpz got = to_mpz(x);
    if (mpz_cmp(got, expected) != 0)
        return ::testing::AssertionFailure()
               << "got 0x" << hex(got) << ", expected 0x" << hex(expected);
    return ::testing::AssertionSuccess();
}

// A value from its words, most significant first (normal form is the caller's choice).
inline BigNatural from_words(const std::vector<Digit>& words) {
    BigNatural x;
    Digit* p = x.setsize(Digit(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) p[i] = words[i];
    return x;
}

inline Mpz mpz_of_words(const std::vector<Digit>& words) {
    Mpz m;
    mpz_import(m, words.size(), 1, sizeof(Digit), 0, 0, words.data());
    return m;
}

inline ::testing::AssertionResult holds_words(const BigNatural& x, const std::vector<Digit>& words) {
    return holds_value(x, mpz_of_words(words));
}

}  // namespace digits::test
