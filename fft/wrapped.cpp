// The wrapped product: the transform's cyclic convolution of length N taken as it is, with
// coefficients of b = 32 L / N bits, so that coefficient j of the product lands at bit j b and
// the bits past 32 L (those of the top coefficients' overflow) fold back onto the bottom.
#include "fft/wrapped.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>
#include <vector>

#include "fft/parallel_transform.h"
#include "fft/transform.h"
#include "fft/transform_parts.h"
#include "natural/thread_pool.h"

namespace digits {
namespace fft {
namespace {

inline constexpr int kChunkBits = 48;
inline constexpr unsigned kMaxBits = TransformContext::kMaxChunks * kChunkBits;

std::uint64_t pieces(std::uint64_t bits, unsigned b) { return (bits + b - 1) / b; }

// The fewest primes whose product bounds the coefficients of a cyclic product of ca and cb
// coefficients of b bits (each a sum of at most min(ca, cb) products), 0 when none does.
int primes_for(std::uint64_t ca, std::uint64_t cb, unsigned b, const TransformContext& ctx) {
    const double need = 2.0 * b + std::bit_width(std::min(ca, cb)) + 2;
    for (int r = 2; r <= kMaxPrimes; ++r)
        if (need <= ctx.log2_product(r)) return r;
    return 0;
}

// a^-1 mod p for a not 0 mod p, by the extended Euclidean algorithm: a few dozen word
// divisions, where a power a^(p - 2) takes a hundred 128-bit remainders.
std::uint64_t inverse(std::uint64_t a, std::uint64_t p) {
    std::int64_t r0 = std::int64_t(p), r1 = std::int64_t(a % p), t0 = 0, t1 = 1;
    while (r1 != 0) {
        const std::int64_t q = r0 / r1;
        std::swap(r0 -= q * r1, r1);
        std::swap(t0 -= q * t1, t1);
    }
    return std::uint64_t(t0 < 0 ? t0 + std::int64_t(p) : t0);
}

// The factor multiply_inverse takes for prime i of `primes`, as the full product's
// recombination makes it: n^-1 mod p_i, centred.
void inverse_scales(const TransformContext& ctx, int primes, std::size_t n, double* scales) {
    for (int i = 0; i < primes; ++i) {
        const std::uint64_t p = ctx.prime(i).p;
        const std::uint64_t s = inverse(n % p, p);
        scales[i] = s > p / 2 ? double(s) - double(p) : double(s);
    }
}

}  // namespace

WrappedShape choose_wrapped(std::uint64_t a_bits, std::uint64_t b_bits, std::size_t L,
                            bool square, const TransformContext& ctx) {
    WrappedShape best;
    double best_cost = 0;
    const std::uint64_t total = 32 * std::uint64_t(L);
    for (int k = 4; k <= kMaxLogLength; ++k) {
        const std::uint64_t n = std::uint64_t(1) << k;
        if (total % n != 0) continue;
        const std::uint64_t b = total / n;
        if (b > kMaxBits) continue;
        const std::uint64_t ca = pieces(a_bits, unsigned(b)), cb = pieces(b_bits, unsigned(b));
        const int r = primes_for(ca, cb, unsigned(b), ctx);
        if (r == 0) continue;
        const double c = power_of_two_cost(k, r, unsigned(b), ca + cb, square);
        if (best.primes == 0 || c < best_cost) {
            best = {r, k, unsigned(b)};
            best_cost = c;
        }
    }
    return best;
}

void fold_into(Digit* x, std::size_t L, const Digit* hi, std::size_t h) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < L; ++i) {
        carry += std::uint64_t(x[L - 1 - i]) + (i < h ? hi[i] : 0);
        x[L - 1 - i] = Digit(carry);
        carry >>= 32;
        if (carry == 0 && i + 1 >= h) break;
    }
    while (carry != 0) {  // at most twice: the first wrap leaves a carry only from all ones
        carry = 1;
        for (std::size_t i = 0; i < L && carry; ++i) {
            carry += x[L - 1 - i];
            x[L - 1 - i] = Digit(carry);
            carry >>= 32;
        }
    }
    if (std::all_of(x, x + L, [](Digit w) { return w == 0xFFFFFFFF; })) std::fill(x, x + L, 0);
}

namespace {

// The product through the full transform, then folded: for lengths no shape divides.
void folded_full(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
                 std::size_t L, bool square, TransformContext& ctx) {
    std::vector<Digit> full(an + bn);
    if (square)
        transform_sqr(full.data(), a, an, ctx);
    else
        transform_mul(full.data(), a, an, b, bn, ctx);
    // full (most significant first) in L-word pieces from the bottom.
    std::copy(full.end() - std::ptrdiff_t(std::min(L, full.size())), full.end(),
              out + (L - std::min(L, full.size())));
    std::fill(out, out + (L - std::min(L, full.size())), 0);
    std::vector<Digit> hi;
    for (std::size_t end = full.size() > L ? full.size() - L : 0; end > 0;) {
        const std::size_t len = std::min(L, end);
        hi.assign(len, 0);
        for (std::size_t i = 0; i < len; ++i) hi[i] = full[end - 1 - i];
        fold_into(out, L, hi.data(), hi.size());
        end -= len;
    }
    if (std::all_of(out, out + L, [](Digit w) { return w == 0xFFFFFFFF; })) std::fill(out, out + L, 0);
}

void multiply_wrapped(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
                      std::size_t L, bool square, TransformContext& ctx) {
    std::uint64_t a_bits = run_bit_length(a, an);
    std::uint64_t b_bits = square ? a_bits : run_bit_length(b, bn);
    // The longer factor is cut straight into residues, the shorter into rows: the rows held are
    // the shorter's (a division's products by its divisor: a block's length, not the divisor's).
    if (b_bits > a_bits) {
        std::swap(a, b);
        std::swap(an, bn);
        std::swap(a_bits, b_bits);
    }
    if (a_bits == 0 || b_bits == 0) {
        std::fill(out, out + L, 0);
        return;
    }
    const WrappedShape shape = choose_wrapped(a_bits, b_bits, L, square, ctx);
    if (shape.primes == 0) {
        folded_full(out, a, an, b, bn, L, square, ctx);
        return;
    }
    const std::size_t n = std::size_t(1) << shape.log_length;
    const unsigned bits = shape.bits;
    const std::uint64_t ca = pieces(a_bits, bits), cb = pieces(b_bits, bits);
    const auto round4 = [](std::uint64_t v) { return std::size_t((v + 3) & ~std::uint64_t(3)); };
    const std::size_t sa = round4(ca), sb = round4(cb);
    const int rows = int((bits + kChunkBits - 1) / kChunkBits);

    ctx.prepare(shape.primes, n / 2);
    struct Release {  // the scratch goes back to the context's rule, even on an exception
        TransformContext& ctx;
        ~Release() { ctx.release_scratch(); }
    } release{ctx};
    // All n coefficients, the top ones reaching past 32 L bits by their overflow; their limbs
    // take the place of the second transform and the chunks once those are dead.
    // Long ones spread over the pool as the full product is (fft/transform.cpp): the cutting
    // and the recombination in ranges of coefficients, each factor's residues and transform in
    // parts (a's and b's side by side), the primes in turn; shorter ones on several threads take
    // the primes side by side, each with its own buffer for b's residues.
    const int spread = n >= ctx.parallel_length() ? int(std::min(thread_count(), 64u)) : 1;
    const int side = primes_side_by_side(n, shape.primes, spread, ctx);
    const int parts = side > 1 ? side : spread;
    const std::size_t others = square ? 0 : side > 1 ? shape.primes * n : n;
    const int limbs = int((2 * bits + std::bit_width(std::min(ca, cb)) + 63) / 64);
    const std::size_t acc_limbs = ((n - 1) * std::uint64_t(bits) >> 6) + limbs + 2;
    // a's residues come straight from its words (cut_residues): no rows of a. Where the context
    // asks it, on one thread b's too, cut again for each prime into its one buffer.
    const bool b_by_prime = !square && parts == 1 && side == 1 && ctx.factor_by_prime();
    const std::size_t b_rows = square || b_by_prime ? 0 : rows * sb;
    double* const data =
        ctx.scratch(shape.primes * n + std::max<std::size_t>(others + b_rows, acc_limbs));
    double* const other = data + shape.primes * n;
    const double* const chunks_a = nullptr;
    double* const chunks_b = other + others;
    cut_residues(ctx, shape.primes, data, n, a, an, ca, sa, bits, parts);
    double scales[kMaxPrimes];
    inverse_scales(ctx, shape.primes, n, scales);
    if (b_by_prime) {
        const Kernels& k = ctx.kernels();
        for (int i = 0; i < shape.primes; ++i) {
            double* const x = data + i * n;
            const double p = double(ctx.prime(i).p);
            const double* const T = ctx.forward_table(i);
            k.forward(x, n, sa, T, p);
            cut_residues_of_primes(ctx, i, i + 1, other, n, b, bn, cb, sb, bits);
            k.product(x, other, n, 0, sb, T, p, &scales[i]);
        }
    } else {
        if (!square) cut_coefficients(chunks_b, b, bn, cb, sb, bits, parts);
        pointwise_products(ctx, shape.primes, n, rows, data, other, chunks_a, sa, chunks_b, sb,
                           square, scales, spread, side);
    }

    std::uint64_t* const acc = reinterpret_cast<std::uint64_t*>(other);
    zero_limbs(acc, acc_limbs, parts);
    recombine_coefficients(ctx, shape.primes, limbs, data, n, n, bits, acc, parts);
    const auto word = [&](std::size_t i) { return Digit(acc[i / 2] >> (32 * (i % 2))); };
    run_parts(parts, [&](int part) {
        const auto [from, to] = part_range(L, parts, part);
        for (std::size_t i = from; i < to; ++i) out[L - 1 - i] = word(i);
    });
    std::size_t top = 2 * acc_limbs;
    while (top > L && word(top - 1) == 0) --top;
    std::vector<Digit> hi;
    for (std::size_t i = L; i < top; ++i) hi.push_back(word(i));
    fold_into(out, L, hi.data(), hi.size());
}

}  // namespace
}  // namespace fft

std::size_t wrapped_length(std::size_t words, const TransformContext& ctx) {
    assert(words >= 1 && words <= transform_capacity() / 2);
    std::size_t best = 0;
    double best_cost = 0;
    const std::uint64_t total = 32 * std::uint64_t(words);
    for (int k = 4; k <= fft::kMaxLogLength; ++k) {
        const std::uint64_t n = std::uint64_t(1) << k;
        // The fewest bits per coefficient for L' >= words; 32 L' = b n needs b n % 32 == 0.
        std::uint64_t b = (total + n - 1) / n;
        while ((b * n) % 32 != 0) ++b;
        if (b > fft::kMaxBits) continue;
        const int r = fft::primes_for(n, n, unsigned(b), ctx);
        if (r == 0) continue;
        const double c = fft::power_of_two_cost(k, r, unsigned(b), n + n, false);
        if (best == 0 || c < best_cost) {
            best = std::size_t(b * n / 32);
            best_cost = c;
        }
    }
    return best != 0 ? best : words;
}

void transform_mul_wrapped(Digit* out, const Digit* a, std::size_t an, const Digit* b,
                           std::size_t bn, std::size_t L, TransformContext& ctx) {
    assert(an >= 1 && bn >= 1 && an <= L && bn <= L && 2 * L <= transform_capacity());
    assert(out + L <= a || a + an <= out);
    assert(out + L <= b || b + bn <= out);
    fft::multiply_wrapped(out, a, an, b, bn, L, false, ctx);
}

void transform_sqr_wrapped(Digit* out, const Digit* a, std::size_t an, std::size_t L,
                           TransformContext& ctx) {
    assert(an >= 1 && an <= L && 2 * L <= transform_capacity());
    assert(out + L <= a || a + an <= out);
    fft::multiply_wrapped(out, a, an, a, an, L, true, ctx);
}

}  // namespace digits
