// The dispatch table: for each constant its name, result file, digit range and run.
#pragma once

#include <cstdint>

#include "natural/big_natural.h"

namespace digits {

class ResultFile;

// A run constructs its constant with the digit count (timing only the construction: the
// constructor does all the work), writes "Computing time [s] = ..." and "Writing result to file
// FILE ..." on standard output, reserves the length of the text in `out`, then writes the digits
// to it (not when the reservation failed).
using Run = void (*)(std::uint64_t decimals, const char* file, ResultFile& out);

struct ConstantEntry {
    int number;                 // the first argument that selects it
    const char* name;           // as in the usage text
    const char* file;           // the result file in the working directory
    std::uint64_t (*max_decimals)();        // the largest digit count computed correctly
    std::uint64_t (*check_max_decimals)();  // the same by the second formula (digits-verify)
    Run run;
};

// The row for a constant number: 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2), anything else pi.
const ConstantEntry& constant_entry(std::int64_t number);

}  // namespace digits
