// Every transform kernel set this processor runs, for the tests that compare them.
#pragma once

#include <vector>

#include "fft/kernels.h"

namespace digits::test {

// The portable set, then AVX2 and AVX-512 where the processor has them (AVX-512's passes hand
// ranges narrower than eight to AVX2's).
inline std::vector<const fft::Kernels*> kernel_sets() {
    std::vector<const fft::Kernels*> sets = {&fft::portable_kernels()};
    if (fft::avx2_kernels()) sets.push_back(fft::avx2_kernels());
    if (fft::avx512_kernels()) sets.push_back(fft::avx512_kernels());
    return sets;
}

// ", portable", ", AVX2" or ", AVX-512", for a failure's message.
inline const char* set_name(const fft::Kernels* k) {
    return k == &fft::portable_kernels() ? ", portable"
         : k == fft::avx2_kernels()      ? ", AVX2"
                                          : ", AVX-512";
}

}  // namespace digits::test
