// Decimal text of a BigNatural: the stream insertion and the fixed-width digit writer.
//
// A value of D digits is written by a divide-and-conquer tree: it is split at 10^(L * 2^(K-1))
// into a high and a low part, each of those at 10^(L * 2^(K-2)), and so on down to leaves of
// L digits, where L is D halved K times (rounded up) so that every leaf has the same width.
// All the splits of one level divide by the same power, so the powers and their reciprocals are
// formed once per conversion (PowerLadder) and every split is two products. The leaves are
// written by repeated division by 10^19 in 64-bit steps. The text goes to the stream in pieces,
// leaf by leaf, as the tree is walked from the left.
//
// The digits of fractions come from the scaled-fraction tree (fraction_tree.h), by products
// alone, streamed as its nodes of up to streamed_text_digits() are done (the whole text is
// never held); those of integers from kIntegerFractionTreeDigits digits on come from it too, after
// their root is split by the top power and its halves made fractions by one reciprocal, into
// one text streamed once it is whole.
// The divide tree writes shorter integers and whatever the fraction tree refuses (long runs of
// zeros or nines where its truncated fractions cannot decide a digit). With more than one
// thread, the integer writers also make the whole text first, the halves of the upper splits as
// pool tasks.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "fft/context.h"
#include "natural/big_natural.h"
#include "natural/decimal_groups.h"
#include "natural/decimal_output.h"
#include "natural/progress.h"
#include "natural/fraction_tree.h"
#include "natural/reciprocal_ladder.h"
#include "natural/thread_pool.h"

namespace digits {

namespace {

constexpr Digit kLeafDigits = kWriteLeafDigits;

// 64-bit limbs of the largest leaf, 10^(2 kLeafDigits) < 2^(64 kLeafLimbs).
constexpr Digit kLeafLimbs = (2 * kLeafDigits * 3322 / 1000) / 64 + 2;

__extension__ typedef unsigned __int128 WidePair;

// 10^19 is the largest power of ten below 2^64 and already has its top bit set, so a 128 / 64-bit
// division by it with a precomputed reciprocal (Moller and Granlund) needs no shifts: two
// products per 19 digits.
using decimal::kTen19;
constexpr DoubleDigit kTen19Inverse = DoubleDigit(~WidePair(0) / kTen19);  // minus 2^64

// (k * 2^64 + u) / 10^19 for k < 10^19; k becomes the remainder.
inline DoubleDigit div_ten19(DoubleDigit& k, DoubleDigit u) {
    WidePair q = WidePair(kTen19Inverse) * k + ((WidePair(k) << 64) | u);
    DoubleDigit q1 = DoubleDigit(q >> 64) + 1;
    DoubleDigit r = u - q1 * kTen19;
    if (r > DoubleDigit(q)) {
        --q1;
        r += kTen19;
    }
    if (r >= kTen19) {
        ++q1;
        r -= kTen19;
    }
    k = r;
    return q1;
}

using decimal::nineteen_digits;

// Gathers text and hands it to the stream in large pieces.
class TextSink {
public:
    static constexpr Digit kSize = 1 << 16;

    // `where` names the caller in an out-of-memory error.
    TextSink(std::ostream& out, const char* where)
        : out_(out), text_(new (std::nothrow) char[kSize]), where_(where) {
        if (!text_) BigNatural().error(kOutOfMemory, where);
    }
    const char* where() const { return where_; }
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    ~TextSink() { flush(); }

    // Room for n <= kSize characters at the end of the text.
    char* room(Digit n) {
        if (used_ + n > kSize) flush();
        return text_.get() + used_;
    }
    void commit(Digit n) { used_ += n; }
    void repeat(char c, std::size_t n) {
        while (n > 0) {
            Digit piece = Digit(std::min<std::size_t>(n, kSize));
            std::memset(room(piece), c, piece);
            commit(piece);
            n -= piece;
        }
    }
    void flush() {
        if (used_ > 0) out_.write(text_.get(), used_);
        progress_add(Phase::output, used_);
        used_ = 0;
    }

private:
    std::ostream& out_;
    std::unique_ptr<char[]> text_;
    const char* where_;
    Digit used_ = 0;
};

// The digits of a leaf x < 10^(2 kLeafDigits), least significant first in groups of 19, into
// `text` (room for 19 * kLeafLimbs characters); returns the number of characters, a multiple
// of 19 (at least 19), leading zeros included.
Digit leaf_text(const BigNatural& x, char* text) {
    DoubleDigit limb[kLeafLimbs];
    Digit n = (x.size + 1) / 2;
    assert(n <= kLeafLimbs);
    const Digit* last = x.msd + x.size - 1;  // the least significant word
    for (Digit j = 0; j < n; ++j) {
        Digit high = 2 * j + 1 < x.size ? last[-2 * std::ptrdiff_t(j) - 1] : 0;
        limb[j] = (DoubleDigit(high) << 32) | last[-2 * std::ptrdiff_t(j)];
    }

    Digit chunks = 0;
    char* end = text + 19 * kLeafLimbs;
    do {
        DoubleDigit k = 0;
        for (Digit i = n; i-- > 0;) limb[i] = div_ten19(k, limb[i]);
        while (n > 0 && limb[n - 1] == 0) --n;
        nineteen_digits(end - 19 * (++chunks), k);
    } while (n > 0);
    Digit count = 19 * chunks;
    std::memmove(text, end - count, count);
    return count;
}

// Digits of a leaf as exactly `width` characters at text (x < 10^width).
void leaf_padded_text(const BigNatural& x, Digit width, char* text) {
    char digits[19 * kLeafLimbs];
    Digit count = leaf_text(x, digits);
    // Digits beyond the width would mean x >= 10^width: the caller broke the precondition.
    for (Digit i = width; i < count; ++i) assert(digits[count - 1 - i] == '0');
    if (count < width) {
        std::memset(text, '0', width - count);
        text += width - count;
        width = count;
    }
    std::memcpy(text, digits + count - width, width);
}

// Digits of a leaf as exactly `width` characters (x < 10^width < 10^(2 kLeafDigits)).
void write_leaf_padded(TextSink& sink, const BigNatural& x, Digit width) {
    assert(width < 2 * kLeafDigits);
    leaf_padded_text(x, width, sink.room(width));
    sink.commit(width);
}

// Digits of a leaf without leading zeros, after enough fill characters that this text and the
// `after` digits behind it reach the stream's width.
void write_leaf_natural(TextSink& sink, const BigNatural& x, std::size_t after, std::ostream& out) {
    char text[19 * kLeafLimbs];
    Digit count = leaf_text(x, text);
    Digit lead = 0;
    while (lead + 1 < count && text[lead] == '0') ++lead;
    count -= lead;
    std::size_t total = count + after;
    std::streamsize width = out.width();
    if (width > 0 && std::size_t(width) > total)
        sink.repeat(out.fill(), std::size_t(width) - total);
    std::memcpy(sink.room(count), text + lead, count);
    sink.commit(count);
}

// out = floor(x / 2^(32 skip)).
void top_words(const BigNatural& x, Digit skip, BigNatural& out) {
    if (skip >= x.size) {
        out = Digit(0);
        return;
    }
    Digit n = x.size - skip;
    std::memcpy(out.setsize(n), x.msd, n * sizeof(Digit));
}

// out = x mod 2^(32 words).
void low_words(const BigNatural& x, Digit words, BigNatural& out) {
    if (words >= x.size) {
        out = x;
        return;
    }
    std::memcpy(out.setsize(words), x.msd + (x.size - words), words * sizeof(Digit));
    out.normalize();
}

// Leaf width and levels for D digits: D halved `levels` times, rounding up, is below
// 2 kLeafDigits, so leaf * 2^levels >= D.
void plan(std::size_t digits, Digit& leaf, Digit& levels) {
    levels = 0;
    while (digits >= 2 * kLeafDigits) {
        digits = (digits + 1) / 2;
        ++levels;
    }
    leaf = Digit(digits);
}

// The walk of the tree over one value.
class DecimalTree {
public:
    // Splits at every level; the top `undivided` powers get no reciprocal (their caller splits
    // the top by other means).
    DecimalTree(TextSink& sink, Digit leaf, Digit levels, Digit undivided = 0)
        : sink_(&sink),
          ladder_(10, leaf, levels, levels - undivided, sink.where()),
          leaf_(leaf) {}
    // A tree that only writes into texts (padded_text); `where` names the caller in an error.
    DecimalTree(const char* where, Digit leaf, Digit levels)
        : sink_(nullptr), ladder_(10, leaf, levels, levels, where), leaf_(leaf) {}

    const PowerLadder& ladder() const { return ladder_; }

    // x < 10^width, width <= leaf * 2^k: exactly `width` digits.
    void padded(const BigNatural& x, Digit k, std::uint64_t width) {
        if (x.is_zero()) {
            sink_->repeat('0', width);
            return;
        }
        while (k > 0 && width <= (leaf_ << (k - 1))) --k;
        if (k == 0) {
            write_leaf_padded(*sink_, x, Digit(width));
            return;
        }
        const std::uint64_t low = leaf_ << (k - 1);
        BigNatural q, r;
        ladder_.divide(x, k - 1, q, r);
        padded(q, k - 1, width - low);
        padded(r, k - 1, low);
    }

    // As padded, into text[0, width) instead of the sink: the halves of the splits from
    // kParallelTreeDigits digits on run as two tasks.
    void padded_text(const BigNatural& x, Digit k, std::uint64_t width, char* text) const {
        if (x.is_zero()) {
            std::memset(text, '0', width);
            return;
        }
        while (k > 0 && width <= (leaf_ << (k - 1))) --k;
        if (k == 0) {
            leaf_padded_text(x, Digit(width), text);
            return;
        }
        const std::uint64_t low = leaf_ << (k - 1), high = width - low;
        BigNatural q, r;
        ladder_.divide(x, k - 1, q, r);
        if (width >= kParallelTreeDigits) {
            // Each half gives its thread's transform scratch back (see fraction_tree.cpp).
            parallel_invoke(
                [&] {
                    padded_text(q, k - 1, high, text);
                    default_context().free_scratch();
                },
                [&] {
                    padded_text(r, k - 1, low, text + high);
                    default_context().free_scratch();
                });
        } else {
            padded_text(q, k - 1, high, text);
            padded_text(r, k - 1, low, text + high);
        }
    }

    // x < 10^(leaf * 2^k): its text without leading zeros, `after` digits following it.
    void natural(const BigNatural& x, Digit k, std::size_t after, std::ostream& out) {
        while (k > 0 && x.compare(ladder_.power(k - 1)) < 0) --k;
        if (k == 0) {
            write_leaf_natural(*sink_, x, after, out);
            return;
        }
        const std::uint64_t low = leaf_ << (k - 1);
        BigNatural q, r;
        ladder_.divide(x, k - 1, q, r);
        natural(q, k - 1, after + low, out);
        padded(r, k - 1, low);
    }

private:
    TextSink* sink_;
    PowerLadder ladder_;
    std::uint64_t leaf_;  // 64 bits: leaf_ << k reaches past 2^32 digits
};

// An upper bound of the decimal digits of an n-word value: 9.633 > 32 log10(2).
inline std::size_t digit_bound(const BigNatural& x) {
    return std::size_t(double(x.size) * 9.633) + 1;
}

// A text made whole by the fraction tree, to the stream in pieces of the sink's size.
void write_text(std::ostream& out, const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; i += TextSink::kSize)
        out.write(text + i, std::streamsize(std::min<std::size_t>(TextSink::kSize, n - i)));
}

// Room for the fraction tree's text of n digits.
std::unique_ptr<char[]> text_room(std::size_t n, const char* where) {
    std::unique_ptr<char[]> text(new (std::nothrow) char[n]);
    if (!text) BigNatural().error(kOutOfMemory, where);
    return text;
}


// x as exactly `digits` digits (x < 10^digits) into text, when the text is made whole: by the
// fraction tree where it is the faster, else (and for the values it refuses) by the divide tree
// with the halves of its upper splits on two threads.
void integer_text(const BigNatural& x, std::uint64_t digits, char* text, const char* where) {
    if (digits >= kIntegerFractionTreeDigits && integer_tree_digits(x, digits, text)) return;
    Digit leaf, levels;
    plan(digits, leaf, levels);
    if (levels == 0) {
        leaf_padded_text(x, Digit(digits), text);
        return;
    }
    DecimalTree tree(where, leaf, levels);
    tree.padded_text(x, levels, digits, text);
}

// Whether the integer writers make the whole text first: with more threads to share the tree,
// or where the fraction tree writes it.
bool whole_text(std::size_t digits) {
    return digits >= kIntegerFractionTreeDigits ||
           (digits >= kParallelTreeDigits && thread_count() > 1);
}

}  // namespace

void write_decimal(std::ostream& out, const BigNatural& x) {
    std::size_t bound = digit_bound(x);
    if (whole_text(bound)) {
        // All `bound` digits, then the text from the first one that is not a leading zero.
        std::unique_ptr<char[]> text = text_room(bound, "(stream operator<<)");
        integer_text(x, bound, text.get(), "(stream operator<<)");
        std::size_t lead = 0;
        while (lead + 1 < bound && text[lead] == '0') ++lead;
        std::streamsize width = out.width();
        if (width > 0 && std::size_t(width) > bound - lead) {
            TextSink sink(out, "(stream operator<<)");
            sink.repeat(out.fill(), std::size_t(width) - (bound - lead));
        }
        write_text(out, text.get() + lead, bound - lead);
        out.width(0);
        return;
    }
    {
        TextSink sink(out, "(stream operator<<)");
        Digit leaf, levels;
        plan(bound, leaf, levels);
        if (levels == 0) {
            write_leaf_natural(sink, x, 0, out);
        } else {
            DecimalTree tree(sink, leaf, levels);
            tree.natural(x, levels, 0, out);
        }
    }
    out.width(0);
}

void write_decimal_digits(std::ostream& out, const BigNatural& x, std::uint64_t digits) {
    if (digits == 0) return;
    if (whole_text(digits)) {
        std::unique_ptr<char[]> text = text_room(digits, "(stream operator<<)");
        integer_text(x, digits, text.get(), "(stream operator<<)");
        write_text(out, text.get(), digits);
        return;
    }
    write_decimal_digits_by_division(out, x, digits);
}

void write_decimal_digits_by_division(std::ostream& out, const BigNatural& x,
                                      std::uint64_t digits) {
    if (digits == 0) return;
    TextSink sink(out, "(stream operator<<)");
    Digit leaf, levels;
    plan(digits, leaf, levels);
    if (levels == 0) {
        write_leaf_padded(sink, x, Digit(digits));
    } else {
        DecimalTree tree(sink, leaf, levels);
        tree.padded(x, levels, digits);
    }
}

// By the scaled-fraction tree, streamed; where it refuses, the digits from there on by the
// divide tree, from the exact fraction frac(f 10^written / 2^(32 words)).
void write_fraction_digits(std::ostream& out, const BigNatural& f, Digit words, std::uint64_t digits,
                           std::uint64_t chunk) {
    if (digits == 0) return;
    assert(f.is_zero() || f.size <= words);
    if (digits >= kFractionTreeDigits && words > 0 && !f.is_zero()) {
        const ProgressStage stage(Phase::output, digits);  // the tree's leaves count their digits
        const std::uint64_t written = fraction_tree_stream(out, f, words, digits, chunk);
        if (written == digits) return;
        if (written > 0) {
            BigNatural rest = pow(BigNatural(10), written);
            rest.mul(rest, f);
            BigNatural low;
            low_words(rest, words, low);
            write_fraction_digits_by_division(out, low, words, digits - written);
            return;
        }
    }
    write_fraction_digits_by_division(out, f, words, digits);
}

// The divide tree's top split is made on the fraction itself: with D = H + W, W = leaf *
// 2^(levels-1) the top power's digits, t = f * 10^H gives the first H digits as floor(t /
// 2^(32 words)) and leaves the exact fraction t mod 2^(32 words) for the last W, found with the
// top power. Two products of the fraction by powers of half its length cost less than one by
// 10^D and a split of the product through the top reciprocal (which the ladder then need not
// form).
void write_fraction_digits_by_division(std::ostream& out, const BigNatural& f, Digit words,
                                       std::uint64_t digits) {
    assert(f.is_zero() || f.size <= words);
    if (digits == 0) return;
    const bool by_tree = words != 0 && !f.is_zero() && digits >= 2 * kLeafDigits;  // as plan() finds
    const ProgressStage stage(Phase::output, by_tree ? output_units(digits) : digits);
    TextSink sink(out, "(output)");
    if (words == 0 || f.is_zero()) {
        sink.repeat('0', digits);
        return;
    }
    Digit leaf, levels;
    plan(digits, leaf, levels);
    if (levels == 0) {
        BigNatural t = pow(BigNatural(10), digits);
        t.mul(t, f);
        t.rmove(words);
        write_leaf_padded(sink, t, Digit(digits));
        return;
    }
    DecimalTree tree(sink, leaf, levels, 1);
    const BigNatural& low_power = tree.ladder().power(levels - 1);
    const std::uint64_t low_digits = std::uint64_t(leaf) << (levels - 1),
                        high_digits = digits - low_digits;
    // Each value is released as soon as it is used up: a few times the fraction's length at most.
    BigNatural rest;
    {
        BigNatural high;
        {
            BigNatural t = high_digits == low_digits ? low_power : pow(BigNatural(10), high_digits);
            t.mul(t, f);
            top_words(t, words, high);
            low_words(t, words, rest);
        }
        progress_add(Phase::output, output_powers_units(digits));
        tree.padded(high, levels - 1, high_digits);
    }
    rest.mul(rest, low_power);
    progress_add(Phase::output, output_product_units(digits));
    rest.rmove(words);
    tree.padded(rest, levels - 1, low_digits);
}

std::ostream& operator<<(std::ostream& out, const BigNatural& x) {
    write_decimal(out, x);
    out.fill(' ');
    return out;
}

}  // namespace digits
