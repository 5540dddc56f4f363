// The program's memory estimate, for bench/memory_model.sh to set beside the measured peaks:
// memory_estimate_bench CONSTANT THREADS DIGITS... prints "DIGITS BYTES" per count, BYTES the
// estimated peak resident size of `digits CONSTANT DIGITS` on THREADS threads.
#include <cstdio>
#include <cstdlib>

#include "driver/memory_estimate.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CONSTANT THREADS DIGITS...\n", argv[0]);
        return 1;
    }
    const int constant = std::atoi(argv[1]);
    const unsigned threads = unsigned(std::strtoul(argv[2], nullptr, 10));
    for (int i = 3; i < argc; ++i) {
        const unsigned long long n = std::strtoull(argv[i], nullptr, 10);
        std::printf("%llu %llu\n", n, (unsigned long long)digits::estimated_peak(constant, n, threads));
    }
    return 0;
}
