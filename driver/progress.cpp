#include "driver/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "driver/unfinished_result.h"

namespace digits {

namespace {

// Back to the line's start and clear to its end: the line is redrawn in place and erased this way.
constexpr char kEraseLine[] = "\r\033[K";

constexpr auto kRedrawPeriod = std::chrono::seconds(1);
// How often the drawing thread looks at the sink: a new stage's start is then known to this.
constexpr auto kPollPeriod = std::chrono::milliseconds(100);

constexpr double kLeastShareForEstimate = 0.001;
constexpr double kLeastSecondsForEstimate = 1.0;

// A run started in the background of its terminal's shell (`digits 1 1000000000 &`) keeps off
// the terminal, which the shell's foreground job has. A terminal that is not the controlling one
// (no foreground group to ask) is drawn on.
bool in_background_of(int fd) {
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground != -1 && foreground != ::getpgrp();
}

}  // namespace

std::string format_duration(double seconds) {
    const std::uint64_t s = std::uint64_t(std::ceil(std::max(seconds, 0.0)));
    char text[64];
    if (s < 60)
        std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(s));
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    else {
        const std::uint64_t m = (s + 59) / 60;  // minutes, rounded up
        std::snprintf(text, sizeof text, "%llu h %02llu min", static_cast<unsigned long long>(m / 60),
                      static_cast<unsigned long long>(m % 60));
    }
    return text;
}

std::string progress_text(Phase phase, double share, double seconds_left) {
    if (!(share >= 0)) share = 0;  // NaN too
    // Tenths of a percent, cut toward zero: 99.96% shows 99.9%, only the end 100%.
    const double tenths = std::floor(std::min(share, 1.0) * 1000);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%", tenths / 10);
    std::string text = std::string(phase_name(phase)) + " " + percent;
    if (seconds_left >= 0) text += ", about " + format_duration(seconds_left) + " left";
    return text;
}

std::optional<std::string> ProgressFrames::next(const ProgressSink::Reading& reading,
                                                ProgressClock::time_point now) {
    if (reading.phase == Phase::idle) return std::nullopt;
    if (reading.stage != stage_) {
        stage_ = reading.stage;
        stage_start_ = now;
    }
    if (now - last_ < kRedrawPeriod) return std::nullopt;
    last_ = now;
    const double share = reading.total == 0 ? 0.0 : double(reading.done) / double(reading.total);
    const double elapsed = std::chrono::duration<double>(now - stage_start_).count();
    double left = -1;
    if (share >= kLeastShareForEstimate && elapsed >= kLeastSecondsForEstimate)
        left = share >= 1 ? 0.0 : elapsed * (1 - share) / share;
    return progress_text(reading.phase, share, left);
}

ProgressLine::ProgressLine(int fd) : fd_(fd), drawing_(::isatty(fd) == 1) {
    if (!drawing_) return;
    mark_progress_line(fd_);
    thread_ = std::thread([this] { draw_loop(); });
}

ProgressLine::~ProgressLine() { stop(); }

void ProgressLine::stop() {
    if (!drawing_) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
        if (shown_) write_text(kEraseLine);
        shown_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    mark_progress_line(-1);
}

void ProgressLine::erase() noexcept {
    if (!drawing_) return;
    try {
        std::lock_guard<std::mutex> hold(lock_);
        hidden_stage_ = read().stage;
        if (shown_) write_text(kEraseLine);
        shown_ = false;
    } catch (...) {
        // The lock could not be taken: the line stays, which is all that is lost.
    }
}

void ProgressLine::write_text(const std::string& text) {
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // a terminal gone away: nothing to be done about the line
        p += w;
        n -= std::size_t(w);
    }
}

void ProgressLine::draw_loop() {
    ProgressFrames frames(ProgressClock::now());
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        wake_.wait_for(hold, kPollPeriod, [this] { return stopping_; });
        if (stopping_) break;
        const Reading reading = read();
        const std::optional<std::string> text = frames.next(reading, ProgressClock::now());
        if (!text || reading.stage == hidden_stage_ || in_background_of(fd_)) continue;
        // Back to the start, the new text, and whatever a longer earlier text left cleared.
        write_text("\r" + *text + "\033[K");
        shown_ = true;
    }
}

}  // namespace digits
