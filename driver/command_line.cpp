/*
 * Parses a command-line integer without ever reporting an error, and prints the usage text.
 */
#include "driver/command_line.h"

#include <cctype>
#include <limits>
#include <ostream>

namespace digits {

std::int64_t leading_integer(const char* s) {
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    std::int64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const int digit = *s - '0';
        // Once at kLimit the value stays there, however many digits follow.
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    // Text without digits gives 0; a negative overflow gives -kLimit, one above the type's
    // minimum.
    return negative ? -value : value;
}

void write_usage(std::ostream& err, const char* program) {
    err << "USAGE: " << program << " <constant> <digits>\n1: pi\n2: exp(1)\n3: zeta(3)\n4: gamma\n5: ln(2)"
        << std::endl;
}

}  // namespace digits
