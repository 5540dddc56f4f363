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

void return_large_blocks(unsigned threads) {
#if defined(__GLIBC__)
    // Fixed (no longer raised); blocks above it come fresh from the system. Measured at 10^7
    // digits of pi on 8 threads: 128 KiB kept the one-thread peak but cost 15 % of the time,
    // 1 MiB about 7 % at 1.15 x the peak, 4 MiB 3 % at up to 1.37 x, 16 MiB nothing at 1.33 x.
    // On one thread, pi to 10^8 digits: 2 MiB 712 MB resident, 4 MiB 729 MB for about 1.7 % of
    // the time, 8 MiB 768 MB, 16 MiB 789 MB, the raised threshold 855 MB; exp(1) 551 MB with
    // 4 MiB and 575 MB raised, but 6 % slower with 4 MiB: so one thread sets it for pi alone.
    mallopt(M_MMAP_THRESHOLD, threads > 1 ? 1024 * 1024 : 4 * 1024 * 1024);
#else
    (void)threads;
#endif
}

}  // namespace digits
