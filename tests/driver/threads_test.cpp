// DIGITS_THREADS as a user sets it: refused before any work unless it names 1 to 1024 threads,
// the same digits at every count, and a library failure on any thread reported once.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/program_runner.h"
#include "support/reference.h"

namespace digits {
namespace {

using namespace test;

std::function<void()> with_threads(const std::string& value) {
    return [value] { ::setenv("DIGITS_THREADS", value.c_str(), 1); };
}

TEST_F(Program, InvalidThreadCountsAreRefusedBeforeAnyWork) {
    for (const char* value : {"0", "-1", "x", "", "3x", " 2", "2 ", "+2", "0x10", "1.5", "1025",
                              "4294967297", "99999999999999999999999999"}) {
        SCOPED_TRACE(std::string("DIGITS_THREADS=\"") + value + "\"");
        write_file(dir_ / "pi.txt", "earlier");
        const Outcome r = run({"1", "100"}, with_threads(value));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string want = "digits: DIGITS_THREADS must be a positive number of threads";
        const bool too_many = std::string(value).find_first_not_of("0123456789") == std::string::npos &&
                              *value != '\0' && std::string(value) != "0";
        if (too_many) want += " of at most 1024";
        EXPECT_EQ(r.err, want + ", not \"" + value + "\"\n");
        EXPECT_EQ(result("pi.txt"), "earlier");
        EXPECT_EQ(files(), std::vector<std::string>{"pi.txt"});
    }
}

TEST_F(Program, EveryValidThreadCountGivesTheSameDigits) {
    for (const char* value : {"1", "2", "3", "8", "08", "1024"}) {
        SCOPED_TRACE(std::string("DIGITS_THREADS=") + value);
        const Outcome r = run({"3", "20000"}, with_threads(value));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(progress_lines(r.out, "zeta3.txt"));
        EXPECT_TRUE(same_digits(result("zeta3.txt"), expected_text("zeta3", 20000)));
    }
    // Unset: the processors of the affinity mask, here one.
    const Outcome r = run({"1", "20000"}, [] {
        ::unsetenv("DIGITS_THREADS");
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_digits(result("pi.txt"), expected_text("pi", 20000)));
}

// (The address-space limit that makes memory run out would stop the sanitizers' own start-up.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory runs out on whichever threads are splitting zeta(3) at the time, often several at once:
// one line, exit code 1, the earlier result kept and the temporary gone, never a hang. Limits from
// too small for the threads' stacks (the pool then runs with fewer) to failing mid-computation;
// larger limits only compute longer before they fail (over a minute each on two cores).
TEST_F(Program, OutOfMemoryOnAnyThreadIsOneLineAndExitOne) {
    for (rlim_t mib : {24, 40, 64}) {
        for (const char* threads : {"2", "8"}) {
            SCOPED_TRACE(std::to_string(mib) + " MiB, " + threads + " threads");
            write_file(dir_ / "zeta3.txt", "earlier");
            const Outcome r = run({"3", "100000000"}, [mib, threads] {
                ::setenv("DIGITS_THREADS", threads, 1);
                ::setenv("DIGITS_MEMORY_CHECK", "off", 1);  // past the refusal before work
                const rlimit limit{mib << 20, mib << 20};
                ::setrlimit(RLIMIT_AS, &limit);
            });
            if (r.status == 127) continue;  // the loader could not map the program
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.starts_with("Out of memory!(") && r.err.ends_with(")\n")) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(result("zeta3.txt"), "earlier");
            EXPECT_EQ(files(), std::vector<std::string>{"zeta3.txt"});
        }
    }
}
#endif

}  // namespace
}  // namespace digits
