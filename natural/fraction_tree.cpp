// The scaled-fraction tree (see fraction_tree.h).
//
// Why the digits are exact. Every node at position p holds r_p with F_p = r_p + e_p (mod 1),
// 0 <= e_p, and e_p 10^d < eps for its d digits. Cutting a fraction to words(d) words
// (10^d <= 2^(32 (words(d) - 2))) adds less than 2^-64 to e_p 10^d; the product for the low
// child is exact, or wrapped and short of it by at most one more unit of the child's last word,
// and multiplies e_p by 10^h while the child's span shrinks by 10^h, so each level adds at most
// 2 * 2^-64 to the scaled error. The limbs a leaf drops as its digits are taken add 2^-64 each,
// and so does the root's own rounding. With at most 32 levels, the root and 85 drops (a leaf
// has fewer than 2 * 800 digits, 19 per drop), eps < 256 * 2^-64 = 2^-56.
//
// A leaf takes its digits c at a time as floor(r 10^c), the rest r' = frac(r 10^c) going on.
// Those are the digits of F (floor(F 10^c) = floor(r 10^c + e 10^c)) unless r' + e 10^c >= 1,
// which needs r' > 1 - eps: so every r' (and every leaf's start, where the same holds for the
// split above it) must be below 1 - 2^-52, or be exact (e = 0). When it is, F_p = r_p + e_p
// without wrapping around, and the bound carries on to the next digits. A fraction that breaks
// the test fails the whole conversion; the caller then writes the digits by exact means.
#include "natural/fraction_tree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>

#include "fft/context.h"
#include "fft/kept_transform.h"
#include "fft/wrapped.h"
#include "natural/decimal_groups.h"
#include "natural/division_paths.h"
#include "natural/kept_factor.h"
#include "natural/power_reciprocal.h"
#include "natural/product_check.h"
#include "natural/product_runs.h"
#include "natural/progress.h"
#include "natural/reciprocal_ladder.h"
#include "natural/thread_pool.h"

namespace digits {

namespace {

__extension__ typedef unsigned __int128 WidePair;

// Words that hold a fraction for d digits with two guard words: 0.1038103 > log2(10) / 32.
Digit words_for(std::size_t d) { return Digit(DoubleDigit(d) * 1038103 / 10000000) + 3; }

// 64-bit limbs that hold a fraction for d digits with one guard limb: 0.0519052 > log2(10) / 64.
Digit limbs_for(Digit d) { return Digit(DoubleDigit(d) * 519052 / 10000000) + 2; }

// A leaf's fraction at most: leaves hold fewer than 2 kFractionLeafDigits digits.
constexpr Digit kLeafLimbs = (2 * kFractionLeafDigits * 519052) / 10000000 + 4;
static_assert(2 * kFractionLeafDigits / 19 + 1 + 1 + 2 * 32 <= 256, "the error bound above needs this");

// The largest r' (top limb) the digits may be taken from: 1 - 2^-52.
constexpr DoubleDigit kNearOne = ~DoubleDigit(0) - (DoubleDigit(1) << 12);

constexpr DoubleDigit kTenPowers[20] = {1ull,
                                        10ull,
                                        100ull,
                                        1000ull,
                                        10000ull,
                                        100000ull,
                                        1000000ull,
                                        10000000ull,
                                        100000000ull,
                                        1000000000ull,
                                        10000000000ull,
                                        100000000000ull,
                                        1000000000000ull,
                                        10000000000000ull,
                                        100000000000000ull,
                                        1000000000000000ull,
                                        10000000000000000ull,
                                        100000000000000000ull,
                                        1000000000000000000ull,
                                        10000000000000000000ull};

// f[0, n) *= m in place (least significant limb first), returns the limb carried out: the
// leaves' one loop. On x86-64 with BMI2 and ADX it runs in assembly, mulx leaving the flags to
// the adcx carry chain (four limbs a pass after n % 4 single ones), near one cycle a limb where
// the portable loop's add and adc chain takes about two.
DoubleDigit scale_limbs(DoubleDigit* f, Digit n, DoubleDigit m, bool mulx) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (mulx && n > 0) {
        std::size_t single = n % 4, passes = n / 4;
        DoubleDigit c, lo, hi, lo2;
        __asm__ volatile(
            "xorl %k[c], %k[c]\n\t"  // c = 0, CF = 0
            "testq %[single], %[single]\n\t"
            "jz 2f\n\t"
            "1:\n\t"
            "mulxq (%[f]), %[lo], %[hi]\n\t"
            "adcxq %[c], %[lo]\n\t"
            "movq %[lo], (%[f])\n\t"
            "movq %[hi], %[c]\n\t"
            "leaq 8(%[f]), %[f]\n\t"
            "decq %[single]\n\t"  // dec leaves CF alone
            "jnz 1b\n\t"
            "movl $0, %k[lo]\n\t"  // the last carry into c (mov leaves the flags alone)
            "adcxq %[lo], %[c]\n\t"
            "2:\n\t"
            "testq %[passes], %[passes]\n\t"
            "jz 4f\n\t"
            "3:\n\t"
            "mulxq (%[f]), %[lo], %[hi]\n\t"
            "adcxq %[c], %[lo]\n\t"
            "movq %[lo], (%[f])\n\t"
            "mulxq 8(%[f]), %[lo2], %[c]\n\t"
            "adcxq %[hi], %[lo2]\n\t"
            "movq %[lo2], 8(%[f])\n\t"
            "mulxq 16(%[f]), %[lo], %[hi]\n\t"
            "adcxq %[c], %[lo]\n\t"
            "movq %[lo], 16(%[f])\n\t"
            "mulxq 24(%[f]), %[lo2], %[c]\n\t"
            "adcxq %[hi], %[lo2]\n\t"
            "movq %[lo2], 24(%[f])\n\t"
            "leaq 32(%[f]), %[f]\n\t"
            "decq %[passes]\n\t"
            "jnz 3b\n\t"
            "movl $0, %k[lo]\n\t"
            "adcxq %[lo], %[c]\n\t"
            "4:\n\t"
            : [f] "+&r"(f), [single] "+&r"(single), [passes] "+&r"(passes), [c] "=&r"(c),
              [lo] "=&r"(lo), [hi] "=&r"(hi), [lo2] "=&r"(lo2)
            : "d"(m)
            : "cc", "memory");
        return c;
    }
#endif
    (void)mulx;
    DoubleDigit carry = 0;
    for (Digit i = 0; i < n; ++i) {
        WidePair t = WidePair(f[i]) * m + carry;
        f[i] = DoubleDigit(t);
        carry = DoubleDigit(t >> 64);
    }
    return carry;
}

// out = floor(x / 2^(32 low)) mod 2^(32 count); exact becomes false when a word below `low`
// is not zero.
void take_words(const BigNatural& x, Digit low, Digit count, BigNatural& out, bool& exact) {
    if (exact) {
        for (Digit j = 0; j < low && j < x.size; ++j) {
            if (x.msd[x.size - 1 - j] != 0) {
                exact = false;
                break;
            }
        }
    }
    if (low >= x.size) {
        out = Digit(0);
        return;
    }
    Digit above = x.size - low;
    Digit n = above < count ? above : count;
    std::memcpy(out.setsize(n), x.msd + (above - n), n * sizeof(Digit));
    out.normalize();
}

// Wrapped lengths from which the tree's low levels, below those where wrapped_words lets the
// plain wrapped product take the transform, still multiply by their power's kept transform:
// with the power's transform made once for all the level's nodes, the node's transform and the
// inverse one beat the full product there (measured: 3.8 against 7.2 us for 534 by 219 words,
// 2.0 against 2.4 for 267 by 110). Only below the checked products' sizes (kCheckMinWords),
// which these products, taken from the transform directly, do not need.
constexpr Digit kShortWrappedWords = 200;

// out = floor(x p / 2^(32 low)) mod 2^(32 count), as take_words of the product, from products of
// p by `pieces` pieces of x, least significant first: each piece's product adds the running
// carry, its low words are final and go to out (those below `low` only tested for zero), the
// rest carries on. Pieces wholly above the words wanted are never formed. Each product, its
// transform scratch and tables are a fraction of the whole product's, and the whole is never held.
void band_by_pieces(const BigNatural& x, const BigNatural& p, Digit low, Digit count, Digit pieces,
                    BigNatural& out, bool& exact) {
    assert(pieces >= 1 && count >= 1);
    const Digit m = (x.size + pieces - 1) / pieces;
    Digit* o = out.setsize(count);
    std::memset(o, 0, count * sizeof(Digit));
    // The word at position q (from the bottom) of the product.
    auto place = [&](Digit q, Digit word) {
        if (q < low) {
            if (word != 0) exact = false;
        } else if (q - low < count) {
            o[count - 1 - (q - low)] = word;
        }
    };
    BigNatural carry, piece, t;
    Digit at = 0;  // position of the carry's lowest word
    for (; at < x.size && at < low + count; at += m) {
        bool unused = false;
        take_words(x, at, m, piece, unused);
        t.mul(piece, p);
        t += carry;
        const Digit final_words = t.size < m ? t.size : m;
        for (Digit j = 0; j < final_words; ++j) place(at + j, t.msd[t.size - 1 - j]);
        t.rmove(m);
        t.swap(carry);
    }
    if (!carry.is_zero())
        for (Digit j = 0; j < carry.size && at + j < low + count; ++j)
            place(at + j, carry.msd[carry.size - 1 - j]);
    out.normalize();
}

// The length L of the wrapped product that gives the low child's fraction (below), or 0 where
// it does not pay. `kept` says the level keeps its power's transform, which lets shorter
// lengths pay.
// `lengths` remembers the last need and its length (need << 32 | L, 0 for none): the nodes of a
// level ask for the same one, and finding it weighs each transform shape's cost.
Digit wrapped_low_length(const BigNatural& g, const BigNatural& p, Digit scale, Digit low,
                         bool kept, std::atomic<std::uint64_t>& lengths) {
    const Digit product = g.size + p.size;
    const Digit above = product > scale ? product - scale : 0;
    const Digit need = scale > above + low ? scale : above + low;
    const std::uint64_t seen = lengths.load(std::memory_order_relaxed);
    Digit L;
    if (seen != 0 && Digit(seen >> 32) == need) {
        L = Digit(seen);
    } else {
        L = wrapped_words(need);
        if (L == 0 && kept && need >= kShortWrappedWords && need < kCheckMinWords)
            L = Digit(wrapped_length(need));
        lengths.store((std::uint64_t(need) << 32) | L, std::memory_order_relaxed);
    }
    return L < product ? L : 0;
}

// The low child's fraction lo (the `low` words of g p below 2^(32 scale), less at most two units
// of its last word) from g p modulo B^L - 1, L from wrapped_low_length: with L >= scale and L at
// least the words of g p above 2^(32 scale) plus low, those words wrap onto the words below the
// child's and so does the reduction's end-around unit, which carry at most one unit into the
// child's words; the unit taken off keeps the child below its fraction. That wrapped product
// costs about two thirds of the full one at the tree's upper levels, and about 0.8 of that with
// p's transform kept (`kept`, for this L, or null). False, with lo undefined, when the carry cannot
// be told from a wrap of the child's words (those read as zero). Requires low < scale, L != 0.
bool low_by_wrapped(const BigNatural& g, const BigNatural& p, Digit scale, Digit low, Digit L,
                    const KeptFactor* kept, const KeptTransform* short_kept, BigNatural& lo) {
    assert(low < scale && L != 0);
    BigNatural t;
    if (kept) {
        kept->mul(g, t);
    } else if (short_kept && g.size <= L) {
        // Below the checked products' sizes (see kShortWrappedWords): the product as it is.
        short_kept->mul(t.setsize(L), g.msd, g.size);
        t.normalize();
    } else {
        mul_wrapped(g, p, L, t);
    }
    bool ignored = false;
    take_words(t, scale - low, low, lo, ignored);
    if (lo.is_zero()) return false;
    lo -= Digit(1);
    return true;
}

// Wrapped lengths up to which a level keeps its power's transform (about 12 bytes a word of L,
// halving from level to level): all levels' then hold at most about 26 MB, and the levels above
// have few nodes to share theirs.
constexpr Digit kKeptPowerWords = Digit(1) << 20;

class FractionTree {
public:
    FractionTree(Digit leaf, Digit levels, Digit piecewise_from = kPiecewiseTopFrom)
        : ladder_(10, leaf, levels, 0, "(output)", LadderPowers::stripped),
          leaf_(leaf),
          levels_(levels),
          kept_(levels > 1 ? new KeptPower[levels - 1] : nullptr),
          lengths_(levels > 0 ? new std::atomic<std::uint64_t>[levels]() : nullptr),
          parallel_(thread_count() > 1),
          mulx_(limbs::mulx_rows_available()),
          piecewise_from_(piecewise_from) {}

    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    const PowerLadder& ladder() const { return ladder_; }

    // The d digits of the fraction g / 2^(32 scale), a node of the tree at level k
    // (d <= leaf * 2^k), into text; g has at most words_for(d) words.
    void node(const BigNatural& g, Digit scale, bool exact, Digit k, std::uint64_t d, char* text) {
        if (failed()) return;
        while (k > 0 && d <= (leaf_ << (k - 1))) --k;
        if (k == 0) {
            leaf(g, scale, exact, Digit(d), text);
            return;
        }
        const std::uint64_t high = leaf_ << (k - 1), low = d - high;
        Child hi, lo;
        low_child(g, scale, exact, k, low, lo);
        high_child(g, scale, exact, high, hi);
        children(hi.value, hi.scale, hi.exact, lo.value, lo.scale, lo.exact, k - 1, high, low,
                 text);
    }

    // The two children of a node of high + low digits, nodes at level k: the high one into
    // text[0, high), the low one after it.
    void children(const BigNatural& hi, Digit high_scale, bool hi_exact, const BigNatural& lo,
                  Digit low_scale, bool lo_exact, Digit k, std::uint64_t high, std::uint64_t low,
                  char* text) {
        if (parallel_ && high + low >= kParallelTreeDigits) {
            // This node's product is done: its scratch goes back before the halves run (each
            // with scratch of its own), and each half gives its thread's back at its end, so that
            // the peak does not grow with the thread count (each thread keeping the largest it
            // used, this one its longest through the whole subtree).
            default_context().free_scratch();
            parallel_invoke(
                [&] {
                    node(hi, high_scale, hi_exact, k, high, text);
                    default_context().free_scratch();
                },
                [&] {
                    node(lo, low_scale, lo_exact, k, low, text + high);
                    default_context().free_scratch();
                });
        } else {
            node(hi, high_scale, hi_exact, k, high, text);
            node(lo, low_scale, lo_exact, k, low, text + high);
        }
    }

    // Where the text of a streamed tree goes: nodes of at most `chunk` digits are made in
    // `text` and written from it once whole and right.
    struct Stream {
        std::ostream& out;
        std::uint64_t chunk;
        char* text;
        std::uint64_t written = 0;
    };

    // As node, to the stream. Nodes wider than the chunk run one after the other, each child's
    // fraction given back as soon as its subtree is written; `own` is g when this node may cut
    // it in place (its high child is its top words), else null (the caller's fraction, kept).
    void stream(const BigNatural& g, BigNatural* own, Digit scale, bool exact, Digit k,
                std::uint64_t d, Stream& to) {
        if (failed()) return;
        while (k > 0 && d <= (leaf_ << (k - 1))) --k;
        if (k == 0 || d <= to.chunk) {
            node(g, scale, exact, k, d, to.text);
            if (failed()) return;
            for (std::uint64_t i = 0; i < d; i += kWritePiece)
                to.out.write(to.text + i, std::streamsize(std::min<std::uint64_t>(kWritePiece, d - i)));
            to.written += d;
            return;
        }
        const std::uint64_t high = leaf_ << (k - 1), low = d - high;
        Child hi, lo;
        low_child(g, scale, exact, k, low, lo);
        if (own) {
            cut_to_high(*own, scale, exact, high, hi);
        } else {
            high_child(g, scale, exact, high, hi);
        }
        stream(hi.value, &hi.value, hi.scale, hi.exact, k - 1, high, to);
        hi.value.release();
        stream(lo.value, &lo.value, lo.scale, lo.exact, k - 1, low, to);
    }

private:
    // The stream gets the text in pieces of this size.
    static constexpr std::uint64_t kWritePiece = std::uint64_t(1) << 16;

    // A child of a node: its fraction over 2^(32 scale), and whether it is exact.
    struct Child {
        BigNatural value;
        Digit scale = 0;
        bool exact = false;
    };

    // The high child of the node (g, scale, exact) of d digits: its first `high` digits, of the
    // top words of g.
    static void high_child(const BigNatural& g, Digit scale, bool exact, std::uint64_t high,
                           Child& hi) {
        hi.scale = scale < words_for(high) ? scale : words_for(high);
        hi.exact = exact;
        take_words(g, scale - hi.scale, hi.scale, hi.value, hi.exact);
    }

    // The same from g given up: g's block becomes the child's (g is left 0).
    static void cut_to_high(BigNatural& g, Digit scale, bool exact, std::uint64_t high, Child& hi) {
        hi.scale = scale < words_for(high) ? scale : words_for(high);
        hi.exact = exact;
        const Digit drop = scale - hi.scale;
        if (hi.exact)
            for (Digit j = 0; j < drop && j < g.size; ++j)
                if (g.msd[g.size - 1 - j] != 0) {
                    hi.exact = false;
                    break;
                }
        g.rmove(drop);  // g < 2^(32 scale): what is left has at most hi.scale words
        g.swap(hi.value);
    }

    // The low child of the node (g, scale, exact) at level k: the digits after the first
    // leaf 2^(k-1), `low` of them.
    void low_child(const BigNatural& g, Digit scale, bool exact, Digit k, std::uint64_t low,
                   Child& lo) {
        const Digit low_scale = scale < words_for(low) ? scale : words_for(low);
        lo.scale = low_scale;
        lo.exact = exact;
        // The low child's fraction: frac(g 10^high) is the low `scale` words of g 10^high =
        // g p 2^(32 z), p the ladder's power without its z zero words, so the words of g p
        // below 2^(32 (scale - z)).
        const BigNatural& p = ladder_.power(k - 1);
        const Digit z = ladder_.zero_words(k - 1);
        if (z >= scale) {
            lo.value = Digit(0);  // 10^high has the fraction's words all zero below it
            return;
        }
        // The top node's long product in pieces (only of the words below 2^(32 (scale - z))).
        if (k == levels_ && scale - z > low_scale && g.size + p.size >= piecewise_from_) {
            band_by_pieces(g, p, scale - z - low_scale, low_scale, kTopProductPieces, lo.value,
                           lo.exact);
            return;
        }
        // g's top z words only reach the integer part: the product takes g without them.
        BigNatural cut;
        const BigNatural* gl = &g;
        if (z > 0 && g.size > scale - z) {
            bool unused = false;
            take_words(g, 0, scale - z, cut, unused);
            gl = &cut;
        }
        if (Digit L = 0; exact || scale - z <= low_scale ||
                         (L = wrapped_low_length(*gl, p, scale - z, low_scale, k < levels_,
                                                 lengths_[k - 1])) == 0 ||
                         !low_by_wrapped(*gl, p, scale - z, low_scale, L, kept_power(k, L),
                                         kept_short_power(k, L), lo.value)) {
            BigNatural t;
            t.mul(*gl, p);
            if (scale - z >= low_scale) {
                take_words(t, scale - z - low_scale, low_scale, lo.value, lo.exact);
            } else {
                take_words(t, 0, scale - z, lo.value, lo.exact);  // all of it, below zero words
                lo.value.lmove(low_scale - (scale - z));
            }
        } else {
            lo.exact = false;
        }
    }

    // Below the root every level has several nodes, all multiplied by the level's power modulo
    // B^L - 1 for one L (but the level's last node, a shorter one): the first to get there
    // keeps the power's transform for that L, the others share it (read only, from any thread).
    struct KeptPower {
        std::once_flag made;
        Digit L = 0;
        std::optional<KeptFactor> factor;         // from the plain wrapped product's lengths
        std::optional<KeptTransform> short_form;  // below them: the transform itself
    };

    // The level's kept power, made by the first node to ask (k >= 1), or null.
    KeptPower* kept_at(Digit k, Digit L) {
        if (k >= levels_ || L > kKeptPowerWords) return nullptr;
        KeptPower& kept = kept_[k - 1];
        std::call_once(kept.made, [&] {
            const BigNatural& p = ladder_.power(k - 1);
            kept.L = L;
            if (wrapped_words(L) == L) {
                kept.factor.emplace(p, KeptFactor::Wrapped{L});
            } else if (p.size <= L && L < kCheckMinWords) {
                KeptTransform t = KeptTransform::wrapped(p.msd, p.size, L);
                if (t.has_shape()) kept.short_form.emplace(std::move(t));
            }
        });
        return kept.L == L ? &kept : nullptr;
    }

    // The kept power for the wrapped products of a node at level k (k >= 1), or null.
    const KeptFactor* kept_power(Digit k, Digit L) {
        KeptPower* kept = kept_at(k, L);
        return kept && kept->factor && kept->factor->transformed() ? &*kept->factor : nullptr;
    }
    // The same at the lengths below those: the kept transform itself, or null.
    const KeptTransform* kept_short_power(Digit k, Digit L) {
        KeptPower* kept = kept_at(k, L);
        return kept && kept->short_form ? &*kept->short_form : nullptr;
    }

    void fail() { failed_.store(true, std::memory_order_relaxed); }

    // A leaf: d < 2 kFractionLeafDigits digits, 19 at a time by products with 10^19 (the first
    // step takes the odd ones), the limbs no longer needed dropped from the bottom as it goes.
    void leaf(const BigNatural& g, Digit scale, bool exact, Digit d, char* text) {
        // The fraction as limbs, least significant first, r = sum f[i] 2^(64 (i - n)).
        DoubleDigit f[kLeafLimbs + 1];
        Digit n = (scale + 1) / 2;
        assert(n <= kLeafLimbs);
        Digit shift = scale & 1;  // an odd scale puts the words half a limb higher
        for (Digit i = 0; i < n; ++i) f[i] = 0;
        for (Digit j = 0; j < g.size; ++j) {
            Digit w = g.msd[g.size - 1 - j];
            Digit pos = j + shift;  // 32-bit position from the bottom
            f[pos / 2] |= DoubleDigit(w) << (32 * (pos % 2));
        }
        Digit lo = 0;  // f[lo, n) is the fraction still needed
        if (!exact && n > 0 && f[n - 1] > kNearOne) return fail();

        Digit c = d % 19 == 0 ? 19 : d % 19;
        for (Digit done = 0; done < d; done += c, c = 19) {
            const DoubleDigit carry = scale_limbs(f + lo, n - lo, kTenPowers[c], mulx_);
            if (c == 19) {
                decimal::nineteen_digits(text + done, carry);
            } else {
                // Only the first step (a copy of the group's pieces just stored would wait on
                // them: a store-forwarding stall on every step).
                char group[19];
                decimal::nineteen_digits(group, carry);
                std::memcpy(text + done, group + 19 - c, c);
            }

            Digit need = limbs_for(d - done - c);
            for (; n - lo > need; ++lo)
                if (f[lo] != 0) exact = false;
            if (!exact && n > lo && f[n - 1] > kNearOne) return fail();
        }
        progress_add(Phase::output, d);
    }

    PowerLadder ladder_;
    std::uint64_t leaf_;  // 64 bits: leaf_ << k reaches past 2^32 digits
    Digit levels_;
    std::unique_ptr<KeptPower[]> kept_;  // levels 1 .. levels - 1
    std::unique_ptr<std::atomic<std::uint64_t>[]> lengths_;  // wrapped_low_length's, levels 1 .. levels
    bool parallel_;
    bool mulx_;  // the leaves' loop in assembly
    Digit piecewise_from_;  // the top node's product in pieces from this many words
    std::atomic<bool> failed_{false};
};

// Leaf width and levels for d digits: d halved `levels` times, rounding up, is below
// 2 kFractionLeafDigits, so leaf * 2^levels >= d.
void plan(std::size_t digits, Digit& leaf, Digit& levels) {
    levels = 0;
    while (digits >= 2 * kFractionLeafDigits) {
        digits = (digits + 1) / 2;
        ++levels;
    }
    leaf = Digit(digits);
}

// out = x mod 2^(32 words).
void low_words_of(const BigNatural& x, Digit words, BigNatural& out) {
    if (words >= x.size) {
        out = x;
        return;
    }
    std::memcpy(out.setsize(words), x.msd + (x.size - words), words * sizeof(Digit));
    out.normalize();
}

}  // namespace

bool fraction_tree_digits(const BigNatural& g, Digit words, bool exact, std::uint64_t digits,
                          char* text) {
    assert(g.is_zero() || g.size <= words);
    if (digits == 0) return true;
    Digit leaf, levels;
    plan(digits, leaf, levels);
    Digit scale = words < words_for(digits) ? words : words_for(digits);
    BigNatural root;
    take_words(g, words - scale, scale, root, exact);
    FractionTree tree(leaf, levels);
    tree.node(root, scale, exact, levels, digits, text);
    return !tree.failed();
}

std::uint64_t streamed_text_digits() {
    return thread_count() > 1 ? kThreadedTextDigits : kStreamedTextDigits;
}

std::uint64_t fraction_tree_stream(std::ostream& out, const BigNatural& g, Digit words,
                                   std::uint64_t digits, std::uint64_t chunk,
                                   Digit piecewise_from) {
    assert(g.is_zero() || g.size <= words);
    if (chunk == 0) chunk = streamed_text_digits();
    if (digits == 0) return 0;
    Digit leaf, levels;
    plan(digits, leaf, levels);
    FractionTree tree(leaf, levels, piecewise_from);
    // The widest node written into the text: the chunk, or a leaf.
    const std::uint64_t widest = std::min<std::uint64_t>(
        digits, std::max<std::uint64_t>(chunk, 2 * kFractionLeafDigits));
    std::unique_ptr<char[]> text(new (std::nothrow) char[widest]);
    if (!text) g.error(kOutOfMemory, "(output)");
    FractionTree::Stream to{out, chunk, text.get()};
    // The root is g itself (the fraction is not copied) while its words are about what the
    // digits need; a longer one is cut to them first.
    if (words <= words_for(digits) + 2) {
        tree.stream(g, nullptr, words, true, levels, digits, to);
    } else {
        const Digit scale = words_for(digits);
        bool exact = true;
        BigNatural root;
        take_words(g, words - scale, scale, root, exact);
        tree.stream(root, &root, scale, exact, levels, digits, to);
    }
    return to.written;
}

namespace {

// The integer writer's root, split by the top power: with h = leaf 2^(levels-1) the low
// child's digits, e = 2h - D and 10^h = p 2^(32z) (the ladder's top power and its zero words),
// x = q 10^h + r gives the high child's D - h digits as those of q and the low child's as those
// of r. One reciprocal X of 2p, at the children's precision, serves the quotient q and both
// fractions, (q + 1/2) 10^e / 10^h (whose first D - h digits are q's) and (r + 1/2) / 10^h,
// each u / (2p 2^(32z)) for an odd u < 2 10^h: three products by one factor (its transform
// kept), at half the precision that the whole value's fraction (x + 1/2) / 10^D takes, and no
// root node. Each fraction leaves a half after its digits, as the whole value's does.
class SplitRoot {
public:
    // For the fractions of S1 words and the quotient of x by p 2^(32z).
    SplitRoot(const BigNatural& p, Digit z, Digit S1)
        : p_(p), z_(z), S1_(S1), L_(wrapped_words(p.size + 2)) {
        BigNatural d2(p);
        d2 += p;
        sh_ = Digit(std::countl_zero(d2.msd[0]));
        d2 <<= sh_;
        const Digit k0 = d2.size;
        // X ~ 2^(32(P + k0)) / (2p 2^sh): K = P + k0 words of scale, enough that the products
        // below lose less than a unit of their last word: K >= (S1 - z) + m + z + 2.
        const Digit want = S1 + p.size + 2;
        const Digit P = want > 2 * k0 ? want - k0 : k0;
        K_ = P + k0;
        // reciprocal(2p 2^sh 2^(32(P - k0))), its last step's error term from a product by p
        // modulo B^L - 1, L the remainder's length.
        reciprocal_of_power(p, sh_ + 1, P - k0, L_, X_);
        X_ -= Digit(3);  // now below 2^(32K) / (2p 2^sh), by less than 5 units
    }

    const BigNatural& reciprocal() const { return X_; }

    // q = floor(xs / p) and rs = xs mod p for xs = floor(x / 2^(32z)) < p^2 2^(32z).
    void divide(const KeptFactor& X, const BigNatural& xs, BigNatural& q, BigNatural& rs) const {
        const Digit m = p_.size;
        if (xs.compare(p_) < 0) {
            q = Digit(0);
            rs = xs;
            return;
        }
        // floor(xt X 2^(sh+1) / 2^(32(K-m+1))), xt = floor(xs / 2^(32(m-1))): within 2 below q
        // (xs's cut words, X's shortfall and the floor take less than a unit each).
        BigNatural xt;
        take_words(xs, 0, xs.size - (m - 1), xt);
        X.mul(xt, q);
        q >>= 32 * (K_ - m + 1) - sh_ - 1;
        // rs = xs - q p in [0, 3p): its residue modulo B^L - 1, L > m + 1, settles it.
        const Digit L = L_;
        int sign;
        if (L != 0 && L < q.size + m) {
            BigNatural folded, product;
            fold_words(xs, L, folded);
            mul_wrapped(q, p_, L, product);
            sign = wrapped_difference(folded, product, L, rs);
        } else {
            BigNatural product;
            product.mul(q, p_);
            sign = abs_sub(xs, product, rs);
        }
        if (sign < 0) p_.error(kNoMessage, "Internal error! (output)");
        for (int steps = 0; rs.compare(p_) >= 0; ++steps) {
            if (steps == 3) p_.error(kNoMessage, "Internal error! (output)");
            rs -= p_;
            q += Digit(1);
        }
    }

    // y = the fraction u / (2 10^h) in S1 words, below it by less than 4 units of the last,
    // for u < 2 10^h.
    void fraction(const KeptFactor& X, const BigNatural& u, BigNatural& y) const {
        X.mul(u, y);
        y >>= 32 * (K_ - (S1_ - z_)) - sh_;
    }

private:
    const BigNatural& p_;
    Digit z_, S1_, L_, sh_ = 0, K_ = 0;
    BigNatural X_;
};

// y = floor((2x + 1) 10^e 2^(32K) / (2 10^T)), K = words_for(D), T = leaf 2^levels = D + e the
// tree's full width: below (x + 1/2) / 10^D by less than 2^(-32K) <= 2^-64 10^-D, and below 1
// since x < 10^D. 10^T is the square of the ladder's top power (10 for a leaf alone), so the
// divisor costs one square of half its length. Only a tree of one leaf takes this; the others
// split their root (SplitRoot).
bool integer_leaf_digits(FractionTree& tree, const BigNatural& x, std::uint64_t digits,
                         std::uint64_t width, char* text) {
    Digit scale = words_for(digits);
    BigNatural y;
    {
        BigNatural divisor = pow(BigNatural(10), width);
        divisor += divisor;
        BigNatural numerator(x);
        numerator += x;
        numerator += Digit(1);
        if (width > digits) numerator.mul(numerator, pow(BigNatural(10), width - digits));
        numerator.lmove(scale);
        y.assign_quotient(numerator, divisor);
    }
    tree.node(y, scale, false, 0, digits, text);
    return !tree.failed();
}

}  // namespace

bool integer_tree_digits(const BigNatural& x, std::uint64_t digits, char* text) {
    if (digits == 0) return true;
    Digit leaf, levels;
    plan(digits, leaf, levels);
    FractionTree tree(leaf, levels);
    const std::uint64_t width = std::uint64_t(leaf) << levels;
    if (levels == 0) return integer_leaf_digits(tree, x, digits, width, text);

    const std::uint64_t low = width / 2, high = digits - low;  // high <= low
    const BigNatural& p = tree.ladder().power(levels - 1);
    const Digit z = tree.ladder().zero_words(levels - 1);
    // One guard word above the children's own: the reciprocal's few units of shortfall then
    // add far less than 2^-64 to the error their digits tolerate.
    const Digit S1 = words_for(low) + 1;
    SplitRoot root(p, z, S1);
    BigNatural yq, yr;
    {
        // x = xs 2^(32z) + the low z words, which r keeps as they are.
        BigNatural xs, q, rs;
        if (x.size > z) {
            std::memcpy(xs.setsize(x.size - z), x.msd, (x.size - z) * sizeof(Digit));
            xs.normalize();
        } else {
            xs = Digit(0);
        }
        // The three factors by X: xs's top words, q's and r's odd numerators (under 2 10^h,
        // S1 words).
        const Digit top = xs.size > p.size ? xs.size - p.size + 2 : 1;
        const KeptFactor X(root.reciprocal(), top > S1 ? top : S1);
        root.divide(X, xs, q, rs);
        xs = Digit(0);
        // r = rs 2^(32z) + x mod 2^(32z).
        BigNatural r;
        if (rs.is_zero()) {
            low_words_of(x, z, r);
        } else {
            Digit* w = r.setsize(rs.size + z);
            std::memcpy(w, rs.msd, rs.size * sizeof(Digit));
            const Digit have = x.size < z ? x.size : z;
            std::memset(w + rs.size, 0, (z - have) * sizeof(Digit));
            std::memcpy(w + rs.size + (z - have), x.msd + (x.size - have), have * sizeof(Digit));
        }
        BigNatural u(q);
        u += q;
        u += Digit(1);
        if (width > digits) u.mul(u, pow(BigNatural(10), width - digits));
        root.fraction(X, u, yq);
        u = r;
        u += r;
        u += Digit(1);
        root.fraction(X, u, yr);
    }
    tree.children(yq, S1, false, yr, S1, false, levels - 1, high, low, text);
    return !tree.failed();
}

}  // namespace digits
