// The kept factor's residues transformed modulo each prime into a buffer of its own; a product
// cuts and transforms the other factor into the context's scratch, multiplies pointwise by the
// kept rows inside the inverse transform, and recombines as the full (fft/transform.cpp) and the
// wrapped (fft/wrapped.cpp) products do, through the same parts (fft/transform_parts.h).
// Transform lengths are powers of two (those the parts spread over threads), and for a full
// product below the parallel length also 1.125, 1.25 and 1.5 times one (fft/transform.h, tail), whose
// two nodes each prime runs on one thread: the cost then steps less far between lengths.
#include "fft/kept_transform.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "fft/parallel_transform.h"
#include "fft/transform.h"
#include "fft/transform_parts.h"
#include "natural/thread_pool.h"

namespace digits {
namespace {

constexpr int kChunkBits = 48;

std::uint64_t pieces(std::uint64_t bits, unsigned b) { return (bits + b - 1) / b; }
std::size_t round4(std::uint64_t v) { return std::size_t((v + 3) & ~std::uint64_t(3)); }
int rows_of(unsigned b) { return int((b + kChunkBits - 1) / kChunkBits); }

// Limbs a coefficient of the product of ca and cb coefficients of b bits fits.
int coefficient_limbs(unsigned b, std::uint64_t ca, std::uint64_t cb) {
    return int((2 * b + std::bit_width(std::min(ca, cb)) + 63) / 64);
}

// Threads for a transform of length n, as the full and the wrapped products take them.
int parts_for(std::size_t n, const TransformContext& ctx) {
    return n >= ctx.parallel_length() ? int(std::min(thread_count(), 64u)) : 1;
}

// f(i, parts) for each prime i < primes: in turn, each spread in `parts`, when the product is
// (parts > 1) or stays on this thread; else, with several threads below the parallel length,
// side by side in tasks, each prime on one thread (the primes' buffers are apart already).
// Returns the parts for the product's cutting and recombination.
template <class F>
int for_primes(int primes, std::size_t n, int parts, const TransformContext& ctx, const F& f) {
    const int side = fft::primes_side_by_side(n, primes, parts, ctx);
    if (side == 1) {
        for (int i = 0; i < primes; ++i) f(i, parts);
        return parts;
    }
    fft::run_parts(side, [&](int task) {
        for (int i = task; i < primes; i += side) f(i, 1);
    });
    return side;
}

// The residues of the chunk rows (`stride` apart) modulo prime i into x,
// then their forward transform, in `parts` tasks.
void forward_rows(const TransformContext& ctx, int i, double* x, std::size_t n,
                  const double* chunks, std::size_t stride, int rows, int parts) {
    const fft::Kernels& k = ctx.kernels();
    const double p = double(ctx.prime(i).p);
    fft::run_parts(parts, [&](int part) {
        const auto [from, to] = fft::part_range(stride, parts, part);
        k.residues(x + from, chunks + from, stride, rows, to - from, ctx.chunk_powers(i), p);
    });
    fft::parallel_forward(k, x, n, stride, ctx.forward_table(i), p, parts);
}

// Scratch of a product: the residues of every prime, then the other factor's chunks
// (`chunk_doubles`) or the recombination's limbs in their place once they are dead.
std::size_t scratch_doubles(int primes, std::size_t n, std::size_t chunk_doubles,
                            std::size_t acc_limbs) {
    return std::size_t(primes) * n + std::max(chunk_doubles, acc_limbs);
}

// The context's scratch goes back to its rule at the end of a product, even on an exception.
struct ReleaseScratch {
    TransformContext& ctx;
    ~ReleaseScratch() { ctx.release_scratch(); }
};

}  // namespace

void KeptTransform::Free::operator()(double* p) const {
    ::operator delete[](p, std::align_val_t(64));
}

KeptTransform KeptTransform::full(const Digit* x, std::size_t xn, std::size_t other_words,
                                  TransformContext& ctx) {
    assert(xn >= 1 && other_words >= 1 && xn + other_words <= transform_capacity());
    KeptTransform t;
    t.xn_ = xn;
    t.x_bits_ = fft::run_bit_length(x, xn);
    t.other_bits_ = 32 * std::uint64_t(other_words);
    if (t.x_bits_ == 0) return t;
    // Weighed as a square: each product by the kept factor runs two transforms, not three.
    fft::Shape shape = fft::choose_shape(t.x_bits_, t.other_bits_, true, ctx);
    if (shape.tail != 0 && shape.length() >= ctx.parallel_length())
        shape = fft::choose_shape(t.x_bits_, t.other_bits_, true, ctx, false);
    t.primes_ = shape.primes;
    t.n_ = std::size_t(shape.length());
    t.bits_ = shape.bits;
    t.log_length_ = shape.log_length;
    t.tail_ = shape.tail;
    t.keep(x, ctx);
    return t;
}

KeptTransform KeptTransform::wrapped(const Digit* x, std::size_t xn, std::size_t L,
                                     TransformContext& ctx) {
    assert(xn >= 1 && xn <= L && 2 * L <= transform_capacity());
    KeptTransform t;
    t.xn_ = xn;
    t.L_ = L;
    t.x_bits_ = fft::run_bit_length(x, xn);
    t.other_bits_ = 32 * std::uint64_t(L);
    if (t.x_bits_ == 0) return t;
    // Weighed as a square (each product by the kept factor runs two transforms, not three), the
    // other factor's L words at most.
    const fft::WrappedShape shape = fft::choose_wrapped(t.x_bits_, t.other_bits_, L, true, ctx);
    if (shape.primes == 0) return t;
    t.primes_ = shape.primes;
    t.n_ = std::size_t(1) << shape.log_length;
    t.bits_ = shape.bits;
    t.log_length_ = shape.log_length;
    t.keep(x, ctx);
    return t;
}

std::size_t KeptTransform::node() const { return (std::size_t(1) << log_length_) >> tail_; }

// With a tail the second node (index 2^tail) reads T up to (2^tail + 1) node() / 2, beyond the
// first's 2^(log_length - 1).
std::size_t KeptTransform::half() const {
    return std::size_t(1) << (log_length_ - (tail_ ? 0 : 1));
}

int KeptTransform::spread(const TransformContext& ctx) const {
    return tail_ ? 1 : parts_for(n_, ctx);
}

// The recombination's factor of prime i: 1 / length for a power of two, 1 / (2^(tail+1) node)
// with a tail (unfold_tail).
double KeptTransform::scale(const TransformContext& ctx, int i) const {
    return ctx.inverse_power_of_two(i, log_length_ + (tail_ ? 1 : 0));
}

void KeptTransform::forward_tailed(const TransformContext& ctx, int i, double* x,
                                   const double* chunks, std::size_t stride, int rows,
                                   double (&z)[8]) const {
    const fft::Kernels& k = ctx.kernels();
    const double p = double(ctx.prime(i).p);
    const std::size_t m = node();
    fft::tail_powers(ctx.forward_table(i), tail_, ctx.prime(i), z);
    k.residues(x, chunks, stride, rows, stride, ctx.chunk_powers(i), p);
    k.fold_tail(x, m, tail_, stride, z, p);
    fft::forward_tail(k, x, m, tail_, stride, ctx.forward_table(i), p);
}

void KeptTransform::multiply_tail(const TransformContext& ctx, int i, double* x,
                                  const double* kept, const double* z) const {
    const fft::Kernels& k = ctx.kernels();
    const double p = double(ctx.prime(i).p);
    const double* const T = ctx.forward_table(i);
    const std::size_t m = node(), head = m << tail_;
    k.multiply_inverse_at(x, kept, head, 0, T, p);
    k.multiply_inverse_at(x + head, kept + head, m, std::size_t(1) << tail_, T, p);
    fft::unfold_scaled(k, x, m, tail_, z, ctx.prime(i), scale(ctx, i));
}

void KeptTransform::keep(const Digit* x, TransformContext& ctx) {
    const std::uint64_t cx = pieces(x_bits_, bits_);
    const std::size_t sx = round4(cx);
    const int rows = rows_of(bits_);
    kept_.reset(static_cast<double*>(
        ::operator new[](std::size_t(primes_) * n_ * sizeof(double), std::align_val_t(64))));
    ctx.prepare(primes_, half());
    const ReleaseScratch release{ctx};
    double* const chunks = ctx.scratch(std::size_t(rows) * sx);
    const int parts = spread(ctx);
    fft::cut_coefficients(chunks, x, xn_, cx, sx, bits_,
                          std::max(parts, fft::primes_side_by_side(n_, primes_, parts, ctx)));
    for_primes(primes_, n_, parts, ctx, [&](int i, int share) {
        double* const kept = kept_.get() + i * n_;
        if (tail_ == 0) return forward_rows(ctx, i, kept, n_, chunks, sx, rows, share);
        double z[8];
        forward_tailed(ctx, i, kept, chunks, sx, rows, z);
    });
}

void KeptTransform::finish(Digit* out, std::size_t words, std::uint64_t coefficients, int limbs,
                           std::size_t acc_limbs, double* data, double* spare, int parts,
                           TransformContext& ctx) const {
    std::uint64_t* const acc = reinterpret_cast<std::uint64_t*>(spare);
    fft::zero_limbs(acc, acc_limbs, parts);
    fft::recombine_coefficients(ctx, primes_, limbs, data, n_, coefficients, bits_, acc, parts);
    // The words from the limbs, two at a time.
    fft::run_parts(parts, [&](int part) {
        const auto [from, to] = fft::part_range((words + 1) / 2, parts, part);
        for (std::size_t t = from; t < to; ++t) {
            const std::uint64_t v = acc[t];
            out[words - 1 - 2 * t] = Digit(v);
            if (2 * t + 1 < words) out[words - 2 - 2 * t] = Digit(v >> 32);
        }
    });
    if (L_ == 0) return;
    const auto word = [&](std::size_t i) { return Digit(acc[i / 2] >> (32 * (i % 2))); };
    // The coefficients' overflow past 32 L bits: a few words, folded to the bottom.
    Digit hi[64];
    std::size_t h = 0;
    for (std::size_t i = L_; i < 2 * acc_limbs; ++i) {
        assert(h < 64);
        hi[h++] = word(i);
    }
    fft::fold_into(out, L_, hi, h);
}

void KeptTransform::mul(Digit* out, const Digit* y, std::size_t yn, TransformContext& ctx) const {
    assert(has_shape() && yn >= 1 && 32 * std::uint64_t(yn) <= other_bits_);
    const std::size_t words = result_words(yn);
    const std::uint64_t y_bits = fft::run_bit_length(y, yn);
    if (x_bits_ == 0 || y_bits == 0) {
        std::fill(out, out + words, 0);
        return;
    }
    const std::uint64_t cx = pieces(x_bits_, bits_), cy = pieces(y_bits, bits_);
    const std::uint64_t coefficients = L_ != 0 ? n_ : cx + cy - 1;
    assert(coefficients <= n_);
    const std::size_t sy = round4(cy);
    const int rows = rows_of(bits_);
    const int limbs = coefficient_limbs(bits_, cx, cy);
    const std::size_t acc_limbs =
        std::max(((coefficients - 1) * bits_ >> 6) + limbs + 2, (words + 1) / 2);

    ctx.prepare(primes_, half());
    const ReleaseScratch release{ctx};
    double* const data = ctx.scratch(scratch_doubles(primes_, n_, rows * sy, acc_limbs));
    double* const spare = data + std::size_t(primes_) * n_;
    const int spread = this->spread(ctx);
    const int parts = std::max(spread, fft::primes_side_by_side(n_, primes_, spread, ctx));
    fft::cut_coefficients(spare, y, yn, cy, sy, bits_, parts);
    for_primes(primes_, n_, spread, ctx, [&](int i, int share) {
        double* const x = data + i * n_;
        const double* const kept = kept_.get() + i * n_;
        if (tail_ == 0) {
            forward_rows(ctx, i, x, n_, spare, sy, rows, share);
            fft::parallel_multiply_inverse(ctx.kernels(), x, kept, n_, ctx.forward_table(i),
                                           double(ctx.prime(i).p), scale(ctx, i), share);
            return;
        }
        double z[8];
        forward_tailed(ctx, i, x, spare, sy, rows, z);
        multiply_tail(ctx, i, x, kept, z);
    });
    finish(out, words, coefficients, limbs, acc_limbs, data, spare, parts, ctx);
}

void KeptTransform::sqr(Digit* out, TransformContext& ctx) const {
    assert(has_shape() && (L_ != 0 || other_bits_ >= x_bits_));
    const std::size_t words = result_words(xn_);
    if (x_bits_ == 0) {
        std::fill(out, out + words, 0);
        return;
    }
    const std::uint64_t cx = pieces(x_bits_, bits_);
    const std::uint64_t coefficients = L_ != 0 ? n_ : 2 * cx - 1;
    const int limbs = coefficient_limbs(bits_, cx, cx);
    const std::size_t acc_limbs =
        std::max(((coefficients - 1) * bits_ >> 6) + limbs + 2, (words + 1) / 2);

    ctx.prepare(primes_, half());
    const ReleaseScratch release{ctx};
    double* const data = ctx.scratch(scratch_doubles(primes_, n_, 0, acc_limbs));
    double* const spare = data + std::size_t(primes_) * n_;
    const int spread = this->spread(ctx);
    const int parts = for_primes(primes_, n_, spread, ctx, [&](int i, int share) {
        double* const x = data + i * n_;
        const double* const kept = kept_.get() + i * n_;
        fft::run_parts(share, [&](int part) {
            const auto [from, to] = fft::part_range(n_, share, part);
            std::memcpy(x + from, kept + from, (to - from) * sizeof(double));
        });
        if (tail_ == 0) {
            fft::parallel_multiply_inverse(ctx.kernels(), x, kept, n_, ctx.forward_table(i),
                                           double(ctx.prime(i).p), scale(ctx, i), share);
            return;
        }
        double z[8];
        fft::tail_powers(ctx.forward_table(i), tail_, ctx.prime(i), z);
        multiply_tail(ctx, i, x, kept, z);
    });
    finish(out, words, coefficients, limbs, acc_limbs, data, spare, parts, ctx);
}

}  // namespace digits
