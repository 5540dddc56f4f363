// The number of threads a run uses: DIGITS_THREADS, or the processors the process may run on.
#pragma once

#include <string>

namespace digits {

// Above this DIGITS_THREADS is refused: far more than any machine's cores, and each thread holds
// its own transform tables.
constexpr unsigned kMaxThreads = 1024;

// The thread count from the value of DIGITS_THREADS (nullptr: unset). An unset variable gives the
// processors in the process's affinity mask (1 if they cannot be read). A set one must be decimal
// digits only, naming 1 to kMaxThreads; otherwise 0 is returned with the message in `error`.
unsigned thread_setting(const char* value, std::string& error);

// The C library's allocator gives blocks of 4 MiB and more back to the system when they are
// freed: for a run on several threads, and for pi's on one (see driver/runs.cpp).
// (glibc otherwise raises its threshold for that to the largest block freed, and keeps the
// freed blocks below it: with 8 threads each arena did, and the peak grew by 1.8 x; on one
// thread pi to 10^8 digits peaked at 855 MB resident for 718 MB live.)
void return_large_blocks();

}  // namespace digits
