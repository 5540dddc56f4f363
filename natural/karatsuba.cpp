// Karatsuba product and square of equal-length runs, run as a loop over an explicit frame array
// with one work buffer per call: no recursion and no allocation per level.
//
// A level (x, y, out, m) peels the top word of each operand when m is odd, so that it always
// splits into equal halves of h words, and forms, with B = 2^(32h),
//   x * y = hi * B^2 + (hi + lo - (x_hi - x_lo)(y_hi - y_lo)) * B + lo,
// hi = x_hi * y_hi and lo = x_lo * y_lo going straight into out. The middle product of the
// differences' magnitudes lives in the level's work area, which begins where its parent's ends.
// Subtracting (or adding, when the differences have opposite signs) keeps every intermediate
// within its word count; the carries and borrows out of the 2h-word middle term are counted and
// added one word above it.
//
// Levels that are short enough end in the schoolbook kernels; levels that the transform takes
// (long enough for it and within transform_limit()) end in mul / sqr, which is how products
// above the transform's capacity stay on the fast path.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/limb_run.h"
#include "natural/multiply_paths.h"
#include "natural/word_run.h"

namespace digits {
namespace {

struct ProductFrame {
    const Digit* x;
    const Digit* y;
    Digit* out;
    std::uint8_t odd;
    std::uint8_t step;
};

struct SquareFrame {
    const Digit* x;
    Digit* out;
    std::uint8_t odd;
    std::uint8_t step;
};

// Step counters of a level; the middle term either subtracts or adds the product of the
// differences, and the counter skips one ahead for the adding form.
enum : std::uint8_t { kHigh = 0, kLow = 1, kMiddle = 2, kSubtract = 3, kAdd = 4 };

// A level of length m that is computed at once rather than split.
bool product_leaf(Digit m, Digit limit) {
    return m <= kMulSchoolMax || (m >= kMulTransformMin && m <= limit);
}

bool square_leaf(Digit m, Digit limit) {
    return m <= kSqrSchoolMax || (m >= kSqrTransformMin && m <= limit);
}

// Words of work area all split levels of a top length n need together: `per_half` words per
// half-length word of each level (4 for a product, 3 for a square). At most per_half * n / 2 *
// (1 + 1/2 + ...) < per_half * n.
template <class Leaf>
std::size_t work_words(Digit n, Digit per_half, Leaf leaf) {
    std::size_t words = 0;
    for (Digit m = n; !leaf(m); m /= 2) words += std::size_t(per_half) * (m / 2);
    return words;
}

// Frames for every level down to the leaves: floor(log2 n) is always enough, since a level of
// more than 8 words halves at least twice more before it ends. A Digit length has fewer than 32.
Digit frame_count(Digit n) { return Digit(std::bit_width(n) - 1); }
constexpr Digit kMaxFrames = 32;

// The work buffer of one call: on the stack for short operands, where an allocation would cost
// as much as the product, otherwise a block.
class WorkBuffer {
public:
    WorkBuffer(std::size_t words, const BigNatural& owner, const char* where)
        : block_(words > kLocal ? new_block(words, owner, where) : nullptr) {}
    ~WorkBuffer() { free_block(block_); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    Digit* words() { return block_ != nullptr ? block_ : local_; }

private:
    static constexpr std::size_t kLocal = 1024;
    Digit* block_;
    Digit local_[kLocal];
};

}  // namespace

void BigNatural::mul_karatsuba(const Digit* x, const Digit* y, Digit n, Digit* out) const {
    const Digit limit = transform_limit();
    auto leaf = [limit](Digit m) { return product_leaf(m, limit); };
    auto run_leaf = [this](const Digit* lx, const Digit* ly, Digit m, Digit* lout) {
        if (m <= kMulSchoolMax)
            mul_school(lx, m, ly, m, lout);
        else
            mul_runs_by_value(lx, ly, m, lout);
    };
    if (leaf(n)) {  // a block the transform takes whole
        run_leaf(x, y, n, out);
        return;
    }

    WorkBuffer work(work_words(n, 4, leaf), *this, "(mul)");
    ProductFrame frames[kMaxFrames];
    ProductFrame* const top = frames + frame_count(n) - 1;

    ProductFrame* f = top;
    *f = {x, y, out, 0, kHigh};
    Digit m = n;      // the level's length; its even part once step kHigh has peeled a word
    Digit* w = work.words();  // the level's work area
    for (;;) {
        const Digit h = m / 2;
        const Digit* cx;  // the child to run next: cx * cy into cout, h words each
        const Digit* cy;
        Digit* cout;
        switch (f->step) {
            case kHigh:
                f->odd = m & 1;
                if (f->odd) {
                    WordPair p = mul_word(f->x[0], f->y[0]);
                    f->out[0] = p.high;
                    f->out[1] = p.low;
                    ++f->x;
                    ++f->y;
                    f->out += 2;
                    --m;
                }
                f->step = kLow;
                cx = f->x;
                cy = f->y;
                cout = f->out;
                break;
            case kLow:
                f->step = kMiddle;
                cx = f->x + h;
                cy = f->y + h;
                cout = f->out + 2 * h;
                break;
            case kMiddle: {
                int sy = abs_sub_pairs(w + h, f->y, f->y + h, h);
                int sx = abs_sub_pairs(w, f->x, f->x + h, h);
                f->step = sx * sy < 0 ? kAdd : kSubtract;
                cx = w;
                cy = w + h;
                cout = w + 2 * h;
                break;
            }
            default: {
                Digit* o = f->out;
                Digit* mid = w + 2 * h;  // (x_hi - x_lo)(y_hi - y_lo) in magnitude, 2h words
                if (f->step == kSubtract) {
                    Digit b1 = sub_in_pairs(mid, mid + 2 * h, o + 4 * h);
                    Digit b2 = sub_in_pairs(mid, mid + 2 * h, o + 2 * h);
                    Digit b3 = sub_in_pairs(o + h, o + 3 * h, mid + 2 * h);
                    if (Digit k = b1 + b2 - b3) add_carry_up(o + h - 1, k);  // 0, 1 or 2
                } else {
                    Digit c1 = add_in_pairs(mid, mid + 2 * h, o + 4 * h);
                    Digit c2 = add_in_pairs(mid, mid + 2 * h, o + 2 * h);
                    Digit c3 = add_in_pairs(o + h, o + 3 * h, mid + 2 * h);
                    if (Digit k = c1 + c2 + c3) add_carry_up(o + h - 1, k);
                }
                f->step = kHigh;
                if (f->odd) {  // cross terms of the peeled words, at the weight of the low half
                    muladd2_pairs(f->y, f->x, 2 * h, f->x[-1], f->y[-1], o + 2 * h);
                    ++m;
                }
                if (f == top) return;
                // Back to the parent, whose halves are m words long.
                ++f;
                w -= 4 * std::size_t(m);
                m *= 2;
                continue;
            }
        }
        if (leaf(h)) {
            run_leaf(cx, cy, h, cout);
            continue;
        }
        w += 4 * std::size_t(h);
        m = h;
        --f;
        *f = {cx, cy, cout, 0, kHigh};
    }
}

void BigNatural::sqr_karatsuba(const Digit* x, Digit n, Digit* out) const {
    const Digit limit = transform_limit();
    auto leaf = [limit](Digit m) { return square_leaf(m, limit); };
    auto run_leaf = [this](const Digit* lx, Digit m, Digit* lout) {
        if (m <= kSqrSchoolMax)
            sqr_school(lx, lout, m);
        else
            sqr_run_by_value(lx, m, lout);
    };
    if (leaf(n)) {
        run_leaf(x, n, out);
        return;
    }

    WorkBuffer work(work_words(n, 3, leaf), *this, "(sqr)");
    SquareFrame frames[kMaxFrames];
    SquareFrame* const top = frames + frame_count(n) - 1;

    SquareFrame* f = top;
    *f = {x, out, 0, kHigh};
    Digit m = n;
    Digit* w = work.words();  // |x_hi - x_lo| in h words, then its square in 2h words
    for (;;) {
        const Digit h = m / 2;
        const Digit* cx;
        Digit* cout;
        switch (f->step) {
            case kHigh:
                f->odd = m & 1;
                if (f->odd) {
                    WordPair p = mul_word(f->x[0], f->x[0]);
                    f->out[0] = p.high;
                    f->out[1] = p.low;
                    ++f->x;
                    f->out += 2;
                    --m;
                }
                f->step = kLow;
                cx = f->x;
                cout = f->out;
                break;
            case kLow:
                f->step = kMiddle;
                cx = f->x + h;
                cout = f->out + 2 * h;
                break;
            case kMiddle:
                abs_sub_pairs(w, f->x, f->x + h, h);  // squared: the sign does not matter
                f->step = kSubtract;
                cx = w;
                cout = w + h;
                break;
            default: {
                Digit* o = f->out;
                Digit* mid = w + h;
                Digit b1 = sub_in_pairs(mid, mid + 2 * h, o + 4 * h);
                Digit b2 = sub_in_pairs(mid, mid + 2 * h, o + 2 * h);
                Digit b3 = sub_in_pairs(o + h, o + 3 * h, mid + 2 * h);
                if (Digit k = b1 + b2 - b3) add_carry_up(o + h - 1, k);  // 0, 1 or 2
                f->step = kHigh;
                if (f->odd) {  // 2 * x0 * (the low 2h words)
                    muladd2_pairs(f->x, f->x, 2 * h, f->x[-1], f->x[-1], o + 2 * h);
                    ++m;
                }
                if (f == top) return;
                ++f;
                w -= 3 * std::size_t(m);
                m *= 2;
                continue;
            }
        }
        if (leaf(h)) {
            run_leaf(cx, h, cout);
            continue;
        }
        w += 3 * std::size_t(h);
        m = h;
        --f;
        *f = {cx, cout, 0, kHigh};
    }
}

}  // namespace digits
