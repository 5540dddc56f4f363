// A pseudo-terminal for the program's standard error, and what the program wrote to it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace digits::test {

// Opens a pseudo-terminal and collects everything written to its other end on a thread of its
// own (so that a writer never waits on a full buffer).
class Terminal {
public:
    Terminal() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        // Neither end leaks into a program started meanwhile (it gets the writer as a copy).
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        reader_ = std::thread([this] {
            char chunk[4096];
            for (int quiet = 0; quiet < kQuietPolls || !draining_;) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) {
                    ++quiet;
                    continue;
                }
                const ssize_t got = ::read(master_, chunk, sizeof chunk);
                if (got <= 0) break;
                quiet = 0;
                std::lock_guard<std::mutex> hold(lock_);
                text_.append(chunk, std::size_t(got));
            }
        });
    }
    ~Terminal() { finish(); }
    bool ok() const { return master_ >= 0; }
    int writer() const { return slave_; }
    // Everything written so far; after the writers have gone, call finish() first.
    std::string text() {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }
    // Once the writers are done (the program has ended): collects what is still on its way
    // and returns the whole text. The writing end stays open until then, since closing its last
    // copy may drop bytes not yet passed to this end.
    std::string finish() {
        draining_ = true;
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        slave_ = master_ = -1;
        return text();
    }
    // Waits up to `seconds` for `piece` to appear; true when it did.
    bool wait_for(const std::string& piece, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (text().find(piece) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    static constexpr int kQuietPolls = 10;  // 200 ms without a byte: nothing more is coming
    int master_ = -1, slave_ = -1;
    std::atomic<bool> draining_{false};
    std::thread reader_;
    std::mutex lock_;
    std::string text_;
};

// The terminal's output cut into what each carriage return begins: the lines drawn in place.
inline std::vector<std::string> drawn_lines(const std::string& terminal) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < terminal.size()) {
        const std::size_t next = terminal.find('\r', at + 1);
        lines.push_back(terminal.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? terminal.size() : next;
    }
    return lines;
}

}  // namespace digits::test
