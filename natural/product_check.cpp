#include "natural/product_check.h"

#include <algorithm>
#include <cassert>

#include "fft/context.h"
#include "fft/parallel_transform.h"
#include "fft/transform.h"
#include "natural/thread_pool.h"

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

// The piece length for the residues of `words` words: as many pieces as there are idle threads to
// take them, this one included (one piece where every thread is busy, deep in a series).
std::size_t check_piece(std::size_t words) {
    const std::size_t threads = std::size_t(idle_workers()) + 1;
    if (threads == 1) return words / 244 * 244 + 244;
    return std::max(kCheckPieceWords, (words / threads + 243) / 244 * 244);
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

void residues_m61(const Digit* x, std::size_t xn, const Digit* y, std::size_t yn, std::size_t piece,
                  std::uint64_t r[2]) {
    assert(piece > 0 && piece % 244 == 0);
    // A piece whose least significant word lies 244 k words above the run's weighs
    // 2^(32 * 244 k) = (2^61)^(128 k) = 1: the pieces' residues simply add.
    struct Piece {
        const Digit* at;
        std::size_t n;
        int run;
    };
    constexpr int kMaxPieces = 64;
    Piece pieces[kMaxPieces];
    int count = 0;
    // Each run's last piece may be short: at most kMaxPieces - 2 whole ones.
    piece = std::max(piece, ((xn + yn) / (kMaxPieces - 2) / 244 + 1) * 244);
    const auto cut = [&](const Digit* v, std::size_t n, int run) {
        for (std::size_t end = n; end > 0;) {
            const std::size_t len = std::min(piece, end);
            pieces[count++] = {v + end - len, len, run};
            end -= len;
        }
    };
    cut(x, xn, 0);
    if (y) cut(y, yn, 1);
    std::uint64_t sums[kMaxPieces];
    fft::run_parts(count, [&](int k) { sums[k] = residue_m61(pieces[k].at, pieces[k].n); });
    r[0] = r[1] = 0;
    for (int k = 0; k < count; ++k) r[pieces[k].run] = reduce(r[pieces[k].run] + sums[k]);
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
    const std::size_t n = xn + yn;
    std::uint64_t r[2];
    residues_m61(x, xn, y, yn, check_piece(n), r);
    const std::uint64_t expected = mul_m61(r[0], r[1]);
    const bool faulty = ++settings.checked == settings.corrupt_at;
    transform_mul(out, x, xn, y, yn);
    if (faulty) flip_bit(out, n, 0);
    residues_m61(out, n, nullptr, 0, check_piece(n), r);
    if (r[0] == expected) return;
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
    std::uint64_t r[2];
    residues_m61(x, n, nullptr, 0, check_piece(n), r);
    const std::uint64_t expected = mul_m61(r[0], r[0]);
    const bool faulty = ++settings.checked == settings.corrupt_at;
    transform_sqr(out, x, n);
    if (faulty) flip_bit(out, 2 * n, 0);
    residues_m61(out, 2 * n, nullptr, 0, check_piece(2 * n), r);
    if (r[0] == expected) return;
    ++settings.retried;
    transform_sqr(out, x, n, portable_context());
    if (faulty && settings.corrupt_retry) flip_bit(out, 2 * n, 1);
    if (residue_m61(out, 2 * n) != expected) report(owner, true);
}

}  // namespace digits
