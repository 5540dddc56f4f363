#include "driver/thread_setting.h"

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace digits {

namespace {

unsigned affinity_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n < 1 ? 1u : n > int(kMaxThreads) ? kMaxThreads : unsigned(n);
}

}  // namespace

unsigned thread_setting(const char* value, std::string& error) {
    if (value == nullptr) return affinity_processors();
    unsigned long long n = 0;
    bool valid = *value != '\0';
    for (const char* c = value; valid && *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') valid = false;
        else if ((n = n * 10 + unsigned(*c - '0')) > kMaxThreads) n = kMaxThreads + 1;  // no overflow
    }
    if (valid && n >= 1 && n <= kMaxThreads) return unsigned(n);
    error = "DIGITS_THREADS must be a positive number of threads";
    if (valid && n > kMaxThreads) error += " of at most " + std::to_string(kMaxThreads);
    error += ", not \"" + std::string(value) + "\"";
    return 0;
}

void return_large_blocks() {
#if defined(__GLIBC__)
    // Fixed (no longer raised); blocks above it come fresh from the system, whose new pages cost
    // time. On 8 threads, medians of 3 at 10^7 digits (10^6 for gamma), 1 MiB against 4 MiB
    // against 8 MiB: pi 0.484 / 0.459 / 0.393 s at 121 / 125 / 138 MB, zeta(3) 1.50 / 1.38 / 1.26
    // s at 97 / 117 / 148 MB (one thread: 99 to 104), exp(1) 0.173 / 0.157 s, ln(2) 0.954 /
    // 0.919 s, gamma 1.34 / 1.18 s; pi to 10^8 digits 5.43 / 5.23 / 5.31 s at 701 / 734 / 841 MB
    // (one thread: 695 to 712). On 2 threads 4 MiB was as fast or faster (pi to 10^7 digits
    // 1.09 -> 1.02 s). 8 MiB takes zeta(3) past 1.3 times one thread's peak. On one thread, pi to
    // 10^8 digits: 2 MiB 712 MB resident, 4 MiB 729 MB for about 1.7 % of the time, 8 MiB 768 MB,
    // 16 MiB 789 MB, the raised threshold 855 MB; exp(1) 551 MB with 4 MiB and 575 MB raised, but
    // 6 % slower with 4 MiB: so one thread sets it for pi alone.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace digits
