// The kernel set a product runs on: the portable one, or the AVX2 one when the processor has
// AVX2 and FMA. Both compute the same values (see butterflies.h).
//
// Lengths n are powers of two, at least 16 for the transforms and multiples of 4 elsewhere; the
// arrays hold n doubles (chunk rows: `stride` apart). T is the twiddle table of context.h, with
// at least n / 2 entries; the inverse derives its twiddles from it.
#pragma once

#include <cstddef>

namespace digits::fft {

struct Kernels {
    // x[nonzero .. n) need not be set: they are taken as zero.
    void (*forward)(double* x, std::size_t n, std::size_t nonzero, const double* T, double p);
    void (*inverse)(double* x, std::size_t n, const double* T, double p);  // times n
    void (*pointwise)(double* x, const double* y, std::size_t n, double p);  // y may be x
    void (*scale_to_residues)(double* x, std::size_t n, double c, double p);
    void (*residues)(double* x, const double* chunk, std::size_t stride, int chunks,
                     std::size_t n, const double* powers, double p);
};

const Kernels& portable_kernels();
const Kernels* avx2_kernels();  // null when the processor lacks AVX2 or FMA

}  // namespace digits::fft
