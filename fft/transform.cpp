// The product: cut both factors into coefficients of b bits, transform modulo each prime,
// multiply pointwise, transform back, and recombine the residues of each coefficient into its
// integer value, added into the output at bit k b.
//
// Recombination: y_i = x_i / n mod p_i (the 1/n of the inverse transform folded in) are the
// residues of the coefficient c < P = p_0 ... p_(r-1); Garner's mixed-radix digits give
// c = v_0 + p_0 (v_1 + p_1 (v_2 + ...)), computed modulo 2^(64 W) for the W limbs c fits in.
#include "fft/transform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fft/parallel_transform.h"
#include "fft/transform_parts.h"
#include "natural/thread_pool.h"

namespace digits {
namespace fft {
namespace {

inline constexpr int kChunkBits = 48;
inline constexpr unsigned kMaxBits = TransformContext::kMaxChunks * kChunkBits;

// choose_shape's weights: cycles, roughly, per kernel set. The AVX2 set's were fitted on that
// set (and are the wrapped product's, power_of_two_cost). The AVX-512 set's were fitted on every
// candidate shape timed at 104 product and square lengths from 3000 to 3 * 10^6 words
// (mul_flint_bench shapes), by least squares and then towards the fastest choice at each: its
// transforms take a smaller share, so the residues' chunk rows and the recombination's fixed
// part weigh more; past the cached lengths the tails (of half most) and arrays that outgrow the
// third-level cache cost more than their butterflies say.
struct ShapeWeights {
    double butterfly;      // per butterfly level, word and prime (times 3, or 2 for a square)
    double tail;           // the fold and unfold, per word and prime
    double pass;           // the residues, pointwise products and scaling, per word and prime
    double pass_row;       // the residues, per word, prime and row of 48-bit chunks
    double fifth_row;      // a fifth row past the cached lengths, per word and prime (squares half)
    double limb;           // the recombination, per coefficient, prime and limb
    double coefficient;    // the recombination, per coefficient
    double level_beyond;   // per level past the cached length, word and prime (times 3 or 2)
    double half_beyond;    // with a tail of half (1.5 2^k) per level past it, word and prime
    double fourth_beyond;  // the same with a tail of a quarter (1.25 2^k)
    double outgrown;       // per word and prime, the primes' arrays (and b's) past kThirdCacheBytes
};
inline constexpr ShapeWeights kAvx2Weights{0.65, 2.5, 9.0, 0.0, 3.0, 2.4, 15.0, 0.0, 0.0, 0.0, 0.0};
inline constexpr ShapeWeights kAvx512Weights{0.65, 2.0, 2.2, 2.4, 5.0, 0.3,
                                             20.0, 0.19, 3.5, 0.86, 7.3};
// About the third-level cache (32 MiB here, shared by every core), as fitted.
inline constexpr double kThirdCacheBytes = 32e6;

// The AVX-512 weights serve the products up to this many bits (those that fit the cached lengths
// at 128 bits a coefficient); the longer ones keep the AVX2 set's shapes, to which the memory
// model was fitted. Past it the AVX-512 weights gained about 2% on the whole, against timings
// there that spread by 10 to 20%, while zeta(3) to 10^7 digits peaked 23% higher.
inline constexpr std::uint64_t kAvx512WeightsBits = 128 * kCachedLength;

const ShapeWeights& shape_weights(const Kernels& k, std::uint64_t product_bits) {
    return &k == avx512_kernels() && product_bits <= kAvx512WeightsBits ? kAvx512Weights
                                                                       : kAvx2Weights;
}

std::uint64_t bit_length(const Digit* x, std::size_t n) {
    std::size_t i = 0;
    while (i < n && x[i] == 0) ++i;
    if (i == n) return 0;
    return 32 * std::uint64_t(n - i) - std::countl_zero(x[i]);
}

std::uint64_t pieces(std::uint64_t bits, unsigned b) { return (bits + b - 1) / b; }

// v in [0, p) as the reduced residue in (-p / 2, p / 2].
double reduced(std::uint64_t v, const Prime& prime) {
    return v > prime.p / 2 ? double(v) - double(prime.p) : double(v);
}

// Fits: the product's coefficients fit the transform length and stay below P / 4.
bool fits(std::uint64_t a_bits, std::uint64_t b_bits, int primes, std::uint64_t n, unsigned b,
          const TransformContext& ctx) {
    const std::uint64_t ca = pieces(a_bits, b), cb = pieces(b_bits, b);
    if (ca + cb - 1 > n) return false;
    const double need = 2.0 * b + std::bit_width(std::min(ca, cb)) + 2;
    return need <= ctx.log2_product(primes);
}

// Bits of a run counted from its least significant end, read in place (a little-endian copy
// would cost a long product fresh pages each call). Words past the top read as zero.
class RunBits {
public:
    RunBits(const Digit* x, std::size_t n) : x_(x), n_(n) {}
    // `len` <= 48 bits from bit `pos`: they lie within the three words from word pos / 32.
    std::uint64_t bits(std::uint64_t pos, unsigned len) const {
        const std::uint64_t k = pos >> 5;
        const unsigned sh = pos & 31;
        std::uint64_t low, high;
        if (k + 2 < n_) {  // inside the run: words k and k + 1 are adjacent, k + 1 first
            const Digit* w = x_ + (n_ - 2 - k);
            std::uint32_t pair[2];
            std::memcpy(pair, w, 8);
            low = pair[1] | std::uint64_t(pair[0]) << 32;
            high = w[-1];
        } else {
            low = word(k) | word(k + 1) << 32;
            high = word(k + 2);
        }
        const std::uint64_t v = sh == 0 ? low : (low >> sh) | (high << (64 - sh));
        return v & ((std::uint64_t(1) << len) - 1);
    }

private:
    std::uint64_t word(std::uint64_t k) const { return k < n_ ? x_[n_ - 1 - k] : 0; }
    const Digit* x_;
    std::size_t n_;
};

// Chunks of the coefficients [from, to) of x: row t holds bits [48 t, 48 t + 48) of each b-bit
// coefficient; coefficients from `count` on (up to `stride`) are zero. One pass over the
// coefficients, each cut into all its rows at once. Coefficient k goes to column k - base of
// the rows (base <= from: a block of the rows held apart from the whole).
void cut_chunks(double* out, const Digit* x, std::size_t n, std::uint64_t count,
                std::size_t stride, unsigned b, std::size_t from, std::size_t to,
                std::size_t base = 0) {
    assert(base <= from);
    const auto chunks = [&](std::size_t at) -> double& { return out[at - base]; };
    const int rows = int((b + kChunkBits - 1) / kChunkBits);
    const RunBits r(x, n);
    const std::size_t set = std::min<std::uint64_t>(to, count);
    std::uint64_t mask[TransformContext::kMaxChunks];
    for (int t = 0; t < rows; ++t)
        mask[t] = (std::uint64_t(1) << std::min<unsigned>(kChunkBits, b - t * kChunkBits)) - 1;
    // The coefficients whose last chunk ends three words or more below the top: each chunk is
    // then three words read without a check, words k + 2, k + 1 and k from x + n - 3 - k.
    const std::uint64_t last = std::uint64_t(kChunkBits) * (rows - 1);
    const std::uint64_t room = n >= 3 ? 32 * std::uint64_t(n - 2) : 0;
    const std::size_t inside =
        std::min<std::uint64_t>(set, room > last ? (room - last + b - 1) / b : 0);
    std::size_t k = from;
    for (; k < inside; ++k)
        for (int t = 0; t < rows; ++t) {
            const std::uint64_t pos = k * std::uint64_t(b) + t * kChunkBits;
            const Digit* w = x + (n - 3 - (pos >> 5));
            std::uint64_t pair;  // words k + 1 and k, k + 1 in the high half once rotated
            std::memcpy(&pair, w + 1, 8);
            const unsigned __int128 v =
                (static_cast<unsigned __int128>(w[0]) << 64) | std::rotr(pair, 32);
            chunks(t * stride + k) = double(std::int64_t(std::uint64_t(v >> (pos & 31)) & mask[t]));
        }
    for (; k < set; ++k)
        for (int t = 0; t < rows; ++t) {
            const unsigned len = std::min<unsigned>(kChunkBits, b - t * kChunkBits);
            chunks(t * stride + k) = double(std::int64_t(r.bits(k * b + t * kChunkBits, len)));
        }
    if (set < to)
        for (int t = 0; t < rows; ++t)
            std::fill(out + t * stride + (std::max(from, set) - base),
                      out + t * stride + (to - base), 0.0);
}

// a + b + carry, the carry out left in `carry`: one adc on x86-64 (a 128-bit sum would take
// its way through memory here).
#if defined(__x86_64__)
inline std::uint64_t add_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
    unsigned long long s;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &s);
    return s;
}
#else
inline std::uint64_t add_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
    std::uint64_t s;
    const bool c1 = __builtin_add_overflow(a, b, &s), c2 = __builtin_add_overflow(s, carry, &s);
    carry = c1 | c2;
    return s;
}
#endif

// acc += c (W limbs) times 2^pos.
template <int W>
inline void add_at(std::uint64_t* acc, std::uint64_t pos, const std::uint64_t (&c)[W]) {
    const unsigned sh = pos & 63;
    std::uint64_t* a = acc + (pos >> 6);
    std::uint64_t carry = 0, prev = 0;
#pragma GCC unroll 10
    for (int t = 0; t <= W; ++t) {
        const std::uint64_t cur = t < W ? c[t] : 0;
        a[t] = add_carry(a[t], (cur << sh) | ((prev >> 1) >> (63 - sh)), carry);
        prev = cur;
    }
    for (std::uint64_t* p = a + W + 1; carry; ++p) carry = (++*p == 0);
}

// Recombination constants for the first r primes, all from the context: the primes, the
// Garner factors p_j^-1 mod p_i, the products Q_i = p_0 ... p_(i-1), and the factors
// y_i = x_i * scale_i that the inverse transforms fold in (1 / length mod p_i: the length is a
// power of two).
struct Recombination {
    double p[kMaxPrimes];
    double scale[kMaxPrimes];
    const std::uint64_t* q[kMaxPrimes];
    const double* inverse;
    const Kernels* kernels;
    // Q_i in 52-bit limbs, for the kernels' coefficient_limbs where there is one.
    std::uint64_t q52[kMaxPrimes * kQ52Limbs] = {};

    Recombination(const TransformContext& ctx, int r, std::uint64_t length)
        : inverse(ctx.inverse_primes(0)), kernels(&ctx.kernels()) {
        assert(std::has_single_bit(length));
        for (int i = 0; i < r; ++i) {
            p[i] = double(ctx.prime(i).p);
            q[i] = ctx.prime_product(i);
            scale[i] = ctx.inverse_power_of_two(i, std::countr_zero(length));
            if (kernels->coefficient_limbs)
                for (int l = 0; l < kQ52Limbs; ++l) {
                    const int bit = 52 * l, w = bit / 64, sh = bit % 64;
                    std::uint64_t v = w < kMaxPrimes ? q[i][w] >> sh : 0;
                    if (sh > 12 && w + 1 < kMaxPrimes) v |= q[i][w + 1] << (64 - sh);
                    q52[i * kQ52Limbs + l] = v & ((std::uint64_t(1) << 52) - 1);
                }
        }
    }
};

// For coefficients first <= j < end: c_j from the residues data[i n + j] (in [0, p_i)), added
// into the little-endian limbs acc at bit j * bits. R primes; c_j fits W limbs. The vector
// kernels find the mixed-radix digits v_i of a block of coefficients; then c = sum v_i Q_i
// modulo 2^(64 W), Q_i < 2^(50 i) of ceil(50 i / 64) limbs: about half the products of a sum of
// residues times the cofactors P / p_i, and no quotient to take off. Kernels that multiply
// 52-bit integers in vectors take that sum too (coefficient_limbs), eight coefficients at once.
template <int R, int W>
void recombine(const Recombination& rc, const double* data, std::size_t n, std::uint64_t first,
               std::uint64_t end, unsigned bits, std::uint64_t* acc) {
    constexpr std::size_t kBlock = 64;
    constexpr int kRows = std::min(W + 1, coefficient_rows(R));  // c < 2^(50 R)
    alignas(64) double digits[R * kBlock];
    alignas(64) std::uint64_t limbs[coefficient_rows(R) * kBlock];
    const bool by_kernel = rc.kernels->coefficient_limbs != nullptr;
    std::uint64_t q[R][W] = {};
    for (int i = 0; i < R; ++i)
        for (int t = 0; t < W; ++t) q[i][t] = rc.q[i][t];
    for (std::uint64_t j = first; j < end;) {
        const std::uint64_t base = j & ~std::uint64_t(3), stop = std::min(end, base + kBlock);
        const std::size_t block = (stop - base + 3) & ~std::uint64_t(3);
        rc.kernels->garner(digits, kBlock, data, n, base, block, R, rc.p, rc.inverse);
        if (by_kernel) {
            rc.kernels->coefficient_limbs(limbs, kBlock, digits, block, R, rc.q52, base * bits,
                                          bits);
            for (; j < stop; ++j) {
                // c (below 2^(64 W)) came shifted to its bit within a limb: W + 1 limbs to add.
                std::uint64_t* const a = acc + ((j * bits) >> 6);
                std::uint64_t carry = 0;
#pragma GCC unroll 10
                for (int t = 0; t <= W; ++t)
                    a[t] = add_carry(a[t], t < kRows ? limbs[t * kBlock + (j - base)] : 0, carry);
                for (std::uint64_t* p = a + W + 1; carry; ++p) carry = (++*p == 0);
            }
            continue;
        }
        for (; j < stop; ++j) {
            const std::size_t at = j - base;
            std::uint64_t v[R];
            for (int i = 0; i < R; ++i) v[i] = std::uint64_t(std::int64_t(digits[i * kBlock + at]));
            // Column sums, each of at most R products below 2^114, then one carry pass.
            unsigned __int128 column[W];
#pragma GCC unroll 9
            for (int t = 0; t < W; ++t) {
                column[t] = t == 0 ? v[0] : 0;
#pragma GCC unroll 9
                for (int i = 1; i < R; ++i)
                    if (64 * t < 50 * i) column[t] += (unsigned __int128)v[i] * q[i][t];
            }
            std::uint64_t c[W];
            unsigned __int128 col = 0;
            for (int t = 0; t < W; ++t) {
                col += column[t];
                c[t] = std::uint64_t(col);
                col >>= 64;
            }
            add_at(acc, j * bits, c);
        }
    }
}

using RecombineFn = void (*)(const Recombination&, const double*, std::size_t, std::uint64_t,
                             std::uint64_t, unsigned, std::uint64_t*);

template <int R, std::size_t... W>
constexpr std::array<RecombineFn, kMaxPrimes> recombine_row(std::index_sequence<W...>) {
    return {recombine<R, int(W) + 1>...};
}

template <std::size_t... R>
constexpr std::array<std::array<RecombineFn, kMaxPrimes>, kMaxPrimes + 1> recombine_table(
    std::index_sequence<R...>) {
    return {recombine_row<int(R) + 1>(std::make_index_sequence<kMaxPrimes>())...};
}

// recombiners[r][w - 1]
constexpr auto recombiners = [] {
    auto rows = recombine_table(std::make_index_sequence<kMaxPrimes>());
    std::array<std::array<RecombineFn, kMaxPrimes>, kMaxPrimes + 1> t{};
    for (int r = 1; r <= kMaxPrimes; ++r) t[r] = rows[r - 1];
    return t;
}();

// recombine for the coefficients [0, count), in `parts` tasks at once.
void recombine_parts(const Recombination& rc, int primes, int limbs, const double* data,
                     std::size_t n, std::uint64_t count, unsigned bits, std::uint64_t* acc,
                     int parts) {
    const RecombineFn recombine_range = recombiners[primes][limbs - 1];
    if (parts == 1) return recombine_range(rc, data, n, 0, count, bits, acc);
    // Part k adds its coefficients into the limbs from its first one's on. Those whose limbs
    // (and carries: the sum stays below 2^(64 limbs) past the last one's bit) could reach the
    // next part's first limb wait for the end, added in turn.
    const std::uint64_t tail = (64 * std::uint64_t(limbs + 3) + bits - 1) / bits + 1;
    const auto interior_end = [&](int part) {
        const auto [from, to] = part_range(count, parts, part);
        if (to == count) return to;
        return std::max<std::uint64_t>(from, to > tail ? to - tail : 0);
    };
    run_parts(parts, [&](int part) {
        recombine_range(rc, data, n, part_range(count, parts, part).first, interior_end(part),
                        bits, acc);
    });
    for (int part = 0; part + 1 < parts; ++part)
        recombine_range(rc, data, n, interior_end(part), part_range(count, parts, part).second,
                        bits, acc);
}

// data[i n + t] = the residue modulo prime i of the chunks' coefficient t < count, for every
// prime: block by block, so that each block of chunk rows comes from memory once and stays in
// cache across the primes (rather than the rows' whole length read once per prime).
void residues_of_every_prime(const TransformContext& ctx, int primes, double* data, std::size_t n,
                             const double* chunks, std::size_t stride, int rows,
                             std::size_t count) {
    constexpr std::size_t kBlock = 512;
    const Kernels& k = ctx.kernels();
    for (std::size_t from = 0; from < count; from += kBlock) {
        const std::size_t len = std::min(kBlock, count - from);
        for (int i = 0; i < primes; ++i)
            k.residues(data + i * n + from, chunks + from, stride, rows, len, ctx.chunk_powers(i),
                       double(ctx.prime(i).p));
    }
}

}  // namespace

// As residues_of_every_prime, from the run x cut block by block into rows that stay in the
// first-level cache: the rows of the whole factor (rows words per coefficient) are never held.
void cut_residues(const TransformContext& ctx, int primes, double* data, std::size_t n,
                  const Digit* x, std::size_t xn, std::uint64_t count, std::size_t stride,
                  unsigned b, int parts) {
    cut_residues_of_primes(ctx, 0, primes, data, n, x, xn, count, stride, b, parts);
}

void cut_residues_of_primes(const TransformContext& ctx, int first_prime, int end_prime,
                            double* data, std::size_t n, const Digit* x, std::size_t xn,
                            std::uint64_t count, std::size_t stride, unsigned b, int parts) {
    constexpr std::size_t kBlock = 512;
    const int rows = int((b + kChunkBits - 1) / kChunkBits);
    const Kernels& k = ctx.kernels();
    const std::size_t blocks = (stride + kBlock - 1) / kBlock;
    run_parts(parts, [&](int part) {
        alignas(64) double chunks[TransformContext::kMaxChunks * kBlock];
        const auto [first, last] = part_range(blocks, parts, part);
        for (std::size_t from = first * kBlock; from < std::min(stride, last * kBlock);
             from += kBlock) {
            const std::size_t len = std::min(kBlock, stride - from);
            cut_chunks(chunks, x, xn, count, kBlock, b, from, from + len, from);
            for (int i = first_prime; i < end_prime; ++i)
                k.residues(data + (i - first_prime) * n + from, chunks, kBlock, rows, len,
                           ctx.chunk_powers(i), double(ctx.prime(i).p));
        }
    });
}

int primes_side_by_side(std::uint64_t n, int primes, int parts, const TransformContext& ctx) {
    if (parts != 1 || n < kPrimesInParallelLength || n >= ctx.parallel_length() ||
        thread_count() == 1)
        return 1;
    // As many tasks as there are idle workers to take them, beside this thread: where every
    // thread is busy (the lower levels of a series) the split would cost its tasks and buffers
    // and gain nothing.
    return int(std::min<unsigned>(idle_workers() + 1, unsigned(primes)));
}

void pointwise_products(const TransformContext& ctx, int primes, std::size_t n, int rows,
                        double* data, double* other, const double* chunks_a, std::size_t sa,
                        const double* chunks_b, std::size_t sb, bool square, const double* scales,
                        int parts, int fan) {
    const Kernels& k = ctx.kernels();
    if (parts == 1 && fan > 1) {  // task t takes the primes t, t + fan, ...
        run_parts(fan, [&](int task) {
            for (int i = task; i < primes; i += fan) {
                double* const x = data + i * n;
                const double p = double(ctx.prime(i).p);
                const double* const T = ctx.forward_table(i);
                if (chunks_a) k.residues(x, chunks_a, sa, rows, sa, ctx.chunk_powers(i), p);
                if (square) {
                    k.product(x, x, n, 0, sa, T, p, &scales[i]);
                    continue;
                }
                double* const y = other + i * n;
                k.forward(x, n, sa, T, p);
                k.residues(y, chunks_b, sb, rows, sb, ctx.chunk_powers(i), p);
                k.product(x, y, n, 0, sb, T, p, &scales[i]);
            }
        });
        return;
    }
    // The residues of a factor's chunks (unless null: a's, made already), then its transform, in
    // `share` parts.
    const auto transform = [&](int i, double* x, const double* chunks, std::size_t s, int share) {
        const double p = double(ctx.prime(i).p);
        if (chunks) {
            run_parts(share, [&](int part) {
                const auto [from, to] = part_range(s, share, part);
                k.residues(x + from, chunks + from, s, rows, to - from, ctx.chunk_powers(i), p);
            });
        }
        parallel_forward(k, x, n, s, ctx.forward_table(i), p, share);
    };
    // A square spread over the pool takes its primes side by side, each in a share of the parts
    // (two at least, so that the primes' tasks even out over the threads): it has no second
    // factor whose buffer each prime at once would need, and each prime's passes then wait only
    // for their own tasks.
    if (square && parts > 1) {
        const int share = std::max(2, (parts + primes - 1) / primes);
        run_parts(primes, [&](int i) {
            double* const x = data + i * n;
            transform(i, x, chunks_a, sa, share);
            parallel_multiply_inverse(k, x, x, n, ctx.forward_table(i), double(ctx.prime(i).p),
                                      scales[i], share);
        });
        return;
    }
    if (parts == 1) {  // each prime in one depth-first walk after a's transform
        if (chunks_a) residues_of_every_prime(ctx, primes, data, n, chunks_a, sa, rows, sa);
        for (int i = 0; i < primes; ++i) {
            double* const x = data + i * n;
            const double p = double(ctx.prime(i).p);
            const double* const T = ctx.forward_table(i);
            if (square) {
                k.product(x, x, n, 0, sa, T, p, &scales[i]);
                continue;
            }
            k.forward(x, n, sa, T, p);
            k.residues(other, chunks_b, sb, rows, sb, ctx.chunk_powers(i), p);
            k.product(x, other, n, 0, sb, T, p, &scales[i]);
        }
        return;
    }
    for (int i = 0; i < primes; ++i) {
        double* const x = data + i * n;
        if (square) {
            transform(i, x, chunks_a, sa, parts);
        } else if (parts == 1) {
            transform(i, x, chunks_a, sa, 1);
            transform(i, other, chunks_b, sb, 1);
        } else {
            parallel_invoke([&] { transform(i, x, chunks_a, sa, (parts + 1) / 2); },
                            [&] { transform(i, other, chunks_b, sb, std::max(1, parts / 2)); });
        }
        parallel_multiply_inverse(k, x, square ? x : other, n, ctx.forward_table(i),
                                  double(ctx.prime(i).p), scales[i], parts);
    }
}

void tail_powers(const double* T, int e, const Prime& prime, double* z) {
    // z = T[2^(e-1)] and its powers, reduced, from exact products.
    const double t = T[std::size_t(1) << (e - 1)];
    const std::uint64_t zi = t < 0 ? std::uint64_t(std::int64_t(t) + std::int64_t(prime.p))
                                   : std::uint64_t(t);
    std::uint64_t power = 1;
    z[0] = 1.0;
    for (int i = 1; i < (1 << e); ++i) z[i] = reduced(power = mul_mod(power, zi, prime.p), prime);
}

void forward_tail(const Kernels& k, double* x, std::size_t m, int e, std::size_t count,
                  const double* T, double p) {
    const std::size_t head = m << e;
    k.forward_at(x, head, 0, std::min(count, head), T, p);
    k.forward_at(x + head, m, std::size_t(1) << e, std::min(count, m), T, p);
}

void unfold_scaled(const Kernels& k, double* x, std::size_t m, int e, const double* z,
                   const Prime& prime, double s) {
    const std::uint64_t si = s < 0 ? std::uint64_t(std::int64_t(s) + std::int64_t(prime.p))
                                   : std::uint64_t(s);
    k.unfold_tail(x, m, e, z, double(prime.p), s, reduced(mul_mod(si, 2, prime.p), prime),
                  reduced(mul_mod(si, std::uint64_t(1) << e, prime.p), prime));
}

namespace {

// One prime's part of a product of length (2^e + 1) m: x holds a's residues and receives the
// scaled residues of the product's coefficients (as multiply_inverse leaves them), `other` is
// scratch of as many doubles (holding b's residues already where chunks_b is null). s is the
// recombination's factor for a transform length of 2^(e+1) m (unfold_tail).
void product_tail(const Kernels& k, std::size_t m, int e, double* x, double* other, bool square,
                  std::size_t sa, const double* chunks_b, std::size_t sb,
                  int rows, const double* T, const double* powers, const Prime& prime, double s) {
    const double p = double(prime.p);
    const std::size_t head = m << e;
    double z[8];
    tail_powers(T, e, prime, z);
    k.fold_tail(x, m, e, sa, z, p);
    double* y = x;
    if (!square) {
        forward_tail(k, x, m, e, sa, T, p);
        y = other;
        if (chunks_b) k.residues(y, chunks_b, sb, rows, sb, powers, p);  // else cut already
        k.fold_tail(y, m, e, sb, z, p);
    }
    const std::size_t count = square ? sa : sb;
    k.product(x, y, head, 0, std::min(count, head), T, p, nullptr);
    k.product(x + head, y + head, m, std::size_t(1) << e, std::min(count, m), T, p, nullptr);
    unfold_scaled(k, x, m, e, z, prime, s);
}

// The product of a and b (nonzero, of a_bits and b_bits bits) in the given shape, one that fits.
void multiply_in(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
                 bool square, std::uint64_t a_bits, std::uint64_t b_bits, const Shape& shape,
                 TransformContext& ctx) {
    const std::size_t words = an + bn;
    const int primes = shape.primes;
    const std::size_t n = std::size_t(shape.length());
    const unsigned bits = shape.bits;
    const std::uint64_t ca = pieces(a_bits, bits), cb = pieces(b_bits, bits);
    const std::uint64_t cc = ca + cb - 1;
    const auto round4 = [](std::uint64_t v) { return std::size_t((v + 3) & ~std::uint64_t(3)); };
    const std::size_t sa = round4(ca), sb = round4(cb);
    const int rows = int((bits + kChunkBits - 1) / kChunkBits);

    // Long products spread over the pool: the cutting and the recombination in ranges of
    // coefficients, each transform in parts (a's and b's side by side), the primes in turn as
    // with one thread, so that the scratch is the same. The tables are made here, before the
    // fork, and only read by the tasks; every task takes its memory from this context.
    const int parts =
        shape.tail == 0 && n >= ctx.parallel_length() ? int(std::min(thread_count(), 64u)) : 1;
    // Shorter products on several threads take their primes side by side instead, each prime's
    // whole walk one task (no fork inside a transform, whose passes are too short to split), each
    // with its own buffer for b's residues; the cutting and the recombination in as many parts.
    const int side = primes_side_by_side(n, primes, parts, ctx);
    const bool by_primes = side > 1;
    const int fan = by_primes ? side : parts;
    // With a tail the second node (index 2^tail, of 2^(log_length - tail) words) reads T up to
    // (2^tail + 1) 2^(log_length - tail) / 2, beyond the first node's 2^(log_length - 1).
    const std::size_t half = std::size_t(1) << (shape.log_length - (shape.tail ? 0 : 1));
    ctx.prepare(primes, half);
    const Kernels& k = ctx.kernels();
    struct Release {  // a long product's scratch goes back to the system, even on an exception
        TransformContext& ctx;
        ~Release() { ctx.release_scratch(); }
    } release{ctx};
    const int limbs = int((2 * bits + std::bit_width(std::min(ca, cb)) + 63) / 64);
    const std::size_t out_limbs = (words + 1) / 2;
    const std::size_t acc_limbs = std::max<std::size_t>(out_limbs, ((cc - 1) * bits >> 6) + limbs + 2);
    // The recombination's limbs take the place of the second transform and the chunks, which
    // are dead by then: the scratch holds one block of the result's size fewer.
    const std::size_t others = square ? 0 : by_primes ? primes * n : n;
    // a's residues come from its words cut block by block (every prime's at once): its rows are
    // not held, rows words per coefficient fewer. Where the context asks it, on one thread b's
    // too, cut again for each prime into its one buffer (fan == 1: the walk below takes the
    // primes in turn).
    const bool b_by_prime = !square && fan == 1 && ctx.factor_by_prime();
    const std::size_t after_residues =
        std::max<std::size_t>(others + (square || b_by_prime ? 0 : rows * sb), acc_limbs);
    double* const data = ctx.scratch(primes * n + after_residues);
    double* const other = data + primes * n;
    const double* const chunks_a = nullptr;
    double* const chunks_b = other + others;
    cut_residues(ctx, primes, data, n, a, an, ca, sa, bits, fan);
    if (!square && !b_by_prime) run_parts(fan, [&](int part) {
        const auto [from_b, to_b] = part_range(sb, fan, part);
        cut_chunks(chunks_b, b, bn, cb, sb, bits, from_b, to_b);
    });
    const Recombination rc(ctx, primes, shape.tail ? 2 * half : n);
    if (by_primes && shape.tail) {
        // The same steps per prime as below, in tasks; `fan` tasks at a time, each taking the
        // primes i = task, task + fan, ...
        run_parts(fan, [&](int task) {
            for (int i = task; i < primes; i += fan) {
                double* const x = data + i * n;
                double* const y = square ? x : other + i * n;
                product_tail(k, half >> shape.tail, shape.tail, x, y, square, sa, chunks_b, sb,
                             rows, ctx.forward_table(i), ctx.chunk_powers(i), ctx.prime(i),
                             rc.scale[i]);
            }
        });
    } else if (shape.tail) {
        for (int i = 0; i < primes; ++i) {
            if (b_by_prime) cut_residues_of_primes(ctx, i, i + 1, other, n, b, bn, cb, sb, bits);
            product_tail(k, half >> shape.tail, shape.tail, data + i * n, other, square, sa,
                         b_by_prime ? nullptr : chunks_b, sb, rows, ctx.forward_table(i),
                         ctx.chunk_powers(i), ctx.prime(i), rc.scale[i]);
        }
    } else if (b_by_prime) {
        for (int i = 0; i < primes; ++i) {
            double* const x = data + i * n;
            const double p = double(ctx.prime(i).p);
            const double* const T = ctx.forward_table(i);
            k.forward(x, n, sa, T, p);
            cut_residues_of_primes(ctx, i, i + 1, other, n, b, bn, cb, sb, bits);
            k.product(x, other, n, 0, sb, T, p, &rc.scale[i]);
        }
    } else {
        pointwise_products(ctx, primes, n, rows, data, other, chunks_a, sa, chunks_b, sb, square,
                           rc.scale, parts, side);
    }

    std::uint64_t* const acc = reinterpret_cast<std::uint64_t*>(other);
    zero_limbs(acc, acc_limbs, fan);
    recombine_parts(rc, primes, limbs, data, n, cc, bits, acc, fan);
    run_parts(fan, [&](int part) {
        const auto [from, to] = part_range(out_limbs, fan, part);
        for (std::size_t t = from; t < to; ++t) {
            const std::uint64_t v = acc[t];
            out[words - 1 - 2 * t] = Digit(v);
            if (2 * t + 1 < words) out[words - 2 - 2 * t] = Digit(v >> 32);
        }
    });
}

void multiply(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
              bool square, TransformContext& ctx) {
    const std::uint64_t a_bits = bit_length(a, an), b_bits = square ? a_bits : bit_length(b, bn);
    if (a_bits == 0 || b_bits == 0) {
        std::fill(out, out + an + bn, 0);
        return;
    }
    Shape shape = choose_shape(a_bits, b_bits, square, ctx);
    // Each prime's work on a tailed length runs on one thread: a product spread over the pool
    // takes the power-of-two lengths whose transforms split (parallel_transform.h).
    if (shape.tail != 0 && thread_count() > 1 && shape.length() >= ctx.parallel_length())
        shape = choose_shape(a_bits, b_bits, square, ctx, false);
    multiply_in(out, a, an, b, bn, square, a_bits, b_bits, shape, ctx);
}

}  // namespace

namespace {

// Calls f(ShapeCost) for each candidate of choose_shape. No allocation: a small block taken from
// the heap between a long product's scratch blocks kept the heap from shrinking (zeta(3) to 10^7
// digits peaked 27% higher).
template <class F>
void for_each_candidate(std::uint64_t a_bits, std::uint64_t b_bits, bool square,
                        const TransformContext& ctx, bool tails, F&& f) {
    const ShapeWeights& w = shape_weights(ctx.kernels(), a_bits + b_bits);
    // Lengths 2^k, and with tails 1.5 and 1.25 times 2^k from 2^5 and 2^6 (the second node
    // needs at least 16 words) to 2^(kMaxLogLength - 1) (twiddle tables no longer than those of
    // 2^kMaxLogLength), 1.125 times 2^k from 2^7 to the cached lengths (measured there; the
    // longer products keep their shapes).
    for (int k = 4; k <= kMaxLogLength; ++k)
        for (int tail : {0, 1, 2, 3}) {
            if (tail && (!tails || k - tail < 4 || k >= kMaxLogLength)) continue;
            if (tail == 3 && (std::uint64_t(1) << k) > kCachedLength) continue;
            const Shape form{0, k, 0, tail};
            const std::uint64_t n = form.length();
            // The fewest bits per coefficient that fit the length.
            unsigned b = unsigned(std::max<std::uint64_t>(1, (a_bits + b_bits) / (n + 1)));
            while (b <= kMaxBits && pieces(a_bits, b) + pieces(b_bits, b) - 1 > n) ++b;
            if (b > kMaxBits) continue;
            // Butterfly levels per word, over both nodes.
            const double head = double(std::uint64_t(1) << k);
            const double levels = (head * k + (double(n) - head) * (k - tail)) / double(n);
            for (int r = 2; r <= kMaxPrimes; ++r) {
                if (!fits(a_bits, b_bits, r, n, b, ctx)) continue;
                // Cycles, roughly as measured here: per transform word the transforms and the
                // per-prime passes (cutting, pointwise products, scaling, and with a tail the
                // fold and its inverse), per product coefficient the recombination.
                const double limbs = std::ceil((2.0 * b + k) / 64);
                const unsigned rows = (b + kChunkBits - 1) / kChunkBits;
                const bool cached = n <= kCachedLength;
                const int beyond = std::max(0, k - std::countr_zero(kCachedLength));
                const double arrays = 8.0 * double(n) * (r + (square ? 0 : 1));
                const double per_prime =
                    (square ? 2 : 3) * (w.butterfly * levels + w.level_beyond * beyond) +
                    (tail ? w.tail : 0) + w.pass + w.pass_row * rows +
                    (rows > 4 && !cached ? (square ? 0.5 : 1.0) * w.fifth_row : 0) +
                    (tail == 1 ? w.half_beyond : tail == 2 ? w.fourth_beyond : 0) * beyond +
                    (arrays > kThirdCacheBytes ? w.outgrown : 0);
                const double per_word = per_prime * r;
                const double per_coefficient = w.limb * r * limbs + w.coefficient;
                const double cost = double(n) * per_word +
                                    double(pieces(a_bits, b) + pieces(b_bits, b)) * per_coefficient;
                f(ShapeCost{{r, k, b, tail}, cost});
                break;  // more primes only cost more at this length
            }
        }
}

}  // namespace

std::vector<ShapeCost> shape_candidates(std::uint64_t a_bits, std::uint64_t b_bits, bool square,
                                        const TransformContext& ctx, bool tails) {
    std::vector<ShapeCost> out;
    for_each_candidate(a_bits, b_bits, square, ctx, tails,
                       [&out](const ShapeCost& c) { out.push_back(c); });
    return out;
}

Shape choose_shape(std::uint64_t a_bits, std::uint64_t b_bits, bool square,
                   const TransformContext& ctx, bool tails) {
    Shape best{0, 0, 0};
    double best_cost = 0;
    for_each_candidate(a_bits, b_bits, square, ctx, tails, [&](const ShapeCost& c) {
        if (best.primes == 0 || c.cost < best_cost) {
            best = c.shape;
            best_cost = c.cost;
        }
    });
    assert(best.primes != 0);
    return best;
}

void multiply_shaped(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
                     bool square, const Shape& shape, TransformContext& ctx) {
    const std::uint64_t a_bits = bit_length(a, an), b_bits = square ? a_bits : bit_length(b, bn);
    assert(a_bits != 0 && b_bits != 0);
    assert(fits(a_bits, b_bits, shape.primes, shape.length(), shape.bits, ctx));
    multiply_in(out, a, an, b, bn, square, a_bits, b_bits, shape, ctx);
}

// The engine's parts for the wrapped product (fft/wrapped.cpp; declared in fft/transform_parts.h).
// The AVX2 set's weights as choose_shape takes them for a power-of-two length. A fifth row of
// chunks (coefficients past 192 bits) costs the residues of each factor 8 more bytes read per
// word and prime, which tells once the rows no longer sit in cache: measured, such shapes ran
// about 4% slower than estimated without that term (products of 5 * 10^6 and 10^7 words), where
// those of fewer rows ran as estimated.
double power_of_two_cost(int k, int r, unsigned b, std::uint64_t coefficients, bool square) {
    const ShapeWeights& w = kAvx2Weights;
    const std::uint64_t n = std::uint64_t(1) << k;
    const unsigned rows = (b + kChunkBits - 1) / kChunkBits;
    const double limbs = std::ceil((2.0 * b + k) / 64);
    const double pass =
        w.pass + (rows > 4 && n > kCachedLength ? (square ? 0.5 : 1.0) * w.fifth_row : 0.0);
    return double(n) * ((square ? 2 : 3) * w.butterfly * r * k + pass * r) +
           double(coefficients) * (w.limb * r * limbs + w.coefficient);
}

std::uint64_t run_bit_length(const Digit* x, std::size_t n) { return bit_length(x, n); }

void cut_coefficients(double* chunks, const Digit* x, std::size_t n, std::uint64_t count,
                      std::size_t stride, unsigned b, int parts) {
    run_parts(parts, [&](int part) {
        const auto [from, to] = part_range(stride, parts, part);
        cut_chunks(chunks, x, n, count, stride, b, from, to);
    });
}

void zero_limbs(std::uint64_t* acc, std::size_t count, int parts) {
    run_parts(parts, [&](int part) {
        const auto [from, to] = part_range(count, parts, part);
        std::fill(acc + from, acc + to, std::uint64_t(0));
    });
}

void recombine_coefficients(const TransformContext& ctx, int primes, int limbs, const double* data,
                            std::size_t n, std::uint64_t count, unsigned bits, std::uint64_t* acc,
                            int parts) {
    // Rows n apart; n need not be a power of two (a kept transform's tail): the scale, which
    // the recombination does not use, is that of the power of two below.
    const Recombination rc(ctx, primes, std::bit_floor(n));
    recombine_parts(rc, primes, limbs, data, n, count, bits, acc, parts);
}

}  // namespace fft

std::size_t transform_capacity() {
    static const std::size_t words = [] {
        const TransformContext& ctx = default_context();
        const int k = fft::kMaxLogLength;
        const unsigned b = unsigned((ctx.log2_product(fft::kMaxPrimes) - 2 - k) / 2);
        return std::size_t(((std::uint64_t(1) << k) - 1) * std::min(b, fft::kMaxBits) / 32);
    }();
    return words;
}

void transform_mul(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
                   TransformContext& ctx) {
    assert(an >= 1 && bn >= 1 && an + bn <= transform_capacity());
    assert(out + an + bn <= a || a + an <= out);
    assert(out + an + bn <= b || b + bn <= out);
    fft::multiply(out, a, an, b, bn, false, ctx);
}

void transform_sqr(Digit* out, const Digit* a, std::size_t n, TransformContext& ctx) {
    assert(n >= 1 && 2 * n <= transform_capacity());
    assert(out + 2 * n <= a || a + n <= out);
    fft::multiply(out, a, n, a, n, true, ctx);
}

}  // namespace digits
