// Scratch owned by the call that uses it: the array is given back when the owner goes out of
// scope, also when an error handler leaves the call by an exception, so no path leaks it.
#pragma once

#include <cstddef>
#include <utility>

#include "natural/block.h"

namespace digits {

// An owned array of T taken through new_array (out of memory reports `where` on the error path).
// Move-only; empty (null) when default-constructed, moved from or released.
template <class T>
class ScratchArray {
public:
    ScratchArray() = default;
    ScratchArray(std::size_t n, const char* where) : p_(new_array<T>(n, where)) {}
    ~ScratchArray() { free_array(p_); }
    // Takes over an array from new_array (a value's old block, given back once the new one is
    // filled).
    static ScratchArray adopt(T* p) {
        ScratchArray a;
        a.p_ = p;
        return a;
    }

    ScratchArray(ScratchArray&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ScratchArray& operator=(ScratchArray&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    T* get() const { return p_; }
    T& operator[](std::size_t i) const { return p_[i]; }
    explicit operator bool() const { return p_ != nullptr; }

    // A new array of n elements in place of the current one (given back once the new one is
    // taken, so a failure keeps the current one).
    void reset(std::size_t n, const char* where) {
        T* q = new_array<T>(n, where);
        free_array(std::exchange(p_, q));
    }
    // Gives back the array now.
    void clear() { free_array(std::exchange(p_, nullptr)); }
    // Hands the array to the caller, who frees it with free_array.
    T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Words of scratch, the common case.
using Scratch = ScratchArray<Digit>;

}  // namespace digits
