// The progress line: while the program computes and writes, one line on a terminal's standard
// error with the phase, its share done and the time it has left, redrawn at most once a second
// and erased at the end. Where standard error is no terminal nothing is shown and nothing runs;
// while the program is in the background of its terminal nothing is drawn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "natural/progress.h"

namespace digits {

using ProgressClock = std::chrono::steady_clock;

// "7 s", "3 min 05 s", "2 h 07 min": a duration rounded up to what it shows.
std::string format_duration(double seconds);

// "series 42.3%, about 1 min 05 s left"; without the time when seconds_left is negative
// (not known yet). The share is clamped to [0, 1] and never shows 100% before the end.
std::string progress_text(Phase phase, double share, double seconds_left);

// What to draw when: a line at most once a second (the first a second after the start, so that
// short runs show none), only while a stage runs. The time left is the stage's elapsed time
// scaled by the share it still has to do, once it has run a second and done a thousandth.
class ProgressFrames {
public:
    explicit ProgressFrames(ProgressClock::time_point start) : last_(start) {}

    // Called often (a few times a second): notes a new stage's start, and returns the text to
    // draw when one is due.
    std::optional<std::string> next(const ProgressSink::Reading& reading, ProgressClock::time_point now);

private:
    ProgressClock::time_point last_;         // of the last line drawn, or the start
    std::uint64_t stage_ = 0;                // the stage seen last
    ProgressClock::time_point stage_start_;  // when it was first seen
};

// The sink of a run and the thread that draws it on `fd` when that is a terminal.
class ProgressLine final : public ProgressSink {
public:
    explicit ProgressLine(int fd);
    ~ProgressLine() override;  // stop()
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // This sink when drawing, else null (for ProgressScope: the library then reports nothing).
    ProgressSink* sink() { return drawing_ ? this : nullptr; }

    // Stops drawing for good and erases the line; idempotent.
    void stop();

    // Erases the line now; drawing resumes at the next stage.
    void erase() noexcept override;

private:
    void draw_loop();
    void write_text(const std::string& text);  // under lock_

    const int fd_;
    const bool drawing_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;              // a line is on the terminal
    std::uint64_t hidden_stage_ = 0;  // erased during this stage: not drawn again in it
    std::thread thread_;
};

}  // namespace digits
