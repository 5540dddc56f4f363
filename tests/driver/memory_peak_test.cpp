// label: heavy
// The memory estimate against the peak resident size of whole runs (the kernel's ru_maxrss of
// the child), within 15 %: a change to the runs' memory that the table in driver/memory_model.h
// does not follow shows here (bench/memory_model.sh measures it again and prints the new rows).
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/memory_estimate.h"
#include "driver/program_runner.h"

namespace digits {
namespace {

using namespace test;

TEST_F(Program, EstimateMatchesMeasuredPeaks) {
    const char* files[] = {"", "pi.txt", "exp1.txt", "zeta3.txt", "gamma.txt", "ln2.txt"};
    for (int constant = 1; constant <= 5; ++constant) {
        for (const std::uint64_t n : {100000u, 1000000u}) {
            SCOPED_TRACE(testing::Message() << "constant " << constant << ", " << n << " digits");
            const pid_t pid = start({std::to_string(constant), std::to_string(n)},
                                    [] { ::setenv("DIGITS_THREADS", "1", 1); });
            int status = 0;
            rusage usage{};
            ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            const double measured = double(usage.ru_maxrss) * 1024;
            const double estimate = double(estimated_peak(constant, n, 1));
            EXPECT_NEAR(measured / estimate, 1.0, 0.15) << measured << " bytes measured, " << estimate << " estimated";
            fs::remove(dir_ / files[constant]);
        }
    }
}

}  // namespace
}  // namespace digits
