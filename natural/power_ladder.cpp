// PowerLadder: the powers of a conversion tree and the reciprocals it divides by.
#include <cassert>
#include <cstring>
#include <new>

#include "natural/big_natural.h"
#include "natural/reciprocal_ladder.h"

namespace digits {

namespace {

// 2^(32 words) as a value.
BigNatural word_power(Digit words) { return BigNatural(1, words + 1); }

// v = floor(2^(32(2m+1)) / p), m = p's words: the lowest reciprocal, by a division.
void reciprocal_by_division(const BigNatural& p, BigNatural& v) {
    BigNatural rest;
    div(word_power(2 * p.size + 1), p, v, rest);
}

// The reciprocal v2 of p2 = p^2 from the reciprocal v of p, both with one guard word (see
// reciprocal_). v^2, cut to the scale of v2, has about as many correct words as v; one Newton
// step w + w (2^(32W) - p2 w) / 2^(32W), W = 2 m2 + 1, doubles them. The guard word keeps the
// error of every rung at a few units, however many rungs the ladder has.
void reciprocal_of_square(const BigNatural& p, const BigNatural& v, const BigNatural& p2,
                          BigNatural& v2) {
    Digit m = p.size, m2 = p2.size, W = 2 * m2 + 1;
    BigNatural w;
    w.sqr(v);
    w.rmove(4 * m + 2 - W);  // v^2 ~ 2^(32(4m+2)) / p2

    BigNatural y;
    y.mul(p2, w);
    BigNatural unit = word_power(W);
    bool below = y.compare(unit) <= 0;  // w is at most the reciprocal
    BigNatural e;
    if (below)
        e.sub(unit, y);
    else
        e.sub(y, unit);

    // The correction w e / 2^(32W) is about 2^(32(m2 - m + 1)): the top m2 - m + 4 words of
    // each factor give it to within a unit.
    Digit keep = m2 - m + 4;
    Digit cut_w = w.size > keep ? w.size - keep : 0;
    Digit cut_e = e.size > keep ? e.size - keep : 0;
    BigNatural wt(w), et(e);
    wt.rmove(cut_w);
    et.rmove(cut_e);
    BigNatural c;
    c.mul(wt, et);
    c.rmove(W - cut_w - cut_e);
    if (below)
        v2.add(w, c);
    else
        v2.sub(w, c);
}

// Takes x's zero low words off (x not zero); returns how many.
Digit strip_zero_words(BigNatural& x) {
    Digit z = 0;
    while (z + 1 < x.size && x.msd[x.size - 1 - z] == 0) ++z;
    x.rmove(z);
    return z;
}

}  // namespace

PowerLadder::PowerLadder(Digit radix, Digit leaf, Digit levels, Digit reciprocals,
                         const char* where, LadderPowers kept)
    : levels_(levels) {
    assert(kept == LadderPowers::whole || reciprocals == 0);
    if (levels == 0) return;
    power_.reset(new (std::nothrow) BigNatural[levels]);
    if (reciprocals > 0) reciprocal_.reset(new (std::nothrow) BigNatural[levels]);
    if (kept == LadderPowers::stripped) zero_words_.reset(new (std::nothrow) Digit[levels]);
    if (!power_ || (reciprocals > 0 && !reciprocal_) ||
        (kept == LadderPowers::stripped && !zero_words_))
        BigNatural().error(kOutOfMemory, where);
    power_[0] = pow(BigNatural(radix), leaf);
    if (zero_words_) zero_words_[0] = strip_zero_words(power_[0]);
    for (Digit k = 1; k < levels; ++k) {
        power_[k].sqr(power_[k - 1]);
        if (zero_words_) zero_words_[k] = 2 * zero_words_[k - 1] + strip_zero_words(power_[k]);
    }

    Digit k = 0;
    while (k < reciprocals && power_[k].size < kReciprocalWords) ++k;
    if (k >= reciprocals) return;
    reciprocal_by_division(power_[k], reciprocal_[k]);
    for (++k; k < reciprocals; ++k)
        reciprocal_of_square(power_[k - 1], reciprocal_[k - 1], power_[k], reciprocal_[k]);
}

// With v within c units of 2^(32(2m+1)) / p, the estimate floor(floor(x / 2^(32(m-1))) v /
// 2^(32(m+2))) is within 2 + c / 2^32 of the quotient: the corrections below run at most a
// few times, and a fault that breaks this ends in an error instead of a long loop.
void PowerLadder::divide(const BigNatural& x, Digit k, BigNatural& q, BigNatural& r) const {
    assert(!zero_words_);
    const BigNatural& p = power_[k];
    if (!reciprocal_ || reciprocal_[k].size == 1) {
        div(x, p, q, r);
        return;
    }
    Digit m = p.size;
    BigNatural t;
    if (x.size > m - 1) {
        Digit n = x.size - (m - 1);  // floor(x / 2^(32(m-1))), without copying the low words
        std::memcpy(t.setsize(n), x.msd, n * sizeof(Digit));
    }
    q.mul(t, reciprocal_[k]);
    q.rmove(m + 2);
    t.mul(q, p);
    int steps = 0;
    while (t.compare(x) > 0) {
        if (++steps > 8) p.error(kNoMessage, "Internal error! (radix conversion)");
        q -= Digit(1);
        t -= p;
    }
    r.sub(x, t);
    while (r.compare(p) >= 0) {
        if (++steps > 8) p.error(kNoMessage, "Internal error! (radix conversion)");
        r -= p;
        q += Digit(1);
    }
}

}  // namespace digits
