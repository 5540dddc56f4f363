// Timing shared by the benchmarks: wall-clock seconds, and best times of ours and a peer taken
// alternately so that a change in the machine's load falls on both.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace bench {

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds per call of f, over `reps` calls.
inline double time_once(const std::function<void()>& f, int reps = 1) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    return seconds_since(t0) / reps;
}

// Best times per call of ours and the peer, `reps` calls each per round, rounds alternating: at
// least three, and more until about `budget` seconds have been spent in all.
inline std::pair<double, double> best_times(const std::function<void()>& ours,
                                            const std::function<void()>& peer, int reps = 1,
                                            double budget = 0.5) {
    double a = 1e30, b = 1e30, total = 0;
    for (int k = 0; k < 3 || (total < budget && k < 1000); ++k) {
        double x = time_once(ours, reps), y = time_once(peer, reps);
        a = std::min(a, x);
        b = std::min(b, y);
        total += (x + y) * reps;
    }
    return {a, b};
}

}  // namespace bench
