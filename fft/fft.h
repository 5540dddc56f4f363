// FFT: exact products and squares of long BigNatural values by number-theoretic transforms
// modulo three primes, recombined by the Chinese remainder theorem.
#pragma once

#include "natural/big_natural.h"

namespace digits {

// The largest word count of the longer factor that mul and sqr may hand to FFT; computed once.
Digit fft_capacity();

// The length rule: for a total of t pieces (both factors' counts, or twice a square's) the
// transform length L >= t, its power-of-two part N' (L = N' or 3 N') and the block shape
// rows x cols = N'. `usable` tells whether the three primes have roots of order L.
struct TransformLength {
    std::uint64_t length;
    std::uint64_t prime_part;
    std::uint64_t rows, cols;
    bool usable;
};
TransformLength transform_length(std::uint64_t pieces);

// Pieces of 31 bits a value of `words` words with top word `top` is cut into.
std::uint64_t piece_count(Digit words, Digit top);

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
    // After cutting: the piece count n. After preparation: on the partner, the zero pieces
    // appended to it; on the preparing object L - t, one more once recombination has found no
    // carry piece (so L - spare pieces of lane 2 are the result's).
    Digit spare;
    const BigNatural* source;

private:
    bool prepared_ = false;   // this object created the transform state and releases it
    void to_pieces(FFT& target, const BigNatural& x, Digit pad);
    void recombine();
    void from_pieces(BigNatural& result);
};

}  // namespace digits
