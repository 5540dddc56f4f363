#include "natural/product_check.h"

#include <cassert>

#include "fft/context.h"
#include "fft/transform.h"

namespace digits {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kP = kCheckPrime;

// t = low 61 bits + the rest, since 2^61 = 1 mod p; below 2^62 for every t below 2^122.
inline std::uint64_t fold(Wide t) { return std::uint64_t(t & kP) + std::uint64_t(t >> 61); }

inline std::uint64_t reduce(std::uint64_t r) {  // r < 2^64 to [0, p)
    r = (r & kP) + (r >> 61);
    return r >= kP ? r - kP : r;
}

// The injected fault: one bit of the n-word result flipped, at a place the salt moves.
void flip_bit(Digit* out, std::size_t n, std::uint64_t salt) { out[(n / 2 + salt) % n] ^= Digit(1) << (salt % 32); }

TransformContext& portable_context() {
    thread_local TransformContext context;
    context.use_vectors(false);
    return context;
}

[[noreturn]] void report(const BigNatural& owner, bool square) {
    owner.error(kNoMessage, square ? "Product check failed: a square came out wrong twice (product check)"
                                   : "Product check failed: a product came out wrong twice (product check)");
}

}  // namespace

ProductCheckSettings& product_checks() {
    thread_local ProductCheckSettings settings;
    return settings;
}

// 2^61 = 1 mod p, so a word's weight 2^(32 m) depends only on m mod 61: words 244 = 4 * 61
// positions apart weigh the same. The run is cut from its least significant end into rows of 244
// words; column k of every row adds into one 64-bit sum (plain adds, which the compiler turns into
// vector adds, four rows at a time to spare the sums' loads and stores), and only the 244 sums
// are reduced and weighted at the end. With n < 2^32 a sum stays below 2^57.
std::uint64_t residue_m61(const Digit* x, std::size_t n) {
    assert(n < (std::size_t(1) << 32));
    constexpr std::size_t kRow = 4 * 61;
    std::uint64_t sum[kRow] = {};
    const Digit* row = x + n;  // one past the row in hand
    std::size_t rows = n / kRow;
    for (; rows >= 4; rows -= 4) {
        const Digit *r0 = row - kRow, *r1 = r0 - kRow, *r2 = r1 - kRow, *r3 = r2 - kRow;
        for (std::size_t k = 0; k < kRow; ++k)
            sum[k] += (std::uint64_t(r0[k]) + r1[k]) + (std::uint64_t(r2[k]) + r3[k]);
        row = r3;
    }
    for (; rows > 0; --rows) {
        row -= kRow;
        for (std::size_t k = 0; k < kRow; ++k) sum[k] += row[k];
    }
    // The top n % 244 words, in the columns of the words of the same weight.
    const std::size_t rest = std::size_t(row - x);
    for (std::size_t k = 0; k < rest; ++k) sum[kRow - rest + k] += x[k];
    // Column k holds the words at positions m = 243 - k (mod 244): weight 2^e, e = 32 m mod 61,
    // stepping by -32 = +29 (mod 61) from column to column; columns 61 apart share it, and four
    // sums below 2^57 (n < 2^32) add without overflow. Times 2^e is a rotation of the 61 bits.
    std::uint64_t r = 0;
    unsigned e = 32 * (kRow - 1) % 61;
    for (std::size_t k = 0; k < 61; ++k, e = e + 29 >= 61 ? e + 29 - 61 : e + 29) {
        const std::uint64_t s = reduce(sum[k] + sum[k + 61] + sum[k + 122] + sum[k + 183]);
        r = reduce(r + (e == 0 ? s : ((s << e) & kP) | (s >> (61 - e))));
    }
    return reduce(r);
}

std::uint64_t mul_m61(std::uint64_t a, std::uint64_t b) {
    assert(a < kP && b < kP);
    return reduce(fold(Wide(a) * b));
}

void checked_transform_mul(const BigNatural& owner, Digit* out, const Digit* x, std::size_t xn,
                           const Digit* y, std::size_t yn) {
    ProductCheckSettings& settings = product_checks();
    if (!settings.on || xn < kCheckMinWords || yn < kCheckMinWords) {
        transform_mul(out, x, xn, y, yn);
        return;
    }
    const std::uint64_t expected = mul_m61(residue_m61(x, xn), residue_m61(y, yn));
    const std::size_t n = xn + yn;
    const bool faulty = ++settings.checked == settings.corrupt_at;
    transform_mul(out, x, xn, y, yn);
    if (faulty) flip_bit(out, n, 0);
    if (residue_m61(out, n) == expected) return;
    ++settings.retried;
    transform_mul(out, x, xn, y, yn, portable_context());
    if (faulty && settings.corrupt_retry) flip_bit(out, n, 1);
    if (residue_m61(out, n) != expected) report(owner, false);
}

void checked_transform_sqr(const BigNatural& owner, Digit* out, const Digit* x, std::size_t n) {
    ProductCheckSettings& settings = product_checks();
    if (!settings.on || n < kCheckMinWords) {
        transform_sqr(out, x, n);
        return;
    }
    const std::uint64_t rx = residue_m61(x, n);
    const std::uint64_t expected = mul_m61(rx, rx);
    const bool faulty = ++settings.checked == settings.corrupt_at;
    transform_sqr(out, x, n);
    if (faulty) flip_bit(out, 2 * n, 0);
    if (residue_m61(out, 2 * n) == expected) return;
    ++settings.retried;
    transform_sqr(out, x, n, portable_context());
    if (faulty && settings.corrupt_retry) flip_bit(out, 2 * n, 1);
    if (residue_m61(out, 2 * n) != expected) report(owner, true);
}

}  // namespace digits
