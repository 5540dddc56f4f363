// The progress sink's bookkeeping, the per-thread pointer and the work models.
#include "natural/progress.h"

#include <algorithm>
#include <bit>

namespace digits {

namespace {

// Null on a new thread, so hooks there count nothing until a ProgressScope is opened on it.
thread_local ProgressSink* current_sink = nullptr;

}  // namespace

const char* phase_name(Phase phase) {
    switch (phase) {
        case Phase::series: return "series";
        case Phase::division: return "division";
        case Phase::root: return "root";
        case Phase::mean: return "AGM";
        case Phase::output: return "output";
        default: return "";
    }
}

ProgressSink::Reading ProgressSink::read() const {
    // The stage count read around the others tells a reading torn by a new stage; it is taken
    // again then (a stage lasts far longer than a reading).
    for (;;) {
        const std::uint64_t stage = stage_.load(std::memory_order_acquire);
        const int phase = phase_.load(std::memory_order_acquire);
        // The internal kClaimed value is shown as idle, so a reader never gets a Phase outside the
        // enum.
        Reading r{phase == kClaimed ? Phase::idle : Phase(phase), done_.load(std::memory_order_relaxed),
                  total_.load(std::memory_order_relaxed), stage};
        if (stage_.load(std::memory_order_acquire) == stage) return r;
    }
}

bool ProgressSink::begin(Phase phase, std::uint64_t total) {
    int idle = int(Phase::idle);
    // Only an idle sink can be claimed; a losing call changes nothing, so the running stage keeps
    // its counts. While kClaimed stands, add() matches no phase and drops its units.
    if (!phase_.compare_exchange_strong(idle, kClaimed, std::memory_order_acq_rel)) return false;
    // Claimed (read as idle meanwhile); the counts are set before the phase shows the new stage.
    done_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    stage_.fetch_add(1, std::memory_order_acq_rel);
    phase_.store(int(phase), std::memory_order_release);
    return true;
}

void ProgressSink::end() {
    finished(Phase(phase_.load(std::memory_order_relaxed)), done_.load(std::memory_order_relaxed),
             total_.load(std::memory_order_relaxed));
    // Done is raised to the total after finished() has seen the real count, so the last reading
    // shows a full share even where the model was off. Storing idle comes last, since it lets the
    // next begin() in.
    done_.store(total_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    phase_.store(int(Phase::idle), std::memory_order_release);
}

ProgressSink* progress_sink() noexcept { return current_sink; }

ProgressScope::ProgressScope(ProgressSink* sink) noexcept : previous_(current_sink) { current_sink = sink; }

ProgressScope::~ProgressScope() { current_sink = previous_; }

// The sink is remembered here, so the destructor releases the same one even if the thread's
// pointer has changed.
ProgressStage::ProgressStage(Phase phase, std::uint64_t total) noexcept : sink_(current_sink) {
    if (sink_ == nullptr) return;
    owner_ = sink_->begin(phase, total);
    // Without this, an inner stage of the same phase as the owner would add its units to the
    // owner's count. Mutes are counted, so nested ones balance.
    if (!owner_) sink_->mute();
}

ProgressStage::~ProgressStage() {
    if (sink_ == nullptr) return;
    if (owner_)
        sink_->end();
    else
        sink_->unmute();
}

std::uint64_t product_units(std::uint64_t words) {
    return words * std::uint64_t(std::bit_width(words | 1));
}

std::uint64_t split_units(Digit terms, Digit leaf_terms) {
    // The ranges of one depth have at most two lengths, n and n + 1: counted[i] ranges of n + i.
    std::uint64_t units = 0, n = terms;
    std::uint64_t counted[2] = {1, 0};
    // For 10 terms and leaves of 3: one join of 10 (40 units), two of 5 (30), then ranges of 2 and
    // 3 stop it, giving 70.
    while (n + 1 > std::max<std::uint64_t>(leaf_terms, 1)) {
        std::uint64_t next[2] = {0, 0};
        const std::uint64_t half = n / 2;  // the next depth's n
        for (std::uint64_t i = 0; i < 2; ++i) {
            const std::uint64_t length = n + i;
            if (counted[i] == 0 || length <= leaf_terms || length < 2) continue;
            units += counted[i] * product_units(length);
            // Each half is n / 2 or one more, so the index is 0 or 1: with n = 4, a range of 5
            // gives 2 and 3.
            next[length / 2 - half] += counted[i];
            next[length - length / 2 - half] += counted[i];
        }
        n = half;
        counted[0] = next[0];
        counted[1] = next[1];
    }
    return units;
}

std::uint64_t reciprocal_step_units(Digit words) { return 2 * product_units(words); }

std::uint64_t quotient_block_units(Digit block_words, Digit divisor_words) {
    return product_units(block_words) + product_units(divisor_words);
}

std::uint64_t reciprocal_division_units(Digit reciprocal_words, Digit base_words, Digit quotient_words,
                                        Digit block_words, Digit divisor_words) {
    std::uint64_t units = 0;
    // From 100 down to a base of 10 this counts steps at 100, 51, 27 and 15. The sizes stall at 3
    // or 2, so a base below 3 must not be exceeded.
    for (Digit k = reciprocal_words; k > base_words; k = (k + 1) / 2 + 1) units += reciprocal_step_units(k);
    if (quotient_words == 0 || block_words == 0) return units;
    // The odd-sized block goes first, from 1 to block_words long: 10 words in blocks of 4 make 2,
    // 4, 4.
    const Digit first = quotient_words - (quotient_words - 1) / block_words * block_words;
    units += quotient_block_units(first, divisor_words);
    units += std::uint64_t((quotient_words - first) / block_words) * quotient_block_units(block_words, divisor_words);
    return units;
}

std::uint64_t root_step_units(Digit words) { return 3 * product_units(words); }

std::uint64_t root_units(const Digit* sizes, Digit count) {
    std::uint64_t units = 0;
    // Each step is charged at one word above its listed size.
    for (Digit k = 0; k < count; ++k) units += root_step_units(sizes[k] + 1);
    return units;
}

}  // namespace digits
