// Integer square roots. One and two words by the bit-pair method in registers, up to 23 words
// by the same method over whole word arrays (exact, with remainder), above that by a Newton
// iteration for the reciprocal square root that needs only products, whose result is settled to
// floor(sqrt(a)) by a check with one squaring (which also gives the remainder).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/division_paths.h"
#include "natural/kept_factor.h"
#include "natural/progress.h"
#include "natural/word_run.h"

namespace digits {

namespace {

// Up to this many words the exact bit-pair method is used, above it the Newton iteration: the
// bit-pair cost grows with the square of the length and a step per result bit, so it loses from
// the first length the iteration takes (3.4 times slower at 24 words, 30 at 500).
constexpr Digit kExactRootWords = 23;

// The Newton iteration needs its final approximation (a quarter of the words plus three) to stay
// well inside the operand; below this size sqrt_newton takes the exact method instead.
constexpr Digit kNewtonMinWords = 24;

// Bit pair j of a word, j = 0 the most significant. The trial value res + bit keeps its trial
// bit in the low bit of the current pair: M1[j] moves it there (after the one-bit shift it sits
// in the pair's high bit; in pair 0 the shifted bit left the word and is simply set), and M2[j]
// is the root bit a successful trial leaves in the pair's high bit.
constexpr Digit M1[16] = {0x40000000, 0x30000000, 0x0C000000, 0x03000000, 0x00C00000, 0x00300000,
                          0x000C0000, 0x00030000, 0x0000C000, 0x00003000, 0x00000C00, 0x00000300,
                          0x000000C0, 0x00000030, 0x0000000C, 0x00000003};
constexpr Digit M2[16] = {0x80000000, 0x20000000, 0x08000000, 0x02000000, 0x00800000, 0x00200000,
                          0x00080000, 0x00020000, 0x00008000, 0x00002000, 0x00000800, 0x00000200,
                          0x00000080, 0x00000020, 0x00000008, 0x00000002};

// The bit-pair method on one word with res + bit held in v; x becomes the remainder.
Digit root_of_word(Digit& x) {
    Digit v = 0x40000000;
    Digit m = 0xC0000000;
    for (int k = 0; k < 15; ++k) {
        if (x >= v) {
            x -= v;
            v |= m;
        }
        m >>= 2;
        v >>= 1;
        v ^= m;
    }
    if (x >= v) {
        x -= v;
        v |= 2;
    }
    return v >> 1;
}

}  // namespace

Digit sqrt32(Digit x) { return root_of_word(x); }

void sqrt32_rem(Digit x, Digit& root, Digit& rem) {
    root = root_of_word(x);
    rem = x;
}

// The root of hi from the one-word method, then one bit pair of lo at a time: with root r and
// remainder R of the digits so far, the next pair p gives R' = 4R + p, and the trial (2r + 1)^2
// succeeds when R' >= 4r + 1. R stays below 2^36, so one 64-bit word holds it.
Digit sqrt64_rem(Digit hi, Digit lo, Digit& rem_hi, Digit& rem_lo) {
    Digit high_rem = hi;
    DoubleDigit r = root_of_word(high_rem);
    DoubleDigit rem = high_rem;
    for (int shift = 30; shift >= 0; shift -= 2) {
        rem = (rem << 2) | ((lo >> shift) & 3);
        const DoubleDigit trial = (r << 2) | 1;
        r <<= 1;
        if (rem >= trial) {
            rem -= trial;
            r |= 1;
        }
    }
    rem_hi = Digit(rem >> 32);
    rem_lo = Digit(rem);
    return Digit(r);
}

// Bit-pair method over whole arrays. R is the running remainder (a's words and a stop word 1),
// Q the trial value res + bit, word i of both having the same weight; R[rt ..] and Q[qt ..] are
// the live spans (their first words non-zero). Each pair costs one comparison that stops at the
// first differing word, at most one subtraction and one shift over the live span of Q.
// Exact up to 23 words (kExactRootWords); sqrt_rem takes the iteration above.
static void sqrt_rem_bit_pairs(const BigNatural& a, BigNatural& root, BigNatural& rem) {
    const Digit n = a.size;
    if (n == 1) {
        Digit r, x;
        sqrt32_rem(a.msd[0], r, x);
        root = r;
        rem = x;
        return;
    }
    if (n == 2) {
        Digit h, l;
        root = sqrt64_rem(a.msd[0], a.msd[1], h, l);
        if (h != 0) {
            Digit* p = rem.setsize(2);
            p[0] = h;
            p[1] = l;
        } else {
            rem = l;
        }
        return;
    }

    Digit* R = new (std::nothrow) Digit[2 * (std::size_t(n) + 1)];
    if (R == nullptr) root.error(kOutOfMemory, "(sqrt_rem)");
    Digit* Q = R + n + 1;
    std::memcpy(R, a.msd, n * sizeof(Digit));
    R[n] = 1;  // stop marker: equal spans compare as "remainder >= trial"
    std::memset(Q, 0, (n + 1) * sizeof(Digit));
    Digit rt = 0;
    Digit qt = 0;

    for (Digit i = 0; i < n; ++i) {
        for (int j = 0; j < 16; ++j) {
            Q[i] ^= M1[j];
            bool take;
            if (rt != qt) {
                take = rt < qt;
            } else {
                Digit k = rt;
                while (R[k] == Q[k]) ++k;
                take = R[k] > Q[k];
            }
            if (take) {
                // R >= Q, so a borrow out of R[qt] stops within R[rt .. qt).
                Digit borrow = sub_in(R + qt, R + i + 1, Q + i + 1);
                for (Digit k = qt; borrow != 0;) borrow = R[--k]-- == 0;
                while (R[rt] == 0) ++rt;  // ends at the stop word at the latest
                Q[i] |= M2[j];
            }
            for (Digit k = i; k > qt; --k) Q[k] = (Q[k] >> 1) | (Q[k - 1] << 31);
            Q[qt] >>= 1;
            if (Q[qt] == 0) ++qt;
        }
    }

    const Digit ql = n - qt;
    std::memcpy(root.setsize(ql), Q + qt, ql * sizeof(Digit));
    const Digit rl = n - rt;
    if (rl == 0)
        rem = 0;
    else
        std::memcpy(rem.setsize(rl), R + rt, rl * sizeof(Digit));
    delete[] R;
}

namespace {

// Shifts by bit counts that can pass 2^31 for long operands: whole words, then the rest.
void shift_up(BigNatural& x, std::uint64_t bits) {
    x.lmove(Digit(bits / 32));
    x <<= Digit(bits % 32);
}

void shift_down(BigNatural& x, std::uint64_t bits) {
    x.rmove(Digit(bits / 32));
    x >>= Digit(bits % 32);
}

// out = floor(x / 2^bits), bits < 32 x.size.
void take_bits_above(const BigNatural& x, std::uint64_t bits, BigNatural& out) {
    take_words(x, 0, x.size - Digit(bits / 32), out);
    out >>= Digit(bits % 32);
}

// With A = A_hi 2^b + A_lo (A_lo < 2^b) and G = |A_hi - R^2| > 0 of the given sign, the top m
// words of |D| = |A - R^2 2^b| = G 2^b + A_lo (side > 0) or G 2^b - A_lo (side < 0) and the count
// of the others, without forming D: for j whole words below the top m + 1 of A_lo,
//   floor(|D| / B^j) = G 2^(b - 32j) + floor(A_lo / B^j), or
//                      G 2^(b - 32j) - floor(A_lo / B^j) - [A_lo mod B^j != 0],
// a run of about m words. False (nothing set) where that run is shorter than m words, or j = 0:
// the caller forms D.
bool short_difference_top(const BigNatural& A, std::uint64_t b, const BigNatural& G, int side,
                          Digit m, BigNatural& top, Digit& low_words) {
    const Digit below = Digit(b / 32);  // A_lo's whole words
    if (below <= m + 1) return false;
    const Digit j = below - (m + 1);
    BigNatural t(G), part;
    shift_up(t, b - 32 * std::uint64_t(j));
    // floor(A_lo / B^j): A's words j to b / 32 from the bottom, then its top b % 32 bits.
    const Digit count = Digit((b + 31) / 32) - j;
    take_words(A, A.size - j - count, count, part);
    if (b % 32 != 0 && part.size == count) {
        part.msd[0] &= (Digit(1) << (b % 32)) - 1;
        part.normalize();
    }
    if (side > 0) {
        t += part;
    } else {
        t -= part;
        const Digit* low = A.msd + (A.size - j);
        if (std::any_of(low, low + j, [](Digit d) { return d != 0; })) t -= 1;
    }
    if (t.size < m || (t.size == 1 && t.msd[0] == 0)) return false;
    low_words = j + (t.size - m);
    take_words(t, 0, m, top);
    return true;
}

// The Newton result is within a unit of the floor (see newton_root); a few more steps are
// allowed, and a root further off means a faulty product, reported rather than walked to.
constexpr int kMaxRootSteps = 4;
// Any code other than 0 and 2 to 6 reports "Internal error!".
constexpr int kInternal = 1;

// The root of A = a << 2zz (zz = half the leading zero bits of a's top word, so that A's top word
// has one of its two highest bits set), n words, in two stages.
//
// 1. Newton's iteration X <- X (3 - A X^2) / 2 for the reciprocal square root, needing only
//    products. With w words, X ~ 2^(16n + 32w - 1) / sqrt(A). The levels s come from
//    quad_convergence_sizes, taken from 1 upward to t[0] = floor(n/4) + 2, after the one-word
//    start x0 = 2^63 / sqrt(top two words) as level 0. A level-s step works with w = s + 1 words
//    (one guard word) and with the top w + 1 words of A, so that its relative error stays below
//    2^(-32s - 16): the error squares while the level at most doubles, and the truncations stay
//    near 2^(-32w), far below. The reciprocal root is thus good to about n/4 words.
// 2. Karp and Markstein's step doubles that to the n/2 words of the root without another
//    reciprocal: R0 = the top words of X A, an approximation of sqrt(A) / 2^e to about n/4
//    words; D = A - R0^2 2^(2e), signed, short since its top half cancels; and
//    sqrt(A) = R0 2^e + D / (2 sqrt(A)) + O(D^2 / sqrt(A)^3), the correction D X / 2^(16n+32w)
//    needing only the top words of D. The neglected term and the truncations stay below
//    2^(16n - 64w + 33) units, far below one for w > n/4 + 2.
// The correction carries 32 bits below the unit, which round the result toward floor(sqrt(a));
// it is within one of the floor, and sqrt settles it with a squaring.
// Each step's X is squared and multiplied by the error, and the last X multiplies four runs of
// about its length (two here, two in root_by_halves): each X is transformed once (KeptFactor).
// `root` is also the scratch P of the iteration. A is the caller's copy of a, returned unchanged.
// With `inverse`, the reciprocal root X is also returned, kept for products by runs of up to
// w + 1 words, with its word count w.
void newton_root(BigNatural& root, BigNatural& A, std::optional<KeptFactor>* inverse = nullptr,
                 Digit* inverse_words = nullptr) {
    BigNatural& P = root;
    const Digit n = A.size;
    const Digit zz = Digit(std::countl_zero(A.msd[0])) / 2;
    A <<= 2 * zz;

    Digit rem_hi, rem_lo;
    const Digit r = sqrt64_rem(A.msd[0], A.msd[1], rem_hi, rem_lo);
    Digit x0 = 0xFFFFFFFF;  // 2^63 / 2^31 does not fit a word
    if (r != 0x80000000) x0 = div_word(0x80000000, 0, r, rem_lo);

    BigNatural X(x0);
    BigNatural Y;
    Digit count;
    // Owned, so the list goes back if a product below throws.
    const std::unique_ptr<Digit[]> sizes(root.quad_convergence_sizes(n / 4, count));
    const Digit* const t = sizes.get();
    const ProgressStage stage(Phase::root, root_units(t, count));

    Digit w = 1;
    BigNatural top;
    for (Digit k = count; k-- > 0;) {
        const Digit w2 = t[k] + 1;
        // The error below has at most w2 - w + 1 <= w words, X's length.
        const KeptFactor x(X, X.size);
        x.sqr(P);
        take_words(A, 0, w2 + 1, top);
        // X (3 - A X^2) / 2 = X - X (A X^2 - 1) / 2: only the error A X^2 - 1, whose top words
        // cancel, multiplies X, so the product is X's length by the error's. With N = 2w + w2 + 1,
        // X^2 top = C + E, C = 2^(32N - 2) standing for 1 and |E| < C 2^(-32w + 17), so E comes
        // from the product modulo B^L - 1 for L >= w + w2 + 3: a wrapped product a quarter
        // shorter than the full one.
        const Digit N = 2 * w + w2 + 1;
        const std::uint64_t shift = 32 * std::uint64_t(N - w2) - 1;  // then 1 ~ 2^(32 w2 - 1)
        const Digit L = wrapped_words(w + w2 + 3);
        int sign;
        if (L != 0 && L < N) {
            mul_wrapped(P, top, L, Y);
            const std::uint64_t c = 32 * std::uint64_t(N) - 2;
            BigNatural C;
            C.setbit(Digit(c % (32 * std::uint64_t(L))));
            BigNatural E;
            sign = wrapped_difference(Y, C, L, E);
            // A X^2 - 1 to w2 words: floor((C + E) / 2^shift) - C / 2^shift = floor(E / 2^shift),
            // whose magnitude for E < 0 is ceil(|E| / 2^shift) = floor((|E| - 1) / 2^shift) + 1.
            if (sign < 0) E -= 1;
            shift_down(E, shift);
            if (sign < 0) E += 1;
            Y = E;
            if (Y.is_zero()) sign = 0;
        } else {
            Y.mul(P, top);
            shift_down(Y, 32 * std::uint64_t(Y.size - w2) - 1);
            sign = abs_sub(Y, BigNatural(0x80000000, w2), Y);
        }
        x.mul(Y, P);
        shift_down(P, 32 * std::uint64_t(w));  // X |A X^2 - 1| / 2 at X's new scale
        X.lmove(w2 - w);
        if (sign > 0) X -= P;
        if (sign < 0) X += P;
        progress_add(Phase::root, root_step_units(w2));
        w = w2;
    }

    // R0 = (X times the top w + 1 words of A) >> 32w ~ sqrt(A) / 2^e, w + 1 words.
    const Digit k = w + 1;
    std::optional<KeptFactor> kept_x;
    kept_x.emplace(X, k);
    const KeptFactor& x = *kept_x;
    const std::uint64_t e = 16 * std::uint64_t(n) + 1 - 32 * std::uint64_t(k);
    BigNatural R0;
    take_words(A, 0, k, top);
    x.mul(top, R0);
    R0.rmove(w);

    // D = A - R0^2 2^(2e), its sign kept apart. R0's relative error stays below 2^(-32w + 17), so
    // with A = A_hi 2^(2e) + A_lo, |A_hi - R0^2| < 2^(64k - 32w + 18) < B^(w + 3): R0^2 follows
    // from its residue modulo B^L - 1, L >= w + 4, a wrapped square of half the full one's length.
    // The correction below needs only the top w + 1 words of |D| (`top`) and the count of the
    // others (`low_words`).
    const Digit L = wrapped_words(w + 4);
    Digit low_words = 0;
    int sign = 2;  // not yet known
    if (L != 0 && L < 2 * R0.size) {
        BigNatural high, folded, gap;
        take_bits_above(A, 2 * e, high);
        sqr_wrapped(R0, L, Y);
        fold_words(high, L, folded);
        const int side = wrapped_difference(folded, Y, L, gap);  // of A_hi - R0^2
        if (side != 0 && short_difference_top(A, 2 * e, gap, side, w + 1, top, low_words)) {
            sign = side;
        } else {  // the rare short |D|, in full
            Y = high;
            if (side > 0) Y -= gap;
            if (side < 0) Y += gap;
        }
    } else {
        Y.sqr(R0);
    }
    if (sign == 2) {
        shift_up(Y, 2 * e);
        sign = abs_sub(A, Y, Y);
        const BigNatural& D = Y;
        if (D.size > w + 1) {
            low_words = D.size - (w + 1);
            take_words(D, 0, w + 1, top);
        } else {
            top = D;
        }
    }

    // The correction |D| / (2 sqrt(A)) in units of 2^zz, with 32 bits below the unit, from the top
    // w + 1 words of |D|.
    BigNatural correction;
    x.mul(top, correction);
    shift_down(correction, 16 * std::uint64_t(n) + 32 * std::uint64_t(w) + zz -
                               32 * std::uint64_t(low_words) - 32);
    const Digit fraction = correction.msd[correction.size - 1];
    correction.rmove(1);

    root.copy(R0, R0.size);
    shift_up(root, e - zz);
    if (sign > 0) {
        root += correction;
    } else if (sign < 0) {
        root -= correction;
        if (fraction != 0) root -= 1;  // floor(B - c - f) = B - c - 1 for a fraction f > 0
    }
    A >>= 2 * zz;
    if (inverse != nullptr) {
        *inverse = std::move(kept_x);
        *inverse_words = w;
    }
}

// The sign of x - 2r, from the top words of both without forming 2r (nearly always the first
// word decides).
int compare_with_twice(const BigNatural& x, const BigNatural& r) {
    if (r.is_zero()) return x.is_zero() ? 0 : 1;
    const Digit carry = r.msd[0] >> 31;  // 2r has a word more
    const Digit n = r.size + carry;
    if (x.size != n) return x.size > n ? 1 : -1;
    // Word i of 2r from the top: the bits of r's words i - carry and i - carry + 1.
    for (Digit i = 0; i < n; ++i) {
        const Digit hi = i >= carry ? r.msd[i - carry] << 1 : 0;
        const Digit j = i + 1 - carry;
        const Digit t = hi | (j < r.size ? r.msd[j] >> 31 : 0);
        if (x.msd[i] != t) return x.msd[i] > t ? 1 : -1;
    }
    return 0;
}

// Makes r = floor(sqrt(a)) and rem = a - r^2 from an r that is at most a few units off and
// rem = |a - r^2| with its sign, by walking: (r - 1)^2 = r^2 - (2r - 1) and
// (r + 1)^2 = r^2 + (2r + 1). Returns the units r moved (negative: down).
int step_to_floor(BigNatural& r, int sign, BigNatural& rem) {
    BigNatural odd;
    if (sign < 0) {  // r^2 - a = rem > 0: step down until it turns
        for (int steps = 0;; ++steps) {
            if (steps == kMaxRootSteps) r.error(kInternal, "(sqrt)");
            odd.lshift(r, 1);
            odd -= 1;
            r -= 1;
            if (rem.compare(odd) <= 0) {
                rem.sub(odd, rem);
                return -(steps + 1);
            }
            rem -= odd;
        }
    }
    for (int steps = 0;; ++steps) {
        // rem < 2r + 1, i.e. rem <= 2r: r is the floor (2r + 1 formed only to step on).
        if (compare_with_twice(rem, r) <= 0) return steps;
        if (steps == kMaxRootSteps) r.error(kInternal, "(sqrt)");
        odd.lshift(r, 1);
        odd += 1;
        rem -= odd;
        r += 1;
    }
}

// |a - root^2| < 2^5 root < B^(m + 1) for a root of m words at most a few units off: its residue
// modulo B^L - 1, L > m + 1, gives it from a wrapped square of half the full square's length.
Digit settle_length(const BigNatural& root) {
    const Digit L = wrapped_words(root.size + 2);
    return L != 0 && L < 2 * root.size ? L : 0;
}

// Makes root = floor(sqrt(a)) and rem = a - root^2 from a root that is at most a few units off,
// given root^2 (modulo B^L - 1 for L = settle_length(root) when that is not 0). a, root and rem
// are distinct. Returns the units root moved.
int settle_square(const BigNatural& a, BigNatural& root, Digit L, const BigNatural& square,
                  BigNatural& rem) {
    int sign;
    if (L != 0) {
        BigNatural folded;
        fold_words(a, L, folded);
        sign = wrapped_difference(folded, square, L, rem);
    } else {
        sign = abs_sub(a, square, rem);
    }
    return step_to_floor(root, sign, rem);
}

// Makes root = floor(sqrt(a)) and rem = a - root^2 from a root that is at most a few units off.
// a, root and rem are distinct.
void settle(const BigNatural& a, BigNatural& root, BigNatural& rem) {
    BigNatural square;
    const Digit L = settle_length(root);
    if (L != 0)
        sqr_wrapped(root, L, square);
    else
        square.sqr(root);
    settle_square(a, root, L, square, rem);
}

// root = floor(sqrt(a)) and rem = a - root^2 by the Newton iteration, for a of more than
// kExactRootWords words. root and rem are distinct; either may be a.
void newton_root_and_remainder(const BigNatural& a, BigNatural& root, BigNatural& rem) {
    // The iteration's result is within a unit of the floor; one squaring settles it on every
    // path rather than trusting the guard bits' error bound alone.
    BigNatural A(a);  // a private copy, so root or rem may be a
    newton_root(root, A);
    settle(A, root, rem);
}

// From this many words the root is taken in halves (root_by_halves) rather than by one Newton
// iteration to a quarter of the operand's length and Karp and Markstein's step: measured with
// and without it on one core, halves take 0.94 to 1.09 of the time at 200 words, 0.96 to 0.98
// at 400, 0.9 at 1000 and 0.75 to 0.85 from 2000 to 4000 (both with the check).
constexpr Digit kHalvesMinWords = 400;

// q ~ V / (2 s) for V >= 0 from the reciprocal root X ~ 2^(P - 1) / s of the iteration (P bits,
// w words, relative error below 2^(-32w + 17) with s's own distance to the true root), as
// floor(V_t X / 2^(P - v)) with V_t = V's top `keep` words and v the bits cut off: relative
// error below 2^(-32w + 18) when keep >= w + 1.
void times_inverse(const BigNatural& V, const KeptFactor& X, std::uint64_t P, Digit keep,
                   BigNatural& q) {
    std::uint64_t cut = 0;
    BigNatural top;
    const BigNatural* v = &V;
    if (V.size > keep) {
        cut = 32 * std::uint64_t(V.size - keep);
        take_words(V, 0, keep, top);
        v = &top;
    }
    X.mul(*v, q);
    if (P >= cut)
        shift_down(q, P - cut);
    else
        shift_up(q, cut - P);
}

// The root of a by halves, as a divide-and-conquer root: with A = a 4^zz normalized (one of its
// top two bits set), n words, k = floor(n / 4) and H = A's top n - 2k words,
//   s = floor(sqrt(H)) and r = H - s^2 in [0, 2s] by the Newton iteration and its check, which
//     also leaves X ~ 1/sqrt(H) to about n/8 words;
//   U = r B^k + A's next k words, and q ~ U / (2s) in two blocks through X: the first gives q's
//     top words, whose exact remainder U - 2 s q' (short, from a wrapped product) gives the rest;
//   sqrt(A) ~ s B^k + q, over by at most about q^2 / (2 s B^k) <= 1 (s has at least k words)
//     and off by q's rounding, so within 2 of the floor; settle makes it exact.
// The quarter-length reciprocal root thus serves a root twice as long as the plain iteration's,
// where its Newton step to half the length would have cost more than the two blocks.
// A is given normalized (A = a 4^zz) and distinct from root and rem; it is a again at the end.
void root_of_normalized_by_halves(BigNatural& A, Digit zz, BigNatural& root, BigNatural& rem) {
    const Digit n = A.size;
    const Digit k = n / 4;
    const Digit nh = n - 2 * k;

    BigNatural H, s, r;
    take_words(A, 0, nh, H);
    Digit w;
    std::optional<KeptFactor> inverse;
    newton_root(s, H, &inverse, &w);  // H is normalized: no shift inside
    const KeptFactor& X = *inverse;
    // s is squared for its check and, doubled, multiplies q's top words below, both modulo
    // B^L - 1 for one L (2s has at most one word more than s, so L >= s.size + 3 serves both):
    // transformed once.
    std::optional<KeptFactor> kept_s;
    BigNatural square;
    Digit Ls = wrapped_words(s.size + 3);
    if (Ls != 0 && Ls < 2 * s.size) {
        kept_s.emplace(s, KeptFactor::Wrapped{Ls});
        kept_s->sqr(square);
    } else {
        Ls = 0;
        square.sqr(s);
    }
    // The kept s serves the product below only if the check left s where it was.
    if (settle_square(H, s, Ls, square, r) != 0) kept_s.reset();
    H.release();  // the values go as soon as they are used: the root is the longest step
    square.release();

    // X ~ 2^(16 nh + 32w - 1) / sqrt(H), so U / (2s) ~ U X / 2^P.
    const std::uint64_t P = 16 * std::uint64_t(nh) + 32 * std::uint64_t(w);
    BigNatural U(r), mid;
    U.lmove(k);
    take_words(A, nh, k, mid);
    U += mid;
    r.release();
    mid.release();

    // First block: q' within 2^(32(k - w) + 19) of U / (2s) < 2 B^k; its top words q1 = q' / B^T
    // with T = k - w + 1 leave U - 2 s q1 B^T = W B^T + U_lo, |W| < 4s + 2, to the second.
    BigNatural q;
    times_inverse(U, X, P, w + 1, q);
    if (k + 1 > w) {  // always from kHalvesMinWords on; one block would do for a shorter q
        const Digit T = k + 1 - w;
        q.rmove(T);
        const Digit twice_words = s.size + (s.msd[0] >> 31);  // 2s's
        const Digit L = kept_s ? Ls : wrapped_words(twice_words + 2);
        const bool wrapped = L != 0 && L < twice_words + q.size;
        // All the rest needs of U: Uh = floor(U / B^T), folded to L words for a wrapped
        // product, and U_lo, all of U when U is short (r = 0); U goes before the products.
        BigNatural Uh, low;
        if (U.size > T) {
            take_words(U, U.size - T, T, low);
            take_words(U, 0, U.size - T, Uh);
        } else {
            low = U;
        }
        U.release();
        BigNatural product, W;
        int sign;
        if (wrapped) {
            BigNatural folded_u, folded;
            fold_words(Uh, L, folded_u);
            Uh.release();
            if (kept_s) {
                // s q1, doubled, is 2 s q1 again modulo B^L - 1 once folded.
                kept_s->mul(q, folded);
                kept_s.reset();
                folded <<= 1;
                fold_words(folded, L, product);
            } else {
                BigNatural twice_s;
                twice_s.lshift(s, 1);
                mul_wrapped(twice_s, q, L, product);
            }
            folded.release();
            sign = wrapped_difference(folded_u, product, L, W);
        } else {
            kept_s.reset();
            BigNatural twice_s;
            twice_s.lshift(s, 1);
            product.mul(twice_s, q);
            sign = abs_sub(Uh, product, W);
        }
        product.release();
        // |V| for V = W B^T + U_lo, with its sign.
        W.lmove(T);
        if (sign >= 0) {
            W += low;
            sign = W.is_zero() ? 0 : 1;
        } else {
            W -= low;  // |W| >= 1 before the move, so V keeps W's sign
        }
        BigNatural q2;
        times_inverse(W, X, P, T + 3, q2);
        q.lmove(T);
        if (sign > 0) q += q2;
        if (sign < 0) q -= q2;  // V < 0 only where q1 B^T > U / (2s) >= 0: q2 <= q1 B^T
    }
    // The kept transforms and the values of the halves go before the final check, whose square
    // is the longest product here (at its peak they would hold about four times the root).
    kept_s.reset();
    inverse.reset();
    U.release();
    root = s;
    s.release();
    root.lmove(k);
    root += q;
    shift_down(root, zz);
    A >>= 2 * zz;
    settle(A, root, rem);
}

void root_by_halves(const BigNatural& a, BigNatural& root, BigNatural& rem) {
    const Digit zz = Digit(std::countl_zero(a.msd[0])) / 2;
    BigNatural A;
    A.lshift(a, 2 * zz);
    root_of_normalized_by_halves(A, zz, root, rem);
}

// The same on an operand given up: normalized in place, so that the root holds no copy of it.
void root_by_halves_taking(BigNatural& a, BigNatural& root, BigNatural& rem) {
    const Digit zz = Digit(std::countl_zero(a.msd[0])) / 2;
    a <<= 2 * zz;
    root_of_normalized_by_halves(a, zz, root, rem);
}

}  // namespace

void BigNatural::sqrt_newton(BigNatural a) {
    if (a.size < kNewtonMinWords) {
        BigNatural rem;
        sqrt_rem_bit_pairs(a, *this, rem);
        return;
    }
    newton_root(*this, a);
}

void BigNatural::sqrt(const BigNatural& a) {
    const Digit n = a.size;
    if (n >= kHalvesMinWords) {
        BigNatural rem;
        root_by_halves(a, *this, rem);
    } else if (n == 1) {
        *this = sqrt32(a.msd[0]);
    } else if (n == 2) {
        Digit h, l;
        *this = sqrt64_rem(a.msd[0], a.msd[1], h, l);
    } else if (n <= kExactRootWords) {
        BigNatural rem;
        sqrt_rem_bit_pairs(a, *this, rem);
    } else {
        BigNatural rem;
        newton_root_and_remainder(a, *this, rem);
    }
}

void BigNatural::sqrt_taking(BigNatural& a) {
    if (a.size < kHalvesMinWords || &a == this) return sqrt(a);
    BigNatural rem;
    root_by_halves_taking(a, *this, rem);
}

void sqrt_rem(const BigNatural& a, BigNatural& root, BigNatural& rem) {
    if (a.size <= kExactRootWords) {
        sqrt_rem_bit_pairs(a, root, rem);
        return;
    }
    if (a.size >= kHalvesMinWords) {
        root_by_halves(a, root, rem);
        return;
    }
    newton_root_and_remainder(a, root, rem);
}

}  // namespace digits
