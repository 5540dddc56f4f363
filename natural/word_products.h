// Products of 32-bit word runs, most significant word first (BigNatural's own order), for the
// shortest factors, which stay in registers, and for the word Karatsuba whose levels end in the
// transform when both factors are above its limit (multiply.cpp, karatsuba.cpp). Everything
// else goes through the limb run layer of product_runs.h.
//
// Runs are given by their most significant word; an output never overlaps an input. A work
// area that cannot be had goes to error_handler as out of memory, with "(mul)" or "(sqr)".
#pragma once

#include "natural/big_natural.h"

namespace digits {

// out[0 .. xn + yn) = x * y, any lengths >= 1; in registers when both are within 8 words.
void mul_school_words(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* out);
// out[0 .. 2n) = x^2, n >= 1; in registers up to 16 words.
void sqr_school_words(const Digit* x, Digit* out, Digit n);
// out[0 .. 2n) = x * y (x^2), Karatsuba on words; n > 8 (squares: n > 16).
void mul_karatsuba_words(const Digit* x, const Digit* y, Digit n, Digit* out);
void sqr_karatsuba_words(const Digit* x, Digit n, Digit* out);
// out[0 .. xn + yn) = x * y for xn >= yn: blocks of yn words of x through mul_karatsuba_words.
void mul_blocks_words(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* out);

// n words for a work area, or error_handler(kOutOfMemory, where); free with free_block.
Digit* new_work_block(std::size_t n, const char* where);

}  // namespace digits
