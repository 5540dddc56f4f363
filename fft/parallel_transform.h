// One transform spread over the pool's threads: its upper radix-4 passes split into ranges of
// columns, the nodes below them shared out whole. Built from the kernels' parts, so the values are
// those of the whole-transform kernels, whatever the split.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

#include "fft/kernels.h"
#include "natural/thread_pool.h"

namespace digits::fft {

// f(k) for k = 0 .. parts - 1, on the pool's threads when parts > 1 (f(0) on this one);
// rethrows the first exception after all have ended.
template <class F>
void run_parts(int parts, const F& f) {
    if (parts <= 1) return f(0);
    TaskGroup group;
    std::function<void()> tasks[64];
    const int queued = std::min(parts, 65) - 1;
    for (int k = 1; k <= queued; ++k) tasks[k - 1] = [&f, k] { f(k); };
    group.run_all(tasks, std::size_t(queued));
    for (int k = queued + 1; k < parts; ++k) group.run([&f, k] { f(k); });
    run_here_and_wait(group, [&f] { f(0); });
}

// [from, to) of part k of `parts` near-equal parts of [0, total), the inner bounds multiples of
// 4 (the kernels' vectors).
inline std::pair<std::size_t, std::size_t> part_range(std::size_t total, int parts, int k) {
    const auto bound = [&](int i) {
        if (i >= parts) return total;
        return std::min(total, std::size_t(double(total) * i / parts) & ~std::size_t(3));
    };
    return {bound(k), bound(k + 1)};
}

// As k.forward and k.multiply_inverse, in `parts` tasks at once.
// Requires: as those; parts >= 1.
void parallel_forward(const Kernels& k, double* x, std::size_t n, std::size_t nonzero,
                      const double* T, double p, int parts);
void parallel_multiply_inverse(const Kernels& k, double* x, const double* y, std::size_t n,
                               const double* T, double p, double c, int parts);

}  // namespace digits::fft
