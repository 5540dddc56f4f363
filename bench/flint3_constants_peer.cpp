// needs: gmp flint3
// The FLINT 3 peer of a whole run: flint3_constants_peer CONSTANT DIGITS computes the constant
// with FLINT 3's Arb functions (one thread) and writes the same file as `digits CONSTANT DIGITS`
// (pi.txt, exp1.txt, ...), for bench/whole_runs.sh to time and compare.
#include <flint/arb.h>
#include <flint/arb_hypgeom.h>
#include <flint/fmpz.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/constant_text.h"

namespace {

void flint3_constant(arb_t x, int constant, slong prec) {
    switch (constant) {
    case 2: arb_const_e(x, prec); break;
    case 3: arb_zeta_ui(x, 3, prec); break;
    case 4: arb_const_euler(x, prec); break;
    case 5: arb_const_log2(x, prec); break;
    default: arb_const_pi(x, prec); break;
    }
}

// floor(x * 10^n) from both ends of the ball; when they differ the cut is undecided and the
// precision is widened.
std::string flint3_digits(int constant, unsigned long n) {
    for (long guard = 30;; guard *= 4) {
        const slong prec = slong(std::ceil((double(n) + guard) * std::log2(10.0))) + 64;
        arb_t x;
        arf_t bound;
        fmpz_t scale, low, high;
        arb_init(x);
        arf_init(bound);
        fmpz_init(scale);
        fmpz_init(low);
        fmpz_init(high);
        flint3_constant(x, constant, prec);
        fmpz_ui_pow_ui(scale, 10, n);
        arb_mul_fmpz(x, x, scale, prec);
        arb_get_lbound_arf(bound, x, prec);
        arf_get_fmpz(low, bound, ARF_RND_FLOOR);
        arb_get_ubound_arf(bound, x, prec);
        arf_get_fmpz(high, bound, ARF_RND_FLOOR);
        std::string text;
        const bool decided = fmpz_equal(low, high);
        if (decided) {
            char* s = fmpz_get_str(nullptr, 10, low);
            text = reference::constant_text(s, n);
            flint_free(s);
        }
        arb_clear(x);
        arf_clear(bound);
        fmpz_clear(scale);
        fmpz_clear(low);
        fmpz_clear(high);
        if (decided) {
            flint_cleanup();
            return text;
        }
        std::fprintf(stderr, "flint3: cut of constant %d at %lu undecided; widening\n", constant, n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int constant;
    unsigned long n;
    reference::parse_arguments(argc, argv, constant, n);
    // PEER_THREADS (default 1) threads, as bench/whole_runs.sh sets it.
    const char* threads = std::getenv("PEER_THREADS");
    flint_set_num_threads(threads != nullptr && std::atoi(threads) > 0 ? std::atoi(threads) : 1);
    const std::string text = flint3_digits(constant, n);
    return reference::write_constant_file(constant, text) ? 0 : 1;
}
