// The two halves of a binary-splitting range as parallel tasks, while the range is long enough.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "fft/context.h"
#include "natural/big_natural.h"
#include "natural/thread_pool.h"

namespace digits {

// With more than one thread, ranges of at least this many terms split into parallel halves:
// below it a task costs more than it saves.
constexpr Digit kParallelSplitTerms = 512;

// left() and right(), the halves of a range of `terms` terms: on two threads when it is long
// enough and more than one is allowed, else one after the other on this one. Each parallel half
// puts its thread's transform scratch on a shelf shared by the tree's tasks at its end, and takes
// its products' scratch from it (ScratchShelf): kept by each thread, the largest it used would
// make the peak grow with the thread count; returned to the system, each made again cost its
// pages' faults (zeta(3) to 10^7 digits on 8 threads: 250 000 faults, 160 000 with the shelf,
// 3 to 5% of the time). The outermost parallel split owns the shelf, whose blocks go back to the
// system at its end. A half that ran on another thread than the caller's gives back its twiddle
// tables too: that thread's next work may be far shorter, and its tables, kept through the top
// joins where the tree peaks, made that peak grow with the thread count (zeta(3) to 10^7 digits:
// 1.28 times the one-thread peak at 8 threads, 1.01 times so; making them again costs about 3% of
// its time). The join's products stay on the joining thread: run at once they would each hold a
// transform's scratch.
//
// A tree whose upper levels are cut to `bits` bits passes the bits its range's values would
// have uncut (an estimate): ranges of at least 2 `bits` stay serial, since parallel subtrees
// there would each hold values of the full cut length and the peak would grow with the thread
// count; the ranges below run their halves in parallel, whose values (below `bits`) and joins
// fit beside the top's. (With every cut level parallel, zeta(3) to 10^7 digits at 8 threads
// peaked at twice the one-thread peak; serial from 4 `bits` on at 1.08 times it, and from `bits`
// on at 1.0 times it but 7% slower. pi to 10^8 digits, serial from 4 `bits` against 2: 915 to
// 961 MB against 720 to 740 on 8 threads, 910 to 920 against 680 to 687 on 2, in the same times,
// 5.95 to 6.27 s against 5.58 to 6.11 and 13.7 to 15.4 s against 14.3 to 15.1.)
template <class Left, class Right>
void split_in_parallel(std::uint64_t terms, Left&& left, Right&& right, std::uint64_t range_bits = 0,
                       std::uint64_t bits = 0) {
    if (terms < kParallelSplitTerms || thread_count() == 1 || (bits != 0 && range_bits >= 2 * bits)) {
        left();
        right();
        return;
    }
    const std::thread::id caller = std::this_thread::get_id();
    // The outermost parallel split makes the shelf, nested ones use their caller's; declared
    // before the attachments, so that it ends after they have put their scratch on it. A context
    // not made yet is left to the products, off the shelf: made here, before any value, it might
    // be made when memory has run out (the C library then ends the process as it registers the
    // context's destructor).
    TransformContext* const here = made_context();
    std::optional<ScratchShelf> own;
    ScratchShelf* const shelf =
        here != nullptr && here->scratch_shelf() != nullptr ? here->scratch_shelf() : &own.emplace();
    // A context on the shelf for a scope; its scratch goes onto it at the end.
    struct Attach {
        TransformContext* ctx;
        ScratchShelf* was;
        Attach(TransformContext* c, ScratchShelf* s) : ctx(c), was(c ? c->set_scratch_shelf(s) : nullptr) {}
        ~Attach() {
            if (ctx == nullptr) return;
            ctx->shelve_scratch();
            ctx->set_scratch_shelf(was);
        }
    };
    const Attach caller_on_shelf(here, shelf);
    parallel_invoke([&] {
                        left();
                        if (here != nullptr) here->shelve_scratch();
                        else if (TransformContext* made = made_context()) made->free_scratch();
                    },
                    [&] {
                        const Attach task(made_context(), shelf);
                        right();
                        if (std::this_thread::get_id() != caller) {
                            TransformContext& ctx = default_context();
                            ctx.free_tables();
                            if (task.ctx == nullptr) ctx.free_scratch();
                        }
                    });
}

}  // namespace digits
