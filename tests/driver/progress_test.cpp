// The progress line's text (share, time left), its once-a-second rule on an injected clock, the
// erasing before a library error, and a short run that is the same on a terminal as on a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "driver/program_runner.h"
#include "driver/progress.h"
#include "driver/terminal.h"
#include "natural/error.h"

namespace digits {
namespace {

using namespace std::chrono_literals;
using test::Terminal;

TEST(ProgressText, DurationsRoundUpToWhatTheyShow) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-3, "0 s"},          {0, "0 s"},           {0.2, "1 s"},         {59, "59 s"},
        {59.5, "1 min 00 s"}, {61, "1 min 01 s"},   {3599, "59 min 59 s"}, {3599.5, "1 h 00 min"},
        {3600, "1 h 00 min"}, {3601, "1 h 01 min"}, {7260, "2 h 01 min"}, {360000, "100 h 00 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(ProgressText, ShareIsCutToTenthsAndClampedAndTheTimeOptional) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Phase phase;
        double share, left;
        const char* text;
    } cases[] = {
        {Phase::series, 0.423, 65, "series 42.3%, about 1 min 05 s left"},
        {Phase::division, 0.9996, -1, "division 99.9%"},  // only the end shows 100%
        {Phase::output, 1.0, 0, "output 100.0%, about 0 s left"},
        {Phase::root, -0.5, -1, "root 0.0%"},
        {Phase::root, nan, -1, "root 0.0%"},
        {Phase::mean, 2.0, 4000, "AGM 100.0%, about 1 h 07 min left"},
        {Phase::series, 0.0004, 10, "series 0.0%, about 10 s left"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_text(c.phase, c.share, c.left), c.text);
}

ProgressSink::Reading reading(Phase phase, std::uint64_t done, std::uint64_t total, std::uint64_t stage) {
    return {phase, done, total, stage};
}

TEST(ProgressFrames, AtMostOneLineASecondAndNoneBeforeTheFirstSecondOrWhenIdle) {
    const auto t0 = ProgressClock::time_point{} + 1000s;
    ProgressFrames frames(t0);
    std::vector<ProgressClock::time_point> drawn;
    // Polls every 70 ms for 10 s, idle in the seventh second.
    for (auto t = t0; t < t0 + 10s; t += 70ms) {
        const bool idle = t >= t0 + 6s && t < t0 + 7s;
        const auto r = idle ? reading(Phase::idle, 0, 0, 1) : reading(Phase::series, 5, 10, 1);
        if (frames.next(r, t)) drawn.push_back(t);
    }
    ASSERT_FALSE(drawn.empty());
    EXPECT_GE(drawn.front(), t0 + 1s);
    EXPECT_LT(drawn.front(), t0 + 1s + 70ms);
    for (std::size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_GE(drawn[i] - drawn[i - 1], 1s);
        EXPECT_LT(drawn[i] - drawn[i - 1], 1s + 70ms + (drawn[i] >= t0 + 7s && drawn[i - 1] < t0 + 6s ? 1s : 0s));
        EXPECT_FALSE(drawn[i] >= t0 + 6s && drawn[i] < t0 + 7s);
    }
    EXPECT_EQ(drawn.size(), 8u);  // seconds 1 to 5 and 7 to 9
}

TEST(ProgressFrames, TimeLeftScalesTheStagesOwnElapsedTime) {
    const auto t0 = ProgressClock::time_point{} + 1000s;
    ProgressFrames frames(t0);
    EXPECT_FALSE(frames.next(reading(Phase::series, 0, 100, 1), t0));  // stage 1 seen at t0
    EXPECT_EQ(frames.next(reading(Phase::series, 50, 100, 1), t0 + 4s), "series 50.0%, about 4 s left");
    // Stage 2 seen at 4.5 s (too soon after the last line to draw): its time counts from there.
    EXPECT_FALSE(frames.next(reading(Phase::division, 0, 8, 2), t0 + 4500ms));
    EXPECT_EQ(frames.next(reading(Phase::division, 6, 8, 2), t0 + 10500ms), "division 75.0%, about 2 s left");
    // No estimate in a stage's first second, nor below a thousandth done.
    EXPECT_FALSE(frames.next(reading(Phase::output, 0, 1000, 3), t0 + 11s));
    EXPECT_EQ(frames.next(reading(Phase::output, 500, 1000, 3), t0 + 11500ms), "output 50.0%");
    EXPECT_EQ(frames.next(reading(Phase::output, 1, 10000, 3), t0 + 20s), "output 0.0%");
    EXPECT_EQ(frames.next(reading(Phase::output, 1000, 1000, 3), t0 + 21s), "output 100.0%, about 0 s left");
}

// A library error while the line is shown: the line is erased before the message, which goes to
// standard error as ever (here not the terminal, so the two can be told apart).
TEST(ProgressLineDeathTest, ALibraryErrorErasesTheLineFirst) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must write to this terminal
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    const int fd = terminal.writer();
    EXPECT_EXIT(
        {
            ProgressLine line(fd);
            const ProgressScope scope(line.sink());
            const ProgressStage stage(Phase::series, 100);
            progress_add(Phase::series, 25);
            std::this_thread::sleep_for(1500ms);  // one line drawn
            raise_error(kOutOfMemory, "(test)");
        },
        ::testing::ExitedWithCode(1), "^Out of memory!\\(test\\)\n");
    const std::string text = terminal.finish();
    // One line drawn, then erased: two pieces, each begun by a carriage return.
    EXPECT_TRUE(text.starts_with("\rseries 25.0%") && text.ends_with("\033[K\r\033[K") &&
                std::count(text.begin(), text.end(), '\r') == 2)
        << text;
}

TEST(ProgressLine, NothingRunsOrIsWrittenWhenTheDescriptorIsNoTerminal) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    {
        ProgressLine line(pipe_fds[1]);
        EXPECT_EQ(line.sink(), nullptr);
        line.erase();
        line.stop();
    }
    ::close(pipe_fds[1]);
    char c;
    EXPECT_EQ(::read(pipe_fds[0], &c, 1), 0);
    ::close(pipe_fds[0]);
}

using ProgramOnTerminal = test::Program;

// Standard output with the computing time taken out.
std::string without_time(std::string out) {
    const std::size_t from = out.find(" = "), to = out.find('\n');
    if (from < to && to != std::string::npos) out.replace(from, to - from, " = T");
    return out;
}

// Too short to draw a line: a terminal sees nothing at all, and the rest is as on a pipe.
TEST_F(ProgramOnTerminal, AShortRunWritesNothingToTheTerminalAndTheSameResult) {
    const test::Outcome piped = run({"1", "20000"});
    ASSERT_EQ(piped.status, 0);
    const std::string expected = result("pi.txt");
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    const int fd = terminal.writer();
    const test::Outcome shown = finish(start({"1", "20000"}, [fd] { ::dup2(fd, 2); }));
    EXPECT_EQ(terminal.finish(), "");
    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(test::progress_lines(shown.out, "pi.txt"));
    EXPECT_EQ(without_time(shown.out), without_time(piped.out));
    EXPECT_EQ(shown.err, "");  // the file stderr was opened on before the terminal took its place
    EXPECT_EQ(result("pi.txt"), expected);
}

}  // namespace
}  // namespace digits
