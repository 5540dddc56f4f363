// Progress of a long computation, as the computing code reports it to whoever shows it.
//
// The program gives the library a ProgressSink through a per-thread pointer (ProgressScope); the
// thread pool hands the pointer of the thread that queues a task to the worker that runs it, so
// that the halves of a series computed elsewhere count too. Without a sink every hook is one
// thread-local load and a branch.
//
// A stage is one phase of the work with its total of work units known at its start (a series'
// splitting tree, a division's Newton steps and quotient blocks, a root's Newton steps, the
// digits of the output). The outermost stage owns the sink while it lasts: stages opened inside
// it (the roots of the arithmetic-geometric mean, a division within any other stage) report
// nothing, so that the share shown is always the outer one's.
#pragma once

#include <atomic>
#include <cstdint>

#include "natural/big_natural.h"

namespace digits {

enum class Phase : int { idle = 0, series, division, root, mean, output };

// The phase's name as the progress line shows it ("series", "division", "root", "AGM" for the
// arithmetic-geometric mean, "output"; "" for idle).
const char* phase_name(Phase phase);

class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    // Takes what the sink shows off the terminal at once, before an error message or the
    // program's own lines; showing resumes at the next stage. Callable from any thread.
    virtual void erase() noexcept {}

    // Called as the owning stage ends, with its units done (which the model's total should
    // match) before they are set to the total.
    virtual void finished(Phase /*phase*/, std::uint64_t /*done*/, std::uint64_t /*total*/) {}

    struct Reading {
        Phase phase;
        std::uint64_t done, total;
        std::uint64_t stage;  // counts the stages begun, so a reader sees a new one
    };
    Reading read() const;

    // Stage bookkeeping, used through ProgressStage and progress_add below.
    bool begin(Phase phase, std::uint64_t total);  // false: another stage owns the sink
    void end();
    void mute() { muted_.fetch_add(1, std::memory_order_relaxed); }
    void unmute() { muted_.fetch_sub(1, std::memory_order_relaxed); }
    void add(Phase phase, std::uint64_t units) {
        if (phase_.load(std::memory_order_relaxed) == int(phase) && muted_.load(std::memory_order_relaxed) == 0)
            done_.fetch_add(units, std::memory_order_relaxed);
    }

private:
    static constexpr int kClaimed = -1;  // a stage is being set up
    std::atomic<int> phase_{0};
    std::atomic<int> muted_{0};
    std::atomic<std::uint64_t> done_{0}, total_{0}, stage_{0};
};

// The sink of the computation on this thread, or null.
ProgressSink* progress_sink() noexcept;

// Sets this thread's sink for the scope's life, then puts the previous one back.
class ProgressScope {
public:
    explicit ProgressScope(ProgressSink* sink) noexcept;
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    ProgressSink* previous_;
};

// One stage for the scope's life: `total` units of `phase`, reported by progress_add.
class ProgressStage {
public:
    ProgressStage(Phase phase, std::uint64_t total) noexcept;
    ~ProgressStage();
    ProgressStage(const ProgressStage&) = delete;
    ProgressStage& operator=(const ProgressStage&) = delete;

private:
    ProgressSink* sink_;
    bool owner_ = false;
};

// `units` of `phase` done, counted when that phase's stage owns this thread's sink.
inline void progress_add(Phase phase, std::uint64_t units) {
    if (ProgressSink* sink = progress_sink()) sink->add(phase, units);
}

// Takes the progress line off the terminal (see ProgressSink::erase), when there is one.
inline void progress_erase() noexcept {
    if (ProgressSink* sink = progress_sink()) sink->erase();
}

// The work models, in units of "word-bits" of the products a step makes: an n-word product costs
// about n log2(n) (the transform's n log n, which the top of every tree reaches). Each hook adds
// its step's units; each stage's total is the sum of them over the steps it will run.

// A product or square of n-word operands.
std::uint64_t product_units(std::uint64_t words);

// A join of a binary-splitting range of `terms` terms: its products have lengths in proportion to
// the terms (the cut upper levels, whose lengths stop growing, are counted as if uncut).
inline std::uint64_t join_units(Digit terms) { return product_units(terms); }

// The joins of a splitting of `terms` terms that halves a range [a, b) at a + (b - a) / 2 while it
// has more than `leaf_terms` terms (the smaller ranges are leaves and count nothing).
std::uint64_t split_units(Digit terms, Digit leaf_terms);

// The quotient by reciprocal: the Newton steps of the reciprocal of `reciprocal_words` (sizes
// k -> ceil(k / 2) + 1 down to `base_words`), then blocks of `block_words` each making two products
// against the `divisor_words` divisor, for `quotient_words` words of quotient.
std::uint64_t reciprocal_step_units(Digit words);
std::uint64_t quotient_block_units(Digit block_words, Digit divisor_words);
std::uint64_t reciprocal_division_units(Digit reciprocal_words, Digit base_words, Digit quotient_words,
                                        Digit block_words, Digit divisor_words);

// The decimal output of `digits` digits by its tree: the digits handed on, the powers of ten with
// the top split's first product (3/8 of that), and its second product (1/8), as measured at
// 2 x 10^7 digits (the tree's levels cost about the same each; the top costs what they do).
inline std::uint64_t output_powers_units(Digit digits) { return 3 * std::uint64_t(digits) / 8; }
inline std::uint64_t output_product_units(Digit digits) { return std::uint64_t(digits) / 8; }
inline std::uint64_t output_units(Digit digits) {
    return digits + output_powers_units(digits) + output_product_units(digits);
}

// The root by Newton's iteration over the given precisions (in words), each step a square and two
// products.
std::uint64_t root_step_units(Digit words);
std::uint64_t root_units(const Digit* sizes, Digit count);

}  // namespace digits
