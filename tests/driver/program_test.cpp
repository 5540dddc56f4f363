// The program run as a user runs it: in a fresh directory, with its arguments, reading its exit
// code, its two output streams and the files it leaves.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "driver/digit_limit.h"
#include "support/reference.h"

namespace digits {
namespace {

namespace fs = std::filesystem;
using test::expected_text;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Outcome {
    int status = -1;  // exit code, or -1 when a signal ended the program
    int signal = 0;
    std::string out, err;
};

// A fresh working directory for each test, and the program run in it.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "digits-program-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ / "work";
        fs::create_directory(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }

    // Starts the program with argv = {name, args...} in the working directory; `prepare` runs in
    // the child just before exec (limits, privileges). The streams go to files beside the
    // directory, so that the directory holds only what the program writes.
    pid_t start(const std::vector<std::string>& args, const std::function<void()>& prepare = {},
                const std::string& name = DIGITS_PROGRAM) {
        std::vector<std::string> argv_text{name};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        const std::string out = (root_ / "stdout").string(), err = (root_ / "stderr").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
            if (prepare) prepare();
            ::execv(DIGITS_PROGRAM, argv.data());
            ::_exit(127);
        }
        return pid;
    }

    Outcome finish(pid_t pid) {
        Outcome r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        r.out = read_file(root_ / "stdout");
        r.err = read_file(root_ / "stderr");
        return r;
    }

    Outcome run(const std::vector<std::string>& args, const std::function<void()>& prepare = {}) {
        return finish(start(args, prepare));
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string result(const std::string& file) const { return read_file(dir_ / file); }

    fs::path root_, dir_;
};

const char kUsageTail[] = " <constant> <digits>\n1: pi\n2: exp(1)\n3: zeta(3)\n4: gamma\n5: ln(2)\n";

// Both progress lines, in order, and nothing else; the seconds in the stream's default format.
::testing::AssertionResult progress_lines(const std::string& out, const std::string& file) {
    const std::string first = "Computing time [s] = ", second = "Writing result to file " + file + " ...\n";
    const auto end = out.find('\n');
    bool ok = end != std::string::npos && out.starts_with(first) && out.substr(end + 1) == second;
    if (ok) {
        const std::string seconds = out.substr(first.size(), end - first.size());
        char* rest = nullptr;
        const double value = std::strtod(seconds.c_str(), &rest);
        std::ostringstream formatted;
        formatted << value;
        ok = !seconds.empty() && *rest == 0 && value >= 0 && formatted.str() == seconds;
    }
    if (!ok) return ::testing::AssertionFailure() << "standard output was \"" << out << "\"";
    return ::testing::AssertionSuccess();
}

// Runs as the unprivileged user 65534 when started as root, where permissions would not stop a
// write.
void drop_privileges() {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
}

TEST_F(Program, WrongArgumentCountPrintsUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"2"}, {"2", "10", "3"}}) {
        SCOPED_TRACE(args.size());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("USAGE: ") + DIGITS_PROGRAM + kUsageTail);
        EXPECT_TRUE(files().empty());
    }
}

// The usage names the program exactly as the argument vector holds it.
TEST_F(Program, UsageShowsTheNameItWasCalledBy) {
    const Outcome r = finish(start({}, {}, "./some name"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("USAGE: ./some name") + kUsageTail);
}

// The first argument is read like atoi and anything but 2 to 5 means pi.
TEST_F(Program, ConstantArgumentChoosesTheConstant) {
    struct Case { const char* arg; const char* file; const char* reference; };
    const Case cases[] = {
        {"2", "exp1.txt", "exp1"},   {" 2", "exp1.txt", "exp1"},  {"2abc", "exp1.txt", "exp1"},
        {"+2", "exp1.txt", "exp1"},  {"3abc", "zeta3.txt", "zeta3"}, {"4", "gamma.txt", "gamma"},
        {"5", "ln2.txt", "ln2"},     {"1", "pi.txt", "pi"},       {"0", "pi.txt", "pi"},
        {"7", "pi.txt", "pi"},       {"-2", "pi.txt", "pi"},      {"x", "pi.txt", "pi"},
        {"4294967298", "pi.txt", "pi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const Outcome r = run({c.arg, "100"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(progress_lines(r.out, c.file));
        EXPECT_EQ(files(), std::vector<std::string>{c.file});
        EXPECT_EQ(result(c.file), expected_text(c.reference, 100));
        fs::remove(dir_ / c.file);
    }
}

// The digit count is read like atoi: text that is not a number gives 0 digits.
TEST_F(Program, DigitArgumentIsReadLikeAtoi) {
    struct Case { const char* constant; const char* arg; const char* file; const char* reference; size_t digits; };
    const Case cases[] = {
        {"2", "x", "exp1.txt", "exp1", 0},      {"4", "x", "gamma.txt", "gamma", 0},
        {"2", "", "exp1.txt", "exp1", 0},       {"2", "-0", "exp1.txt", "exp1", 0},
        {"2", "+5", "exp1.txt", "exp1", 5},     {"2", " \t12", "exp1.txt", "exp1", 12},
        {"2", "7abc", "exp1.txt", "exp1", 7},   {"1", "1", "pi.txt", "pi", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.constant << " \"" << c.arg << "\"");
        const Outcome r = run({c.constant, c.arg});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(result(c.file), expected_text(c.reference, c.digits));
        fs::remove(dir_ / c.file);
    }
    EXPECT_EQ(expected_text("exp1", 0), "2");
    EXPECT_EQ(expected_text("gamma", 0), "0.");
}

// A second run replaces the first result completely, also a longer one, and leaves no
// temporary; the file gets the mode a newly created one would.
TEST_F(Program, SameRunTwiceLeavesTheDigitsOnce) {
    write_file(dir_ / "exp1.txt", std::string(5000, '7'));
    for (int i = 0; i < 2; ++i) {
        const Outcome r = run({"2", "1000"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(result("exp1.txt"), expected_text("exp1", 1000));
        EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    fs::remove(dir_ / "exp1.txt");
    run({"2", "10"});
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "exp1.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

// Replacing an earlier result keeps its mode and, where we may set it, its owner.
TEST_F(Program, RewrittenResultKeepsModeAndOwner) {
    write_file(dir_ / "exp1.txt", "earlier");
    ASSERT_EQ(::chmod((dir_ / "exp1.txt").c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir_ / "exp1.txt").c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(run({"2", "10"}).status, 0);
    EXPECT_EQ(result("exp1.txt"), expected_text("exp1", 10));
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "exp1.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

// Counts outside what a constant computes correctly are refused before any work, and an earlier
// result stays as it was.
TEST_F(Program, DigitCountOutOfRangeIsRefused) {
    struct Constant { const char* arg; const char* name; const char* file; Digit largest; };
    const Constant constants[] = {
        {"1", "pi", "pi.txt", max_decimals<Pi>()},
        {"2", "exp(1)", "exp1.txt", max_decimals<Exp1>()},
        {"3", "zeta(3)", "zeta3.txt", max_decimals<Zeta3>()},
        {"4", "gamma", "gamma.txt", max_decimals<EulerGamma>()},
        {"5", "ln(2)", "ln2.txt", max_decimals<Ln>()},
    };
    for (const Constant& c : constants) {
        write_file(dir_ / c.file, "earlier");
        for (const std::string& count : {std::string("-1"), std::string("-2147483648"), std::to_string(c.largest + 1ull),
                                        std::string("4294967296"), std::string("99999999999999999999999")}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << count);
            const Outcome r = run({c.arg, count});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "digits: digit count must be between 0 and " + std::to_string(c.largest) + " for " +
                                 c.name + "\n");
            EXPECT_EQ(result(c.file), "earlier");
            EXPECT_EQ(files(), std::vector<std::string>{c.file});
        }
        fs::remove(dir_ / c.file);
    }
}

// The range ends where the precision of d + 9 digits would reach the cap of digits_to_words.
TEST(DigitLimit, LargestCountKeepsPrecisionBelowTheCap) {
    const Digit d = max_decimals_below_cap();
    EXPECT_LT(digits_to_words(d + 9), kMaxPrecisionWords);
    EXPECT_EQ(digits_to_words(d + 10), kMaxPrecisionWords);
    EXPECT_EQ(max_decimals<Exp1>(), d);
}

TEST_F(Program, UnwritableDirectoryIsReportedBeforeComputing) {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const Outcome r = run({"2", "100"}, drop_privileges);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "digits: cannot create exp1.txt: Permission denied\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(Program, ReadOnlyEarlierResultIsReportedAndKept) {
    write_file(dir_ / "exp1.txt", "earlier");
    fs::permissions(dir_ / "exp1.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir_, fs::perms::all);
    const Outcome r = run({"2", "100"}, drop_privileges);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "digits: cannot create exp1.txt: Permission denied\n");
    EXPECT_EQ(result("exp1.txt"), "earlier");
    EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});
}

// No temporary can be made beside a result we may rewrite: it is rewritten in place.
TEST_F(Program, WritableResultInAClosedDirectoryIsRewritten) {
    write_file(dir_ / "exp1.txt", "earlier");
    fs::permissions(dir_ / "exp1.txt", fs::perms::all);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const Outcome r = run({"2", "100"}, drop_privileges);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(result("exp1.txt"), expected_text("exp1", 100));
    EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});
}

TEST_F(Program, ResultNameTakenByADirectoryIsReported) {
    fs::create_directory(dir_ / "exp1.txt");
    const Outcome r = run({"2", "100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "digits: cannot create exp1.txt: Is a directory\n");
}

// A full disk: the writes fail after both progress lines.
TEST_F(Program, FullDiskIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", dir_ / "exp1.txt");
    const Outcome r = run({"2", "100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(progress_lines(r.out, "exp1.txt"));
    EXPECT_EQ(r.err, "digits: cannot write exp1.txt: No space left on device\n");
    EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});
}

// A write that fails part way (here a file size limit, as a full disk would) keeps the earlier
// result and removes the partial digits.
TEST_F(Program, FailedWriteKeepsTheEarlierResult) {
    write_file(dir_ / "exp1.txt", "earlier");
    const Outcome r = run({"2", "20000"}, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(progress_lines(r.out, "exp1.txt"));
    EXPECT_EQ(r.err, "digits: cannot write exp1.txt: File too large\n");
    EXPECT_EQ(result("exp1.txt"), "earlier");
    EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});
}

// A result name that is a link to a regular file: the digits replace the link's target, as an
// open through the link would, and the link stays.
TEST_F(Program, LinkedResultReplacesItsTarget) {
    fs::create_directory(root_ / "elsewhere");
    write_file(root_ / "elsewhere" / "e.txt", "earlier");
    fs::create_symlink(root_ / "elsewhere" / "e.txt", dir_ / "exp1.txt");
    const Outcome r = run({"2", "50"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "exp1.txt"));
    EXPECT_EQ(read_file(root_ / "elsewhere" / "e.txt"), expected_text("exp1", 50));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "elsewhere"), fs::directory_iterator()), 1);
}

// A run stopped by a signal, or ended by the library's error handler, removes its temporary.
TEST_F(Program, StoppedRunRemovesItsTemporary) {
    write_file(dir_ / "exp1.txt", "earlier");
    const pid_t pid = start({"2", "50000000"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (files().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(files().size(), 2u) << "no temporary appeared";
    ::kill(pid, SIGTERM);
    const Outcome r = finish(pid);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(result("exp1.txt"), "earlier");
    EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});
}

// (The address-space limit that makes memory run out would stop the sanitizers' own start-up.)
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(Program, LibraryErrorKeepsTheEarlierResult) {
    const auto out_of_memory = [] {
        const rlimit limit{20 << 20, 20 << 20};  // address space: fails within a second or two
        ::setrlimit(RLIMIT_AS, &limit);
    };
    write_file(dir_ / "exp1.txt", "earlier");
    Outcome r = run({"2", "100000000"}, out_of_memory);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Out of memory!(")) << r.err;
    EXPECT_EQ(result("exp1.txt"), "earlier");
    EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});  // the temporary is gone

    // Rewritten in place (no temporary can be made), the file is emptied only when writing starts.
    fs::permissions(dir_ / "exp1.txt", fs::perms::all);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    r = run({"2", "100000000"}, [&] {
        drop_privileges();
        out_of_memory();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(result("exp1.txt"), "earlier");
}
#endif

}  // namespace
}  // namespace digits
