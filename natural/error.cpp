// The library's single error path and its two handlers.
#include "natural/error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "natural/progress.h"

namespace digits {

ErrorHandler error_handler = default_error_handler;

namespace {

const char* message_of(int code) {
    switch (code) {
        case kNoMessage: return "";
        case kOutOfMemory: return "Out of memory!";
        case kNegative: return "Result negative (No Natural solution)!";
        case kDivisionByZero: return "Division by zero!";
        case kSameLocation: return "Same location error!";
        case kNegativeRoot: return "Discriminant negative (No Real solution)!";
        default: return "Internal error!";
    }
}

}  // namespace

void default_error_handler(int code, const char* where) {
    // Only the first failure reports and exits: one on another thread meanwhile waits for the
    // process to end, so that one line is printed and exit() (its clean-up) runs once.
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (reported.test_and_set())
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    progress_erase();  // a progress line on the terminal would run into the message
    std::fputs(message_of(code), stderr);
    if (where != nullptr) std::fputs(where, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(1);
}

void throwing_error_handler(int code, const char* where) { throw Error(code, where); }

void raise_error(int code, const char* where) {
    error_handler(code, where);
    std::abort();  // a handler must not return; never continue with a failed operation
}

Error::Error(int code, const char* where) : code_(code) {
    const char* message = message_of(code);
    const std::size_t m = std::strlen(message);  // below the buffer's length
    std::memcpy(text_, message, m);
    where_at_ = unsigned(m);
    const std::size_t room = sizeof text_ - 1 - m;
    const std::size_t w = where != nullptr ? std::min(std::strlen(where), room) : 0;
    if (w > 0) std::memcpy(text_ + m, where, w);
    text_[m + w] = '\0';
}

}  // namespace digits
