// The power ladder that both directions of the radix conversion split by: power(k) = radix^(leaf *
// 2^k), each the square of the one below, so that every node of one level of the conversion tree
// splits at the same power. Writing divides by the powers through reciprocals that form a ladder
// of their own: one division gives the reciprocal of the top power, and each lower one is a
// single product away, so every split costs two products (div_reciprocal) instead of a division.
#pragma once

#include <memory>
#include <new>

#include "natural/big_natural.h"

namespace digits {

inline constexpr Digit kBillion = 1000000000;  // pow10[9]: one decimal group

// Powers of this many words and more are divided by through a reciprocal; below, div's
// schoolbook path is as fast as the two products.
inline constexpr Digit kReciprocalWords = 40;

// The top levels of a ladder, which split one or two parts, divide with div.
inline constexpr Digit kDividedLevels = 1;

// v = floor(2^(64m) / p), m = p's words, by a division: the top of a ladder.
inline void reciprocal_by_division(const BigNatural& p, BigNatural& v) {
    BigNatural unit(1, 2 * p.size + 1), rest;
    div(unit, p, v, rest);
}

// The next step down: with v the reciprocal of p = q^2 as above, v * q / 2^(32(2m - 2m')) is
// floor(2^(64m') / q) or a little less (m, m' the words of p and q). A reciprocal that is short
// only costs a split another correction step.
inline void reciprocal_of_root(const BigNatural& v, const BigNatural& p, const BigNatural& q,
                               BigNatural& out) {
    out.mul(v, q);
    out.rmove(2 * (p.size - q.size));
}

class PowerLadder {
public:
    // Powers 0 ... levels - 1 of radix^leaf (leaf >= 1); with `reciprocals`, also reciprocals of
    // the powers from kReciprocalWords words on, except the top kDividedLevels: those split so
    // few parts that plain divisions cost less than forming their reciprocals. `where` names the
    // caller in an out-of-memory error.
    PowerLadder(Digit radix, Digit leaf, Digit levels, bool reciprocals, const char* where)
        : levels_(levels) {
        if (levels == 0) return;
        power_.reset(new (std::nothrow) BigNatural[levels]);
        if (reciprocals) reciprocal_.reset(new (std::nothrow) BigNatural[levels]);
        if (!power_ || (reciprocals && !reciprocal_)) BigNatural().error(kOutOfMemory, where);
        power_[0] = pow(BigNatural(radix), leaf);
        for (Digit k = 1; k < levels; ++k) power_[k].sqr(power_[k - 1]);
        if (!reciprocals || levels <= kDividedLevels) return;
        Digit top = levels - 1 - kDividedLevels;
        if (power_[top].size < kReciprocalWords) return;
        reciprocal_by_division(power_[top], reciprocal_[top]);
        for (Digit k = top; k-- > 0 && power_[k].size >= kReciprocalWords;)
            reciprocal_of_root(reciprocal_[k + 1], power_[k + 1], power_[k], reciprocal_[k]);
    }

    Digit levels() const { return levels_; }
    const BigNatural& power(Digit k) const { return power_[k]; }

    // q = floor(x / power(k)), r = x mod power(k), for x < power(k)^2; q and r are not x.
    void divide(const BigNatural& x, Digit k, BigNatural& q, BigNatural& r) const {
        const BigNatural& p = power_[k];
        if (reciprocal_ && reciprocal_[k].size > 1)
            div_reciprocal(x, p, reciprocal_[k], q, r);
        else
            div(x, p, q, r);
    }

private:
    Digit levels_;
    std::unique_ptr<BigNatural[]> power_;
    std::unique_ptr<BigNatural[]> reciprocal_;  // null when only products are needed
};

}  // namespace digits
