// Prints the result text of a constant computed with MPFR: reference_mpfr CONSTANT DIGITS.
#include <cstdio>

#include "mpfr_digits.h"

int main(int argc, char** argv) {
    int constant;
    unsigned long n;
    reference::parse_arguments(argc, argv, constant, n);
    const std::string text = reference::mpfr_digits(constant, n);
    return reference::write_all(stdout, text) && std::fflush(stdout) == 0 ? 0 : 1;
}
