// digits-verify run as a user runs it, in a fresh directory holding the result file to confirm:
// correct files agree, a changed digit is found where it is, and a missing, empty, truncated or
// malformed file is refused with its name; and both programs' product checks, with faults
// injected through DIGITS_PRODUCT_CHECKS, caught and reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

namespace fs = std::filesystem;
using test::expected_text;

const std::string kVerify = (fs::path(DIGITS_PROGRAM).parent_path() / "digits-verify").string();

using test::Outcome;
using test::read_file;

struct Constant {
    const char* arg;
    const char* name;
    const char* file;
    const char* reference;
};
const Constant kConstants[] = {{"1", "pi", "pi.txt", "pi"},
                               {"2", "exp(1)", "exp1.txt", "exp1"},
                               {"3", "zeta(3)", "zeta3.txt", "zeta3"},
                               {"4", "gamma", "gamma.txt", "gamma"},
                               {"5", "ln(2)", "ln2.txt", "ln2"}};

// The Program fixture's fresh working directory, running digits-verify by default.
class Verify : public test::Program {
protected:
    void write(const std::string& file, const std::string& text) { test::write_file(dir_ / file, text); }

    // The program run with its arguments in the working directory; `checks`, when given, is the
    // value of DIGITS_PRODUCT_CHECKS.
    Outcome run(const std::vector<std::string>& args, const std::string& program = kVerify,
                const char* checks = nullptr) {
        return finish(start(args, [checks] {
            if (checks != nullptr) ::setenv("DIGITS_PRODUCT_CHECKS", checks, 1);
        }, program, "", program));
    }
};

// The verdict after the timing line.
std::string verdict(const Outcome& r) {
    const auto end = r.out.find('\n');
    EXPECT_TRUE(r.out.starts_with("Verification time [s] = ") && end != std::string::npos) << r.out;
    return end == std::string::npos ? r.out : r.out.substr(end + 1);
}

std::string agreement(const Constant& c, size_t n) {
    return "All " + std::to_string(n) + " digits of " + c.name + " in " + c.file + " agree with the second computation.\n";
}

// Files of the reference digits agree, at counts on both sides of the second formulas' method
// changes; a file holding more digits than asked, or ending in a line end, agrees too.
TEST_F(Verify, CorrectFilesAgree) {
    for (const Constant& c : kConstants)
        for (size_t n : {0, 1, 9, 10, 400, 3999, 4001, 12000}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << n);
            write(c.file, expected_text(c.reference, n));
            const Outcome r = run({c.arg, std::to_string(n)});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(verdict(r), agreement(c, n));
        }
    for (const std::string& tail : {std::string("\n"), std::string("\r\n"), std::string("")}) {
        const Constant& c = kConstants[3];
        write(c.file, expected_text(c.reference, 500) + tail);
        const Outcome r = run({c.arg, tail.empty() ? "300" : "500"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(verdict(r), agreement(c, tail.empty() ? 300 : 500));
    }
}

// What digits writes, digits-verify confirms.
TEST_F(Verify, ConfirmsTheProgramsOwnFile) {
    for (const Constant& c : kConstants) {
        ASSERT_EQ(run({c.arg, "2000"}, DIGITS_PROGRAM).status, 0);
        const Outcome r = run({c.arg, "2000"});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(verdict(r), agreement(c, 2000));
    }
}

// One changed digit is reported at its place: the first, one inside, the last; a changed integer
// part on its own.
TEST_F(Verify, ChangedDigitIsFoundWhereItIs) {
    const size_t n = 1000;
    for (const Constant& c : kConstants)
        for (size_t at : {size_t(1), size_t(2), size_t(577), n}) {
            SCOPED_TRACE(testing::Message() << c.name << " digit " << at);
            std::string text = expected_text(c.reference, n);
            const size_t i = text.find('.') + at;
            const char right = text[i];
            text[i] = right == '9' ? '0' : char(right + 1);
            write(c.file, text);
            const Outcome r = run({c.arg, std::to_string(n)});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(verdict(r), "Digit " + std::to_string(at) + " after the point in " + c.file + " differs: " +
                                      text[i] + " where the second computation of " + c.name + " gives " + right + ".\n");
        }
    for (size_t n : {size_t(0), size_t(20)}) {
        write("exp1.txt", "3" + expected_text("exp1", n).substr(1));
        const Outcome r = run({"2", std::to_string(n)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(verdict(r), "The integer part in exp1.txt differs from exp(1)'s.\n");
    }
}

// Files that cannot be compared: one line on standard error naming the file, exit code 1.
TEST_F(Verify, MissingEmptyTruncatedOrMalformedFileIsRefused) {
    const std::string pi = expected_text("pi", 100);
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        std::string contents;
        const char* count;
        const char* error;
    } cases[] = {
        {"missing", nullptr, "", "100", "cannot read pi.txt: No such file or directory"},
        {"empty", "", "", "100", "pi.txt is malformed: it is empty"},
        {"empty, no digits asked", "", "", "0", "pi.txt is malformed: it is empty"},
        {"truncated", "", pi.substr(0, pi.size() - 1), "100", "pi.txt holds 99 digits, fewer than the 100 asked for"},
        {"the point alone", "", "3.", "1", "pi.txt holds 0 digits, fewer than the 1 asked for"},
        {"no point", "", "31415", "3", "pi.txt is malformed: character 6 is neither a digit nor the point"},
        {"a comma", "", "3,1415", "3", "pi.txt is malformed: character 2 is neither a digit nor the point"},
        {"no integer part", "", ".1415", "3", "pi.txt is malformed: it does not start with the integer part"},
        {"a letter", "", "3.14x5", "3", "pi.txt is malformed: digit 3 after the point is not a digit"},
        {"a space", "", "3.14159 ", "3", "pi.txt is malformed: digit 6 after the point is not a digit"},
        {"two line ends", "", pi + "\n\n", "100", "pi.txt is malformed: digit 101 after the point is not a digit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "pi.txt");
        if (c.text != nullptr) write("pi.txt", c.contents);
        const Outcome r = run({"1", c.count});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("digits-verify: ") + c.error + "\n");
    }
    fs::remove(dir_ / "pi.txt");
    fs::create_directory(dir_ / "pi.txt");
    const Outcome r = run({"1", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("digits-verify: cannot read pi.txt: ")) << r.err;
}

// The arguments are read as digits reads them.
TEST_F(Verify, ArgumentsAsTheProgramReadsThem) {
    const Outcome usage = run({"1"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err, "USAGE: " + kVerify + " <constant> <digits>\n1: pi\n2: exp(1)\n3: zeta(3)\n4: gamma\n5: ln(2)\n");
    const Outcome negative = run({"5", "-1"});
    EXPECT_EQ(negative.status, 1);
    EXPECT_TRUE(negative.err.starts_with("digits-verify: digit count must be between 0 and ")) << negative.err;
    EXPECT_TRUE(negative.err.ends_with(" for ln(2)\n")) << negative.err;
    write("pi.txt", expected_text("pi", 30));
    const Outcome other = run({"9x", " 30abc"});  // anything but 2 to 5 is pi; the count read like atoi
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(verdict(other), agreement(kConstants[0], 30));
}

// The second formulas have their own ranges, narrower than the program's for all but exp(1):
// a count past one is refused before the file is read, with the range in the message, also
// where digits itself accepts it (zeta(3) past its check series' 150,025,599 digits).
TEST_F(Verify, CountsPastTheSecondFormulasRangeAreRefused) {
    struct Range { const Constant& c; std::uint64_t largest, program; };
    const Range ranges[] = {{kConstants[0], check_max_decimals<Pi>(), max_decimals<Pi>()},
                            {kConstants[1], check_max_decimals<Exp1>(), max_decimals<Exp1>()},
                            {kConstants[2], check_max_decimals<Zeta3>(), max_decimals<Zeta3>()},
                            {kConstants[3], check_max_decimals<EulerGamma>(), max_decimals<EulerGamma>()},
                            {kConstants[4], check_max_decimals<Ln>(), max_decimals<Ln>()}};
    EXPECT_EQ(ranges[0].largest, 1292913958u);
    EXPECT_EQ(ranges[1].largest, ranges[1].program);
    EXPECT_EQ(ranges[2].largest, 150025599u);
    for (const Range& r : ranges) {
        EXPECT_LE(r.largest, r.program);
        for (const std::string& count : {std::to_string(r.largest + 1), " +" + std::to_string(r.program + 1),
                                        std::string("18446744073709551621"), std::string("-4294967296")}) {
            SCOPED_TRACE(testing::Message() << r.c.name << " \"" << count << "\"");
            const Outcome o = run({r.c.arg, count});
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "digits-verify: digit count must be between 0 and " + std::to_string(r.largest) +
                                 " for " + r.c.name + "\n");
        }
    }
}

// A product whose check fails is computed again and the run goes on; when the second result is
// wrong too, the run ends with the error line and exit code 1, and the earlier result stays.
TEST_F(Verify, ProductFaultIsCaughtAndReported) {
    const std::string earlier = expected_text("pi", 5);
    write("pi.txt", earlier);
    const Outcome once = run({"1", "100000"}, DIGITS_PROGRAM, "fault-once");
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.err, "");
    EXPECT_TRUE(test::same_digits(read_file(dir_ / "pi.txt"), expected_text("pi", 100000)));

    write("pi.txt", earlier);
    const std::string line = "Product check failed: a product came out wrong twice (product check)\n";
    const Outcome twice = run({"1", "100000"}, DIGITS_PROGRAM, "fault-twice");
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, line);
    EXPECT_EQ(read_file(dir_ / "pi.txt"), earlier);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pi.txt"});

    const Outcome verify = run({"1", "5"}, kVerify, "fault-twice");  // too short to check: agrees
    EXPECT_EQ(verify.status, 0) << verify.err;
    write("pi.txt", expected_text("pi", 100000));
    const Outcome checked = run({"1", "100000"}, kVerify, "fault-twice");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, line);

    const Outcome unknown = run({"1", "5"}, DIGITS_PROGRAM, "of");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "digits: DIGITS_PRODUCT_CHECKS must be on or off\n");
}

}  // namespace
}  // namespace digits
