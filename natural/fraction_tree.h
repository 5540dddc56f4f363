// The scaled-fraction tree: decimal digits of a binary fraction by products alone.
//
// The digits of a fraction g / 2^(32 S) from position p on are those of F_p = frac(g 10^p /
// 2^(32 S)). A node of d digits holds F_p and splits at h = leaf * 2^(k-1) digits: the high
// child keeps F_p (cut to the words its h digits need), the low child takes F_(p+h) =
// frac(F_p 10^h), one product by a power of the ladder. No division at all, and the fractions
// are cut to their children's needs, so each level costs one product of a node by half its
// length. Leaves take 19 digits per 64-bit step by multiplying by 10^19.
//
// Both children of a node are independent: above kParallelTreeDigits they run as pool tasks,
// each writing into its own slice of the caller's text.
#pragma once

#include <cstdint>

#include <cstddef>
#include <iosfwd>

#include "natural/big_natural.h"

namespace digits {

// Digit counts from which write_fraction_digits uses this tree: bench/tune_radix_bench found it
// faster than the divide tree at every count it measured (20 to 200000 digits, 0.3 to 0.6 of
// its time), so the divide tree only writes what this one refuses.
inline constexpr std::size_t kFractionTreeDigits = 1;

// Digit counts from which a node's two children (in both trees) run as two tasks when more than
// one thread is allowed: such a node costs a few hundred microseconds, far above a task's cost.
inline constexpr std::size_t kParallelTreeDigits = 20000;

// Leaves hold fewer than twice this many digits: their 64-bit steps cost little next to the
// products (about a twentieth of the time at 800), and 800 to 1600 measured a few per cent
// faster than 400 to 800.
inline constexpr Digit kFractionLeafDigits = 800;

// Digit counts from which the integer writers go through integer_tree_digits: from two leaves
// on, where its root splits by the top power (one reciprocal of half the value's length and
// three products by it). bench/tune_radix_bench: 0.71 to 0.86 of the divide tree's time from
// 1734 to 8271 digits, 0.46 to 0.74 from 10339 to 96296; a single leaf, whose fraction takes
// a division, takes 1.4 to 5 times the divide tree's below.
inline constexpr std::size_t kIntegerFractionTreeDigits = 2 * kFractionLeafDigits;

// Digit counts above which fraction_tree_stream holds no more text than this: the nodes wider
// than it run one after the other, the high child first, each releasing its fraction once its
// children have theirs; a node of at most this many digits is written into one text (its halves
// as tasks, as in fraction_tree_digits), then to the stream. 4 MB of text at most, and nodes
// this wide still have products long enough for the threads to share.
inline constexpr std::uint64_t kStreamedTextDigits = std::uint64_t(1) << 22;

// The same bound with more than one thread: 16 MB of text, so that the nodes written one after
// the other, whose children are the only ones that run as tasks, are four times wider. exp(1)
// on 8 threads: the output of 10^8 digits took 0.48 s against 0.61 with 4 MB, that of 10^7
// digits (one node) 0.035 to 0.046 against 0.046 to 0.054, in the same peak (the division's).
inline constexpr std::uint64_t kThreadedTextDigits = std::uint64_t(1) << 24;

// The text bound a stream holds by default: kStreamedTextDigits on one thread, else
// kThreadedTextDigits.
std::uint64_t streamed_text_digits();

// Words (fraction and power together) from which the product of the tree's top node is formed
// in kTopProductPieces pieces of the fraction, keeping only the words its low child needs: that
// product's transform scratch and tables, about seven times its result, set the output's peak,
// and a half's are about two thirds of them. exp(1) at 10^8 digits: the output's live heap
// peaked at 534 MB with that product whole (its division's at 552), 406 in halves, 360 in
// thirds; halves take about 1.25 times the one product's time, thirds 1.5 times.
inline constexpr Digit kPiecewiseTopFrom = Digit(1) << 21;
inline constexpr Digit kTopProductPieces = 2;

// Writes the first `digits` digits of g / 2^(32 words) (g < 2^(32 words)) into text[0, digits),
// that is floor(g 10^digits / 2^(32 words)) with leading zeros. `exact` says g is the fraction
// itself; otherwise g / 2^(32 words) lies below the fraction meant by less than
// 2^-64 10^-digits, and the digits are those of the fraction meant.
//
// Returns false when some fraction came too near a digit boundary for its truncated words to
// decide the digit (text then holds no meaning): the caller writes those digits by exact means.
// For fractions of random words this happens with a chance of about 2^-52 per 19 digits.
bool fraction_tree_digits(const BigNatural& g, Digit words, bool exact, std::uint64_t digits,
                          char* text);

// As fraction_tree_digits for the fraction g itself (exact), but the digits go to `out` as they
// are formed, and never more than about `chunk` digits of text are held (0: the default for the
// thread count, streamed_text_digits()). Returns the count of
// the first digits written: `digits`, or where it refused (those written are right; the caller
// writes the rest by exact means). `piecewise_from` is the top product's threshold above (the
// tests lower both).
std::uint64_t fraction_tree_stream(std::ostream& out, const BigNatural& g, Digit words,
                                   std::uint64_t digits, std::uint64_t chunk = 0,
                                   Digit piecewise_from = kPiecewiseTopFrom);

// x as exactly `digits` digits (x < 10^digits) into text: the root split by the top power
// (x 10^e = q 10^h + r) and the fractions of its two halves, (q + 1/2) / 10^h and
// (r + 10^e / 2) / 10^h, or for a single leaf the fraction (x + 1/2) / 10^digits; false as
// above (values with long runs of zero or nine digits inside a half, like 10^k).
bool integer_tree_digits(const BigNatural& x, std::uint64_t digits, char* text);

}  // namespace digits
