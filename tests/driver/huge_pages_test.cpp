// The program's allocation functions (driver/huge_pages.cpp, linked into this test as into the
// programs): every form of new and delete, their failures as the standard has them, and the
// huge-page advice on long blocks only.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "driver/huge_pages.h"

namespace digits {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kReplaced = false;  // the sanitizers keep their own allocation functions
#else
constexpr bool kReplaced = true;
#endif

// The VmFlags line of the mapping holding p in /proc/self/smaps ("" when not found).
std::string vm_flags_at(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin, end;
        char dash;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = begin <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return "";
}

bool aligned(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

TEST(HugePages, EveryFormOfNewAndDeleteGivesUsableAlignedBlocks) {
    for (std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(1000), std::size_t(5) << 20}) {
        SCOPED_TRACE(bytes);
        void* p = ::operator new(bytes);
        std::memset(p, 1, bytes);
        ::operator delete(p, bytes);
        char* q = new char[bytes + 1];
        std::memset(q, 2, bytes + 1);
        delete[] q;
        void* r = ::operator new(bytes, std::nothrow);
        ASSERT_NE(r, nullptr);
        ::operator delete(r, std::nothrow);
        for (std::size_t a : {std::size_t(64), std::size_t(4096), std::size_t(1) << 21}) {
            void* s = ::operator new(bytes, std::align_val_t(a));
            EXPECT_TRUE(aligned(s, a)) << a;
            std::memset(s, 3, bytes);
            ::operator delete(s, bytes, std::align_val_t(a));
            double* t = new (std::align_val_t(a), std::nothrow) double[bytes / 8 + 1];
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(aligned(t, a)) << a;
            t[bytes / 8] = 1.0;
            ::operator delete[](t, std::align_val_t(a));
        }
    }
}

int handler_calls = 0;

TEST(HugePages, FailuresCallTheNewHandlerThenThrowOrGiveNull) {
    if (!kReplaced) GTEST_SKIP() << "the sanitizers' allocation functions";
    const std::size_t impossible = SIZE_MAX / 2;
    EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](impossible, std::align_val_t(64)), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible, std::align_val_t(4096), std::nothrow), nullptr);
    // The handler runs until it gives up (it removes itself): then std::bad_alloc, or null.
    for (bool nothrow : {false, true}) {
        handler_calls = 0;
        std::set_new_handler([] {
            if (++handler_calls == 3) std::set_new_handler(nullptr);
        });
        if (nothrow) {
            EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
        } else {
            EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
        }
        EXPECT_EQ(handler_calls, 3);
    }
}

TEST(HugePages, LongBlocksAreAdvisedAndShortOnesAreNot) {
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    // Fresh mappings of their own, so that no earlier advice shows: a long one is marked "hg"
    // (MADV_HUGEPAGE), one just below the size is not.
    for (std::size_t bytes : {std::size_t(64) << 20, kHugePageAdviceFrom - 4096}) {
        void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        advise_huge_pages(map, bytes);
        const std::string flags = vm_flags_at(static_cast<char*>(map) + bytes / 2);
        EXPECT_EQ(flags.find(" hg") != std::string::npos, bytes >= kHugePageAdviceFrom) << flags;
        ::munmap(map, bytes);
    }
    // A long block from the program's new is advised wherever the C library put it.
    if (kReplaced) {
        const std::size_t bytes = std::size_t(64) << 20;
        std::unique_ptr<char[]> block(new char[bytes]);
        const std::string flags = vm_flags_at(block.get() + bytes / 2);
        EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    }
}

}  // namespace
}  // namespace digits
