// Word blocks of BigNatural values and the library's scratch arrays. Every block comes from a
// non-throwing allocation, so an exhausted heap is seen as a null result and reported as error 2
// with the caller's location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "natural/big_natural.h"

namespace digits {

// Counters of the blocks this thread takes while a probe is installed, and a block to refuse:
// tests fail the k-th allocation of a computation with them and count the blocks left behind.
// No probe is installed in normal runs, which then pay one thread-local load per allocation.
struct AllocationProbe {
    std::uint64_t fail_at = 0;  // the fail_at-th block taken (from 1) fails; 0: none fails
    std::uint64_t taken = 0;    // blocks taken so far
    std::int64_t live = 0;      // blocks taken minus blocks given back
};
inline thread_local AllocationProbe* allocation_probe = nullptr;

// n elements (Digit contents undefined, class elements default-constructed), or the error path
// with `where` when the heap is exhausted (or the probe refuses this block). An element
// constructor that fails leaves nothing allocated.
template <class T>
T* new_array(std::size_t n, const char* where) {
    AllocationProbe* probe = allocation_probe;
    if (probe != nullptr && ++probe->taken == probe->fail_at) raise_error(kOutOfMemory, where);
    T* p = new (std::nothrow) T[n];
    if (p == nullptr) raise_error(kOutOfMemory, where);
    if (probe != nullptr) ++probe->live;
    return p;
}

template <class T>
void free_array(T* p) {
    if (p == nullptr) return;
    if (AllocationProbe* probe = allocation_probe) --probe->live;
    delete[] p;
}

// n words (contents undefined), or the error path with `where` when the heap is exhausted.
inline Digit* new_block(std::size_t n, const char* where) { return new_array<Digit>(n, where); }
inline Digit* new_block(std::size_t n, const BigNatural&, const char* where) {
    return new_array<Digit>(n, where);
}

inline void free_block(Digit* p) { free_array(p); }

inline void zero_words(Digit* p, std::size_t n) { std::memset(p, 0, n * sizeof(Digit)); }

// Copies n words; the ranges may overlap.
inline void move_words(Digit* to, const Digit* from, std::size_t n) {
    std::memmove(to, from, n * sizeof(Digit));
}

}  // namespace digits
