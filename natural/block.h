// Word blocks of BigNatural values. Every block comes from a non-throwing allocation, so an
// exhausted heap is seen as a null result and reported as error 2 with the caller's location.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "natural/big_natural.h"

namespace digits {

// n words (contents undefined), or the error path of `owner` when the heap is exhausted.
inline Digit* new_block(std::size_t n, const BigNatural& owner, const char* where) {
    Digit* p = new (std::nothrow) Digit[n];
    if (p == nullptr) owner.error(kOutOfMemory, where);
    return p;
}

inline void free_block(Digit* p) { delete[] p; }

inline void zero_words(Digit* p, std::size_t n) { std::memset(p, 0, n * sizeof(Digit)); }

// Copies n words; the ranges may overlap.
inline void move_words(Digit* to, const Digit* from, std::size_t n) {
    std::memmove(to, from, n * sizeof(Digit));
}

}  // namespace digits
