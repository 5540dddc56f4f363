// Every constant's digits with 1, 2, 3 and 8 threads against the reference files: the parallel
// halves of every splitting must give the same value as the serial tree. (8 threads on a 2-core
// machine still exercises the parallel paths, only more slowly.)
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace digits
