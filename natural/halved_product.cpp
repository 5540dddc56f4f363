// Long products in transform products of about half the length. A transform product holds
// scratch of about seven times its result's bytes (residues for every prime, the cut
// coefficients, the twiddle tables, the limbs of the recombination), which at the top of a long
// computation is the largest block alive; halved, the peak falls by about a fifth.
// Factors of similar length take one additive Karatsuba level,
//   x y = x1 y1 B^2 + ((x1 + x0)(y1 + y0) - x1 y1 - x0 y0) B + x0 y0,  B = 2^(32h),
// x0, y0 the low h words (three products of half the length: about 1.5 times the time); a factor
// at most half the other's length multiplies the longer one's halves, x y = x1 y B + x0 y (two
// products of two thirds of the length or less: about 1.3 times the time).
#include <memory>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/multiply_paths.h"
#include "natural/word_run.h"

namespace digits {

namespace {

// This thread's: the series joins lower it for one product (constants/series.h), tests for a scope.
thread_local Digit halved_from_setting = kHalvedProductFrom;

// A work block of n words, given back on every exit.
class Work {
public:
    Work(std::size_t n, const BigNatural& owner, const char* where)
        : p_(new_block(n, owner, where)) {}
    ~Work() { free_block(p_); }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    Digit* words() { return p_; }

private:
    Digit* p_;
};

// s[0 .. h + 1) = a + b for the h-word run a and the k-word run b, k <= h.
void sum_halves(Digit* s, const Digit* a, Digit h, const Digit* b, Digit k) {
    s[0] = 0;
    move_words(s + 1, a, h);
    if (add_in(s + 1 + (h - k), s + 1 + h, b + k)) add_carry_up(s + h - k, 1);
}

// m[0 .. mn) -= the k-word run v at its low end, k <= mn; the difference is not negative.
void sub_low(Digit* m, Digit mn, const Digit* v, Digit k) {
    if (sub_in(m + (mn - k), m + mn, v + k) == 0) return;
    for (Digit* p = m + (mn - k) - 1; (*p)-- == 0; --p) {
    }
}

// out[0 .. n) += m[0 .. mn) with m's end `shift` words above out's end; the sum fits out, so
// m's words above out's top are zero and a carry stops within out.
void add_middle(Digit* out, Digit n, const Digit* m, Digit mn, Digit shift) {
    const Digit room = n - shift;  // out's words from its top down to m's end
    const Digit len = mn < room ? mn : room;
    Digit* const end = out + room;
    if (add_in(end - len, end, m + mn) && len < room) add_carry_up(end - len - 1, 1);
}

}  // namespace

Digit halved_product_from() { return halved_from_setting; }

void set_halved_product_from(Digit words) { halved_from_setting = words; }

void mul_runs_halved(const BigNatural& owner, Digit* out, const Digit* x, Digit xn,
                     const Digit* y, Digit yn) {
    const Digit h = (xn + 1) / 2;
    const Digit n = xn + yn;
    const Digit* const x0 = x + (xn - h);
    const Digit* const y0 = y + (yn - h);
    // The middle product first, its factors (the sums) held in out's words: the work block then
    // holds that product only, half of what it would with the sums too. x0 y0 and x1 y1 go
    // straight into their places after it; they do not overlap.
    const Digit mn = 2 * h + 2;
    Work work(mn, owner, "(mul)");
    Digit* const m = work.words();
    Digit* const sx = out;
    Digit* const sy = out + (h + 1);
    sum_halves(sx, x0, h, x, xn - h);
    sum_halves(sy, y0, h, y, yn - h);
    mul_runs_by_transform(owner, m, sx, h + 1, sy, h + 1);
    mul_runs_by_transform(owner, out + (n - 2 * h), x0, h, y0, h);
    mul_runs_by_transform(owner, out, x, xn - h, y, yn - h);
    sub_low(m, mn, out + (n - 2 * h), 2 * h);
    sub_low(m, mn, out, n - 2 * h);
    add_middle(out, n, m, mn, h);
}

void mul_runs_in_two_blocks(const BigNatural& owner, Digit* out, const Digit* x, Digit xn,
                            const Digit* y, Digit yn) {
    const Digit h = (xn + 1) / 2;
    const Digit n = xn + yn;
    // x0 y goes straight into the low words, x1 y into a block added in at B.
    mul_runs_by_transform(owner, out + (n - h - yn), x + (xn - h), h, y, yn);
    zero_words(out, n - h - yn);
    const Digit tn = xn - h + yn;
    Work work(tn, owner, "(mul)");
    mul_runs_by_transform(owner, work.words(), x, xn - h, y, yn);
    add_middle(out, n, work.words(), tn, h);
}

void sqr_run_halved(const BigNatural& owner, Digit* out, const Digit* x, Digit n) {
    const Digit h = (n + 1) / 2;
    const Digit* const x0 = x + (n - h);
    // As in mul_runs_halved: the middle square first, from the sum held in out's words.
    const Digit mn = 2 * h + 2;
    Work work(mn, owner, "(sqr)");
    Digit* const m = work.words();
    Digit* const sx = out;
    sum_halves(sx, x0, h, x, n - h);
    sqr_run_by_transform(owner, m, sx, h + 1);
    sqr_run_by_transform(owner, out + (2 * n - 2 * h), x0, h);
    sqr_run_by_transform(owner, out, x, n - h);
    sub_low(m, mn, out + (2 * n - 2 * h), 2 * h);
    sub_low(m, mn, out, 2 * n - 2 * h);
    add_middle(out, 2 * n, m, mn, h);
}

}  // namespace digits
