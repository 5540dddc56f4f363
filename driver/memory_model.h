// The measured peak memory of each constant, from which driver/memory_estimate.cpp estimates a
// run's. Measured by bench/memory_model.sh on one thread (DIGITS_THREADS=1, pinned to one core
// of an x86-64 machine with glibc), the peak as the kernel's largest resident size of the process
// (wait4's ru_maxrss, through /usr/bin/time), on this code; that script prints these rows again
// from fresh runs, to be pasted here whenever the memory of the runs changes. The peaks move by
// a few percent with the order of allocations (exp(1) to 10^6 digits: 16.5 or 19.0 MB on two
// builds). Leaving out a row and estimating its count from the rows beside it (a decade apart)
// misses its peak by at most 17 %, mostly by less than 10 %. Beyond the last row its bytes per
// digit hold, which overestimates (they keep falling with the count: on earlier code ln(2) and
// zeta(3) at 10^9 digits peaked at 0.80 and 0.72 of their 10^8 rows'; the 10^9 rows of pi and
// exp(1) are single runs of this code, 5 and 2 minutes long, gamma's 10^8 row one of the previous
// version, 12 minutes long, not part of the script's default counts). What stays resident is all in it: the
// transform tables and the scratch each thread keeps (up to 1 GiB), the write buffer.
#pragma once

#include <cstdint>

namespace digits::memory_model {

// The peak of a run of 0 digits: the program, its libraries and its first allocations.
inline constexpr double kStartup = 5.11e6;

// (peak - kStartup) / digits at measured counts, in increasing counts per constant (the program's
// numbers: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2)). Between two counts the estimate
// interpolates geometrically, beyond the last it keeps the last value.
struct Point {
    int constant;
    std::uint64_t digits;
    double bytes_per_digit;
};

inline constexpr Point kPoints[] = {
    {1, 100000, 16.51},
    {1, 300000, 13.19},
    {1, 1000000, 11.78},
    {1, 3000000, 11.34},
    {1, 10000000, 10.22},
    {1, 30000000, 6.53},
    {1, 100000000, 5.48},
    {1, 1000000000, 5.74},
    {2, 100000, 17.16},
    {2, 300000, 10.28},
    {2, 1000000, 7.99},
    {2, 3000000, 7.88},
    {2, 10000000, 6.77},
    {2, 30000000, 5.70},
    {2, 100000000, 5.05},
    {2, 1000000000, 4.33},
    {3, 100000, 16.75},
    {3, 300000, 11.10},
    {3, 1000000, 9.67},
    {3, 3000000, 8.09},
    {3, 10000000, 8.16},
    {3, 30000000, 8.48},
    {3, 100000000, 6.60},
    {4, 100000, 21.42},
    {4, 300000, 17.19},
    {4, 1000000, 16.09},
    {4, 3000000, 15.36},
    {4, 10000000, 14.97},
    {4, 100000000, 11.55},
    {5, 100000, 15.40},
    {5, 300000, 10.73},
    {5, 1000000, 9.12},
    {5, 3000000, 8.39},
    {5, 10000000, 7.44},
    {5, 30000000, 8.09},
    {5, 100000000, 6.65},
};

// What each thread beyond the first adds to the peak at 10^7 digits: a (threads - 1) (digits /
// 10^7)^kThreadExponent, a fitted by least squares on the ratios estimate / measured over runs of
// 2, 4, 8 and 16 threads at 10^6 and 10^7 digits (gamma 10^6), the peaks within 0.87 to 1.15
// times the estimate.
// (Not linear in truth: the second thread costs the most; one thread keeps more freed blocks.
// zeta(3) and ln(2), refitted on 1, 2 and 8 threads at 10^6 to 10^7 digits, whose one-thread runs
// keep the most: peaks 0.64 to 1.49 times the estimate, below it at 10^6 digits on 8 threads, above it at
// 10^7.)
inline constexpr double kThreadExponent = 0.5;

struct ThreadGrowth {
    int constant;
    double bytes_per_thread;
};

inline constexpr ThreadGrowth kThreadGrowth[] = {
    {1, 2.55e6},
    {2, 2.29e6},
    {3, 3.77e6},
    {4, 7.20e6},
    {5, 1.8e6},
};

}  // namespace digits::memory_model
