// The program run as a user runs it: arguments, constants, digits and the ordinary cases of the
// result file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "constants/euler_gamma.h"
#include "constants/exp1.h"
#include "constants/ln.h"
#include "constants/pi.h"
#include "constants/zeta3.h"
#include "driver/digit_limit.h"
#include "driver/program_runner.h"
#include "support/reference.h"

namespace digits {
namespace {

using namespace test;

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
        {"4294967298", "pi.txt", "pi"}, {"18446744073709551618", "pi.txt", "pi"},  // 2^32 + 2, 2^64 + 2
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
        // More digit characters than a 64-bit number holds, all but the last zeros.
        {"2", "000000000000000000000000013", "exp1.txt", "exp1", 13},
        {"5", " +0000000000000000000000009x", "ln2.txt", "ln2", 9},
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

// For runs that must be refused at once: a count that slipped through would start a computation
// of billions of digits, which one thread and 20 s of processor time end instead.
void refusal_only() {
    ::setenv("DIGITS_THREADS", "1", 1);
    const rlimit cpu{20, 30};  // SIGXCPU first, which the program ends on after its cleanup
    ::setrlimit(RLIMIT_CPU, &cpu);
}

// Counts outside what a constant computes correctly are refused before any work, and an earlier
// result stays as it was: the first count past the range, with blanks and a sign before it and
// text after it, negative counts, and counts past 2^63 and 2^64 (held at 2^63 - 1, never
// wrapped: 2^64 + 5 must not become 5).
TEST_F(Program, DigitCountOutOfRangeIsRefused) {
    struct Constant { const char* arg; const char* name; const char* file; std::uint64_t largest; };
    const Constant constants[] = {
        {"1", "pi", "pi.txt", max_decimals<Pi>()},
        {"2", "exp(1)", "exp1.txt", max_decimals<Exp1>()},
        {"3", "zeta(3)", "zeta3.txt", max_decimals<Zeta3>()},
        {"4", "gamma", "gamma.txt", max_decimals<EulerGamma>()},
        {"5", "ln(2)", "ln2.txt", max_decimals<Ln>()},
    };
    for (const Constant& c : constants) {
        write_file(dir_ / c.file, "earlier");
        const std::string past = std::to_string(c.largest + 1);
        for (const std::string& count :
             {past, " \t+" + past, past + "x", std::to_string(c.largest + 1 + (std::uint64_t(1) << 32)),
              std::string("-1"), std::string(" -5"), std::string("-2147483648"), std::string("-4294967297"),
              std::string("-9223372036854775808"), std::string("9223372036854775807"),
              std::string("9223372036854775808"), std::string("18446744073709551621"),
              std::string("99999999999999999999999")}) {
            SCOPED_TRACE(testing::Message() << c.name << " \"" << count << "\"");
            const Outcome r = run({c.arg, count}, refusal_only);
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

// The ranges past 2^32 digits, where the counts would start runs that cannot finish here: each
// constant accepts 2^31, 2^32 and 2^32 + 1 digits up to its largest count, whose precision is
// below the cap (gamma's ends where its n would leave a word), and the count keeps its 64 bits.
TEST(DigitLimit, RangesPassTwoToTheThirtySecond) {
    const std::uint64_t d = max_decimals_below_cap();
    EXPECT_EQ(d, 20686621299u);
    EXPECT_LT(digits_to_words(d + 9), kMaxPrecisionWords);
    EXPECT_EQ(digits_to_words(d + 10), kMaxPrecisionWords);
    struct Range { const char* name; std::uint64_t largest; };
    for (const Range& r : {Range{"pi", max_decimals<Pi>()}, Range{"exp(1)", max_decimals<Exp1>()},
                           Range{"zeta(3)", max_decimals<Zeta3>()}, Range{"ln(2)", max_decimals<Ln>()}}) {
        EXPECT_EQ(r.largest, d) << r.name;
    }
    const std::uint64_t gamma = max_decimals<EulerGamma>();
    EXPECT_EQ(gamma, 14840656313u);
    EXPECT_LE(EulerGamma::refined_n(digits_to_words(gamma + 9)), 0xFFFFFFFFu);
    EXPECT_GT(EulerGamma::refined_n(digits_to_words(gamma + 10)), 0xFFFFFFFFu);
    for (std::uint64_t count : {std::uint64_t(1) << 31, std::uint64_t(1) << 32, (std::uint64_t(1) << 32) + 1}) {
        EXPECT_LT(count, gamma);
        EXPECT_EQ(FixedPoint(count).decimals, count);
    }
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

// (The address-space limit that makes memory run out would stop the sanitizers' own start-up.)
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(Program, LibraryErrorKeepsTheEarlierResult) {
    const auto out_of_memory = [] {
        const rlimit limit{20 << 20, 20 << 20};  // address space: fails within a second or two
        ::setrlimit(RLIMIT_AS, &limit);
        ::setenv("DIGITS_MEMORY_CHECK", "off", 1);  // past the refusal before work, into the computation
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
