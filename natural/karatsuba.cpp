// Karatsuba product and square of equal-length word runs (most significant word first), run as a
// loop over an explicit frame array with one work buffer per call: no recursion and no
// allocation per level. mul and sqr use it for one in-register level of 9 to 17 words, and when
// both factors are above the transform limit, so that its levels end in the transform; shorter
// products go to the limb run layer (product_runs.h).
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
// The lowest levels (halves short enough for the schoolbook kernels) run at once in local limbs;
// levels that the transform takes (long enough for it and within transform_limit()) end in
// mul / sqr, which is how products above the transform's capacity stay on the fast path.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/limb_run.h"
#include "natural/multiply_paths.h"
#include "natural/word_products.h"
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

// A level of length m that ends the splitting: schoolbook or transform.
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
    WorkBuffer(std::size_t words, const char* where)
        : block_(words > kLocal ? new_work_block(words, where) : nullptr) {}
    ~WorkBuffer() { free_block(block_); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    Digit* words() { return block_ != nullptr ? block_ : local_; }

private:
    static constexpr std::size_t kLocal = 1024;
    Digit* block_;
    Digit local_[kLocal];
};

// ---- the lowest levels in registers ----
// A product level of 9 to 17 words has schoolbook halves of h = 4 to 8 words, a square level of
// 17 to 33 words halves of 8 to 16. Such a level runs the same steps as the loops below (peel an
// odd top word; hi, lo and the middle term from the differences' magnitudes; the cross terms of
// the peeled words), but on halves held as K = ceil(h / 2) local limbs, which saves the memory
// passes and loop control that dominate at these lengths.
bool product_fits_registers(Digit m) { return m > kMulSchoolMax && m <= 2 * kMulSchoolMax + 1; }
bool square_fits_registers(Digit m) { return m > kSqrSchoolMax && m <= 2 * kSqrSchoolMax + 1; }

// d = |a - b| over K limbs; returns 1 when a < b, else 0. Branch-free: the signs of the
// differences are random, and a mispredicted branch costs as much as a limb product here.
template <int K>
Limb abs_sub_limb_arrays(const Limb* a, const Limb* b, Limb* d) {
    Limb borrow = 0;
    for (int j = 0; j < K; ++j) d[j] = sub_borrow(a[j], b[j], borrow);
    const Limb mask = 0 - borrow;  // a < b: negate, ~d + 1
    Limb carry = borrow;
    for (int j = 0; j < K; ++j) d[j] = add_carry(d[j] ^ mask, 0, carry);
    return borrow;
}

// out[0 .. 2m) = x * y (x^2 when kSquare, y being x) for m = 2H + kOdd. With every length fixed
// at compile time the whole level stays in registers: the three half products, the middle term
// and the peeled words' cross terms are summed into the limbs r of the result, which is stored
// once. A half of odd length H puts the middle term at an odd word offset: it is added shifted
// by one word at limb (H - 1) / 2.
template <Digit H, bool kOdd, bool kSquare>
void level_in_registers(const Digit* x, const Digit* y, Digit* out) {
    constexpr int K = int(H + 1) / 2;  // limbs per half
    constexpr int R = int(2 * H) + kOdd;  // limbs of the result: 2m words
    const Digit* const xe = x + kOdd;  // the even parts: 2H words
    const Digit* const ye = y + kOdd;
    Limb x_lo[K], x_hi[K], y_lo[K], y_hi[K], dx[K], dy[K];
    Limb lo[2 * K], hi[2 * K], mid[2 * K], t[2 * K];
    load_limb_array<K>(xe + 2 * H, H, x_lo);
    load_limb_array<K>(xe + H, H, x_hi);
    const Limb nx = abs_sub_limb_arrays<K>(x_hi, x_lo, dx);
    Limb ny = nx;
    if constexpr (kSquare) {
        sqr_limb_array<K>(x_lo, lo);
        sqr_limb_array<K>(x_hi, hi);
        sqr_limb_array<K>(dx, mid);
    } else {
        load_limb_array<K>(ye + 2 * H, H, y_lo);
        load_limb_array<K>(ye + H, H, y_hi);
        ny = abs_sub_limb_arrays<K>(y_hi, y_lo, dy);
        mul_limb_arrays<K>(x_lo, y_lo, lo);
        mul_limb_arrays<K>(x_hi, y_hi, hi);
        mul_limb_arrays<K>(dx, dy, mid);
    }

    // t = hi + lo -+ mid over 2K limbs and `top`, the (non-negative) count above them.
    // Subtracting (equal signs) adds ~mid + 1 and takes the 2^(128K) that leaves back from top.
    const Limb subtract = (nx ^ ny) - 1;  // all ones when subtracting
    Limb carry = 0;
    for (int i = 0; i < 2 * K; ++i) t[i] = add_carry(lo[i], hi[i], carry);
    Limb top = carry + subtract;
    carry = subtract & 1;
    for (int i = 0; i < 2 * K; ++i) t[i] = add_carry(t[i], mid[i] ^ subtract, carry);
    top += carry;

    // r = lo + t 2^(32H) + hi 2^(64H); lo and hi have 2H words, so limbs H of them are zero.
    Limb r[R];
    for (int i = 0; i < int(H); ++i) {
        r[i] = lo[i];
        r[H + i] = hi[i];
    }
    if constexpr (kOdd) r[2 * H] = 0;
    // t's limb offset, after a one-word shift when H is odd. The shifted limbs are formed inside
    // the carry chain: as a separate array GCC moves them through vector registers, whose wide
    // loads of the limbs just stored cannot be forwarded and stall.
    constexpr int at = int(H) / 2;
    auto t_limb = [&t, top](int i) -> Limb {
        const Limb here = i < 2 * K ? t[i] : top;
        if constexpr (H % 2 == 0) return here;
        return i == 0 ? here << 32 : (here << 32) | (t[i - 1] >> 32);
    };
    carry = 0;
    for (int i = 0; i < 2 * K + 1; ++i) r[at + i] = add_carry(r[at + i], t_limb(i), carry);
    for (int i = at + 2 * K + 1; i < int(2 * H); ++i) r[i] = add_carry(r[i], 0, carry);

    if constexpr (kOdd) {  // + (x0 Y + y0 X) 2^(64H) + x0 y0 2^(128H), X and Y the even parts
        Limb xs[H], ys[H];
        for (int i = 0; i < int(H); ++i) {
            xs[i] = load_limb(xe + 2 * H - 2 * i);
            ys[i] = load_limb(ye + 2 * H - 2 * i);
        }
        const Limb x0 = x[0], y0 = y[0];
        Limb cross = 0;  // below 2^34
        carry = 0;
        for (int i = 0; i < int(H); ++i) {
            WideLimb p = WideLimb(xs[i]) * y0 + WideLimb(ys[i]) * x0 + cross;
            cross = Limb(p >> 64);
            r[H + i] = add_carry(r[H + i], Limb(p), carry);
        }
        r[2 * H] = cross + carry + x0 * y0;
    }
    for (int i = 0; i < R; ++i) store_limb(out + 2 * R - 2 * i, r[i]);
}

// The in-register level for m words, m from First to Last, through a table indexed by m.
template <bool kSquare, Digit First, Digit... I>
void level_by_length(const Digit* x, const Digit* y, Digit m, Digit* out,
                     std::integer_sequence<Digit, I...>) {
    using Level = void (*)(const Digit*, const Digit*, Digit*);
    static constexpr Level levels[] = {
        &level_in_registers<(First + I) / 2, (First + I) % 2 == 1, kSquare>...};
    levels[m - First](x, y, out);
}

void product_in_registers(const Digit* x, const Digit* y, Digit m, Digit* out) {
    constexpr Digit first = kMulSchoolMax + 1, last = 2 * kMulSchoolMax + 1;
    level_by_length<false, first>(x, y, m, out,
                                  std::make_integer_sequence<Digit, last - first + 1>());
}

void square_in_registers(const Digit* x, Digit m, Digit* out) {
    constexpr Digit first = kSqrSchoolMax + 1, last = 2 * kSqrSchoolMax + 1;
    level_by_length<true, first>(x, x, m, out,
                                 std::make_integer_sequence<Digit, last - first + 1>());
}

}  // namespace

void mul_karatsuba_words(const Digit* x, const Digit* y, Digit n, Digit* out) {
    const Digit limit = transform_limit();
    auto leaf = [limit](Digit m) { return product_leaf(m, limit) || product_fits_registers(m); };
    auto run_leaf = [](const Digit* lx, const Digit* ly, Digit m, Digit* lout) {
        if (m <= kMulSchoolMax)
            mul_school_words(lx, m, ly, m, lout);
        else if (product_fits_registers(m))
            product_in_registers(lx, ly, m, lout);
        else
            mul_runs_by_value(lx, ly, m, lout);
    };
    if (leaf(n)) {  // a short level, or a block the transform takes whole
        run_leaf(x, y, n, out);
        return;
    }

    WorkBuffer work(work_words(n, 4, leaf), "(mul)");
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
                // mid -= lo + hi (+= for the adding form), then out[h .. 3h) -= mid (+=)
                if (f->step == kSubtract) {
                    Digit b12 = sub2_in_pairs(mid, mid + 2 * h, o + 4 * h, o + 2 * h);
                    Digit b3 = sub_in_pairs(o + h, o + 3 * h, mid + 2 * h);
                    if (Digit k = b12 - b3) add_carry_up(o + h - 1, k);  // 0, 1 or 2
                } else {
                    Digit c12 = add2_in_pairs(mid, mid + 2 * h, o + 4 * h, o + 2 * h);
                    Digit c3 = add_in_pairs(o + h, o + 3 * h, mid + 2 * h);
                    if (Digit k = c12 + c3) add_carry_up(o + h - 1, k);
                }
                f->step = kHigh;
                if (f->odd) {  // cross terms of the peeled words, 2h words up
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

void sqr_karatsuba_words(const Digit* x, Digit n, Digit* out) {
    const Digit limit = transform_limit();
    auto leaf = [limit](Digit m) { return square_leaf(m, limit) || square_fits_registers(m); };
    auto run_leaf = [](const Digit* lx, Digit m, Digit* lout) {
        if (m <= kSqrSchoolMax)
            sqr_school_words(lx, lout, m);
        else if (square_fits_registers(m))
            square_in_registers(lx, m, lout);
        else
            sqr_run_by_value(lx, m, lout);
    };
    if (leaf(n)) {
        run_leaf(x, n, out);
        return;
    }

    WorkBuffer work(work_words(n, 3, leaf), "(sqr)");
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
                Digit b12 = sub2_in_pairs(mid, mid + 2 * h, o + 4 * h, o + 2 * h);
                Digit b3 = sub_in_pairs(o + h, o + 3 * h, mid + 2 * h);
                if (Digit k = b12 - b3) add_carry_up(o + h - 1, k);  // 0, 1 or 2
                f->step = kHigh;
                if (f->odd) {  // 2 x0 x', 2h words up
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
