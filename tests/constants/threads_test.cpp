// Every constant's digits with 1, 2, 3 and 8 threads against the reference files: the parallel
// halves of every splitting must give the same value as the serial tree. (8 threads on a 2-core
// machine still exercises the parallel paths, only more slowly.)
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "fft/context.h"

#include "support/threads_checks.h"

namespace digits {
namespace {

using namespace test;

// Counts from the direct sums to well past the parallel threshold of each splitting.
TEST(Threads, EveryConstantGivesTheReferenceDigitsAtEveryThreadCount) {
#if defined(__SANITIZE_THREAD__)
    check_constants_with_threads({100, 12000});  // past every parallel threshold, kept cheap
#else
    check_constants_with_threads({0, 1, 100, 9999, 10001, 30000, 60000});
#endif
}

// The same with the products of this thread (the joins of the upper levels, the divisions, the
// roots and the output) spread over the pool from far shorter lengths than the default, so that
// the parallel transforms are crossed at these counts too.
TEST(Threads, EveryConstantWithParallelProductsFromShortLengths) {
    TransformContext& ctx = default_context();
#if defined(__SANITIZE_THREAD__)
    const std::size_t saved = ctx.set_parallel_length(std::size_t(1) << 9);
    check_constants_with_threads({12000});
#else
    const std::size_t saved = ctx.set_parallel_length(std::size_t(1) << 10);
    check_constants_with_threads({10001, 60000});
#endif
    ctx.set_parallel_length(saved);
}

}  // namespace
}  // namespace digits
