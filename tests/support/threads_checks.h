// Test support: every constant computed with 1, 2, 3 and 8 threads, compared with its reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "natural/thread_pool.h"
#include "support/reference.h"

namespace digits::test {

// Pairs a reference name with the function that computes the same constant, so one loop can check
// them all.
struct ConstantMaker {
    const char* name;  // of the reference file
    std::function<std::string(Digit)> text;
};

inline const std::vector<ConstantMaker>& constant_makers() {
    // Built on the first call and shared by later ones. The lambdas capture nothing: each call
    // constructs its constant anew for the digit count it is given.
    static const std::vector<ConstantMaker> makers = {
        {"pi", [](Digit d) { return text_of(Pi(d)); }},
        {"exp1", [](Digit d) { return text_of(Exp1(d)); }},
        {"zeta3", [](Digit d) { return text_of(Zeta3(d)); }},
        {"gamma", [](Digit d) { return text_of(EulerGamma(d)); }},
        {"ln2", [](Digit d) { return text_of(Ln(2, d)); }},
    };
    return makers;
}

// The constants named in `only` (all when empty) at each count, with each thread count.
inline void check_constants_with_threads(std::initializer_list<Digit> counts,
                                         std::initializer_list<std::string> only = {}) {
    const unsigned saved = thread_count();
    for (const ConstantMaker& c : constant_makers()) {
        // Compares string contents, so a name must match the table exactly: {"pi"} with two digit
        // counts gives 2 * 4 = 8 computations.
        if (only.size() != 0 && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
        for (Digit d : counts) {
            // Fetched once per digit count, outside the thread loop, so all four runs are held to
            // the same text.
            const std::string want = expected_text(c.name, d);
            for (unsigned threads : {1u, 2u, 3u, 8u}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(d) + " digits, " +
                             std::to_string(threads) + " threads");
                // Must precede c.text(d), which does the computing.
                set_thread_count(threads);
                EXPECT_TRUE(same_digits(c.text(d), want));
            }
        }
    }
    // A failed EXPECT_TRUE does not leave the function, so mismatches still reach this restore.
    set_thread_count(saved);
}

}  // namespace digits::test
