// needs: gmp flint3
// The FLINT 3 peer of a whole run: flint3_constants_peer CONSTANT DIGITS computes the constant
// with FLINT 3's Arb functions (PEER_THREADS threads, default one) and writes the same file as
// `digits CONSTANT DIGITS` (pi.txt, exp1.txt, ...), for bench/whole_runs.sh to time and compare.
#include <flint/arb.h>
#include <flint/arb_hypgeom.h>
#include <flint/fmpz.h>

#include <cstdlib>
#include <string>

#include "tools/ball_digits.h"

int main(int argc, char** argv) {
    int constant;
    unsigned long n;
    reference::parse_arguments(argc, argv, constant, n);
    // PEER_THREADS (default 1) threads, as bench/whole_runs.sh sets it.
    const char* threads = std::getenv("PEER_THREADS");
    flint_set_num_threads(threads != nullptr && std::atoi(threads) > 0 ? std::atoi(threads) : 1);
    const std::string text = reference::ball_digits(constant, n, "flint3");
    return reference::write_constant_file(constant, text) ? 0 : 1;
}
