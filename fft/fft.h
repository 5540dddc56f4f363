// FFT: exact products and squares of long BigNatural values by number-theoretic transforms
// modulo three primes, recombined by the Chinese remainder theorem.
#pragma once

#include "natural/big_natural.h"

namespace digits {

// The largest word count of the longer factor that mul and sqr may hand to FFT; computed once.
Digit fft_capacity();

// Lives for one product or square. Use:
//   product r = a * b:  FFT f1(a, false, nullptr); FFT f2(b, true, &f1); f2.multiply(r);
//   square  r = a^2:    FFT f(a, true, nullptr); f.square(r);
// r may be a or b: the factors are read while cutting pieces, r is written at the very end.
// The factors must stay unchanged while the objects live. Products never nest (the transform
// state is process-wide).
class FFT {
public:
    FFT(const BigNatural& x, bool prepare, FFT* partner);
    ~FFT();
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    void multiply(BigNatural& result);   // result = partner's factor * this factor
    void square(BigNatural& result);     // result = x^2

    BigNatural lanes[3];    // pieces, then transform data per prime; lane 2 ends with the result
    FFT* partner;
    Digit spare;            // see fft.cpp: piece count, then padding counts
    const BigNatural* source;

private:
    void to_pieces(FFT& target, const BigNatural& x, Digit pad);
    void recombine();
    void from_pieces(BigNatural& result);
};

}  // namespace digits
