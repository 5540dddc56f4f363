// The measured peak memory of each constant, from which driver/memory_estimate.cpp estimates a
// run's. Measured by bench/memory_model.sh on one thread (DIGITS_THREADS=1, pinned to one core),
// the peak as the kernel's largest resident size of the process (wait4's ru_maxrss, through
// /usr/bin/time), on this code; that script prints these rows again from fresh runs, to be
// pasted here whenever the memory of the runs changes. What stays resident is all in it: the
// transform tables and the scratch each thread keeps (up to 1.25 GiB), the write buffer.
#pragma once

#include <cstdint>

namespace digits::memory_model {

// The peak of a run of 0 digits: the program, its libraries and its first allocations.
inline constexpr double kStartup = 5.05e6;

// (peak - kStartup) / digits at measured counts, in increasing counts per constant (the program's
// numbers: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2)). Between two counts the estimate
// interpolates geometrically, beyond the last it keeps the last value.
struct Point {
    int constant;
    std::uint64_t digits;
    double bytes_per_digit;
};

inline constexpr Point kPoints[] = {
    {1, 100000, 16.79},
    {1, 300000, 17.13},
    {1, 1000000, 14.69},
    {1, 3000000, 14.48},
    {1, 10000000, 16.41},
    {1, 30000000, 12.98},
    {2, 100000, 14.46},
    {2, 300000, 11.92},
    {2, 1000000, 14.36},
    {2, 3000000, 10.30},
    {2, 10000000, 9.66},
    {3, 100000, 20.73},
    {3, 300000, 20.18},
    {3, 1000000, 18.24},
    {3, 3000000, 20.51},
    {3, 10000000, 20.67},
    {4, 100000, 34.20},
    {4, 300000, 37.27},
    {4, 1000000, 32.99},
    {4, 3000000, 32.88},
    {4, 10000000, 33.31},
    {5, 100000, 18.47},
    {5, 300000, 18.68},
    {5, 1000000, 15.84},
    {5, 3000000, 16.46},
    {5, 10000000, 16.16},
};

// The growth (peak - kStartup) on 8 threads over that on one, the largest measured; the
// estimate takes 1/7 of the excess per thread above one, and no more above 8.
struct ThreadGrowth {
    int constant;
    double factor;
};

inline constexpr ThreadGrowth kThreadGrowth[] = {
    {1, 1.2},
    {2, 1.1},
    {3, 1.2},
    {4, 1.2},
    {5, 1.3},
};

}  // namespace digits::memory_model
