// Products and squares of BigNatural values: the choice of path by length in mul and sqr, the
// word schoolbook kernels and word block driver of word_products.h.
//
// The shortest factors are multiplied in registers on their words. Factors up to the transform
// go to the limb run layer (product_runs.h): converted once to 64-bit limbs, least significant
// first, multiplied there, and converted back, two linear passes beside the product.
//
// Products whose longer factor exceeds the transform's capacity are split so that every piece
// still goes through the transform: a shorter factor the transform takes multiplies the longer
// one in blocks of at most transform_limit() words; when both factors are longer, Karatsuba
// levels halve them until the halves fit (see karatsuba.cpp). The cost thus stays n log n times a
// small factor instead of falling back to Karatsuba all the way down.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "fft/transform.h"
#include "natural/big_natural.h"
#include "natural/block.h"
#include "natural/limb_run.h"
#include "natural/multiply_paths.h"
#include "natural/product_check.h"
#include "natural/product_runs.h"
#include "natural/word_products.h"
#include "natural/word_run.h"

namespace digits {
namespace {

// One block of limbs for a product on the limb run layer: the factors, the product and the
// scratch. Freed on every exit; an exhausted heap goes to the owner's error path.
// Short products use a local array instead: an allocation would cost as much as the product.
class LimbBlock {
public:
    LimbBlock(std::size_t n, const BigNatural& owner, const char* where)
        : p_(n > kLocal ? new (std::nothrow) Limb[n] : local_) {
        if (p_ == nullptr) owner.error(kOutOfMemory, where);
    }
    ~LimbBlock() {
        if (p_ != local_) delete[] p_;
    }
    LimbBlock(const LimbBlock&) = delete;
    LimbBlock& operator=(const LimbBlock&) = delete;
    Limb* limbs() { return p_; }

private:
    static constexpr std::size_t kLocal = 1024;
    Limb* p_;
    Limb local_[kLocal];
};

std::size_t limb_count(Digit words) { return (std::size_t(words) + 1) / 2; }

// The conversions between words and limbs are one trick: read as 32-bit words in memory (little
// endian), limbs least significant first are the words least significant first, so either way is
// a reversal of the word order, done four words per vector shuffle. Byte copies, so that the
// limbs and words may be read and written through either type. Every limb the kernels read
// lies whole in the last store that wrote it: a load across two recent stores waits for both
// to retire instead of taking its bytes from the store queue.
// Word k of dst = word n - 1 - k of src, for k < n; dst and src do not overlap. A length that
// is not a multiple of four ends with one more group of four that overlaps the one before.
inline void reverse_words(void* dst, const void* src, std::size_t n) {
    typedef Digit Quad __attribute__((vector_size(16)));
    auto* const d = static_cast<unsigned char*>(dst);
    const auto* const s = static_cast<const unsigned char*>(src);
    const auto group = [d, s, n](std::size_t k) {  // words k .. k + 3 of dst
        Quad q;
        std::memcpy(&q, s + 4 * (n - k - 4), sizeof q);
        q = __builtin_shuffle(q, Quad{3, 2, 1, 0});
        std::memcpy(d + 4 * k, &q, sizeof q);
    };
    if (n < 4) {
        for (std::size_t k = 0; k < n; ++k) std::memcpy(d + 4 * k, s + 4 * (n - 1 - k), 4);
        return;
    }
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        group(k);
        group(k + 4);
    }
    if (k + 4 <= n) {
        group(k);
        k += 4;
    }
    if (k < n) group(n - 4);
}

// l[0 .. ceil(n / 2)) = the n-word run x (most significant word first), as limbs least
// significant first.
void to_limbs(Limb* l, const Digit* x, Digit n) {
    // An odd length's top word is a limb of its own, stored whole (see above).
    reverse_words(l, x + n % 2, n - n % 2);
    if (n % 2) l[n / 2] = x[0];
}

// The m-word run out = the low m words of the limbs l.
void from_limbs(Digit* out, Digit m, const Limb* l) { reverse_words(out, l, m); }

Digit limit_setting = ~Digit(0);

// v = the n-word run x, in normal form (leading zero words dropped).
void assign_run(BigNatural& v, const Digit* x, Digit n) {
    while (n > 1 && *x == 0) {
        ++x;
        --n;
    }
    Digit* p = v.setsize(n);
    move_words(p, x, n);
}


// The xn + yn words ending just before `end` = x * y, for runs of even lengths xn and yn given by
// their most significant words: one row of limb products per limb of y.
void mul_limbs(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* end) {
    const Digit xl = xn / 2;
    for (Digit j = 0; j < yn / 2; ++j) {
        const Limb d = load_limb(y + yn - 2 * j);
        Digit* o = end - 2 * j;
        Limb carry = 0;
        for (Digit i = 0; i < xl; ++i) {
            WideLimb p = WideLimb(load_limb(x + xn - 2 * i)) * d + carry;
            if (j > 0) p += load_limb(o - 2 * i);  // still below 2^128
            store_limb(o - 2 * i, Limb(p));
            carry = Limb(p >> 64);
        }
        store_limb(o - 2 * xl, carry);  // a limb no earlier row has written
    }
}

// The words ending just before `end` = x * y, both of at most 2k words, as a k x k limb product.
template <int k>
void mul_small(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* end) {
    Limb a[k], b[k], r[2 * k];
    load_limb_array<k>(x + xn, xn, a);
    load_limb_array<k>(y + yn, yn, b);
    mul_limb_arrays<k>(a, b, r);
    store_limb_array(r, xn + yn, end);
}

// out[0 .. 2n) = x^2, x of at most 2k words, as the square of k limbs.
template <int k>
void sqr_small(const Digit* x, Digit n, Digit* out) {
    Limb a[k], r[2 * k];
    load_limb_array<k>(x + n, n, a);
    sqr_limb_array<k>(a, r);
    store_limb_array(r, 2 * n, out + 2 * n);
}

// out[0 .. 2n) = x^2 for a run of even length n, in place: as sqr_limb_array, reading and
// writing the limbs in memory.
void sqr_run_limbs(const Digit* x, Digit n, Digit* out) {
    const Digit yl = n / 2;
    Digit* const end = out + 2 * n;
    auto limb = [x, n](Digit i) { return load_limb(x + n - 2 * i); };
    store_limb(end, 0);
    store_limb(out + 2, 0);
    for (Digit i = 0; i + 1 < yl; ++i) {  // limbs i + j for j > i, then limb i + yl
        const Limb d = limb(i);
        Limb carry = 0;
        for (Digit j = i + 1; j < yl; ++j) {
            WideLimb p = WideLimb(limb(j)) * d + carry;
            if (i > 0) p += load_limb(end - 2 * (i + j));
            store_limb(end - 2 * (i + j), Limb(p));
            carry = Limb(p >> 64);
        }
        store_limb(end - 2 * (i + yl), carry);
    }
    Limb shifted_out = 0, carry = 0;
    for (Digit i = 0; i < yl; ++i) {
        const Limb y = limb(i);
        const WideLimb sq = WideLimb(y) * y;
        Digit* o = end - 4 * i;
        const Limb r0 = load_limb(o), r1 = load_limb(o - 2);
        WideLimb s = WideLimb((r0 << 1) | shifted_out) + Limb(sq) + carry;
        store_limb(o, Limb(s));
        s = WideLimb((r1 << 1) | (r0 >> 63)) + Limb(sq >> 64) + Limb(s >> 64);
        store_limb(o - 2, Limb(s));
        carry = Limb(s >> 64);
        shifted_out = r1 >> 63;
    }
}

// Adds the n-word run src (given by its most significant word) into the words ending just before
// `end`, carrying on upward; the caller knows the sum fits.
inline void add_run_up(Digit* end, const Digit* src, Digit n) {
    if (add_in_pairs(end - n, end, src + n)) add_carry_up(end - n - 1, 1);
}

// out = longer * shorter, the shorter factor within the transform limit and the longer one above
// it: the longer factor is cut into equal blocks of at most `limit` words, each multiplied by
// the shorter one through mul (the transform) and added in at its weight.
void mul_transform_blocks(const BigNatural& longer, const BigNatural& shorter, Digit* out,
                          Digit limit) {
    const Digit n = longer.size;
    const Digit total = n + shorter.size;
    const Digit blocks = (n - 1) / limit + 1;  // the shapes step finely: equal blocks suffice
    const Digit length = (n - 1) / blocks + 1;
    zero_words(out, total);
    BigNatural block, product;
    for (Digit end = n; end > 0;) {  // end: one past the block's least significant word
        Digit first = end > length ? end - length : 0;
        assign_run(block, longer.msd + first, end - first);
        product.mul(block, shorter);
        add_run_up(out + end + shorter.size, product.msd, product.size);
        end = first;
    }
}

}  // namespace

Digit transform_limit() { return std::min(Digit(transform_capacity() / 2), limit_setting); }

void set_transform_limit(Digit words) { limit_setting = words; }

void mul_runs_by_value(const Digit* x, const Digit* y, Digit n, Digit* out) {
    mul_runs_by_transform(BigNatural(), out, x, n, y, n);
}

void sqr_run_by_value(const Digit* x, Digit n, Digit* out) {
    sqr_run_by_transform(BigNatural(), out, x, n);
}

// The transform owns its scratch and reports a shortage by std::bad_alloc: here it becomes the
// library's error, reported for the object being computed.
void mul_runs_by_transform(const BigNatural& owner, Digit* out, const Digit* x, Digit xn,
                           const Digit* y, Digit yn) {
    try {
        checked_transform_mul(owner, out, x, xn, y, yn);
    } catch (const std::bad_alloc&) {
        owner.error(kOutOfMemory, "(mul)");
    }
}

void sqr_run_by_transform(const BigNatural& owner, Digit* out, const Digit* x, Digit n) {
    try {
        checked_transform_sqr(owner, out, x, n);
    } catch (const std::bad_alloc&) {
        owner.error(kOutOfMemory, "(sqr)");
    }
}

// Both operands of at most 8 words: zero-extended to k limbs each in registers, one fixed k x k
// limb product, and the low xn + yn words stored. Longer operands: the even low parts multiply in limbs in place; an odd length leaves the top
// word, whose cross terms are added word by word:
//   x * y = x' y' + xt y' 2^(32 xe) + yt x 2^(32 ye),  x = xt 2^(32 xe) + x', y likewise.
void mul_school_words(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* out) {
    Digit* const end = out + xn + yn;
    if (xn <= 8 && yn <= 8) {
        switch ((std::max(xn, yn) + 1) / 2) {
            case 1: return mul_small<1>(x, xn, y, yn, end);
            case 2: return mul_small<2>(x, xn, y, yn, end);
            case 3: return mul_small<3>(x, xn, y, yn, end);
            default: return mul_small<4>(x, xn, y, yn, end);
        }
    }
    const Digit xe = xn & ~Digit(1), ye = yn & ~Digit(1);
    const Digit* const x_even = x + (xn - xe);
    const Digit* const y_even = y + (yn - ye);
    zero_words(out, xe && ye ? (xn - xe) + (yn - ye) : xn + yn);
    if (xe && ye) mul_limbs(x_even, xe, y_even, ye, end);
    if (xn != xe && ye) muladd_run_digit(y_even, y_even + ye, end - xe, x[0]);
    if (yn != ye) muladd_run_digit(x, x + xn, end - ye, y[0]);
}

// The operand is read as digits of two words. Up to 16 words they are zero-extended into local
// limbs; longer runs are squared in place, an odd length leaving the
// least significant word alone:
//   x^2 = (x' 2^32 + l)^2 = x'^2 2^64 + 2 x' l 2^32 + l^2.
void sqr_school_words(const Digit* x, Digit* out, Digit n) {
    if (n <= 16) {
        switch ((n + 1) / 2) {
            case 1: return sqr_small<1>(x, n, out);
            case 2: return sqr_small<2>(x, n, out);
            case 3: return sqr_small<3>(x, n, out);
            case 4: return sqr_small<4>(x, n, out);
            case 5: return sqr_small<5>(x, n, out);
            case 6: return sqr_small<6>(x, n, out);
            case 7: return sqr_small<7>(x, n, out);
            default: return sqr_small<8>(x, n, out);
        }
    }
    if (n % 2 == 0) {
        sqr_run_limbs(x, n, out);
        return;
    }
    const Digit l = x[n - 1];
    sqr_run_limbs(x, n - 1, out);
    WordPair p = mul_word(l, l);
    out[2 * n - 2] = p.high;
    out[2 * n - 1] = p.low;
    muladd2_pairs(x, x, n - 1, l, l, out + 2 * n - 1);
}

Digit* new_work_block(std::size_t n, const char* where) {
    Digit* p = new (std::nothrow) Digit[n];
    if (p == nullptr) {
        error_handler(kOutOfMemory, where);
        std::abort();  // a handler must not return
    }
    return p;
}

void mul_blocks_words(const Digit* x, Digit xn, const Digit* y, Digit yn, Digit* out) {
    if (yn <= kMulSchoolMax) {
        mul_school_words(x, xn, y, yn, out);
        return;
    }
    Digit d = xn - yn;  // words of x above the block in hand
    zero_words(out, d);
    mul_karatsuba_words(x + d, y, yn, out + d);
    if (d == 0) return;
    const std::unique_ptr<Digit[]> block(new_work_block(xn, "(mul)"));  // freed on every exit
    Digit* const t = block.get();
    while (d >= yn) {
        mul_karatsuba_words(x + d - yn, y, yn, t);
        add_run_up(out + d + yn, t, 2 * yn);
        d -= yn;
    }
    if (d > 0) {  // the top d < yn words of x: the roles swap, y is now the longer factor
        mul_blocks_words(y, yn, x, d, t);
        add_in_pairs(out, out + yn + d, t + yn + d);  // the sum fits: no carry leaves
    }
}

void BigNatural::mul(const BigNatural& a, const BigNatural& b) {
    if (&a == &b) {
        sqr(a);
        return;
    }
    if (a.size <= kMulDirectMax && b.size <= kMulDirectMax) {
        // (a1 a0) * (b1 b0) by four word products; read before setsize may move this object.
        const Digit a1 = a.size == 2 ? a.msd[0] : 0, a0 = a.msd[a.size - 1];
        const Digit b1 = b.size == 2 ? b.msd[0] : 0, b0 = b.msd[b.size - 1];
        WordPair ll = mul_word(a0, b0), lh = mul_word(a0, b1), hl = mul_word(a1, b0),
                 hh = mul_word(a1, b1);
        DoubleDigit s = DoubleDigit(ll.high) + lh.low + hl.low;
        const Digit r2 = Digit(s);
        s = (s >> 32) + lh.high + hl.high + hh.low;
        const Digit r1 = Digit(s);
        const Digit r0 = Digit((s >> 32) + hh.high);
        const Digit r[4] = {r0, r1, r2, ll.low};
        const Digit n = a.size + b.size;
        Digit* o = setsize(n);
        move_words(o, r + 4 - n, n);
        normalize();
        return;
    }
    const BigNatural& longer = a.size >= b.size ? a : b;
    const BigNatural& shorter = a.size >= b.size ? b : a;
    // Below the shortest transform length nothing depends on the transform limit.
    if (shorter.size >= std::min(kMulTransformMin, kMulTransformUnbalancedMin)) {
        const Digit limit = transform_limit();
        // A factor at least 4 times longer than the other takes the transform from a shorter
        // length: the run layer's cost per word of the longer factor stays that of its blocks,
        // the transform's grows only with the log of the whole length.
        const Digit transform_min =
            longer.size / 4 >= shorter.size ? kMulTransformUnbalancedMin : kMulTransformMin;
        const bool transform_sized = shorter.size >= transform_min && shorter.size <= limit;
        if (transform_sized && longer.size <= limit) {
            // The transform writes this object's words while reading the factors: a factor that
            // is this object is read from a copy.
            std::optional<BigNatural> copy;
            if (this == &longer || this == &shorter) copy.emplace(*this);
            const BigNatural& l = this == &longer ? *copy : longer;
            const BigNatural& s = this == &shorter ? *copy : shorter;
            Digit* o = setsize(a.size + b.size);
            if (l.size >= halved_product_from() && s.size > (l.size + 1) / 2)
                mul_runs_halved(*this, o, l.msd, l.size, s.msd, s.size);
            else if (l.size >= halved_product_from())
                mul_runs_in_two_blocks(*this, o, l.msd, l.size, s.msd, s.size);
            else
                mul_runs_by_transform(*this, o, l.msd, l.size, s.msd, s.size);
            normalize();
            return;
        }
        // Both factors above the transform limit: word Karatsuba levels whose halves the
        // transform takes (karatsuba.cpp).
        const bool split_for_transform =
            !transform_sized && shorter.size >= kMulTransformMin && limit >= kMulTransformMin;
        if (transform_sized || split_for_transform) {
            // The kernels write this object's words while reading the factors: a factor that is
            // this object is read from a copy.
            std::optional<BigNatural> copy;
            if (this == &longer || this == &shorter) copy.emplace(*this);
            const BigNatural& l = this == &longer ? *copy : longer;
            const BigNatural& s = this == &shorter ? *copy : shorter;
            Digit* o = setsize(a.size + b.size);
            if (transform_sized)
                mul_transform_blocks(l, s, o, limit);
            else
                mul_blocks_words(l.msd, l.size, s.msd, s.size, o);
            normalize();
            return;
        }
    }
    if (longer.size <= kMulSchoolMax) {
        // Short factors: one fixed limb product in registers (mul_school_words), on copies of
        // the words, since setsize may move this object's.
        Digit x[kMulSchoolMax], y[kMulSchoolMax];
        const Digit xn = longer.size, yn = shorter.size;
        move_words(x, longer.msd, xn);
        move_words(y, shorter.msd, yn);
        mul_school_words(x, xn, y, yn, setsize(xn + yn));
        normalize();
        return;
    }
    // The limb run layer: the factors are read into limbs before setsize may move this object.
    const std::size_t ln = limb_count(longer.size), sn = limb_count(shorter.size);
    // schoolbook, the method below mul_toom22, needs no scratch
    const std::size_t scratch =
        sn < kProductThresholds.mul_toom22 ? 0 : limbs::mul_scratch_limbs(ln, sn);
    LimbBlock block(2 * (ln + sn) + scratch, *this, "(mul)");
    Limb* const x = block.limbs();
    Limb* const y = x + ln;
    Limb* const r = y + sn;
    to_limbs(x, longer.msd, longer.size);
    to_limbs(y, shorter.msd, shorter.size);
    if (scratch == 0)
        limbs::mul_basecase(r, x, ln, y, sn);
    else
        limbs::mul_limbs(r, x, ln, y, sn, r + ln + sn);
    const Digit m = a.size + b.size;
    from_limbs(setsize(m), m, r);
    if (msd[0] == 0) normalize();  // the product has m or m - 1 words
}

void BigNatural::sqr(const BigNatural& a) {
    const Digit n = a.size;
    if (n == 1) {
        WordPair p = mul_word(a.msd[0], a.msd[0]);
        Digit* o = setsize(2);
        o[0] = p.high;
        o[1] = p.low;
        normalize();
        return;
    }
    if (n >= kSqrTransformMin) {  // below, nothing depends on the transform limit
        const Digit limit = transform_limit();
        if (n >= kSqrTransformMin && n <= limit) {
            std::optional<BigNatural> copy;  // the transform reads a distinct operand
            if (this == &a) copy.emplace(a);
            const BigNatural& x = copy ? *copy : a;
            Digit* o = setsize(2 * n);
            if (n >= halved_product_from())
                sqr_run_halved(*this, o, x.msd, n);
            else
                sqr_run_by_transform(*this, o, x.msd, n);
            normalize();
            return;
        }
        if (n > limit && limit >= kSqrTransformMin) {  // word Karatsuba down to the transform
            std::optional<BigNatural> copy;  // the kernels read a distinct operand
            if (this == &a) copy.emplace(a);
            const BigNatural& x = copy ? *copy : a;
            Digit* o = setsize(2 * n);
            sqr_karatsuba_words(x.msd, n, o);
            normalize();
            return;
        }
    }
    if (n <= kMulSchoolMax) {  // a fixed limb square in registers (sqr_school_words)
        Digit x[kMulSchoolMax];
        move_words(x, a.msd, n);
        sqr_school_words(x, setsize(2 * n), n);
        normalize();
        return;
    }
    const std::size_t ln = limb_count(n);
    const std::size_t scratch = ln < kProductThresholds.sqr_toom2 ? 0 : limbs::sqr_scratch_limbs(ln);
    LimbBlock block(3 * ln + scratch, *this, "(sqr)");
    Limb* const x = block.limbs();
    Limb* const r = x + ln;
    to_limbs(x, a.msd, n);
    if (scratch == 0)
        limbs::sqr_basecase(r, x, ln);
    else
        limbs::sqr_limbs(r, x, ln, r + 2 * ln);
    from_limbs(setsize(2 * n), 2 * n, r);
    if (msd[0] == 0) normalize();  // the square has 2n or 2n - 1 words
}

}  // namespace digits
