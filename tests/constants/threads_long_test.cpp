// label: heavy
// Every constant's digits with 1, 2, 3 and 8 threads at the long end of the reference files.
#include <gtest/gtest.h>

#include "support/threads_checks.h"

namespace digits {
namespace {

TEST(ThreadsLong, EveryConstantGivesTheReferenceDigitsAtEveryThreadCount) {
    test::check_constants_with_threads({150000, 250000});
}

TEST(ThreadsLong, PiGivesTheReferenceDigitsAtEveryThreadCount) {
    test::check_constants_with_threads({1000000}, {"pi"});
}

}  // namespace
}  // namespace digits
