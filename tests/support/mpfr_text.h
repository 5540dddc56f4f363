// ln(x) to a number of digits from MPFR, in the program's result format.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <string>

#include "support/gmp_support.h"

namespace digits::test {

// ln(x) truncated to `decimals` digits in the program's format, from MPFR with 30 guard digits.
inline std::string mpfr_ln_text(unsigned long x, size_t decimals) {
    mpfr_t v;
    mpfr_init2(v, mpfr_prec_t((decimals + 40) * 3.33) + 64);
    mpfr_set_ui(v, x, MPFR_RNDN);
    mpfr_log(v, v, MPFR_RNDN);
    Mpz scale, z, ip, fp;
    mpz_ui_pow_ui(scale, 10, decimals);
    mpfr_mul_z(v, v, scale, MPFR_RNDN);
    mpfr_get_z(z, v, MPFR_RNDD);
    mpfr_clear(v);
    mpz_tdiv_qr(ip, fp, z, scale);
    std::string text = gmp_string(ip);
    if (decimals == 0) return text == "0" ? "0." : text;
    std::string frac = gmp_string(fp);
    return text + "." + std::string(decimals - frac.size(), '0') + frac;
}

}  // namespace digits::test
