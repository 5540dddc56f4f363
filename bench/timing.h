// Timing shared by the benchmarks: wall-clock seconds, and best or median times of ours and its
// peers taken alternately so that a change in the machine's load falls on all of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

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

// How many rounds median_times takes. Each call is repeated `reps` times per round, reps doubling
// until the first function's round takes at least `min_round_seconds` (0: one call per round).
// Rounds: at least `min_rounds`, more while fewer than `max_rounds` have been run and they have
// taken less than `budget` seconds in all, and one more when `odd_rounds` asks for an odd count
// (so that the median is a measured time).
struct Rounds {
    double min_round_seconds = 0;
    int min_rounds = 3;
    int max_rounds = 101;
    double budget = 1.0;
    bool odd_rounds = false;
};

inline double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Median seconds per call of each function, the functions timed in turn in every round.
inline std::vector<double> median_times(const std::vector<std::function<void()>>& fs,
                                        const Rounds& plan) {
    int reps = 1;
    if (plan.min_round_seconds > 0)
        while (time_once(fs[0], reps) * reps < plan.min_round_seconds && reps < (1 << 20))
            reps *= 2;
    std::vector<std::vector<double>> t(fs.size());
    double total = 0;
    for (int k = 0; k < plan.min_rounds || (total < plan.budget && k < plan.max_rounds) ||
                    (plan.odd_rounds && k % 2 == 0);
         ++k)
        for (std::size_t i = 0; i < fs.size(); ++i) {
            const double s = time_once(fs[i], reps);
            t[i].push_back(s);
            total += s * reps;
        }
    std::vector<double> m;
    for (auto& v : t) m.push_back(median(std::move(v)));
    return m;
}

// The same for ours and one peer.
inline std::pair<double, double> median_times(const std::function<void()>& ours,
                                              const std::function<void()>& peer,
                                              const Rounds& plan) {
    const std::vector<double> m = median_times({ours, peer}, plan);
    return {m[0], m[1]};
}

}  // namespace bench
