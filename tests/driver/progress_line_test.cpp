// label: heavy
// The progress line in runs long enough to draw it: on a terminal it names the phases with their
// shares, is erased before the program's own lines and at the end, and leaves standard output
// and the result file as they are without a terminal; a stop signal erases it too.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include "driver/program_runner.h"
#include "driver/terminal.h"

namespace digits::test {
namespace {

// 4 x 10^7 digits of pi on one thread: many seconds of series, and an output phase that lasted
// more than the line's redraw period of a second on the code of its time (now about one, less on
// a fast machine: the output line is required only where the output took long enough to draw).
const char kDigits[] = "40000000";

// Output phases from this long on (the run's wall time less its computing time) outlast any
// redraw period and are drawn.
constexpr double kOutputSureToBeDrawn = 2.2;

double computing_seconds(const std::string& text) {
    const std::string label = "Computing time [s] = ";
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

// The terminal passes bytes through as written (no newline translation), so that what the
// program wrote can be taken apart exactly.
void raw_terminal(int fd) {
    termios mode;
    if (::tcgetattr(fd, &mode) != 0) return;
    ::cfmakeraw(&mode);
    ::tcsetattr(fd, TCSANOW, &mode);
}

// Also one thread: then each phase lasts long enough to be drawn whatever the machine's cores (with
// fifteen threads on a busy machine the output of 2 x 10^7 digits could end within its first second).
std::function<void()> both_streams_on(int fd) {
    return [fd] {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setenv("DIGITS_THREADS", "1", 1);
    };
}

std::string without_time(std::string out) {
    const std::size_t from = out.find(" = "), to = out.find('\n');
    if (from < to && to != std::string::npos) out.replace(from, to - from, " = T");
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A drawn line: "\rPHASE D.D%" with D one or more digits, optionally ", about TIME left", then
// the clearing of the rest of the line. Gives the phase and the share in percent.
bool parse_drawn(const std::string& piece, std::string& phase, double& percent) {
    const std::string clear = "\033[K";
    if (!piece.starts_with('\r') || !piece.ends_with(clear)) return false;
    const std::string body = piece.substr(1, piece.size() - 1 - clear.size());
    const std::size_t space = body.find(' ');
    if (space == std::string::npos) return false;
    phase = body.substr(0, space);
    if (phase != "series" && phase != "division" && phase != "root" && phase != "AGM" && phase != "output")
        return false;
    std::size_t i = space + 1, digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (digits == 0 || i + 3 > body.size() || body[i] != '.' || !is_digit(body[i + 1]) || body[i + 2] != '%')
        return false;
    percent = std::stod(body.substr(space + 1, i + 2 - space - 1));
    const std::string rest = body.substr(i + 3);
    if (rest.empty()) return true;
    if (!rest.starts_with(", about ") || !rest.ends_with(" left")) return false;
    const std::string time = rest.substr(8, rest.size() - 8 - 5);
    return !time.empty() && time.find_first_not_of("0123456789 minhs") == std::string::npos && is_digit(time[0]);
}

using ProgressLineRun = Program;

TEST_F(ProgressLineRun, DrawsThePhasesErasesThemAndChangesNothingElse) {
    const Outcome piped = run({"1", kDigits});
    ASSERT_EQ(piped.status, 0);
    ASSERT_TRUE(progress_lines(piped.out, "pi.txt"));
    EXPECT_EQ(piped.err, "");
    const std::string expected = result("pi.txt");

    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    raw_terminal(terminal.writer());
    const auto started = std::chrono::steady_clock::now();
    const Outcome shown = finish(start({"1", kDigits}, both_streams_on(terminal.writer())));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string text = terminal.finish();
    ASSERT_EQ(shown.status, 0) << text;
    EXPECT_EQ(result("pi.txt"), expected);

    // Every piece a carriage return begins is a drawn line or an erase, and the program's own
    // lines follow an erase.
    const std::string erase = "\r\033[K";
    std::set<std::string> phases;
    std::string program_lines;  // what is left when the drawing is taken out
    double last_share = -1;
    std::string last_phase;
    bool shown_line = false;  // a drawn line not yet erased
    for (const std::string& piece : drawn_lines(text)) {
        if (piece.starts_with(erase)) {
            program_lines += piece.substr(erase.size());
            last_phase.clear();
            shown_line = false;
            continue;
        }
        shown_line = true;
        std::string phase;
        double share = 0;
        ASSERT_TRUE(parse_drawn(piece, phase, share)) << "drawn: \"" << piece << "\" in \"" << text << "\"";
        phases.insert(phase);
        // Within a phase drawn in turn the share only grows.
        if (phase == last_phase) {
            EXPECT_GE(share, last_share) << text;
        }
        last_phase = phase;
        last_share = share;
    }
    EXPECT_FALSE(shown_line) << "a line left drawn at the end: " << text;
    EXPECT_EQ(phases.count("series"), 1u) << text;
    const double output = wall - computing_seconds(text);
    if (output >= kOutputSureToBeDrawn)
        EXPECT_EQ(phases.count("output"), 1u) << output << " s of output: " << text;
    else if (phases.count("output") == 0)
        std::cout << "[ note     ] " << output << " s of output, too short to be sure of a line" << std::endl;
    EXPECT_EQ(without_time(program_lines), without_time(piped.out)) << text;
    EXPECT_EQ(text.find("Computing"), text.find(erase + "Computing") + erase.size()) << text;
}

// A run in the background of the terminal's session (as a shell's `digits ... &`) draws nothing:
// the terminal is the session's controlling one, the program in a process group of its own.
TEST_F(ProgressLineRun, ABackgroundRunKeepsOffItsTerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    raw_terminal(terminal.writer());
    const int fd = terminal.writer();
    const Outcome r = finish(start({"1", "10000000"}, [fd] {
        ::setsid();
        ::ioctl(fd, TIOCSCTTY, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // The session leader stays in the foreground group and waits; the program runs in another.
        const pid_t program = ::fork();
        if (program > 0) {
            int status = 0;
            ::waitpid(program, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
        }
        ::setpgid(0, 0);
    }));
    const std::string text = terminal.finish();
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_TRUE(progress_lines(text, "pi.txt")) << text;  // the program's own lines alone
}

TEST_F(ProgressLineRun, AStopSignalErasesTheLine) {
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    raw_terminal(terminal.writer());
    const pid_t pid = start({"1", "30000000"}, both_streams_on(terminal.writer()));
    const bool drawn = terminal.wait_for("\rseries", 60);
    ::kill(pid, SIGINT);
    const Outcome stopped = finish(pid);
    const std::string text = terminal.finish();
    ASSERT_TRUE(drawn) << text;
    EXPECT_EQ(stopped.signal, SIGINT);
    EXPECT_TRUE(text.ends_with("\033[K\r\033[K")) << text;  // the line drawn, then erased
    EXPECT_TRUE(files().empty());                            // the temporary went too
}

}  // namespace
}  // namespace digits::test
