#include "driver/memory_estimate.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>

#include "driver/memory_model.h"

namespace digits {

namespace {

using memory_model::kPoints;
using memory_model::kThreadGrowth;

// The measured points of a constant, in increasing digit counts (pi's for an unknown number).
struct Points {
    const memory_model::Point* first;
    const memory_model::Point* last;  // one past
};

Points points_of(int constant) {
    const auto has = [&constant](const memory_model::Point& p) { return p.constant == constant; };
    if (std::none_of(std::begin(kPoints), std::end(kPoints), has)) constant = 1;
    const auto first = std::find_if(std::begin(kPoints), std::end(kPoints), has);
    const auto last = std::find_if_not(first, std::end(kPoints), has);
    return {first, last};
}

// Bytes per digit at n: geometric interpolation between the neighbouring measured counts (the
// peak is nearly proportional to the count, with steps where the transform lengths double), the
// nearest measured value outside them.
double bytes_per_digit(const Points& points, double n) {
    const memory_model::Point* p = points.first;
    if (n <= double(p->digits)) return p->bytes_per_digit;
    for (; p + 1 != points.last; ++p) {
        const double n0 = double(p->digits), n1 = double(p[1].digits);
        if (n > n1) continue;
        const double t = std::log(n / n0) / std::log(n1 / n0);
        return p->bytes_per_digit * std::pow(p[1].bytes_per_digit / p->bytes_per_digit, t);
    }
    return p->bytes_per_digit;
}

// What each thread beyond the first adds: its own transform tables and scratch and the blocks
// of its share of the splitting, growing more slowly than the count (measured from 10^6 to
// 10^7 digits: about as its square root).
double thread_growth(int constant, std::uint64_t decimals, unsigned threads) {
    double at_ten_million = 0;
    for (const auto& g : kThreadGrowth)
        if (g.constant == 1) at_ten_million = g.bytes_per_thread;  // pi's for a constant without a row
    for (const auto& g : kThreadGrowth)
        if (g.constant == constant) at_ten_million = g.bytes_per_thread;
    const double others = threads > 1 ? double(threads - 1) : 0;
    return others * at_ten_million * std::pow(double(decimals) / 1e7, memory_model::kThreadExponent);
}

std::uint64_t saturating(double bytes) {
    const double largest = double(std::numeric_limits<std::uint64_t>::max());
    return bytes >= largest ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(std::ceil(bytes));
}

}  // namespace

std::uint64_t estimated_growth(int constant, std::uint64_t decimals, unsigned threads) {
    const double n = double(decimals);
    return saturating(n * bytes_per_digit(points_of(constant), n) + thread_growth(constant, decimals, threads));
}

std::uint64_t estimated_peak(int constant, std::uint64_t decimals, unsigned threads) {
    const std::uint64_t growth = estimated_growth(constant, decimals, threads);
    const std::uint64_t startup = std::uint64_t(memory_model::kStartup);
    return growth > std::numeric_limits<std::uint64_t>::max() - startup ? growth : growth + startup;
}

std::uint64_t thread_stack_reservation() {
    std::uint64_t bytes = 8 << 20;  // the usual default, where it cannot be read
#if defined(__GLIBC__)
    // The default attributes hold what glibc resolved from RLIMIT_STACK at start-up.
    pthread_attr_t attr;
    if (::pthread_getattr_default_np(&attr) == 0) {
        std::size_t stack = 0, guard = 0;
        if (::pthread_attr_getstacksize(&attr, &stack) == 0 && ::pthread_attr_getguardsize(&attr, &guard) == 0)
            bytes = std::uint64_t(stack) + guard;
        ::pthread_attr_destroy(&attr);
    }
#endif
    return bytes;
}

std::uint64_t address_space_growth(unsigned threads, std::uint64_t growth, std::uint64_t stack) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t others = threads > 1 ? threads - 1 : 0;
    std::uint64_t reserved = others != 0 && stack > kMost / others ? kMost : others * stack;
#if defined(__GLIBC__) && UINTPTR_MAX > 0xffffffffu
    // The main thread allocates from the main arena (the heap), each other thread from one of its
    // own, up to 8 arenas per processor; then they share. An arena whose 64 MiB fill up takes
    // another: what fills them is in the growth.
    constexpr std::uint64_t kArena = 64 << 20;
    const std::uint64_t arenas =
        std::min<std::uint64_t>(others, 8 * std::uint64_t(std::max(1u, std::thread::hardware_concurrency())) - 1);
    if (arenas > 0) reserved = std::min(kMost - (arenas + 1) * kArena, reserved) + (arenas + 1) * kArena;
#endif
    return reserved > kMost - growth ? kMost : growth + reserved;
}

unsigned threads_within_address_space(int constant, std::uint64_t decimals, unsigned threads, std::uint64_t room) {
    for (unsigned k = threads; k >= 1; --k)
        if (address_space_growth(k, estimated_growth(constant, decimals, k)) <= room) return k;
    return 0;
}

std::string memory_amount(std::uint64_t bytes) {
    const bool gigabytes = bytes >= 999'950'000;  // what rounds to 1000.0 MB reads 1.0 GB
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", double(bytes) / (gigabytes ? 1e9 : 1e6), gigabytes ? "GB" : "MB");
    return text;
}

std::string memory_shortage(const char* name, std::uint64_t decimals, std::uint64_t needed, std::uint64_t available) {
    return std::string(name) + " to " + std::to_string(decimals) + " digits needs about " + memory_amount(needed) +
           " of memory; " + memory_amount(available) + " are available";
}

std::optional<bool> memory_check_setting(const char* value) {
    if (value == nullptr || std::strcmp(value, "on") == 0) return true;
    if (std::strcmp(value, "off") == 0) return false;
    return std::nullopt;
}

}  // namespace digits
