// needs: gmp arb
// The Arb peer of a whole run: arb_constants_peer CONSTANT DIGITS computes the constant with Arb
// and writes the same file as `digits CONSTANT DIGITS` would (pi.txt, exp1.txt, ...), for
// bench/whole_runs.sh to time and compare.
#include "tools/arb_digits.h"

int main(int argc, char** argv) {
    int constant;
    unsigned long n;
    reference::parse_arguments(argc, argv, constant, n);
    const std::string text = reference::arb_digits(constant, n);
    return reference::write_constant_file(constant, text) ? 0 : 1;
}
