// The measured peak memory of each constant, from which driver/memory_estimate.cpp estimates a
// run's. Measured by bench/memory_model.sh on one thread (DIGITS_THREADS=1, pinned to one core
// of an x86-64 machine with glibc), the peak as the kernel's largest resident size of the process
// (wait4's ru_maxrss, through /usr/bin/time), on this code; that script prints these rows again
// from fresh runs, to be pasted here whenever the memory of the runs changes. The peaks move by
// a few percent with the order of allocations (exp(1) to 10^6 digits: 16.5 or 19.0 MB on two
// builds). Leaving out a row and estimating its count from the rows beside it (a decade apart)
// misses its peak by at most 17 %, mostly by less than 10 %. What stays resident is all in it: the
// transform tables and the scratch each thread keeps (up to 1.25 GiB), the write buffer.
#pragma once

#include <cstdint>

namespace digits::memory_model {

// The peak of a run of 0 digits: the program, its libraries and its first allocations.
inline constexpr double kStartup = 5.03e6;

// (peak - kStartup) / digits at measured counts, in increasing counts per constant (the program's
// numbers: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2)). Between two counts the estimate
// interpolates geometrically, beyond the last it keeps the last value.
struct Point {
    int constant;
    std::uint64_t digits;
    double bytes_per_digit;
};

inline constexpr Point kPoints[] = {
    {1, 100000, 18.88},
    {1, 300000, 17.76},
    {1, 1000000, 14.32},
    {1, 3000000, 14.56},
    {1, 10000000, 16.03},
    {1, 30000000, 12.90},
    {1, 99999999, 13.83},  // the last count on binary splitting
    {1, 100000000, 15.44},  // the AGM
    {2, 100000, 15.28},
    {2, 300000, 12.56},
    {2, 1000000, 11.48},
    {2, 3000000, 9.91},
    {2, 10000000, 9.78},
    {2, 30000000, 11.27},
    {2, 100000000, 9.62},
    {3, 100000, 21.22},
    {3, 300000, 21.11},
    {3, 1000000, 19.53},
    {3, 3000000, 20.06},
    {3, 10000000, 20.71},
    {3, 30000000, 18.36},
    {3, 100000000, 17.23},
    {4, 100000, 36.74},
    {4, 300000, 38.30},
    {4, 1000000, 32.88},
    {4, 3000000, 31.34},
    {4, 10000000, 32.43},
    {5, 100000, 21.79},
    {5, 300000, 19.29},
    {5, 1000000, 14.70},
    {5, 3000000, 16.88},
    {5, 10000000, 17.37},
    {5, 30000000, 15.25},
    {5, 100000000, 15.85},
};

// What each thread beyond the first adds to the peak at 10^7 digits: a (threads - 1) (digits /
// 10^7)^kThreadExponent, a fitted by least squares on the ratios estimate / measured over runs of
// 2, 4, 8 and 16 threads at 10^6 and 10^7 digits (gamma 10^6), the peaks within 0.87 to 1.15
// times the estimate.
// (Not linear in truth: the second thread costs the most; one thread keeps more freed blocks.)
inline constexpr double kThreadExponent = 0.5;

struct ThreadGrowth {
    int constant;
    double bytes_per_thread;
};

inline constexpr ThreadGrowth kThreadGrowth[] = {
    {1, 2.55e6},
    {2, 2.29e6},
    {3, 3.71e6},
    {4, 6.70e6},
    {5, 3.75e6},
};

}  // namespace digits::memory_model
