// Reciprocal (Newton) division: a reciprocal of the divisor's top words grown by Newton's
// iteration from half its length at every level, and the quotient formed in blocks, each block
// one product by that reciprocal and one product by the divisor, settled by the remainder.
#include <bit>
#include <cassert>
#include <new>
#include <utility>
#include <vector>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/division_paths.h"
#include "natural/kept_factor.h"
#include "natural/progress.h"
#include "natural/word_run.h"

namespace digits {

namespace {

// A block estimate is within one of its digit (see divide_normalized); two steps each way
// leave a margin, and more than that means a faulty product, reported rather than looped on.
constexpr int kMaxCorrections = 2;
// Any code other than 0 and 2 to 6 reports "Internal error!".
constexpr int kInternal = 1;

// x = x * 2^(32k) + the k-word run src (given by its most significant word).
void append_words(BigNatural& x, const Digit* src, Digit k) {
    if (x.is_zero()) {
        while (k > 1 && *src == 0) {
            ++src;
            --k;
        }
        move_words(x.setsize(k), src, k);
        return;
    }
    x.lmove(k);
    move_words(x.msd + x.size - k, src, k);
}

// The zero low words of x that compact() drops: 0 unless they are at least a quarter of it.
Digit droppable_words(const BigNatural& x) {
    Digit z = 0;
    while (z + 1 < x.size && x.msd[x.size - 1 - z] == 0) ++z;
    return z < x.size / 4 ? 0 : z;
}

// x = x / 2^(32z) for its z zero low words, in a block of its new length.
void compact(BigNatural& x, Digit z) {
    BigNatural top;
    move_words(top.setsize(x.size - z), x.msd, x.size - z);
    x.swap(top);  // x's old block goes with top
}

}  // namespace

// X within 2 of 2^(64k) / D, for D of k >= 2 words with its top bit set (so X has k + 1 words at
// most). With X' the same for D's top h = ceil(k/2) + 1 words, S = 2^(32(k+h)) - D X' is the
// scaled error of X', and X = X' 2^(32(k-h)) + X' S / 2^(64h) is one Newton step: its error is
// the square of X''s relative error (below 7 / 2^(32h)) plus the truncations, under two units.
// S is cut to its words above 2^(32(h-1)), which moves X by less than 2^-31.
void reciprocal(const BigNatural& D, BigNatural& X) { reciprocal_steps(D, X, 0, true); }

void reciprocal_steps(const BigNatural& D, BigNatural& X, Digit shared_words, bool progress) {
    const Digit k = D.size;
    if (k <= kReciprocalBaseWords) {
        BigNatural unit(1, 2 * k + 1), rest;
        divide_by_schoolbook(unit, D, X, rest);
        return;
    }
    const Digit h = (k + 1) / 2 + 1;
    BigNatural top, half;
    take_words(D, 0, h, top);
    reciprocal_steps(top, half, shared_words, progress);

    BigNatural S;
    int sign;
    // X' has h + 1 words at most and S / 2^(32(h-1)) k - h + 2, so X' times it is below B^(k+3):
    // at L >= k + 3 the one transform of X' gives D X' modulo B^L - 1 and that product whole.
    const Digit shared = k <= shared_words ? wrapped_words(k + 3) : 0;
    if (shared != 0 && shared < k + h) {
        const KeptFactor kept(half, KeptFactor::Wrapped{shared});
        BigNatural W;
        kept.mul(D, W);
        sign = wrapped_difference(wrapped_power(k + h, shared), W, shared, S);
        S.rmove(h - 1);
        newton_finish(half, &kept, S, sign, k, h, X);
    } else {
        // |S| < 7 2^(32k), so S is determined by D X' modulo B^L - 1 for L > k: a wrapped
        // product shorter than the full one's k + h words.
        const Digit L = wrapped_words(k + 1);
        if (L != 0 && L < k + h) {
            BigNatural W;
            mul_wrapped(D, half, L, W);
            sign = wrapped_difference(wrapped_power(k + h, L), W, L, S);
        } else {
            S.mul(D, half);
            sign = abs_sub(BigNatural(1, k + h + 1), S, S);
        }
        S.rmove(h - 1);
        newton_finish(half, nullptr, S, sign, k, h, X);
    }
    if (progress) progress_add(Phase::division, reciprocal_step_units(k));
}

void newton_finish(const BigNatural& half, const KeptFactor* kept, const BigNatural& c, int sign,
                   Digit k, Digit h, BigNatural& X) {
    BigNatural step;
    if (sign != 0) {
        if (kept)
            kept->mul(c, step);  // X' c < B^(k+3) <= B^L - 1: the wrapped product is the product
        else
            step.mul(half, c);
        step.rmove(h + 1);
    }
    X.copy(half, half.size);
    X.lmove(k - h);
    if (sign > 0) X += step;
    if (sign < 0) X -= step;
}

namespace {

// Quotient blocks of at most this many words for a divisor of n >= 2 words: two blocks for a
// quotient as long as the divisor, which costs less than one block with a reciprocal twice as
// long (measured: the same at 10^6 words, 15 to 25% less from 3 10^4 to 3 10^5, 20% more at
// 10^4, where the half-length products fall below the transform's threshold). A block is
// shorter than the divisor, so that its estimate can use one more divisor word than it has.
Digit block_words(Digit quotient_words, Digit n) {
    const Digit half = (n + 1) / 2 + 1;
    const Digit longest = half < n ? half : n - 1;
    const Digit blocks = (quotient_words + longest - 1) / longest;
    return (quotient_words + blocks - 1) / blocks;
}

// q = floor(A / B), r = A mod B for B of n >= 2 words with its top bit set and A >= B; q and r
// are distinct from A, B and each other. Without `last_remainder` the last block's estimate is
// taken as it is: q is then within 2 of floor(A / B) and r is left undefined.
//
// The quotient is formed from the top in blocks of k words: with R the running remainder
// (below B 2^(32k)), the block digit is floor(R / B). With X within 2 of 2^(64p) / D, D the top
// p = min(n, k + 1) words of B, the estimate floor(R_top X / 2^(32(p+1))), R_top = R's words
// above 2^(32(n-1)), is within one of it: cutting B to D moves R / B by at most 2^(32(k-p)+1),
// X's error and R's cut words each by less than 2^(32(k-p)+2). The product by B then settles it.
//
// `taken` is A when the caller lets A be compacted: once the words still to be read are zero,
// before a block's products, A's zero low words are dropped into a shorter block (a constant's
// last division divides a value shifted up by the precision, whose low half is zero and the
// longest value there); A then holds A / 2^(32z) and z is returned (else 0).
Digit divide_normalized(const BigNatural& A, const BigNatural& B, BigNatural& q, BigNatural& r,
                        bool last_remainder, BigNatural* taken = nullptr) {
    assert(taken == nullptr || taken == &A);
    Digit dropped = 0;
    const Digit zero_tail = taken ? droppable_words(A) : 0;
    const Digit n = B.size;
    // The quotient's top word, 0 or 1, comes from one comparison of A's top n words with B: the
    // m words below it then split into blocks of equal length, so that no block's product is a
    // word short of a method's threshold by a leading zero.
    const Digit m = A.size - n;
    BigNatural& R = r;
    take_words(A, 0, n, R);
    const bool top = R.compare(B) >= 0;
    if (top) R -= B;
    if (m == 0) {
        q = Digit(top);
        return 0;
    }
    const Digit k = block_words(m, n);
    const Digit p = k + 1 < n ? k + 1 : n;
    // The blocks' digits are kept as formed and q is written once the last is known: its m + 1
    // words are then not held beside the first blocks' products (a constant's last division has
    // two blocks; the first one's products set its peak).
    std::vector<BigNatural> formed;
    formed.reserve((m - 1) / k + 1);
    const auto write_quotient = [&] {
        Digit* const qw = q.setsize(m + 1);
        zero_words(qw, m + 1);
        qw[0] = top;
        Digit at = 1;  // where the next block's words begin
        for (BigNatural& e : formed) {
            const Digit len = at == 1 ? m - (m - 1) / k * k : k;
            if (!e.is_zero()) move_words(qw + at + (len - e.size), e.msd, e.size);
            e.release();
            at += len;
        }
    };

    const ProgressStage stage(Phase::division, reciprocal_division_units(p, kReciprocalBaseWords, m, k, n));
    BigNatural X;
    {
        BigNatural D;  // B's top words: gone before the blocks' long products
        take_words(B, 0, p, D);
        reciprocal(D, X);
    }

    Digit kk = m - (m - 1) / k * k;  // the first block takes the rest
    Digit done = 0;                  // quotient words formed below the top one
    append_words(R, A.msd + n, kk);
    // Compacts a given-up A once the words from `unread` on are all zero.
    auto compact_when = [&](Digit unread) {
        if (taken && dropped == 0 && zero_tail != 0 && zero_tail >= A.size - unread) {
            compact(*taken, zero_tail);
            dropped = zero_tail;
        }
    };
    compact_when(n + kk);
    BigNatural T, E, P, W;
    const Digit L = wrapped_words(n + 1);
    for (;;) {
        const bool last = !last_remainder && done + kk == m;
        if (R.size >= n) {
            take_words(R, 0, R.size - (n - 1), T);
            if (last) R.release();  // its top words are T's, and nothing reads it after
            E.mul(T, X);
            E.rmove(p + 1);
            T.release();
            // The estimate in a block of its own length: the product's low half, cut off, would
            // otherwise stay beside the block's products by the divisor.
            if (!last) compact(E, 0);
        } else {
            E = Digit(0);
        }
        if (last) {
            // The estimate may pass the block by its error: added rather than placed.
            write_quotient();
            q.normalize();
            q += E;
            progress_add(Phase::division, quotient_block_units(kk, n));  // counted as a whole block
            return dropped;
        }
        if (L != 0 && L < E.size + n && 4 * E.size >= n) {
            // R - E B lies in (-2B, 3B): its residue modulo B^L - 1, L > n, determines it. (A
            // block under a quarter of the divisor's length keeps the full product: unbalanced,
            // it costs less than the wrapped product of the divisor's length.)
            fold_words(R, L, W);
            R.release();  // its residue W stands for it until the difference replaces it
            mul_wrapped(E, B, L, P);
            // The difference in W's own words (no third value beside W and P), then R's.
            const int sign = wrapped_difference(W, P, L, W);
            R.swap(W);
            W.release();  // neither is kept for the next block: its first product is R's
            P.release();
            if (sign < 0) {  // R is -(R - E B): add B until >= 0
                for (int steps = 0;; ++steps) {
                    if (steps == kMaxCorrections) q.error(kInternal, "(div)");
                    E -= 1;
                    if (R.compare(B) <= 0) {
                        R.sub(B, R);
                        break;
                    }
                    R -= B;
                }
            }
        } else {
            P.mul(E, B);
            for (int steps = 0; P.compare(R) > 0; ++steps) {
                if (steps == kMaxCorrections) q.error(kInternal, "(div)");
                P -= B;
                E -= 1;
            }
            R -= P;
        }
        for (int steps = 0; R.compare(B) >= 0; ++steps) {
            if (steps == kMaxCorrections) q.error(kInternal, "(div)");
            R -= B;
            E += 1;
        }
        if (E.size > kk) q.error(kInternal, "(div)");
        formed.emplace_back();
        formed.back().swap(E);
        progress_add(Phase::division, quotient_block_units(kk, n));
        done += kk;
        if (done == m) break;
        kk = k;
        // A given-up A is compacted once the words still to be read are all zero (then appended
        // as zeros).
        compact_when(n + done);
        if (dropped == 0)
            append_words(R, A.msd + (n + done), k);
        else if (!R.is_zero())
            R.lmove(k);
    }
    write_quotient();
    q.normalize();
    return dropped;
}

}  // namespace

// S[0] = N + 2, S[1] = S[0] / 2, then S[i + 1] = (S[i] + 1) / 2 down to 1: the precisions (in
// words) of the Newton passes, read from the end. floor(log2 N) + 2 entries suffice for N >= 2.
Digit* BigNatural::quad_convergence_sizes(Digit N, Digit& count) const {
    const Digit capacity = Digit(std::bit_width(N)) + 1;
    Digit* S = new (std::nothrow) Digit[capacity];
    if (S == nullptr) error(kOutOfMemory, "(quad_convergence_sizes)");
    S[0] = N + 2;
    S[1] = S[0] / 2;
    Digit i = 1;
    do {
        S[i + 1] = (S[i] + 1) / 2;
        ++i;
    } while (S[i] != 1);
    count = i + 1;
    return S;
}

void divide_by_reciprocal(const BigNatural& a, const BigNatural& b, BigNatural& q, BigNatural& r) {
    assert(b.size >= 2 && a.compare(b) > 0 && &q != &r);
    // Shifted copies of both operands, with the divisor's top bit set: the quotient is the same
    // and the remainder comes out shifted. q and r may be a or b from here on.
    const Digit sh = Digit(std::countl_zero(b.msd[0]));
    BigNatural B, A;
    B.lshift(b, sh);
    A.lshift(a, sh);
    divide_normalized(A, B, q, r, true);
    r >>= sh;
}

void quotient_by_reciprocal(const BigNatural& a, const BigNatural& b, BigNatural& q) {
    assert(b.size >= 2 && a.compare(b) > 0);
    const Digit sh = Digit(std::countl_zero(b.msd[0]));
    BigNatural B, A, r;
    B.lshift(b, sh);
    A.lshift(a, sh);
    divide_normalized(A, B, q, r, false);
}

Digit quotient_by_reciprocal_in_place(BigNatural& a, BigNatural& b, BigNatural& q) {
    assert(b.size >= 2 && a.compare(b) > 0 && &q != &a && &q != &b);
    const Digit sh = Digit(std::countl_zero(b.msd[0]));
    b <<= sh;
    a <<= sh;
    BigNatural r;
    return divide_normalized(a, b, q, r, false, &a);
}

void BigNatural::div(const BigNatural& a, BigNatural b, BigNatural& r) {
    const Digit n = b.size;
    if (n == 1) {
        Digit w = b.msd[0];
        if (w == 0) error(kDivisionByZero, "(div)");
        BigNatural t = a / w;
        copy(t, t.size);
        return;
    }
    if (!reciprocal_pays(a.size, n)) {
        BigNatural t;
        t.get_memory(a.size + 8);  // room for the running remainder, filled by the division
        digits::div(a, b, *this, t);
        return;
    }
    // The quotient and the remainder are formed side by side.
    if (&r == this) error(kSameLocation, "(div)");
    divide_by_reciprocal(a, b, *this, r);
}

}  // namespace digits
