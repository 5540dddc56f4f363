// needs: gmp flint3
// The FLINT 3 peer of a whole run: flint3_constants_peer CONSTANT DIGITS computes the constant
// with FLINT 3's Arb functions (one thread) and writes the same file as `digits CONSTANT DIGITS`
// (pi.txt, exp1.txt, ...), for bench/whole_runs.sh to time and compare.
#include <flint/arb.h>
#include <flint/arb_hypgeom.h>
#include <flint/fmpz.h>

#include <string>

#include "tools/ball_digits.h"

int main(int argc, char** argv) {
    int constant;
    unsigned long n;
    reference::parse_arguments(argc, argv, constant, n);
    flint_set_num_threads(1);
    const std::string text = reference::ball_digits(constant, n, "flint3");
    return reference::write_constant_file(constant, text) ? 0 : 1;
}
