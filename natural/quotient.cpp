// The quotient alone, floor(a / b), from operands cut to the quotient's length plus guard words:
// the constants end with one such division of operands several times longer than the quotient.
#include <bit>
#include <cassert>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/division_paths.h"

namespace digits {

namespace {

// Divisor words kept beyond the quotient's length: the cut quotient then needs the exact check
// below only about once in 2^32 divisions of random operands.
constexpr Digit kGuardWords = 2;

// One guard word of quotient, by the reciprocal quotient without its last remainder: with
// bt = b's top m + 3 words (or b) and at = a's words down to one below bt's (or a B), at / bt
// is within a unit of Q = a B / b, so the estimate q' (within 2 of floor(at / bt)) is within 3
// of floor(Q), whose top words floor(Q / B) are floor(a / b). Unless the guard word is within
// 3 of a multiple of B, q' / B rounded down is therefore the quotient; returns false otherwise
// (about 2^-29 of random operands).
bool quotient_from_guard_word(BigNatural& qg, BigNatural& q) {
    const Digit guard = qg.msd[qg.size - 1];
    if (guard < 4 || guard > 0xFFFFFFFB) return false;
    qg.rmove(1);
    q.copy(qg, qg.size);
    return true;
}

// Words cut from both operands for the guard-word quotient: those of b below its top m + 3.
Digit guard_cut(const BigNatural& a, const BigNatural& b) {
    const Digit n = b.size, m = a.size - n + 1;
    return n > m + kGuardWords + 1 ? n - (m + kGuardWords + 1) : 0;
}

// Whether the guard-word quotient is tried: where the reciprocal pays for its operands.
bool guard_word_pays(const BigNatural& a, const BigNatural& b) {
    const Digit s = guard_cut(a, b);
    return b.size >= 2 && b.size - s >= 2 && reciprocal_pays(a.size - s + 1, b.size - s);
}

// The guard-word quotient from copies of the operands' top words.
bool quotient_from_copies(const BigNatural& a, const BigNatural& b, BigNatural& q) {
    if (!guard_word_pays(a, b)) return false;
    const Digit s = guard_cut(a, b);
    const Digit at_words = a.size - s + 1, bt_words = b.size - s;
    BigNatural at, bt, qg;
    if (s == 0) {
        at.copy(a, a.size);
        at.lmove(1);
    } else {
        move_words(at.setsize(at_words), a.msd, at_words);
    }
    move_words(bt.setsize(bt_words), b.msd, bt_words);
    quotient_by_reciprocal_in_place(at, bt, qg);  // at and bt are this call's own
    return quotient_from_guard_word(qg, q);
}

// The exact quotient, where the guard word left it open or does not pay. With s words cut from
// both, a = a_t 2^(32s) + a_l and b = b_t 2^(32s) + b_l, and
// q_t = floor(a_t / b_t), r_t = a_t mod b_t:
//   a - (q_t + 1) b = (r_t - b_t) 2^(32s) + a_l - (q_t + 1) b_l < 0, so floor(a / b) <= q_t;
//   a - q_t b = r_t 2^(32s) + a_l - q_t b_l, which is >= 0 when r_t >= q_t (b_l < 2^(32s));
//   a - (q_t - 1) b >= 0 always, as b_t has more words than q_t.
// So the quotient is q_t, or q_t - 1 exactly when q_t b_l > r_t 2^(32s) + a_l, which only the
// rare r_t < q_t has to compute.
void exact_quotient(const BigNatural& a, const BigNatural& b, BigNatural& q) {
    const Digit n = b.size;
    const Digit m = a.size - n + 1;  // quotient words, the top one maybe 0
    if (n <= m + kGuardWords + 1) {
        BigNatural r;
        div(a, b, q, r);
        return;
    }
    const Digit s = n - (m + kGuardWords);
    BigNatural at, bt, qt, rt;
    move_words(at.setsize(a.size - s), a.msd, a.size - s);
    move_words(bt.setsize(n - s), b.msd, n - s);
    div(at, bt, qt, rt);
    if (rt.compare(qt) < 0) {
        // a and b are still whole: q is written last.
        BigNatural low, excess, rest(rt);  // q_t b_l against r_t 2^(32s) + a_l
        take_words(b, n - s, s, low);
        excess.mul(qt, low);
        rest.lmove(s);
        take_words(a, a.size - s, s, low);
        rest += low;
        if (excess.compare(rest) > 0) qt -= 1;
    }
    q.copy(qt, qt.size);
}

}  // namespace

BigNatural& BigNatural::assign_quotient(const BigNatural& a, const BigNatural& b) {
    if (b.is_zero()) error(kDivisionByZero, "(div)");
    if (a.compare(b) < 0) {
        *this = Digit(0);
        return *this;
    }
    if (!quotient_from_copies(a, b, *this)) exact_quotient(a, b, *this);
    return *this;
}

// Where nothing is cut (b no longer than the quotient and its guard words), the guard-word
// quotient works on a and b themselves: the constants' last divisions, whose dividends are
// twice the result's length, then hold no copies. The shifts are undone where the guard word
// leaves the quotient open.
BigNatural& BigNatural::assign_quotient_taking(BigNatural& a, BigNatural& b) {
    assert(this != &a && this != &b);
    if (b.is_zero() || a.compare(b) < 0 || guard_cut(a, b) != 0 || !guard_word_pays(a, b))
        return assign_quotient(a, b);
    const Digit sh = Digit(std::countl_zero(b.msd[0]));
    a.lmove(1);
    BigNatural qg;
    const Digit dropped = quotient_by_reciprocal_in_place(a, b, qg);  // shifts both left by sh
    if (quotient_from_guard_word(qg, *this)) return *this;
    // a is a B 2^sh / B^dropped: its dropped zero words back (less the one moved in above)
    // before the bits are shifted out.
    if (dropped > 0)
        a.lmove(dropped - 1);
    else
        a.rmove(1);
    a >>= sh;
    b >>= sh;
    exact_quotient(a, b, *this);
    return *this;
}

}  // namespace digits
