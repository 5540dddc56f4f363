// The two halves of a binary-splitting range as parallel tasks, while the range is long enough.
#pragma once

#include <cstdint>

#include "fft/context.h"
#include "natural/big_natural.h"
#include "natural/thread_pool.h"

namespace digits {

// With more than one thread, ranges of at least this many terms split into parallel halves:
// below it a task costs more than it saves.
constexpr Digit kParallelSplitTerms = 512;

// left() and right(), the halves of a range of `terms` terms: on two threads when it is long
// enough and more than one is allowed, else one after the other on this one. Each parallel half
// gives its thread's transform scratch back at its end; otherwise every thread would keep the
// largest it used and the peak would grow with the thread count. The join's products stay on the
// joining thread: run at once they would each hold a transform's scratch.
//
// A tree whose upper levels are cut to `bits` bits passes the bits its range's values would
// have uncut (an estimate): ranges at the cut stay serial, since parallel subtrees there would
// each hold values of the full cut length and the peak would grow with the thread count; the
// ranges below it are still split in parallel.
template <class Left, class Right>
void split_in_parallel(std::uint64_t terms, Left&& left, Right&& right, std::uint64_t range_bits = 0,
                       std::uint64_t bits = 0) {
    if (terms < kParallelSplitTerms || thread_count() == 1 || (bits != 0 && range_bits >= bits)) {
        left();
        right();
        return;
    }
    parallel_invoke([&] { left(); default_context().free_scratch(); },
                    [&] { right(); default_context().free_scratch(); });
}

}  // namespace digits
