// Whether this build runs under AddressSanitizer: such builds take the smaller sizes of a test
// and skip what the sanitizer's own address space reservations break.
#pragma once

namespace digits::test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace digits::test
