#include "driver/unfinished_result.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace digits {

namespace {

// The one record of the run in progress (the program writes one result file).
struct Record {
    char temporary[4096];        // empty: none
    int in_place_fd = -1;        // -1: none
    off_t in_place_length = 0;
    volatile std::sig_atomic_t overwriting = 0;
    volatile std::sig_atomic_t progress_fd = -1;  // a terminal with a progress line
};
Record record;

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU,
                            SIGALRM, SIGVTALRM, SIGUSR1, SIGUSR2, SIGPIPE};

void undo() {
    if (record.temporary[0] != 0) ::unlink(record.temporary);
    record.temporary[0] = 0;
    if (record.in_place_fd >= 0 && !record.overwriting) (void)!::ftruncate(record.in_place_fd, record.in_place_length);
    record.in_place_fd = -1;
}

// Reset to the default action on entry and not blocked while it runs, so that raising the signal
// again ends the process the way the signal would have.
extern "C" void undo_and_reraise(int sig) {
    const int saved = errno;
    if (record.progress_fd >= 0) (void)!::write(record.progress_fd, "\r\033[K", 4);  // the line erased
    undo();
    errno = saved;
    std::raise(sig);
}

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

void install_undo_handlers() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::atexit(undo);
    for (int sig : kStopSignals) {
        struct sigaction previous;
        if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = undo_and_reraise;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

int create_recorded_temporary(std::string& pattern) {
    const sigset_t stops = stop_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    const int fd = pattern.size() < sizeof record.temporary ? ::mkstemp(pattern.data()) : (errno = ENAMETOOLONG, -1);
    const int error = errno;
    if (fd >= 0) std::memcpy(record.temporary, pattern.c_str(), pattern.size() + 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return fd;
}

void record_in_place(int fd, off_t length) {
    const sigset_t stops = stop_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    record.overwriting = 0;
    record.in_place_length = length;
    record.in_place_fd = fd;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void mark_overwriting() { record.overwriting = 1; }

void mark_progress_line(int fd) { record.progress_fd = fd; }

void clear_record() {
    const sigset_t stops = stop_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    record.temporary[0] = 0;
    record.in_place_fd = -1;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace digits
