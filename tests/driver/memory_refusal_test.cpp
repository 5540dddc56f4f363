// A run the process cannot hold is refused before any work: one line naming the constant, the
// count, the estimate and what is available, exit code 1, the earlier result untouched and
// nothing computed. Limits made as a user would: an address-space limit (ulimit -v) and a
// control group's memory.max.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "driver/program_runner.h"
#include "support/reference.h"

namespace digits {
namespace {

using namespace test;

struct Refused {
    double needed = 0, available = 0;  // bytes, from the message
};

// The amount at `at` as the messages give it, "29.4 GB" or "850.5 MB", in bytes; `at` is moved
// past it. Negative when malformed.
double amount(const std::string& text, std::size_t& at) {
    const std::size_t space = text.find(' ', at);
    if (space == std::string::npos || space < at + 3 || text[space - 2] != '.') return -1;
    const std::string number = text.substr(at, space - at), unit = text.substr(space + 1, 2);
    if (number.find_first_not_of("0123456789.") != std::string::npos || (unit != "GB" && unit != "MB")) return -1;
    at = space + 3;
    return std::stod(number) * (unit == "GB" ? 1e9 : 1e6);
}

// Checks the one line of a refusal of `name` to `count` digits and reads its two amounts.
::testing::AssertionResult refusal_line(const std::string& err, const std::string& name, const std::string& count,
                                        Refused& amounts) {
    const std::string head = "digits: " + name + " to " + count + " digits needs about ";
    const std::string middle = " of memory; ", tail = " are available\n";
    std::size_t at = head.size();
    bool ok = err.starts_with(head) && (amounts.needed = amount(err, at)) >= 0 &&
              err.compare(at, middle.size(), middle) == 0;
    at += middle.size();
    ok = ok && (amounts.available = amount(err, at)) >= 0 && err.substr(at) == tail;
    if (!ok) return ::testing::AssertionFailure() << "standard error was \"" << err << "\"";
    return ::testing::AssertionSuccess();
}

struct Constant {
    const char* number;
    const char* name;
    const char* file;
    const char* count;  // a run of minutes, needing far more than the limit
};

const Constant kConstants[] = {
    {"1", "pi", "pi.txt", "100000000"},
    {"2", "exp(1)", "exp1.txt", "100000000"},
    {"3", "zeta(3)", "zeta3.txt", "100000000"},
    {"4", "gamma", "gamma.txt", "30000000"},
    {"5", "ln(2)", "ln2.txt", "100000000"},
};

// (The sanitizers' own start-up needs far more address space than these limits.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void limit_address_space(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
}

TEST_F(Program, TooLittleAddressSpaceIsRefusedBeforeWork) {
    constexpr rlim_t kLimit = 256 << 20;
    for (const Constant& c : kConstants) {
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + threads + " threads");
            write_file(dir_ / c.file, "earlier");
            const Outcome r = run({c.number, c.count}, [threads] {
                ::setenv("DIGITS_THREADS", threads, 1);
                limit_address_space(kLimit);
            });
            EXPECT_EQ(r.status, 1);
            Refused amounts;
            EXPECT_TRUE(refusal_line(r.err, c.name, c.count, amounts));
            EXPECT_GT(amounts.needed, amounts.available);
            EXPECT_LT(amounts.available, double(kLimit));
            EXPECT_EQ(r.out, "");  // nothing computed
            EXPECT_EQ(files(), std::vector<std::string>{c.file});
            EXPECT_EQ(result(c.file), "earlier");
            fs::remove(dir_ / c.file);
        }
    }
}

// Short runs on many threads, under limits from far too little to plenty: each is refused
// before work or succeeds, never fails once started. Their address space is mostly what the
// threads reserve (a stack each, and an allocator arena of 64 MiB each once they allocate),
// not what they hold: a limit that holds the run on fewer threads runs it on those.
TEST_F(Program, ShortRunsOnManyThreadsAreRefusedOrSucceed) {
    const Constant short_runs[] = {
        {"1", "pi", "pi.txt", "100000"},    {"2", "exp(1)", "exp1.txt", "100000"},
        {"3", "zeta(3)", "zeta3.txt", "30000"}, {"4", "gamma", "gamma.txt", "10000"},
        {"5", "ln(2)", "ln2.txt", "30000"},
    };
    const char* references[] = {"pi", "exp1", "zeta3", "gamma", "ln2"};
    for (const Constant& c : short_runs) {
        const std::string reference = references[c.number[0] - '1'];
        bool succeeded = false;
        for (const rlim_t mib : {64, 128, 192, 256, 320, 384, 512, 1024}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(mib) + " MiB");
            const Outcome r = run({c.number, c.count}, [mib] {
                ::setenv("DIGITS_THREADS", "8", 1);
                limit_address_space(mib << 20);
            });
            if (r.status == 0) {
                succeeded = true;
                EXPECT_EQ(result(c.file), expected_text(reference, std::stoul(c.count)));
                fs::remove(dir_ / c.file);
            } else {
                Refused amounts;
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(refusal_line(r.err, c.name, c.count, amounts));
                EXPECT_EQ(r.out, "");
                EXPECT_FALSE(succeeded) << "refused under a larger limit than one it ran under";
                EXPECT_TRUE(files().empty());
            }
        }
        EXPECT_TRUE(succeeded) << c.name << " was refused under every limit";
    }
}

// Under the same limit a run that fits goes ahead; and with the check off, one that does not
// fit starts and runs out of memory as it would have without it. (On two threads: each further
// thread maps an arena of 64 MiB and a stack, so on many cores 256 MiB would not fit.)
TEST_F(Program, RunsThatFitAreNotRefused) {
    constexpr rlim_t kLimit = 256 << 20;
    Outcome r = run({"2", "100000"}, [] {
        ::setenv("DIGITS_THREADS", "2", 1);
        limit_address_space(kLimit);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(result("exp1.txt"), expected_text("exp1", 100000));

    write_file(dir_ / "exp1.txt", "earlier");
    r = run({"2", "100000000"}, [] {
        ::setenv("DIGITS_MEMORY_CHECK", "off", 1);
        limit_address_space(64 << 20);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Out of memory!(")) << r.err;
    EXPECT_EQ(result("exp1.txt"), "earlier");
}
#endif

TEST_F(Program, MemoryCheckSetting) {
    for (const char* value : {"", "0", "no", "OFF", "on ", "offf"}) {
        SCOPED_TRACE(std::string("\"") + value + "\"");
        const Outcome r = run({"2", "100"}, [value] { ::setenv("DIGITS_MEMORY_CHECK", value, 1); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "digits: DIGITS_MEMORY_CHECK must be on or off\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(files().empty());
    }
    for (const char* value : {"on", "off"}) {
        SCOPED_TRACE(value);
        const Outcome r = run({"2", "100"}, [value] { ::setenv("DIGITS_MEMORY_CHECK", value, 1); });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(result("exp1.txt"), expected_text("exp1", 100));
    }
}

// A control group of its own below this process's, in the unified hierarchy (as root, where the
// memory controller is delegated there); its directory, or empty with the reason in `why`.
std::string make_memory_group(std::string& why) {
    std::ifstream self("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(self, line))
        if (line.starts_with("0::/")) path = line.substr(3);
    if (path.empty()) return why = "no unified control-group hierarchy", "";
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        const std::string dir = std::string(root) + (path == "/" ? "" : path);
        if (!fs::exists(dir + "/cgroup.subtree_control")) continue;
        std::ifstream controllers(dir + "/cgroup.subtree_control");
        std::string enabled;
        std::getline(controllers, enabled);
        if ((" " + enabled + " ").find(" memory ") == std::string::npos)
            return why = "the memory controller is not delegated to this control group", "";
        std::string group = dir + "/digits-test-" + std::to_string(::getpid());
        if (::mkdir(group.c_str(), 0755) != 0) return why = "cannot make a control group", "";
        return group;
    }
    return why = "no unified control-group hierarchy mounted", "";
}

TEST_F(Program, ControlGroupLimitIsRefusedBeforeWork) {
    std::string why;
    const std::string group = make_memory_group(why);
    if (group.empty()) {
        std::cout << "[ skipped  ] control-group limit: " << why << std::endl;
        return;
    }
    std::ofstream(group + "/memory.max") << (256 << 20) << "\n";
    write_file(dir_ / "pi.txt", "earlier");
    const Outcome r = run({"1", "100000000"}, [group] {
        std::ofstream(group + "/cgroup.procs") << ::getpid() << "\n";
    });
    ::rmdir(group.c_str());
    EXPECT_EQ(r.status, 1);
    Refused amounts;
    EXPECT_TRUE(refusal_line(r.err, "pi", "100000000", amounts));
    EXPECT_LT(amounts.available, 256 << 20);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(result("pi.txt"), "earlier");
    EXPECT_EQ(files(), std::vector<std::string>{"pi.txt"});
}

}  // namespace
}  // namespace digits
