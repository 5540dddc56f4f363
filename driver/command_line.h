// Reading the two arguments and the usage text.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace digits {

// The integer at the start of s as atoi reads it: white space skipped, an optional sign, decimal
// digits up to the first other character, 0 when there are none. Unlike atoi it cannot overflow:
// magnitudes beyond 2^40 are held at 2^40, far outside every valid range.
std::int64_t leading_integer(const char* s);

// "USAGE: <program> <constant> <digits>" and the list of constants, flushed.
void write_usage(std::ostream& err, const char* program);

}  // namespace digits
