// The transforms' parts, for a transform spread over several threads: the radix-4 pass of one
// node on a range of its columns, and whole nodes below it. Included by each kernel file after
// butterflies.h, for its lane type; the passes and nodes are the ones the whole transforms run,
// so a transform put together from them computes the same values.
#pragma once

#include <cstddef>

#include "fft/kernels.h"

namespace digits::fft {
namespace {

static_assert(kLeaf == kNodeLeaf, "the nodes a spread transform splits are the ones that recurse");

template <class V>
void forward_node_kernel(double* x, std::size_t m, std::size_t j, const double* T, double p) {
    forward_node<V>(x, m, j, T, Mod<V>(p));
}

template <class V>
void forward_columns_kernel(double* x, std::size_t q, std::size_t j, const double* T, double p,
                            std::size_t from, std::size_t to) {
    forward_radix4<V>(x, q, j, T, Mod<V>(p), from, to);
}

template <class V>
void inverse_node_kernel(double* x, const double* y, std::size_t m, std::size_t j,
                         const double* T, double p) {
    inverse_node<V>(x, y, m, j, T, Mod<V>(p), nullptr);
}

template <class V>
void inverse_columns_kernel(double* x, std::size_t q, std::size_t j, const double* T, double p,
                            std::size_t from, std::size_t to, const double* scale) {
    if (scale)
        inverse_radix4<V, true>(x, q, j, T, Mod<V>(p), from, to, *scale);
    else
        inverse_radix4<V>(x, q, j, T, Mod<V>(p), from, to);
}

}  // namespace
}  // namespace digits::fft
