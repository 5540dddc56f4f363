// The library's error path: the codes, the handler every failure goes through, and the two
// handlers shipped with the library.
//
// Every failure (out of memory, a negative natural result, division by zero, an output that is
// also an operand where that is not allowed, the root of a negative number) calls error_handler
// with its code and a location text such as "(setsize)". A handler must not return.
//   - default_error_handler (installed at start-up) prints the code's message and the location
//     on standard error, for example "Out of memory!(setsize)", and ends the process with exit
//     code 1.
//   - throwing_error_handler throws a digits::Error instead, for programs that embed the library:
//       digits::error_handler = digits::throwing_error_handler;
//     An operation that throws leaves no block allocated (all scratch is owned by objects that
//     give it back as the exception passes). The values it was writing are left unspecified and
//     may only be destroyed; the values it only read are unchanged.
// error_handler is one variable for the whole process: set it before starting any computation.
#pragma once

#include <exception>

namespace digits {

// Error codes passed to error_handler; each has a fixed message (see default_error_handler).
enum ErrorCode : int {
    kNoMessage = 0,      // the location text alone is the message
    kOutOfMemory = 2,    // "Out of memory!"
    kNegative = 3,       // "Result negative (No Natural solution)!"
    kDivisionByZero = 4, // "Division by zero!"
    kSameLocation = 5,   // "Same location error!"
    kNegativeRoot = 6,   // "Discriminant negative (No Real solution)!"
};

using ErrorHandler = void (*)(int code, const char* where);
extern ErrorHandler error_handler;

// Prints the code's message directly followed by the location text and a newline on standard
// error, then exits with 1. Any other code prints "Internal error!".
[[noreturn]] void default_error_handler(int code, const char* where);

// Throws Error(code, where).
[[noreturn]] void throwing_error_handler(int code, const char* where);

// Reports through error_handler; never returns (a handler that returns aborts the process).
[[noreturn]] void raise_error(int code, const char* where);

// A library failure: its code, its location text, and what() giving the line the default
// handler prints (without the newline). It holds its text in place, so that reporting an
// exhausted heap needs no memory; a location text too long for it is cut.
class Error : public std::exception {
public:
    Error(int code, const char* where);
    int code() const noexcept { return code_; }
    const char* where() const noexcept { return text_ + where_at_; }
    const char* what() const noexcept override { return text_; }

private:
    int code_;
    unsigned where_at_;  // where the location text starts in text_
    char text_[160];
};

}  // namespace digits
