// Euler's gamma by the refined Brent-McMillan formula
//   gamma = S0 / I0 - K0 / I0^2 - ln(n) + error,  |error| < 24 e^(-8n),
// with S0 and I0 summed over k = 0 ... N, N >= 4.970625759544 n + 1, and
// K0 = (1 / 4n) sum over k = 0 ... 2n - 1 of ((2k)!)^3 / ((k!)^4 (16n)^(2k))
// (Brent and Johansson, 2015, bound the error of this truncation).
#include "constants/euler_gamma.h"

#include <bit>
#include <cassert>
#include <cmath>

#include "constants/euler_gamma_block.h"
#include "constants/ln.h"
#include "constants/series.h"
#include "fft/context.h"
#include "natural/progress.h"
#include "natural/thread_pool.h"

namespace digits {

namespace {

// The six quantities of a range of S0 and I0 terms: leaf i stands for the term k = i + 1, with
//   P = n^2, Q = k^2, T = n^2, R = 1, D = k, V = n^2,
// and the sums over [0, N) are I0 = 1 + T / Q and S0 = V / (Q D).
struct Six {
    Scaled P, Q, T, R, D, V;
};

// n^2, in a word pair and as a BigInteger, and its factors of two (twos): a range's P = n^(2j)
// keeps its factors of two in its exponent, so that its words, and the products that take it,
// are shorter (for n = s 2^t with s small, much shorter).
struct Square {
    std::uint64_t n2;
    BigInteger full;
    std::int64_t twos = 0;
};

// The bits a range's values take: each term adds about the bits of n^2 and of k^2.
std::uint64_t range_bits(const Square& n2, std::uint64_t a, std::uint64_t b) {
    return (b - a) * (bit_length(n2.full) + 2 * std::bit_width(b));
}

// Which of a range's values its caller uses: P and R where asked for, Q where asked for (the
// joins take Q from D, Q = D^2, and read it of right halves only); T, V and D always.
struct Needs {
    bool p, r, q;
};

void split_six(const Square& sq, std::uint64_t a, std::uint64_t b, Six& s, std::uint64_t bits,
               Needs need);

// s = the join of the adjacent ranges l (left) and r; s is neither. Each half's values are given
// back after their last product (release), so that the join holds little more than the values
// it still needs. l has P, R, T, V and D; r has Q, T, V, D, and R and P where s needs them, but
// no P where `equal` says the halves have one length: P of a range of j terms is n^(2j), and s
// then takes the square of l's.
void join_six(Six& l, Six& r, Six& s, std::uint64_t bits, Needs need, bool equal = false) {
    Scaled t, u;
    // T = Pl Tr + Qr Tl
    mul(t, l.P, r.T, bits);
    release(r.T);
    mul(s.T, r.Q, l.T, bits);
    release(l.T);
    add(s.T, s.T, t, bits);
    // V = Dr (Qr Vl + Rl Pl Tr) + Dl Pl Vr
    mul(u, r.Q, l.V, bits);
    release(l.V);
    mul(t, l.R, t, bits);
    add(u, u, t, bits);
    mul(u, u, r.D, bits);
    mul(t, l.P, r.V, bits);
    release(r.V);
    mul(t, t, l.D, bits);
    add(s.V, u, t, bits);
    release(u);
    release(t);
    release(r.Q);
    mul(s.D, l.D, r.D, bits);
    // Q = D^2 (q(k) = k^2, d(k) = k): a square in place of a product of the halves' Q.
    if (need.q) mul(s.Q, s.D, s.D, bits);
    if (need.r) {
        // R = Rl Dr + Rr Dl
        mul(t, l.R, r.D, bits);
        mul(u, r.R, l.D, bits);
        add(s.R, t, u, bits);
    }
    // P = Pl Pr
    if (need.p) mul(s.P, l.P, equal ? l.P : r.P, bits);
}

void take_six(Six& to, Six& from) {
    for (auto member : {&Six::P, &Six::Q, &Six::T, &Six::R, &Six::D, &Six::V}) {
        BigInteger().swap((to.*member).m);
        (to.*member).m.swap((from.*member).m);
        (to.*member).e = (from.*member).e;
    }
}

// The upper cut levels of [a, b) as a fold from the left: the tree's nodes whose halves are
// uncut, in their order, each joined at once to the sum of those before it (`acc`, empty while
// `has` is false). The tree would hold the six values of a left half at every cut level of its
// right spine while the right half is formed, most of its peak; the fold holds one
// sum. Its joins are the tree's above those nodes in number and length (both halves cut to
// `bits`; folding the uncut nodes instead, with joins of the whole length to a half, took 8 %
// longer), and the cut levels run on one thread in either form. The last range of the sum
// (b == last) needs no P and R, nor does the sum that ends with it.
void fold_six(const Square& n2, std::uint64_t a, std::uint64_t b, std::uint64_t last, Six& acc, bool& has,
              std::uint64_t bits) {
    const std::uint64_t m = a + (b - a) / 2;
    if (b - a >= 4 && bits != 0 && range_bits(n2, a, m) >= bits) {
        fold_six(n2, a, m, last, acc, has, bits);
        fold_six(n2, m, b, last, acc, has, bits);
        progress_add(Phase::series, join_units(b - a));  // for the tree's join of [a, m) and [m, b)
        return;
    }
    const bool need_pr = b != last;
    // A sum that goes on is the left half of the next join; the last one is the root.
    const Needs sum_needs{need_pr, need_pr, !need_pr};
    if (!has) {
        split_six(n2, a, b, acc, bits, sum_needs);
        has = true;
        return;
    }
    Six piece, sum;
    split_six(n2, a, b, piece, bits, {need_pr, need_pr, true});
    join_six(acc, piece, sum, bits, sum_needs);
    take_six(acc, sum);
}

// Every quantity is positive. The joins are polynomials of degree at most 2 in the quantities of
// either half, so a root quantity has degree at most 2^l in those of a node l levels down, and
// each of that node's cuts (16, D's counted twice as it enters Q = D^2 squared) enters a root
// term at most 2^l times: over a tree of at most 37 levels the cuts scale a root quantity by a
// factor in ((1 - 2^(1 - bits))^c, 1], c <= 17 (1 + 4 + ... + 4^36) < 2^77. The fold of the cut
// levels (fold_six) adds little: its sum is of degree at most 2 in each piece's quantities (P,
// Q, T, R, D are of degree at most 2 in either half, V too), so a piece d >= 1 levels down, with
// at most 17 (4^(37-d) - 1) / 3 cuts of its own, enters a root term at most twice that often,
// below 2^77 over all pieces (their 2^-d add up to 1); the fold's joins add 34 each, below 2^43
// in all: c < 2^78.
//
// Ranges of up to kGammaBlockTerms terms are formed term by term in limbs (gamma_block), exact,
// in place of the tree's lowest levels, whose products of a few words went mostly to calls and
// allocations: S0 and I0 to 10^6 digits took 0.82 times as long.
void split_six(const Square& sq, std::uint64_t a, std::uint64_t b, Six& s, std::uint64_t bits,
               Needs need) {
    if (b - a <= kGammaBlockTerms) {
        gamma_block(sq.n2, a, b, s.P.m, s.Q.m, s.T.m, s.R.m, s.D.m, s.V.m, need.q);
        // P = n^(2j) = odd^j 2^(twos j): its factors of two go to the exponent.
        s.P.e = sq.twos * std::int64_t(b - a);
        shift_right_bits(s.P.m, std::uint64_t(s.P.e));
        s.Q.e = s.T.e = s.R.e = s.D.e = s.V.e = 0;
        for (Scaled* x : {&s.P, &s.Q, &s.T, &s.R, &s.D, &s.V}) truncate(*x, bits);
        progress_add(Phase::series, split_units(Digit(b - a), 1));  // the tree's joins it replaces
        return;
    }
    const std::uint64_t m = a + (b - a) / 2;
    Six l, r;
    const bool equal = (b - a) % 2 == 0;
    split_in_parallel(b - a, [&] { split_six(sq, a, m, l, bits, {true, true, false}); },
                      [&] { split_six(sq, m, b, r, bits, {need.p && !equal, need.r, true}); },
                      range_bits(sq, a, b), bits);
    join_six(l, r, s, bits, need, equal);
    progress_add(Phase::series, join_units(b - a));
}

// K0 on the series engine: a(k) = 1, p(j) = (2j - 1)^3, q(j) = 32 j n^2 (its factors of two in
// the exponent), all positive; the factor 1 / 4n is applied to the sum.
struct K0Series {
    Digit odd;            // n = odd 2^t
    std::uint64_t q_shift;  // 5 + 2t: the factors of two of 32 n^2, kept in Q's exponent
    void first(BigInteger& a0) const { a0 = 1; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const std::uint64_t j = k;
        P = 1;
        mul_factors(P, {2 * j - 1, 2 * j - 1, 2 * j - 1});
        Q = 1;
        mul_factors(Q, {j, odd, odd});
        T = P;
    }
    void block(std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const Limb odd2 = Limb(odd) * odd;
        factor_block(a, b, [&](std::uint64_t j, TermFactors& f) {
            f.p[0] = f.p[1] = f.p[2] = 2 * j - 1;
            f.np = 3;
            f.q[0] = j;
            f.q[1] = odd2;
            f.nq = 2;
        }, P, Q, T, unsigned(q_shift));
    }
};

// The bits kept for K0 / I0^2, which is about e^(-4n), near half the precision: with
// I0 >= e^(2n) / (2 (3n + 1)) (the Poisson tail past 3n is below 1/4, then Cauchy-Schwarz over
// the first 3n + 1 terms of I0 = sum (n^k / k!)^2) and K0 <= 1/2 (its 2n terms fall from 1/4n),
// K0 / I0^2 <= 2^c, c = 1 + 2 log2(3n + 1) - 4n log2(e). Its relative error of 2^(81 - kbits)
// (the bound on S0 / I0's, the same count of cuts) is then within the absolute error that bits
// allows a quantity below 22 = 2^4.46 once kbits >= bits + c - 4.46; kbits = bits - floor(-c) + 4
// leaves 8 bits' margin (the cuts of Q and I0 Q, counted twice in their squares, and the doubles);
// bits = 0 (exact) stays.
std::uint64_t correction_bits(Digit n, std::uint64_t bits) {
    const double c = 1 + 2 * std::log2(3.0 * n + 1) - 4.0 * n * 1.4426950408889634;
    if (bits == 0 || c >= -5) return bits;
    const std::uint64_t below = std::uint64_t(-c) - 4;
    return below < bits ? bits - below : bits;
}

}  // namespace

// 24 e^(-8n) <= 2^(-32 precision - 4) once 8 n log2(e) >= 32 precision + 4 + log2(24), i.e.
// n >= (32 precision + 8.6) / 11.5416. At max_decimals() n is just below 2^32.
std::uint64_t EulerGamma::refined_least_n(Digit precision) {
    return std::uint64_t(std::ceil((32.0 * precision + 9) / 11.54156));
}

// The 5-smooth n = s 2^t from the least n on of the lowest cost n (80 + log2 s): the terms grow
// with n, and the factors n^2 of P and of K0's q take 2 log2 s bits once their factors of two go
// to the exponents (the 80 measured: at 10^6 digits n = 294912 = 9 2^15 took 0.945 times the
// time of the least, 288000 = 1125 2^8). Among the words, or the least smooth n past them.
std::uint64_t EulerGamma::refined_n(Digit precision) {
    const std::uint64_t least = refined_least_n(precision);
    std::uint64_t best = 0, first = 0;
    double best_cost = 0;
    // Every odd s = 3^j 5^k up to the largest candidate, each with its least t.
    for (std::uint64_t a = 1; a < (std::uint64_t(1) << 40); a *= 3)
        for (std::uint64_t s = a; s < (std::uint64_t(1) << 40); s *= 5) {
            std::uint64_t n = s;
            while (n < least) n *= 2;
            if (first == 0 || n < first) first = n;
            if (n > 0xFFFFFFFF) continue;
            const double cost = double(n) * (80 + std::log2(double(s)));
            if (best == 0 || cost < best_cost) {
                best = n;
                best_cost = cost;
            }
        }
    return best != 0 ? best : first;
}

// Leaves [0, N) stand for k = 1 ... N: with 4.970626 > 4.970625759544 the count meets the bound.
// At max_decimals() N is about 2.1 * 10^10: indices and k^2 are 64-bit, k^2 a two-word factor.
std::uint64_t EulerGamma::refined_terms(Digit n) {
    return std::uint64_t(std::ceil(double(n) * 4.970626)) + 1;
}

// From this precision on (words), with more than one thread, K0's and ln(n)'s series run beside
// S0's and I0's (below it their tasks would cost more than the idle workers they fill), up to the
// next: above it the parts' live values, met by the fold's, cost more memory than their time is
// worth (10^7 digits on 8 threads: 11.5 -> 10.2 s, but the peak 179 -> 231 MB, 1.57 times one
// thread's against 1.21; on 2 threads 156 -> 231 MB; at 4 10^6 digits 98 -> 111 MB).
constexpr Digit kGammaConcurrentPartsWords = 4096;
constexpr Digit kGammaConcurrentPartsMaxWords = Digit(1) << 19;  // about 5 10^6 digits
// Scratch a part's task keeps between its products (doubles): its long products' scratch goes
// back at once, so that it is not held beside the fold's own.
constexpr std::size_t kTaskKeptScratch = std::size_t(1) << 20;

// Everything is formed with one guard word (q = precision + 1) and cut to q + 3 words in the
// truncated levels. With c < 2^78 cuts per quantity (and a few more in the final steps), S0 / I0
// and K0 / I0^2 are within a factor 1 +- 2^(81 - 32 (q + 3)) of their values, below 22, so their
// cut errors are below 2^(-10) units of the guard word; each quotient adds one unit, ln(n) one
// more, the formula's error a sixteenth: below 4 units of the guard word, which is then dropped.
void EulerGamma::refined_sum(Digit precision, BigNatural& value) {
    refined_sum(precision, value, std::uint64_t(32) * (precision + 4));
}

void EulerGamma::refined_sum(Digit precision, BigNatural& value, std::uint64_t bits) {
    refined_sum(precision, value, bits, kGammaConcurrentPartsWords);
}

void EulerGamma::refined_sum(Digit precision, BigNatural& value, std::uint64_t bits,
                             Digit concurrent_from) {
    const Digit q = precision + 1;
    assert(refined_n(precision) <= 0xFFFFFFFF);  // within max_decimals()
    const Digit n = Digit(refined_n(precision));
    const int t = std::countr_zero(n);

    Six s;
    auto sums = [&] {  // S0 and I0
        Square n2;
        n2.n2 = std::uint64_t(n) * n;
        n2.full = 1;
        mul_factors(n2.full, {n, n});
        n2.twos = 2 * t;
        const ProgressStage stage(Phase::series, split_units(refined_terms(n), 1));
        bool has = false;
        fold_six(n2, 0, refined_terms(n), refined_terms(n), s, has, bits);
    };
    const std::uint64_t kbits = correction_bits(n, bits);
    Scaled kt, kq;  // K0 = kt / kq
    auto k0 = [&] {
        series_sum(K0Series{n >> t, 5 + 2 * std::uint64_t(t)}, 2 * std::uint64_t(n), kt, kq, kbits, true);
        mul_factors(kq.m, {4, n});
    };
    BigNatural ln_n;
    auto ln = [&] { ln_n = Ln::ln_smooth(n, q); };

    Scaled i0;
    BigNatural main;
    auto main_quotient = [&] {  // S0 / I0 = V / (D I0 Q)
        Scaled den;
        add(i0, s.Q, s.T, bits);  // I0 Q
        mul(den, s.D, i0, bits);
        release(s.T);  // not held through K0's series, where only Q and I0 Q are needed
        release(s.D);
        series_quotient(s.V, den, q, main);
        truncate(s.Q, kbits);
        truncate(i0, kbits);
    };
    auto correction = [&] {  // K0 / I0^2 = kt Q^2 / (kq (I0 Q)^2)
        mul(kt, kt, s.Q, kbits);
        mul(kt, kt, s.Q, kbits);
        mul(kq, kq, i0, kbits);
        mul(kq, kq, i0, kbits);
        BigNatural c;
        series_quotient(kt, kq, q, c);
        main -= c;
    };
    if (thread_count() == 1 || precision < concurrent_from || precision > kGammaConcurrentPartsMaxWords) {
        sums();
        main_quotient();
        k0();
        correction();
        ln();
    } else {
        // The three series are independent until the end: K0's and then ln(n)'s run as one task
        // beside S0 and I0, whose fold of cut levels is serial and leaves workers idle; queued
        // first, it is what an idle worker takes first. One task, not two: the parts' peaks
        // then meet the fold's one at a time (10^7 digits on 8 threads: 271 MB against 231).
        // Its progress is not shown: the fold's stage owns the line. The task's thread keeps
        // little scratch between its products, and gives back all at its end.
        auto parts = [&] {
            const ProgressScope none(nullptr);
            struct Scratch {  // the thread's own setting back, and its scratch and tables freed
                TransformContext& ctx = default_context();
                const std::size_t was = ctx.set_kept_scratch(kTaskKeptScratch);
                ~Scratch() {
                    ctx.set_kept_scratch(was);
                    ctx.free_all();
                }
            } scratch;
            k0();
            ln();
        };
        std::function<void()> tasks[1] = {parts};
        TaskGroup group;
        group.run_all(tasks, 1);
        run_here_and_wait(group, [&] {
            sums();
            main_quotient();
        });
        correction();
    }
    main -= ln_n;
    main.rmove(1);
    value = main;
}

}  // namespace digits
