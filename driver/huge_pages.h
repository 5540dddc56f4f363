// Long blocks on transparent huge pages (driver/huge_pages.cpp, which also replaces the program's
// allocation functions so that every long block gets the advice).
#pragma once

#include <cstddef>

namespace digits {

// Blocks from this size on are advised.
inline constexpr std::size_t kHugePageAdviceFrom = std::size_t(4) << 20;

// Advises the whole 2 MiB pages inside [p, p + bytes) as huge-page memory when bytes is at least
// kHugePageAdviceFrom; a hint only (the kernel may decline), so nothing is reported.
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

}  // namespace digits
