// The series engine: a constant hands it a series
//   S = sum over k >= 0 of a(k) p(1) ... p(k) / (q(1) ... q(k))
// as a description (its leaf values and its first term), and the engine sums the first N terms
// by binary splitting (exactly, or with the upper levels cut to the working precision), strips
// the divisor of its factors of two and divides once.
//
// A description is a type with
//   void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const;
//       P = p(k), Q = q(k), T = a(k) p(k), for 1 <= k < 2^37 (term counts pass 2^32);
//   void first(BigInteger& a0) const;    a0 = a(0).
// A description may also have a member q_shift: every q(k) then carries a further factor
// 2^q_shift, kept in the exponent of Q rather than in its words.
// Its term count comes from a bound on the tail, written next to the description
// (terms_for_tail below turns such a bound into N).
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "constants/binary_splitting.h"
#include "constants/bits.h"
#include "constants/factor_block.h"
#include "constants/parallel_halves.h"
#include "fft/context.h"
#include "natural/multiply_paths.h"
#include "natural/progress.h"
#include "natural/thread_pool.h"
#include "numbers/big_integer.h"

namespace digits {

// A value m 2^e. In the cut upper levels of a tree m keeps only its top `bits` bits, the rest cut
// toward zero and counted in e; e also holds the powers of two a description keeps out of m.
struct Scaled {
    BigInteger m;
    std::int64_t e = 0;
};

// Bits of |x| (0 for 0).
inline std::uint64_t bit_length(const BigNatural& x) {
    return std::uint64_t(32) * (x.size - 1) + std::uint64_t(std::bit_width(x.msd[0]));
}

// Cuts x to its top `bits` bits toward zero; bits = 0 keeps x exact. For x > 0 this scales x by a
// factor in (1 - 2^(1 - bits), 1].
inline void truncate(Scaled& x, std::uint64_t bits) {
    if (bits == 0) return;
    const std::uint64_t n = bit_length(x.m);
    if (n <= bits) return;
    shift_right_bits(x.m, n - bits);
    x.e += std::int64_t(n - bits);
}

// Values from this many words on get the block handling below; shorter ones, the many joins low
// in a tree, keep their blocks for the next value (a block per product there made gamma to 10^5
// digits 1.25 times as slow).
constexpr Digit kOwnBlockWords = Digit(1) << 12;

// x = 0, its block given back: a join drops each half's value once its last product is formed.
inline void release(Scaled& x) {
    if (x.m.magnitude().size < kOwnBlockWords) return;
    BigInteger empty;
    x.m.swap(empty);
    x.e = 0;
}

// A lean product that the cut shortens, from this many words of uncut result on, is formed from
// half-length transform products (natural/halved_product.cpp), for about 1.5 times its time.
// The joins of a tree's right spine ask for it: there every level above holds its left half's
// values, so the spine's cut levels set the tree's peak, with a transform's scratch of about
// seven times the result's bytes, halved so. (Lean products at every cut level made zeta(3) to
// 10^8 digits 1.2 times as slow: its cut levels hold most of its time.)
// (From 2^20 words, ln(2) to 10^7 digits took 1.17 times as long and peaked 1.18 times higher.)
constexpr Digit kLeanJoinFrom = Digit(1) << 22;

// Whether a join's product of an- and bn-word factors is lean (halved).
inline bool lean_product(Digit an, Digit bn, std::uint64_t bits, bool lean) {
    return lean && bits != 0 && an + bn >= kLeanJoinFrom && 32 * std::uint64_t(an + bn) > bits;
}

// x moved to a block of its own length where more than size / d + 8 words of its block are room.
inline void fit(Scaled& x, Digit d) {
    const BigNatural& m = x.m;
    if (Digit(m.msd - m.root) > m.size / d + 8) {
        BigInteger fitted(x.m);
        x.m.swap(fitted);
    }
}

// This thread's products halved from `words` on for one scope (0: unchanged).
class HalvedProductsFrom {
public:
    explicit HalvedProductsFrom(Digit words) : was_(halved_product_from()) {
        if (words != 0 && words < was_) set_halved_product_from(words);
    }
    ~HalvedProductsFrom() { set_halved_product_from(was_); }
    HalvedProductsFrom(const HalvedProductsFrom&) = delete;
    HalvedProductsFrom& operator=(const HalvedProductsFrom&) = delete;

private:
    Digit was_;
};

// r = a b, then cut to `bits`; r may be a or b. The product is formed in a block of its own,
// which r then takes (r's old block goes); a cut product moves to a block fitted to it once a
// fifth of its block or more is room (a lean one's a seventeenth), as it would otherwise keep
// the room of its uncut length: twice the cut one at the top of a tree, 1.28 times it at the
// level where the cut begins (pi to 10^8 digits: four such values live at the top join, 40 MB of
// room; with a fifth two of them kept 9 MB each). The copy is made beside the product's kept
// scratch: below the spine, where that scratch is the longest, a copy of a value with less
// room would set the join's peak (pi: 556 MB at the top of the left half, against 530).
inline constexpr Digit kLeanFittedRoom = 16;  // room above size / 16 moves a lean product
inline void mul(Scaled& r, const Scaled& a, const Scaled& b, std::uint64_t bits,
                bool lean = false) {
    const Digit an = a.m.magnitude().size, bn = b.m.magnitude().size;
    if (an + bn < kOwnBlockWords) {
        const std::int64_t e = a.e + b.e;
        r.m = a.m * b.m;
        r.e = e;
        truncate(r, bits);
        return;
    }
    const bool halve = lean_product(an, bn, bits, lean);
    // The context keeps the scratch of the tree's full products for the next: given back, the
    // lean one sets a block of half its size.
    if (halve) default_context().free_scratch();
    const HalvedProductsFrom halved(halve ? std::max(an, bn) : 0);
    const FactorByPrime by_prime(halve);  // and holds no rows of its second factor
    // Nor the tables of primes it does not use (the lower levels' eighth prime): they are made
    // again where a shorter product needs them.
    struct DropUnusedTables {
        bool on;
        std::size_t was = on ? default_context().set_kept_unused_table(0) : 0;
        ~DropUnusedTables() {
            if (on) default_context().set_kept_unused_table(was);
        }
    } drop_unused{halve};
    Scaled p{BigInteger(a.m * b.m), a.e + b.e};
    truncate(p, bits);
    fit(p, halve ? kLeanFittedRoom : 4);
    r.m.swap(p.m);
    r.e = p.e;
}

// r = a + b, then cut to `bits`; r may be a or b. The operands are aligned at the exponent E:
// the smaller of the two when bits = 0 (exact); else no higher than the larger exponent and at
// most `bits` below the top bit of the larger operand, so that whatever falls below E (cut toward
// zero) is less than 2^(1 - bits) of that operand. A truncated operand (`bits` bits) sets E to
// its own exponent and is not moved.
inline void add(Scaled& r, const Scaled& a, const Scaled& b, std::uint64_t bits) {
    if (a.e == b.e) {
        r.m.add(a.m, b.m);
        r.e = a.e;
        truncate(r, bits);
        return;
    }
    const Scaled& hi = a.e > b.e ? a : b;
    const Scaled& lo = a.e > b.e ? b : a;
    std::int64_t E = lo.e;
    if (bits != 0) {
        const std::int64_t top = std::max(hi.e + std::int64_t(bit_length(hi.m)),
                                          lo.e + std::int64_t(bit_length(lo.m)));
        E = std::max(E, std::min(hi.e, top - std::int64_t(bits)));
    }
    // lo moves down to E, cut toward zero; hi moves up to E unless it is there.
    BigInteger l(lo.m);
    shift_right_bits(l, std::uint64_t(E - lo.e));
    if (hi.e == E) {
        r.m.add(hi.m, l);
    } else {
        BigInteger h(hi.m);
        shift_left_bits(h, std::uint64_t(hi.e - E));
        r.m.add(h, l);
    }
    r.e = E;
    truncate(r, bits);
}

// The uncut length of the values of the terms [a, b), estimated from its last (longest) term.
template <class Series>
std::uint64_t series_range_bits(const Series& s, std::uint64_t a, std::uint64_t b) {
    BigInteger p, q, t;
    s.leaf(b - 1, p, q, t);
    return (b - a) * std::max({bit_length(p), bit_length(q), bit_length(t)});
}

// Binary splitting of a description object `s` over the terms [a, b), 1 <= a < b: P, Q, T as
// Scaled values. With bits = 0 everything is exact. With bits > 0 every product and sum is cut to
// `bits` bits once it is longer, so the upper levels of the tree stay near the working precision;
// P is left out when need_p is false (the upper spine).
//
// Cuts are allowed for a series whose every join has either T1 Q2 and P1 T2 of one sign (positive
// series), or |P1 T2| <= 2^(-20) |T1 Q2| (alternating series whose terms shrink fast; each
// description shows it). Each cut scales an intermediate by a factor in (1 - 2^(1 - bits), 1].
// The relative error of a product is at most the sum of its factors' plus one cut; that of the sum
// T at most (1 + 2^(-20)) / (1 - 2^(-20)) times the larger of its terms' plus one cut. So a join
// adds at most two cuts' worth to the sum of its halves' errors, scaled by at most 1 + 2^(-18):
// over fewer than 2^37 joins in at most 37 levels (and the first term's join in series_sum, which
// meets the same condition), Q and T at the root are within a factor 1 +- 2^(40 - bits), and
// T / Q within 1 +- 2^(41 - bits).
template <class Series>
void series_split(const Series& s, std::uint64_t a, std::uint64_t b, Scaled& P, Scaled& Q,
                  Scaled& T, std::uint64_t bits, bool need_p = true) {
    if (b - a == 1) {
        s.leaf(a, P.m, Q.m, T.m);
        P.e = Q.e = T.e = 0;
        if constexpr (requires { s.q_shift; }) Q.e = std::int64_t(s.q_shift);
        return;
    }
    // A description with a member block(a, b, P, Q, T) forms the exact values of its ranges of
    // up to kFactorBlockTerms terms itself (factor_block.h), or up to its block_terms.
    if constexpr (requires { s.block(a, b, P.m, Q.m, T.m); }) {
        std::uint64_t most = kFactorBlockTerms;
        if constexpr (requires { s.block_terms; }) most = s.block_terms;
        if (b - a <= most) {
            s.block(a, b, P.m, Q.m, T.m);
            P.e = Q.e = T.e = 0;
            if constexpr (requires { s.q_shift; }) Q.e = std::int64_t(s.q_shift * (b - a));
            for (Scaled* x : {&P, &Q, &T}) truncate(*x, bits);
            progress_add(Phase::series, split_units(Digit(b - a), 1));  // the joins it replaces
            return;
        }
    }
    const std::uint64_t m = a + (b - a) / 2;
    Scaled P1, Q1, T1, P2, Q2, T2;
    // The uncut length of the range's values, when it matters.
    const std::uint64_t range_bits =
        bits != 0 && b - a >= kParallelSplitTerms ? series_range_bits(s, a, b) : 0;
    // On the spine the right half begins with products far shorter than the left half's last
    // join, whose scratch the context would keep through it (pi to 10^8 digits: 213 MB held
    // where 107 MB served, at a lower join's peak): given back, it is made again at their size.
    // Only on the cut levels (the range longer than the cut), where that scratch is the longest:
    // on every level the fresh pages cost pi to 10^8 digits a few tenths of a second.
    split_in_parallel(b - a, [&] { series_split(s, a, m, P1, Q1, T1, bits, true); },
                      [&] {
                          if (!need_p && range_bits != 0 && range_bits >= bits)
                              default_context().free_scratch();
                          series_split(s, m, b, P2, Q2, T2, bits, need_p);
                      },
                      range_bits, bits);
    // T = T1 Q2 + P1 T2, Q = Q1 Q2, P = P1 P2, each half's value released after its last use
    // (T2 then takes P1 T2), so that the join holds little more than the values still needed.
    // P1 T2 goes first, so that on the spine (no P) the first product, which holds all five
    // halves' values, is followed by two fewer; the sum T is complete before Q1 Q2, so that the
    // longest product (the top's Q, both factors cut) holds three values beside it, not five
    // (pi to 10^8 digits: the top join's heap peak 593 MB before, 558 after with the fitting in
    // mul; the lower join's 574 and 565).
    const bool lean = !need_p;  // the right spine
    if (lean_product(P1.m.magnitude().size, T2.m.magnitude().size, bits, lean)) {
        // The left half's values came from products whose scratch was kept beside them, too
        // long to copy them then: their room goes now, with that scratch, before the join's
        // first product holds all five (pi to 10^8 digits: two of 9 MB at the top join).
        default_context().free_scratch();
        for (Scaled* x : {&P1, &Q1, &T1, &Q2, &T2}) fit(*x, kLeanFittedRoom);
    }
    mul(T2, P1, T2, bits, lean);
    if (!need_p) release(P1);
    mul(T, T1, Q2, bits, lean);
    release(T1);
    add(T, T, T2, bits);
    release(T2);
    mul(Q, Q1, Q2, bits, lean);
    release(Q1);
    release(Q2);
    if (need_p) mul(P, P1, P2, bits);
    progress_add(Phase::series, join_units(b - a));
}

// The fold's levels at most: it joins at most 2^kFoldLevels pieces, which keeps its chain of
// joins within the error bound above (series_fold).
constexpr int kFoldLevels = 16;

// Q and T of [a, b) joined to those of [b, N) in (Q, T) (`has`; else empty, and then set), the
// upper cut levels as a fold from the right: the tree's nodes whose left half is below a third
// of the cut length (the pieces, uncut, below two thirds of it; on several threads twice that,
// see below), from the last to the first, each
// joined at once to the sum of those after it, as in Horner's rule:
//   T = T1 Q + P1 T,  Q = Q1 Q.
// The tree holds the values of a left half at every cut level of its right spine while the right
// half is formed, most of its peak; the fold holds a sum of two values beside the piece it forms.
// No join of the fold forms a P (the sum of the last terms needs none), where the tree forms one
// at every node off its spine, and a join of the sum with a short piece replaces the tree's of
// two pieces and their join. The pieces' length trades time for memory: zeta(3) to 10^8 digits
// took 0.99 times the tree's time and 770 MB for its 1170 with these; with pieces up to the cut
// length 937 MB, or 770 MB with halved products at 1.04 times the time; with pieces up to half
// of it 766 MB at 1.02 times these' time.
// The sum's T is complete before Q's product, so that one holds a value fewer.
// The error bound holds as for the tree: the fold's joins are joins of adjacent ranges, and a
// cut in a piece meets at most 37 levels of its tree and then fewer than 2^kFoldLevels joins of
// the chain, each scaling by at most 1 + 2^(-18): (1 + 2^(-18))^(2^16 + 37) < 2^0.37 in all, and
// fewer than 2^37 joins in all then take 2^(39.4 - bits) < 2^(40 - bits). The fold's joins run
// one after another (each product on the threads there are), the pieces' halves in parallel: so
// on several threads the pieces go up to four thirds of the cut length, for more of the work in
// parallel halves and fewer joins in the chain. zeta(3) to 10^7 digits on 8 threads: the tree
// 1.50 to 1.62 s and 159 to 172 MB, pieces up to two thirds 1.79 to 2.02 s and 83 MB, up to four
// thirds 1.58 to 1.69 s and 96 to 101 MB; on 2 threads 3.42 to 3.58 s and 141 to 150 MB, 3.86
// to 3.92 s and 73 MB, 3.59 to 3.69 s and 86 MB.
template <class Series>
void series_fold(const Series& s, std::uint64_t a, std::uint64_t b, Scaled& Q, Scaled& T,
                 bool& has, std::uint64_t bits, int levels = kFoldLevels) {
    const std::uint64_t m = a + (b - a) / 2;
    const std::uint64_t share = thread_count() > 1 ? 2 : 1;  // pieces below 2/3 or 4/3 of the cut
    if (levels > 0 && b - a >= 4 && 3 * series_range_bits(s, a, m) >= share * bits) {
        series_fold(s, m, b, Q, T, has, bits, levels - 1);
        series_fold(s, a, m, Q, T, has, bits, levels - 1);
        progress_add(Phase::series, join_units(b - a));  // the tree's join of [a, m), [m, b)
        return;
    }
    if (!has) {
        Scaled P;
        series_split(s, a, b, P, Q, T, bits, false);
        has = true;
        return;
    }
    Scaled P1, Q1, T1, t;
    series_split(s, a, b, P1, Q1, T1, bits, true);
    mul(t, T1, Q, bits);
    release(T1);
    mul(T, P1, T, bits);
    release(P1);
    add(T, t, T, bits);
    release(t);
    mul(Q, Q1, Q, bits);
}

// Q and T of the terms k = 0 ... N - 1, N >= 1, so that the sum is T / Q: Q = Q(1, N),
// T = a(0) Q + T(1, N). With `fold`, the cut levels as series_fold's (other cuts, within the
// same bound; less memory): zeta(3)'s, ln(2)'s and gamma's series. Pi's and exp(1)'s keep the
// tree, on which their times and memory rows were measured.
template <class Series>
void series_sum(const Series& s, std::uint64_t N, Scaled& T, Scaled& Q, std::uint64_t bits = 0,
                bool fold = false) {
    BigInteger a0;
    s.first(a0);
    if (N == 1) {
        T.m = a0;
        Q.m = 1;
        T.e = Q.e = 0;
        return;
    }
    const ProgressStage stage(Phase::series, split_units(N - 1, 1));
    if (fold && bits != 0) {
        bool has = false;
        series_fold(s, 1, N, Q, T, has, bits);
    } else {
        Scaled P;
        series_split(s, 1, N, P, Q, T, bits, false);
    }
    Scaled first, t;
    first.m = a0;
    mul(t, Q, first, bits);
    add(T, T, t, bits);
}

// The same for a description with static members, exact (the signed series).
template <class Series>
void series_sum(std::uint64_t N, BigInteger& X, BigInteger& D) {
    Scaled T, Q;
    series_sum(Series{}, N, T, Q, 0);
    X = T.m;
    D = Q.m;
}

// value = floor(T * 2^(32 precision) / Q) for T / Q >= 0 (Q != 0), the exponents included; T
// and Q are given up (left 0). Q is stripped of its factors of two first and T shifted by the
// difference, which shortens the one long division.
// In a long run (operands from 2^18 words) the transform's scratch and tables go back to the
// system before and after it: the division's products are not the tree's, and the output's are
// shorter. (Below about 2.5 10^6 digits they are a few MB, and making the tables again would
// cost more than they hold: gamma to 10^5 digits, whose several series each end in a division,
// took 1.25 times as long.)
inline constexpr Digit kFreeTransformMemoryFrom = Digit(1) << 18;  // words
inline void series_quotient(Scaled& T, Scaled& Q, Digit precision, BigNatural& value) {
    // From the operands, not the precision: pi divides with its precision already in T.
    const bool long_run = std::max(T.m.magnitude().size, Q.m.magnitude().size) >=
                          kFreeTransformMemoryFrom;
    if (long_run) default_context().free_all();
    struct FreeAtEnd {
        bool on;
        ~FreeAtEnd() {
            if (on) default_context().free_all();
        }
    } free_at_end{long_run};
    if (T.m.sign == 0) {
        value = Digit(0);
        return;
    }
    if (T.m.sign != Q.m.sign) value.error(kNegative, "(series)");
    const std::int64_t s = std::int64_t(trailing_zero_bits(Q.m));
    shift_right_bits(Q.m, std::uint64_t(s));
    const std::int64_t g = std::int64_t(32) * precision + T.e - Q.e - s;
    if (g >= 0)
        shift_left_bits(T.m, std::uint64_t(g));
    else
        shift_right_bits(T.m, std::uint64_t(-g));
    // The division takes both operands over, so that it holds no copies of its own at its peak
    // (with the dividend twice the result's length, three of them).
    BigNatural a(T.m.magnitude()), b(Q.m.magnitude());
    BigInteger().swap(T.m);
    BigInteger().swap(Q.m);
    value.assign_quotient_taking(a, b);
}

// Bits kept in the truncated levels for a result of `precision` words: two guard words take the
// factor (1 +- 2^(41 - bits)) of the cuts far below a unit of the last word, for results below
// 2^20.
inline std::uint64_t truncation_bits(Digit precision) {
    return std::uint64_t(32) * (std::uint64_t(precision) + 2);
}

// The least N >= 1 whose tail bound 2^c N^e 2^(-L N) is at most 2^(-bits), for a series whose
// terms from N on add up to at most that (L > 0, e >= 0): the bound falls once N > e / (L ln 2),
// and it is searched upward from the point where the exponential alone meets the target. Half a
// bit of margin covers the rounding of the doubles.
inline std::uint64_t terms_for_tail(double bits, double L, double e, double c) {
    auto log2_bound = [&](double n) { return c + e * std::log2(n) - L * n; };
    double n = std::fmax(1.0, std::floor((bits + c) / L));
    while (n * L * std::log(2.0) <= e || log2_bound(n) > -bits - 0.5) n += 1;
    return std::uint64_t(n);
}

inline void mul_u64(BigInteger& v, std::uint64_t f);

// Small factors are folded into one word while their product stays below 2^32, so that a leaf
// makes as few passes over its growing value as it can; past the bound they go one at a time.
// v *= f1 f2 ...; every factor is positive. The sign of v is kept. A factor of 2^32 and more
// (leaves past 2^32 / 12 terms) goes alone as a two-word factor.
inline void mul_factors(BigInteger& v, std::initializer_list<std::uint64_t> factors) {
    constexpr std::uint64_t kWordFactorBound = std::uint64_t(1) << 32;
    std::uint64_t word = 1;
    for (std::uint64_t f : factors) {
        assert(f != 0);
        if (f >= kWordFactorBound) {
            mul_u64(v, f);
            continue;
        }
        if (word * f >= kWordFactorBound) {
            v *= Digit(word);
            word = 1;
        }
        word *= f;
    }
    if (word != 1) v *= Digit(word);
}

// v *= f for a factor below 2^64 (sign kept): v f = (v f_hi) 2^32 + v f_lo.
inline void mul_u64(BigInteger& v, std::uint64_t f) {
    if (f >> 32 == 0) {
        v *= Digit(f);
        return;
    }
    BigInteger high(v);
    high *= Digit(f >> 32);
    high.lmove(1);
    v *= Digit(f);
    v.add(v, high);
}
// v = v f + c for f < 2^32 and c < 2^64, v >= 0 (Horner steps with wide coefficients).
inline void mul_u64_add(BigInteger& v, std::uint64_t f, std::uint64_t c) {
    assert(f >> 32 == 0 && v.sign >= 0);
    if (f != 1) v *= Digit(f);
    if (c == 0) return;
    BigNatural w(Digit(c >> 32));
    if (c >> 32 != 0) w.lmove(1);
    w += Digit(c);
    v.add(v, BigInteger(w));
}

}  // namespace digits
