// Truncated decimal digits of the five constants from MPFR, with a proof that truncation is safe.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "constant_text.h"

namespace reference {

// Sets x to the constant, correctly rounded to x's precision (error at most half an ulp).
inline void mpfr_constant(mpfr_t x, int constant) {
    switch (constant) {
    case 2: mpfr_set_ui(x, 1, MPFR_RNDN); mpfr_exp(x, x, MPFR_RNDN); break;
    case 3: mpfr_zeta_ui(x, 3, MPFR_RNDN); break;
    case 4: mpfr_const_euler(x, MPFR_RNDN); break;
    case 5: mpfr_const_log2(x, MPFR_RNDN); break;
    default: mpfr_const_pi(x, MPFR_RNDN); break;
    }
}

// The result text of the constant with n digits. The value is computed with `guard` more digits
// than the cut needs and written truncated; the cut is safe when the guard digits are neither
// all 0 nor all 9, since the error of the value is far below one unit of the last guard digit.
// Otherwise the guard is widened and the constant computed again.
inline std::string mpfr_digits(int constant, unsigned long n) {
    for (long guard = 30;; guard *= 4) {
        const long exponent_digits = 2;  // every constant here lies in [0.1, 10)
        mpfr_t x;
        mpfr_init2(x, mpfr_prec_t(std::ceil((double(n) + guard + exponent_digits + 5) * std::log2(10.0))));
        mpfr_constant(x, constant);
        mpfr_exp_t e;
        char* s = mpfr_get_str(nullptr, &e, 10, 2, x, MPFR_RNDZ);
        mpfr_free_str(s);
        // e digits before the point (0 for a value in [0.1, 1)), then n digits, then the guard.
        s = mpfr_get_str(nullptr, &e, 10, size_t(e + long(n) + guard), x, MPFR_RNDZ);
        mpfr_clear(x);
        std::string all(s);
        mpfr_free_str(s);
        std::string kept = all.substr(0, all.size() - guard), tail = all.substr(all.size() - guard);
        if (tail.find_first_not_of('0') != std::string::npos &&
            tail.find_first_not_of('9') != std::string::npos) {
            mpfr_free_cache();
            return constant_text(kept, n);
        }
        std::fprintf(stderr, "mpfr: guard digits of constant %d at %lu are %s; widening\n",
                     constant, n, tail.c_str());
    }
}

}  // namespace reference
