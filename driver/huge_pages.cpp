// The program's allocation functions: the standard ones, except that a block of 4 MiB or more is
// advised to the kernel as transparent huge-page memory (madvise MADV_HUGEPAGE).
//
// Why: a long run's values and transform scratch span hundreds of megabytes, walked again and
// again with large strides. On 4 KiB pages the processor's page walks and the kernel's page
// faults (a freed long block goes back to the system and comes back as fresh pages) took about a
// tenth of pi's time at 10^8 digits; on 2 MiB pages the run is 9% faster on one thread and 10 to
// 20% on two, at the same peak memory. Systems whose transparent huge pages are "always" use them
// anyway, "never" ignores the advice, and the default here ("madvise") needs it.
//
// The library allocates only through new, so replacing the allocation functions in the program
// (a standard C++ mechanism) reaches every long block while the library stays portable. Linked
// into the two programs only; the replacement not under the sanitizers, which bring their own.
#include "driver/huge_pages.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace digits {

void advise_huge_pages(void* p, std::size_t bytes) noexcept {
    if (p == nullptr || bytes < kHugePageAdviceFrom) return;
    // Only whole 2 MiB pages inside the block: the advice covers no byte of a neighbour's.
    constexpr std::uintptr_t page = std::uintptr_t(1) << 21;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (at + page - 1) & ~(page - 1), end = (at + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace digits

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

void* allocate(std::size_t bytes, std::size_t alignment) noexcept {
    if (bytes == 0) bytes = 1;
    void* p;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(bytes);
    } else {
        // aligned_alloc wants a multiple of the alignment.
        if (bytes > SIZE_MAX - alignment) return nullptr;
        p = std::aligned_alloc(alignment, (bytes + alignment - 1) & ~(alignment - 1));
    }
    digits::advise_huge_pages(p, bytes);
    return p;
}

// As the standard's: on failure the new-handler, if any, is called and the allocation tried
// again; without one, std::bad_alloc.
void* allocate_or_throw(std::size_t bytes, std::size_t alignment) {
    for (;;) {
        if (void* p = allocate(bytes, alignment)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_or_null(std::size_t bytes, std::size_t alignment) noexcept {
    try {
        return allocate_or_throw(bytes, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_or_throw(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_or_throw(n, std::size_t(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_or_null(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_or_null(n, std::size_t(a));
}

// Every form of delete gives the block back to the C library, which made it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif
