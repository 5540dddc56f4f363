// Allocation probe for bench/peak_probe.sh (not a build target): replaces operator new and
// delete, counts the live heap bytes and keeps the blocks of 1 MB and more with their call
// stacks; at exit prints to standard error the heap peak and the large blocks live at it (taken
// again whenever the live total passes the last peak by 1/512), so that one run shows which
// values and scratch set a constant's peak. With PEAK_PROBE_EVERY=S (seconds) it also prints,
// every S seconds, the largest live total of that interval, to tell the phases' peaks apart
// (the program prints its computing time between them); with PEAK_PROBE_FROM=S the peak reported
// is the largest after the first S seconds (the peak of a later phase). Uses glibc (malloc_usable_size,
// backtrace).
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <unistd.h>

namespace {
constexpr std::size_t kBig = 1 << 20;
constexpr int kSlots = 4096, kDepth = 28;
struct Slot { void* p; std::size_t n; int depth; void* bt[kDepth]; };
Slot live[kSlots], snap[kSlots];
int snap_count = 0;
std::size_t snap_total = 0;
std::atomic<std::size_t> total{0};
std::atomic<std::size_t> interval_peak{0};
std::atomic<bool> armed{true};  // whether the peak is taken (false until PEAK_PROBE_FROM)  // the largest total since the last timeline line
std::mutex mu;
thread_local bool inside = false;
char* tag_now = nullptr;

void on_alloc(void* p) {
    if (!p) return;
    std::size_t n = malloc_usable_size(p);
    std::size_t t = total.fetch_add(n) + n;
    for (std::size_t was = interval_peak.load(); t > was && !interval_peak.compare_exchange_weak(was, t);) {}
    if (n < kBig && (t <= snap_total + (snap_total >> 9) || !armed.load())) return;
    if (inside) return;
    inside = true;
    std::lock_guard<std::mutex> g(mu);
    if (n >= kBig) {
        for (int i = 0; i < kSlots; ++i) if (!live[i].p) { live[i].p = p; live[i].n = n; live[i].depth = backtrace(live[i].bt, kDepth); break; }
    }
    if (armed.load() && t > snap_total + (snap_total >> 9)) {
        snap_count = 0;
        for (int i = 0; i < kSlots; ++i) if (live[i].p) snap[snap_count++] = live[i];
        snap_total = t;
    }
    inside = false;
}
void on_free(void* p) {
    if (!p) return;
    std::size_t n = malloc_usable_size(p);
    total.fetch_sub(n);
    if (n >= kBig) {
        std::lock_guard<std::mutex> g(mu);
        for (int i = 0; i < kSlots; ++i) if (live[i].p == p) { live[i].p = nullptr; break; }
    }
}
// The timeline: a detached thread, started before main.
struct Timeline {
    Timeline() {
        if (const char* from = std::getenv("PEAK_PROBE_FROM")) {
            armed = false;
            const double seconds = std::atof(from);
            std::thread([seconds] {
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                armed = true;
            }).detach();
        }
        const char* every = std::getenv("PEAK_PROBE_EVERY");
        if (!every) return;
        const double seconds = std::atof(every);
        std::thread([seconds] {
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                char line[96];
                int len = snprintf(line, sizeof line, "at %.1f s: peak %.1f MB, live %.1f MB\n", at,
                                   interval_peak.exchange(total.load()) / 1e6, total.load() / 1e6);
                write(2, line, len);
            }
        }).detach();
    }
} timeline;
struct Report {
    ~Report() {
        char line[128];
        int len = snprintf(line, sizeof line, "PEAK heap %.2f MB, %d blocks >= 1 MB:\n", snap_total / 1e6, snap_count);
        write(2, line, len);
        for (int i = 0; i < snap_count; ++i) {
            len = snprintf(line, sizeof line, "== %.2f MB\n", snap[i].n / 1e6);
            write(2, line, len);
            backtrace_symbols_fd(snap[i].bt + 2, snap[i].depth - 2, 2);
        }
    }
} report;
void* plain(std::size_t n) { void* p = std::malloc(n ? n : 1); on_alloc(p); return p; }
void* aligned(std::size_t n, std::size_t a) { void* p = nullptr; if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, n ? n : 1)) p = nullptr; on_alloc(p); return p; }
void release(void* p) { on_free(p); std::free(p); }
}  // namespace

void* operator new(std::size_t n) { void* p = plain(n); if (!p) throw std::bad_alloc(); return p; }
void* operator new[](std::size_t n) { void* p = plain(n); if (!p) throw std::bad_alloc(); return p; }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return plain(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return plain(n); }
void* operator new(std::size_t n, std::align_val_t a) { void* p = aligned(n, std::size_t(a)); if (!p) throw std::bad_alloc(); return p; }
void* operator new[](std::size_t n, std::align_val_t a) { void* p = aligned(n, std::size_t(a)); if (!p) throw std::bad_alloc(); return p; }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
