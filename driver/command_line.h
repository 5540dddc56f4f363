// Reading the two arguments and the usage text.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace digits {

// The integer at the start of s as atoi reads it: white space skipped, an optional sign, decimal
// digits up to the first other character, 0 when there are none, read as a 64-bit number. Unlike
// atoi it cannot overflow: a magnitude beyond 2^63 - 1 is held there, far outside every range.
std::int64_t leading_integer(const char* s);

// "USAGE: <program> <constant> <digits>" and the list of constants, flushed.
void write_usage(std::ostream& err, const char* program);

}  // namespace digits
