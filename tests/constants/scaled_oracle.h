// Exact scaled values of the constants from MPFR, for checking the error of our fixed-point values.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>

#include "support/gmp_support.h"

namespace digits::test {

// floor(c * 2^bits) for c set by `constant` (an MPFR function such as mpfr_const_log2): c rounded
// down to bits + 64 significant bits is still at least that floor, since c is at least 1/4 here.
template <class Fn>
Mpz mpfr_floor_scaled(Fn constant, std::uint64_t bits) {
    mpfr_t c;
    mpfr_init2(c, mpfr_prec_t(bits + 64));
    constant(c, MPFR_RNDD);
    mpfr_mul_2ui(c, c, bits, MPFR_RNDD);
    Mpz out;
    mpfr_get_z(out, c, MPFR_RNDD);
    mpfr_clear(c);
    return out;
}

// floor(c * 2^bits) - value, for an error check of value.
template <class Fn>
long shortfall(Fn constant, std::uint64_t bits, const BigNatural& value) {
    Mpz exact = mpfr_floor_scaled(constant, bits);
    mpz_sub(exact, exact, to_mpz(value));
    return mpz_fits_slong_p(exact) ? mpz_get_si(exact) : 1000000;
}

}  // namespace digits::test
