// Truncated decimal digits of the five constants from an Arb ball, proved by its radius. Plain
// code over the Arb interface: the includer first includes the arb.h it links (Debian's Arb or
// FLINT 3's flint/arb.h, which are separate libraries with the same functions) and fmpz.h.
#pragma once

#ifndef ARB_H
#error "include arb.h (or flint/arb.h) before ball_digits.h"
#endif

#include <cmath>
#include <cstdio>
#include <string>

#include "constant_text.h"

namespace reference {

inline void ball_constant(arb_t x, int constant, slong prec) {
    switch (constant) {
    case 2: arb_const_e(x, prec); break;
    case 3: arb_zeta_ui(x, 3, prec); break;
    case 4: arb_const_euler(x, prec); break;
    case 5: arb_const_log2(x, prec); break;
    default: arb_const_pi(x, prec); break;
    }
}

// The result text of the constant with n digits: floor(x * 10^n) is taken from both ends of the
// ball that the library guarantees to hold x * 10^n; when they differ the cut is not yet decided
// (digits after it all 0 or all 9 within the error), and the precision is widened. `library`
// names the library in the message that says so.
inline std::string ball_digits(int constant, unsigned long n, const char* library) {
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
        ball_constant(x, constant, prec);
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
            text = constant_text(s, n);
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
        std::fprintf(stderr, "%s: cut of constant %d at %lu undecided; widening\n", library,
                     constant, n);
    }
}

}  // namespace reference
