// The library's single error path and its two handlers.
#include "natural/error.h"

#include <cstdio>
#include <cstdlib>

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

Error::Error(int code, const char* where)
    : code_(code), where_(where != nullptr ? where : ""), text_(message_of(code) + where_) {}

}  // namespace digits
