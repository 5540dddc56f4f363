// Reading a result file back for verification: its form checked, its digits compared.
#pragma once

#include <cstddef>
#include <string>

namespace digits {

// The result file `name`, read whole and checked to hold "<integer part>.<digits>" with at least
// `decimals` digits (a trailing line end allowed; no point needed for 0 digits). On success,
// returns true with the text cut to the integer part, the point and `decimals` digits; otherwise
// false with `error` saying what is wrong, naming the file.
bool read_result_text(const std::string& name, std::size_t decimals, std::string& text, std::string& error);

// The first digit after the point (from 1) at which `found` differs from `expected`, 0 when the
// two agree, or npos when their integer parts differ. Both are texts as digits writes them.
std::size_t first_difference(const std::string& found, const std::string& expected);

}  // namespace digits
