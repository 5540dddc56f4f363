// FFT products: 31-bit pieces, three transforms modulo the primes of transform.cpp, and one
// pass that recombines the three residues of each coefficient and carries them into words.
#include "fft/fft.h"

#include <bit>

#include "fft/kernels.h"
#include "fft/modular.h"
#include "fft/transform.h"

namespace digits {

namespace {

constexpr Digit kPieceBits = 31;   // bit length of the smallest prime minus one
constexpr Digit kPieceMask = (Digit(1) << kPieceBits) - 1;

// What the prime table admits: roots of order 2^e (e = the smallest power of two in the p - 1)
// and whether of order 3 times that.
struct Orders {
    std::uint64_t max_power_of_two;
    bool three;
};
Orders orders() {
    unsigned e = 63;
    bool three = true;
    for (int j = 0; j < 3; ++j) {
        unsigned z = unsigned(std::countr_zero(prime_table[j] - 1));
        if (z < e) e = z;
        if ((prime_table[j] - 1) % 3 != 0) three = false;
    }
    return {std::uint64_t(1) << e, three};
}

}  // namespace

std::uint64_t piece_count(Digit words, Digit top) {
    std::uint64_t bits = 32 * std::uint64_t(words - 1) + std::uint64_t(std::bit_width(top));
    return (bits + kPieceBits - 1) / kPieceBits;
}

// 2^k is the least power of two >= t; L = 3 * 2^(k-2) when that reaches t, else 2^k. A power
// of two above the primes' largest root order has no roots at all, so there the next length
// that has them, 3 * 2^(k-1), is taken instead.
TransformLength transform_length(std::uint64_t t) {
    const Orders o = orders();
    unsigned k = t <= 1 ? 0 : unsigned(std::bit_width(t - 1));
    std::uint64_t pow2 = std::uint64_t(1) << k;
    std::uint64_t L = pow2;
    if (k >= 2 && 3 * (pow2 >> 2) >= t) L = 3 * (pow2 >> 2);
    if (L == pow2 && pow2 > o.max_power_of_two && o.three && k >= 1) L = 3 * (pow2 >> 1);
    TransformLength r;
    r.length = L;
    r.prime_part = L % 3 == 0 ? L / 3 : L;
    unsigned f = unsigned(std::countr_zero(r.prime_part));
    r.rows = std::uint64_t(1) << (f / 2);
    r.cols = std::uint64_t(1) << (f - f / 2);
    r.usable = r.prime_part <= o.max_power_of_two && (L % 3 != 0 || o.three);
    return r;
}

// The longest factor whose product with any factor up to the same length has a usable length:
// both at n words give the largest total, 2 * ceil(32 n / 31) pieces.
Digit fft_capacity() {
    static Digit cache = 0;
    if (cache == 0) {
        const Orders o = orders();
        std::uint64_t longest = o.three ? 3 * o.max_power_of_two : o.max_power_of_two;
        std::uint64_t n = longest / 2 * kPieceBits / 32;
        while (n > 0 && !transform_length(2 * piece_count(Digit(n), 0x80000000u)).usable) --n;
        cache = Digit(n);
    }
    return cache;
}

FFT::FFT(const BigNatural& x, bool prepare, FFT* partner_)
    : partner(partner_), spare(0), source(&x) {
    const Digit n = Digit(piece_count(x.size, x.msd[0]));
    if (!prepare) {
        to_pieces(*this, x, 0);
        spare = n;
        return;
    }
    const Digit t = n + (partner ? partner->spare : n);
    const TransformLength len = transform_length(t);
    const Digit L = Digit(len.length);
    // Cut straight into the padded lane: the same as cutting and then moving up by L - n.
    to_pieces(*this, x, L - n);
    if (partner) {
        partner->lanes[0].lmove(L - partner->spare);
        partner->spare = L - partner->spare;
    }
    spare = L - t;
    if (!create_transform_state(Digit(len.rows), Digit(len.cols)))
        error_handler(kOutOfMemory, "(FFT constructor)");
    prepared_ = true;
}

FFT::~FFT() {
    if (prepared_) release_transform_state();
}

// Piece i (counting from the least significant) is bits 31 i .. 31 i + 30 of x: a shift of
// the 64-bit window over the two words holding them. Stored most significant piece first,
// followed by pad zero pieces.
void FFT::to_pieces(FFT& target, const BigNatural& x, Digit pad) {
    const Digit n = Digit(piece_count(x.size, x.msd[0]));
    Digit* out = target.lanes[0].setsize(n + pad);
    for (Digit i = n; i < n + pad; ++i) out[i] = 0;
    const Digit* low = x.msd + x.size;   // word q (from the least significant) is low[-1 - q]
    Digit* piece = out + n;              // piece i is piece[-1 - i]
    // Whole groups of 31 words make 32 pieces with fixed shifts.
    Digit i = 0;
    for (Digit g = 0; 31 * std::uint64_t(g + 1) <= x.size && i + 32 <= n; ++g, i += 32) {
        const Digit* w = low - 1 - 31 * std::size_t(g);
        Digit* q = piece - 1 - std::size_t(i);
#pragma GCC unroll 32
        for (int k = 0; k < 32; ++k) {
            const int bit = 31 * k, word = bit >> 5, shift = bit & 31;
            const DoubleDigit window = (word < 30 ? DoubleDigit(w[-word - 1]) << 32 : 0) | w[-word];
            q[-k] = Digit(window >> shift) & kPieceMask;
        }
    }
    // Windows that lie wholly inside x.
    for (; i < n && (std::uint64_t(i) * kPieceBits >> 5) + 1 < x.size; ++i) {
        const std::uint64_t bit = std::uint64_t(i) * kPieceBits;
        const Digit* w = low - 1 - (bit >> 5);
        const DoubleDigit window = DoubleDigit(w[-1]) << 32 | w[0];
        piece[-1 - std::ptrdiff_t(i)] = Digit(window >> (bit & 31)) & kPieceMask;
    }
    for (; i < n; ++i) {   // the top piece or two, from the top word alone
        const std::uint64_t bit = std::uint64_t(i) * kPieceBits;
        piece[-1 - std::ptrdiff_t(i)] =
            Digit(low[-1 - std::ptrdiff_t(bit >> 5)] >> (bit & 31)) & kPieceMask;
    }
}

namespace {

// Forward transform of one lane of length L = N' or 3 N' with the roots made for this prime.
// `pieces` is the count of leading pieces that are not padding; after a radix-3 pass each block
// is zero from there on if the pieces end inside the first block.
void forward(Digit* data, Digit L, Digit prime_part, Digit w, Digit a, Digit pieces) {
    if (L != prime_part) radix3_forward(data, prime_part, a, pieces);
    forward_transform(data, data + L, w, pieces < prime_part ? pieces : prime_part);
}

struct Roots {
    Digit w, a;   // of order N' and L
};
Roots roots_for(int j, Digit L, Digit prime_part) {
    const Digit p = prime_table[j], g = generator_table[j];
    return {powmod(g, (p - 1) / prime_part, p), L != prime_part ? powmod(g, (p - 1) / L, p) : 0};
}

// data = inverse transform of (transform of data) * (transform of other; null for a square),
// both given as pieces, the roots of r in place. Either step by step, or with the row work of
// all three transforms and the pointwise product fused into one pass over each row.
void convolve(Digit* data, Digit* other, Digit L, Digit prime_part, const Roots& r, Digit pieces,
              Digit other_pieces) {
    const Digit p = modulus;
    const Digit wi = invmod(r.w, p), s = invmod(L % p, p);
    const auto in_block = [prime_part](Digit n) { return n < prime_part ? n : prime_part; };
    if (fused_rows_available()) {
        if (L != prime_part) radix3_forward(data, prime_part, r.a, pieces);
        forward_columns(data, data + L, in_block(pieces));
        if (other) {
            if (L != prime_part) radix3_forward(other, prime_part, r.a, other_pieces);
            forward_columns(other, other + L, in_block(other_pieces));
        }
        multiply_rows(data, data + L, other, r.w, s);
        make_roots(wi);
        inverse_columns(data, data + L);
    } else {
        if (other) forward(other, L, prime_part, r.w, r.a, other_pieces);
        forward(data, L, prime_part, r.w, r.a, pieces);
        if (other)
            pointwise_multiply(data, other, L);
        else
            pointwise_square(data, L);
        make_roots(wi);
        inverse_transform(data, data + L, wi, s);
    }
    if (L != prime_part) radix3_inverse(data, prime_part, invmod(r.a, p));
}

}  // namespace

void FFT::multiply(BigNatural& result) {
    const Digit L = lanes[0].size, prime_part = rows * cols;
    const Digit own = L - spare - (L - partner->spare);   // t minus the partner's pieces
    lanes[1] = lanes[0];
    lanes[2] = lanes[1];
    BigNatural& other = partner->lanes[0];
    for (int j = 0; j < 3; ++j) {
        modulus = prime_table[j];
        const Roots r = roots_for(j, L, prime_part);
        make_roots(r.w);
        if (j > 0) to_pieces(*partner, *partner->source, partner->spare);
        convolve(lanes[j].msd, other.msd, L, prime_part, r, own, L - partner->spare);
    }
    recombine();
    from_pieces(result);
}

void FFT::square(BigNatural& result) {
    const Digit L = lanes[0].size, prime_part = rows * cols;
    const Digit own = (L - spare) / 2;
    lanes[1] = lanes[0];
    lanes[2] = lanes[1];
    for (int j = 0; j < 3; ++j) {
        modulus = prime_table[j];
        const Roots r = roots_for(j, L, prime_part);
        make_roots(r.w);
        convolve(lanes[j].msd, nullptr, L, prime_part, r, own, 0);
    }
    recombine();
    from_pieces(result);
}

// Chinese remaindering with the running carry, from the lowest coefficient (position t - 2)
// up. The coefficient x < p0 p1 p2 is found in mixed radix (Garner): x = y0 + p0 (y1 + p1 y2),
// which needs no comparison with the product of the primes (x < p0 p1 p2 < 2^95 by construction).
void FFT::recombine() {
    const Digit p0 = prime_table[0], p1 = prime_table[1], p2 = prime_table[2];
    const Montgomery m1(p1), m2(p2);
    const kernels::GarnerFactors f = {
        m1.to_form(invmod(p0 % p1, p1)),                                // 1 / p0 mod p1
        m2.to_form(p0 % p2),                                            // p0 mod p2
        m2.to_form(invmod(mulmod(p0 % p2, p1 % p2, p2), p2)),           // 1 / (p0 p1) mod p2
    };
    // Only the t - 1 = L - spare - 1 leading coefficients can be non-zero; the rest are skipped
    // here and never read as pieces.
    const Digit used = lanes[0].size - spare - 1;
    const Digit* r0 = lanes[0].msd;
    Digit *r1 = lanes[1].msd, *r2 = lanes[2].msd;
    // First the digits y1, y2 of every coefficient in place of its residues modulo p1 and p2 ...
    Digit k = 0;
    if (kernels::vector_kernels_active()) {
        k = used & ~Digit(7);
        kernels::avx2_garner(r0, r1, r2, k, m1, m2, f);
    }
    for (; k < used; ++k) {
        const Digit y0 = r0[k];
        r1[k] = m1.mul(sub_mod(r1[k], y0, p1), f.inv_p0);
        r2[k] = m2.mul(sub_mod(sub_mod(r2[k], y0, p2), m2.mul(r1[k], f.p0), p2), f.inv_p01);
    }
    // ... then x = y0 + p0 y1 + p0 p1 y2 into the running carry, lowest coefficient first.
    const DoubleDigit p01 = DoubleDigit(p0) * p1;
    unsigned __int128 carry = 0;
    for (k = used; k-- > 0;) {
        carry += (unsigned __int128)p01 * r2[k] + (DoubleDigit(p0) * r1[k] + r0[k]);
        r2[k] = Digit(carry) & kPieceMask;
        carry >>= kPieceBits;
    }
    // The product is below 2^(31 t), so what is left is less than one piece.
    if (Digit(carry) != 0) {
        BigNatural& out = lanes[2];
        *--out.msd = Digit(carry);
        ++out.size;
    } else {
        ++spare;
    }
}

// The used pieces (the carry piece if there is one, then positions 0 .. t - 2) become words,
// from the least significant piece upward.
void FFT::from_pieces(BigNatural& result) {
    const Digit words = partner ? partner->source->size + source->size : 2 * source->size;
    const BigNatural& lane = lanes[2];
    // L - spare pieces: lane 2 itself is one longer when it has a carry piece.
    const Digit used = lanes[0].size - spare;
    const Digit* pieces = lane.msd;
    Digit* out = result.setsize(words);
    Digit pos = words;
    DoubleDigit reservoir = 0;
    Digit bits = 0;
    for (Digit i = used; i-- > 0 && pos > 0;) {
        reservoir |= DoubleDigit(pieces[i]) << bits;
        bits += kPieceBits;
        if (bits >= 32) {
            out[--pos] = Digit(reservoir);
            reservoir >>= 32;
            bits -= 32;
        }
    }
    if (reservoir != 0 && pos > 0) out[--pos] = Digit(reservoir);
    // Fewer words than reserved: clear the words left over on top, then drop them (and any zero
    // top word, which the piece count rules out but normal form must not depend on).
    while (pos < words - 1 && out[pos] == 0) ++pos;
    for (Digit i = 0; i < pos; ++i) out[i] = 0;
    result.msd += pos;
    result.size -= pos;
}

}  // namespace digits
