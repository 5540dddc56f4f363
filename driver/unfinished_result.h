// What a result file being written leaves to undo when the process ends before committing it:
// through exit() (the library's error handler, an exhausted heap) or a terminating signal.
// The record is one fixed block, since the signal handlers may use only async-signal-safe calls.
#pragma once

#include <sys/types.h>

#include <string>

namespace digits {

// Ignores SIGXFSZ (an exceeded file-size limit then fails the write with "File too large"
// instead of killing the process), and makes the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGXCPU, SIGALRM, SIGVTALRM, SIGUSR1, SIGUSR2, SIGPIPE) undo the record first and then end the
// process as they would have; a signal ignored at start stays ignored. Call once at start-up.
void install_undo_handlers();

// Creates a unique file from `pattern` (mkstemp: it ends in XXXXXX, replaced by the name made)
// and records it for removal, with the stop signals held back in between so that none can leave
// the file made but unrecorded. Returns the descriptor, or -1 with errno.
int create_recorded_temporary(std::string& pattern);

// Records a result rewritten in place on fd: until overwriting() is called, an early end cuts the
// file back to `length` (a reservation beyond it is undone); afterwards nothing can be undone.
void record_in_place(int fd, off_t length);
void mark_overwriting();

// Forgets the record (committed, or undone by the caller).
void clear_record();

// The terminal descriptor a progress line is drawn on (-1: none), which a stop signal erases.
void mark_progress_line(int fd);

}  // namespace digits
