// The progress hooks: every stage of every constant's computation and output ends with its work
// model's total exactly (so the share shown runs from 0 to 100%), with the series' halves counted
// from the pool's workers; stages inside a stage stay silent; the splitting model against the
// recursion it counts.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "natural/progress.h"
#include "natural/reciprocal_ladder.h"
#include "natural/thread_pool.h"
#include "support/thread_count_scope.h"

namespace digits {
namespace {

struct Finished {
    Phase phase;
    std::uint64_t done, total;
};

// Records every stage that ends.
class RecordingSink : public ProgressSink {
public:
    void finished(Phase phase, std::uint64_t done, std::uint64_t total) override {
        std::lock_guard<std::mutex> hold(lock_);
        stages.push_back({phase, done, total});
    }
    std::string phases() const {
        std::string names;
        for (const Finished& f : stages) names += std::string(names.empty() ? "" : " ") + phase_name(f.phase);
        return names;
    }
    std::vector<Finished> stages;

private:
    std::mutex lock_;
};

// The joins of the splitting recursion itself, for the model to match.
std::uint64_t split_units_by_recursion(Digit terms, Digit leaf) {
    if (terms <= leaf || terms < 2) return 0;
    return product_units(terms) + split_units_by_recursion(terms / 2, leaf) +
           split_units_by_recursion(terms - terms / 2, leaf);
}

TEST(Progress, SplitModelCountsTheJoinsOfTheRecursion) {
    for (Digit leaf : {1u, 3u})
        for (Digit terms : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 100u, 511u, 512u, 513u, 1023u, 1025u, 99999u, 1u << 20})
            EXPECT_EQ(split_units(terms, leaf), split_units_by_recursion(terms, leaf)) << terms << " leaf " << leaf;
}

// Each computation with its expected stages, in order; a FixedPoint's output is one more stage.
struct Case {
    const char* name;
    std::function<std::string()> compute;  // the digits written, so that output is covered
    const char* phases;
};

template <class C>
std::string text_of(const C& constant) {
    std::ostringstream out;
    out << static_cast<const FixedPoint&>(constant);
    return out.str();
}

TEST(Progress, EveryStageEndsAtItsModelsTotalOnAnyThreadCount) {
    // Past the series' parallel threshold, the reciprocal division, the Newton root and the
    // decimal tree (fewer digits under ThreadSanitizer, still past all of them).
#if defined(__SANITIZE_THREAD__)
    const Digit d = 20000;
#else
    const Digit d = 100000;
#endif
    const Case cases[] = {
        {"pi", [&] { return text_of(Pi(d)); }, "series division root output"},
        {"pi (arithmetic-geometric mean)", [&] { return text_of(Pi(d, Formula::check)); }, "AGM output"},
        {"exp(1)", [&] { return text_of(Exp1(d)); }, "series division output"},
        {"zeta(3)", [&] { return text_of(Zeta3(d)); }, "series division output"},
        {"ln(2)", [&] { return text_of(Ln(2, d)); }, "series division output"},
        {"gamma", [&] { return text_of(EulerGamma(10000)); },
         "series division series division series division series division series division output"},
    };
    for (unsigned threads : {1u, 4u}) {
        const test::ThreadCountScope count(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            RecordingSink sink;
            std::string text;
            {
                const ProgressScope scope(&sink);
                text = c.compute();
            }
            ASSERT_FALSE(sink.stages.empty());
            EXPECT_EQ(sink.phases(), c.phases);
            for (const Finished& f : sink.stages) {
                EXPECT_GT(f.total, 0u) << phase_name(f.phase);
                EXPECT_EQ(f.done, f.total) << phase_name(f.phase);
            }
            // What the sink saw after the run: idle, nothing owning it.
            EXPECT_EQ(sink.read().phase, Phase::idle);
        }
    }
}

TEST(Progress, TheOutputEndsAtItsTotalWithAndWithoutTheTree) {
    // The tree starts at twice its leaf's digits; one digit and a zero fraction go without.
    const Digit leaf = kWriteLeafDigits;
    for (Digit d : {Digit(1), 2 * leaf - 1, 2 * leaf, 2 * leaf + 1, 8 * leaf + 3}) {
        for (bool zero : {false, true}) {
            FixedPoint x(d);
            if (!zero) x.value = Pi(d).value;
            RecordingSink sink;
            {
                const ProgressScope scope(&sink);
                std::ostringstream out;
                out << x;
            }
            ASSERT_EQ(sink.phases(), "output") << d;
            EXPECT_EQ(sink.stages[0].done, sink.stages[0].total) << d << (zero ? " zero" : "");
        }
    }
}

TEST(Progress, StagesInsideAStageAndOtherPhasesCountNothing) {
    RecordingSink sink;
    const ProgressScope scope(&sink);
    {
        const ProgressStage outer(Phase::root, 10);
        progress_add(Phase::root, 3);
        {
            const ProgressStage inner(Phase::root, 100);  // the nested Newton root of a mean
            progress_add(Phase::root, 50);
            const ProgressStage other(Phase::division, 100);
            progress_add(Phase::division, 50);
        }
        progress_add(Phase::division, 7);  // not the owning phase
        progress_add(Phase::root, 7);
        EXPECT_EQ(sink.read().phase, Phase::root);
        EXPECT_EQ(sink.read().done, 10u);
    }
    ASSERT_EQ(sink.stages.size(), 1u);
    EXPECT_EQ(sink.stages[0].done, 10u);
    // A new stage starts from zero, with a new stage number.
    const std::uint64_t before = sink.read().stage;
    const ProgressStage next(Phase::output, 5);
    EXPECT_EQ(sink.read().done, 0u);
    EXPECT_EQ(sink.read().total, 5u);
    EXPECT_EQ(sink.read().stage, before + 1);
}

TEST(Progress, TasksOnWorkersReportToTheirQueuersSinkAndNoneWithout) {
    const test::ThreadCountScope count(4);
    RecordingSink sink;
    auto both = [] {
        parallel_invoke([] { progress_add(Phase::series, 1); }, [] { progress_add(Phase::series, 2); });
    };
    {
        const ProgressScope scope(&sink);
        const ProgressStage stage(Phase::series, 3000);
        for (int i = 0; i < 1000; ++i) both();
        EXPECT_EQ(sink.read().done, 3000u);
    }
    // No sink here: the workers must not keep the last one.
    std::atomic<int> with_sink{0};
    for (int i = 0; i < 100; ++i)
        parallel_invoke([&] { with_sink += progress_sink() != nullptr; }, [&] { with_sink += progress_sink() != nullptr; });
    EXPECT_EQ(progress_sink(), nullptr);
    EXPECT_EQ(with_sink.load(), 0);
}

}  // namespace
}  // namespace digits
