// Checked transform products: each product and square above a measured size is confirmed by its
// residue modulo the prime 2^61 - 1, so that a fault on the user's machine (a flipped bit in
// memory, a failing core, a miscompiled kernel) does not silently spoil hours of work.
//
// The check: residue(a) * residue(b) == residue(a * b) mod p. A failed check computes the product
// once more by the portable kernels; when that one fails too, the library's error path ends the
// process with "Product check failed ... (product check)".
#pragma once

#include <cstddef>
#include <cstdint>

#include "natural/big_natural.h"

namespace digits {

inline constexpr std::uint64_t kCheckPrime = (std::uint64_t(1) << 61) - 1;

// The residue of the n-word run x (most significant word first) modulo kCheckPrime, in
// [0, kCheckPrime). Requires: n < 2^32 (n = 0 gives 0).
std::uint64_t residue_m61(const Digit* x, std::size_t n);

// The residues of x[0 .. xn) and y[0 .. yn) (r[0] and r[1]; y may be null with yn = 0), each run
// cut from its least significant end into pieces of `piece` words, the pieces taken by the pool's
// threads. Requires: piece a positive multiple of 244; xn, yn < 2^32.
void residues_m61(const Digit* x, std::size_t xn, const Digit* y, std::size_t yn, std::size_t piece,
                  std::uint64_t r[2]);

// The pieces of the check's residues on several threads: from about this many words a piece's
// residue (some 15 microseconds) outweighs its task.
inline constexpr std::size_t kCheckPieceWords = 244 * 256;

// a * b mod kCheckPrime. Requires: a, b < kCheckPrime.
std::uint64_t mul_m61(std::uint64_t a, std::uint64_t b);

// Products whose shorter factor has at least this many words are checked. Measured (check_bench):
// the three residues cost 7% of a transform product of 256-word factors, 4.5% at 512, 2.6% at
// 1024 and 1 to 2% above, where nearly all of a long run's product time lies.
inline constexpr std::size_t kCheckMinWords = 1024;

// This thread's check settings and the test hooks. The driver may turn the checks off (for the
// cost measurement); tests inject faults into a chosen checked product.
struct ProductCheckSettings {
    bool on = true;
    std::uint64_t checked = 0;     // checked products so far
    std::uint64_t retried = 0;     // products computed a second time after a failed check
    std::uint64_t corrupt_at = 0;  // when non-zero: the checked product with this number (from 1)
                                   // has one bit of its first result flipped before the check
    bool corrupt_retry = false;    // and its second result too
};
ProductCheckSettings& product_checks();

// out[0 .. xn + yn) = x * y (out[0 .. 2n) = x^2) by the transform, checked as above when the
// checks are on and the size calls for it; owner names the object in the error report.
// Requires: as transform_mul (transform_sqr).
void checked_transform_mul(const BigNatural& owner, Digit* out, const Digit* x, std::size_t xn,
                           const Digit* y, std::size_t yn);
void checked_transform_sqr(const BigNatural& owner, Digit* out, const Digit* x, std::size_t n);

}  // namespace digits
