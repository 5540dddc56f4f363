// The product with a kept factor: the steps of fft/transform.cpp's product with x's residues
// and forward transforms made at construction, for the shape that holds the longest other
// factor (a shape that holds the most bits holds fewer: fewer coefficients, smaller sums).
#include "fft/kept_operand.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "fft/primes.h"
#include "fft/transform.h"
#include "fft/transform_parts.h"

namespace digits {

namespace {

// Keeps one factor transformed so that later products need only the other factor's transforms. The
// constructor picks a shape (primes, length, bits per coefficient) for the longest other factor
// allowed, cuts x into coefficients and stores one forward transform per prime. mul then cuts y
// with the same bits_, multiplies it into those transforms, inverts, recombines the residues in
// 64-bit limbs and writes words, folding the excess back when L_ is set. Both must run on the same
// context.
constexpr int kChunkBits = 48;

// Rounds up, so a partly filled top piece counts: 100 bits in pieces of 48 give 147 / 48 = 3.
std::uint64_t pieces(std::uint64_t bits, unsigned b) { return (bits + b - 1) / b; }
std::size_t round4(std::uint64_t v) { return std::size_t((v + 3) & ~std::uint64_t(3)); }

}  // namespace

KeptOperand::KeptOperand(const Digit* x, std::size_t xn, std::size_t other_words, std::size_t L,
                         TransformContext& ctx)
    : xn_(xn), other_words_(other_words), L_(L), x_bits_(fft::run_bit_length(x, xn)) {
    static_assert(fft::kMaxPrimes <= 9);
    assert(xn >= 1 && other_words >= 1 && xn + other_words <= transform_capacity());
    assert(L == 0 || (xn <= L && other_words <= L));
    if (x_bits_ == 0) return;  // a zero factor: usable() is false, the caller multiplies by 0
    const std::uint64_t y_bits = 32 * std::uint64_t(other_words);
    if (L == 0) {
        const fft::Shape s = fft::choose_shape(x_bits_, y_bits, false, ctx);
        primes_ = s.primes;
        log_length_ = s.log_length;
        bits_ = s.bits;
    } else {
        const fft::WrappedShape s = fft::choose_wrapped(x_bits_, y_bits, L, false, ctx);
        // primes_ is still 0 here, which is what makes usable() false.
        if (s.primes == 0) return;
        primes_ = s.primes;
        log_length_ = s.log_length;
        bits_ = s.bits;
    }
    const std::size_t n = std::size_t(1) << log_length_;
    const std::uint64_t ca = pieces(x_bits_, bits_), cb = pieces(y_bits, bits_);
    // A product coefficient sums at most min(ca, cb) terms, each below 2^(2 bits_). With bits_ =
    // 100 and a minimum of 1000 that is 200 + 10 bits, hence 273 / 64 = 4 limbs.
    limbs_ = int((2 * bits_ + std::bit_width(std::min(ca, cb)) + 63) / 64);
    const int rows = int((bits_ + kChunkBits - 1) / kChunkBits);
    const std::size_t sa = round4(ca);

    // mul makes no such call itself, so it depends on the tables prepared here.
    ctx.prepare(primes_, n / 2);
    fft::inverse_scales(ctx, primes_, n, scales_);
    transforms_.resize(primes_ * n);
    std::vector<double> chunks(rows * sa);
    fft::cut_coefficients(chunks.data(), x, xn, ca, sa, bits_);
    const fft::Kernels& k = ctx.kernels();
    for (int i = 0; i < primes_; ++i) {
        const double p = double(ctx.prime(i).p);
        double* t = transforms_.data() + i * n;
        k.residues(t, chunks.data(), sa, rows, sa, ctx.chunk_powers(i), p);
        k.forward(t, n, sa, ctx.forward_table(i), p);
    }
}

void KeptOperand::mul(Digit* out, const Digit* y, std::size_t yn, TransformContext& ctx) const {
    assert(usable() && yn >= 1 && yn <= other_words_);
    const std::size_t words = L_ == 0 ? xn_ + yn : L_;
    const std::uint64_t y_bits = fft::run_bit_length(y, yn);
    if (y_bits == 0) {
        std::fill(out, out + words, 0);
        return;
    }
    const std::size_t n = std::size_t(1) << log_length_;
    const std::uint64_t ca = pieces(x_bits_, bits_), cb = pieces(y_bits, bits_);
    const int rows = int((bits_ + kChunkBits - 1) / kChunkBits);
    const std::size_t sb = round4(cb);
    // Gives the scratch back on every way out, including an exception from the vector below.
    struct Release {
        TransformContext& ctx;
        ~Release() { ctx.release_scratch(); }
    } release{ctx};
    // One block: the n doubles of each prime first, then the rows of y's chunks.
    double* const data = ctx.scratch(primes_ * n + rows * sb);
    double* const chunks = data + primes_ * n;
    fft::cut_coefficients(chunks, y, yn, cb, sb, bits_);
    const fft::Kernels& k = ctx.kernels();
    for (int i = 0; i < primes_; ++i) {
        const double p = double(ctx.prime(i).p);
        double* v = data + i * n;
        k.residues(v, chunks, sb, rows, sb, ctx.chunk_powers(i), p);
        k.forward(v, n, sb, ctx.forward_table(i), p);
        k.multiply_inverse(v, transforms_.data() + i * n, n, ctx.forward_table(i), p, scales_[i]);
    }
    // Full: the ca + cb - 1 coefficients; wrapped: all n, the top ones folded back.
    const std::uint64_t cc = L_ == 0 ? ca + cb - 1 : n;
    const std::size_t out_limbs = (words + 1) / 2;
    // The top coefficient starts in limb (cc - 1) * bits_ / 64 and needs limbs_ more plus room for
    // shift and carry: cc = 11, bits_ = 100, limbs_ = 4 give 15 + 4 + 2 = 21.
    const std::size_t acc_limbs =
        std::max<std::size_t>(out_limbs, ((cc - 1) * bits_ >> 6) + limbs_ + 2);
    std::uint64_t* const acc = ctx.limb_scratch(acc_limbs);
    fft::recombine_coefficients(ctx, primes_, limbs_, data, n, cc, bits_, acc);
    // Word i counts from the least significant, two to a limb: word 5 is the high half of acc[2].
    const auto word = [&](std::size_t i) { return Digit(acc[i / 2] >> (32 * (i % 2))); };
    for (std::size_t i = 0; i < words; ++i) out[words - 1 - i] = word(i);
    if (L_ != 0) {
        // Since B^L is 1 modulo B^L - 1, the words from L_ up are added back at the bottom; zero
        // words on top are dropped first.
        std::size_t top = 2 * acc_limbs;
        while (top > L_ && word(top - 1) == 0) --top;
        std::vector<Digit> hi;
        for (std::size_t i = L_; i < top; ++i) hi.push_back(word(i));
        fft::fold_into(out, L_, hi.data(), hi.size());
    }
}

}  // namespace digits
