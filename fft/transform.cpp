// Transform kernels: root and permutation tables, radix-2 and radix-3 passes, transposition and
// the four-step drivers. Every kernel has a portable scalar form; where the processor has AVX2
// the drivers hand the inner loops to transform_avx2.cpp, which computes the same residues.
#include "fft/transform.h"

#include <cstring>
#include <new>
#include <utility>

#include "fft/kernels.h"
#include "fft/modular.h"

namespace digits {

const Digit fft_primes[3] = {0xA2000001u, 0xAB000001u, 0xC0000001u};
const Digit fft_generators[3] = {5, 35, 5};
const Digit* prime_table = fft_primes;
const Digit* generator_table = fft_generators;

Digit modulus = 0;
Digit rows = 0;
Digit cols = 0;
Digit* col_roots = nullptr;
Digit* row_roots = nullptr;
Digit* bitrev_table = nullptr;

namespace kernels {

Tables tables;

const Montgomery& montgomery() {
    static Montgomery cached;
    if (cached.m != modulus) cached = Montgomery(modulus);
    return cached;
}

}  // namespace kernels

using kernels::tables;
using kernels::kStrip;

namespace {

// Set before main: the processor's features must be read explicitly that early.
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool vector_path = cpu_has_avx2();

// The level table of a root table, if the kernels keep one for it at this length.
const Digit* levels_for(const Digit* roots, Digit n) {
    if (roots == nullptr) return nullptr;
    if (roots == col_roots && n == cols) return tables.col_levels;
    if (roots == row_roots && n == rows) return tables.row_levels;
    return nullptr;
}

// levels[h + j] = root^(j n / (2h)) in Montgomery form, root^e = roots[e mod n]; the n words
// behind the table hold each entry times m^-1 mod 2^32 (the vector products' quotient factors).
void fill_levels(Digit* levels, const Digit* roots, Digit n, bool inverse, const Montgomery& m) {
    levels[0] = 0;
    for (Digit h = 1; h < n; h <<= 1) {
        Digit stride = n / (2 * h);
        for (Digit j = 0; j < h; ++j)
            levels[h + j] = m.to_form(roots[inverse ? (n - j * stride) % n : j * stride]);
    }
    for (Digit i = 0; i < n; ++i) levels[n + i] = levels[i] * m.inv;
    levels[2 * n] = 0;
}

Digit* new_words(std::size_t n) { return new (std::nothrow) Digit[n]; }

// The butterflies at offset 0 of each group of 2h, whose twiddle is 1 in either direction.
inline void untwiddled_butterflies(Digit* data, Digit n, Digit h, Digit p) {
    for (Digit g = 0; g < n; g += 2 * h) {
        Digit x = data[g], y = data[g + h];
        data[g] = add_mod(x, y, p);
        data[g + h] = sub_mod(x, y, p);
    }
}

// The radix-2 loops in twiddle order (each table entry read once per level), multiplying by the
// level table when there is one (Montgomery) and by the plain table otherwise (division).
void dif_scalar(Digit* data, const Digit* roots, const Digit* levels, Digit n) {
    const Digit p = modulus;
    const Montgomery& m = kernels::montgomery();
    for (Digit h = n / 2; h >= 1; h /= 2) {
        const Digit stride = n / (2 * h);
        untwiddled_butterflies(data, n, h, p);
        for (Digit j = 1; j < h; ++j) {
            for (Digit g = 0; g < n; g += 2 * h) {
                Digit x = data[g + j], y = data[g + j + h];
                data[g + j] = add_mod(x, y, p);
                Digit d = sub_mod(x, y, p);
                data[g + j + h] =
                    levels ? m.mul(d, levels[h + j]) : mulmod(d, roots[j * stride], p);
            }
        }
    }
}

void dit_scalar(Digit* data, const Digit* roots, const Digit* levels, Digit n) {
    const Digit p = modulus;
    const Montgomery& m = kernels::montgomery();
    for (Digit h = 1; h < n; h *= 2) {
        const Digit stride = n / (2 * h);
        untwiddled_butterflies(data, n, h, p);
        for (Digit j = 1; j < h; ++j) {
            for (Digit g = 0; g < n; g += 2 * h) {
                Digit y = data[g + j + h];
                y = levels ? m.mul(y, levels[h + j]) : mulmod(y, roots[j * stride], p);
                Digit x = data[g + j];
                data[g + j] = add_mod(x, y, p);
                data[g + j + h] = sub_mod(x, y, p);
            }
        }
    }
}

// Swaps (i, j) with (j, i) in an n x n matrix of row stride `stride`, in tiles so that both
// the row and the column side of a tile stay in cache.
void transpose_square(Digit* d, Digit n, Digit stride) {
    constexpr Digit T = 16;
    for (Digit i0 = 0; i0 < n; i0 += T) {
        for (Digit j0 = i0; j0 < n; j0 += T) {
            Digit iend = i0 + T < n ? i0 + T : n, jend = j0 + T < n ? j0 + T : n;
            for (Digit i = i0; i < iend; ++i)
                for (Digit j = (j0 > i + 1 ? j0 : i + 1); j < jend; ++j)
                    std::swap(d[std::size_t(i) * stride + j], d[std::size_t(j) * stride + i]);
        }
    }
}

// Permutes `count` sub-rows of `len` words in place so that position a receives sub-row
// source(a), following cycles with one sub-row of scratch and a byte map of visited positions.
template <class Source>
void permute_subrows(Digit* d, Digit count, Digit len, Source source) {
    Digit* hold = new_words(len);
    unsigned char* seen = new (std::nothrow) unsigned char[count];
    if (hold == nullptr || seen == nullptr) {
        delete[] hold;
        delete[] seen;
        error_handler(kOutOfMemory, "(transpose)");
        return;
    }
    std::memset(seen, 0, count);
    const std::size_t bytes = std::size_t(len) * sizeof(Digit);
    for (Digit start = 0; start < count; ++start) {
        if (seen[start]) continue;
        seen[start] = 1;
        Digit src = source(start);
        if (src == start) continue;
        std::memcpy(hold, d + std::size_t(start) * len, bytes);
        Digit a = start;
        while (src != start) {
            std::memcpy(d + std::size_t(a) * len, d + std::size_t(src) * len, bytes);
            a = src;
            seen[a] = 1;
            src = source(a);
        }
        std::memcpy(d + std::size_t(a) * len, hold, bytes);
    }
    delete[] hold;
    delete[] seen;
}

// Radix-3 constants in Montgomery form: the inverse of 2 and d = 1/2 + omega, omega = a^n of
// order 3 (then omega = -1/2 + d and omega^2 = -1/2 - d, which turns the length-3 transform into
// one product by d and one by 1/2), and the twiddle steps a and a^2.
struct Radix3 {
    Digit half, d, a, a2;
};
Radix3 radix3_constants(Digit n, Digit a, const Montgomery& m) {
    const Digit p = modulus;
    Digit half = (p + 1) / 2;
    return {m.to_form(half), m.to_form(add_mod(half, powmod(a, n, p), p)), m.to_form(a),
            m.to_form(mulmod(a, a, p))};
}

// The four-step transform of one block in its plain form: whole-matrix transposes and
// radix-2 transforms on contiguous rows.
void forward_block_scalar(Digit* block, Digit w0) {
    const Digit R = rows, K = cols;
    transpose(block, R, K);
    for (Digit j = 0; j < K; ++j) {
        dif_transform(block + std::size_t(j) * R, row_roots, R);
        bit_reverse(R, block + std::size_t(j) * R, bitrev_table);
    }
    transpose(block, K, R);
    twiddle(block, w0, 1);
    for (Digit i = 0; i < R; ++i) dif_transform(block + std::size_t(i) * K, col_roots, K);
}

void inverse_block_scalar(Digit* block, Digit w0, Digit s) {
    const Digit R = rows, K = cols;
    for (Digit i = 0; i < R; ++i) dit_transform(block + std::size_t(i) * K, col_roots, K);
    twiddle(block, w0, s);
    transpose(block, R, K);
    for (Digit j = 0; j < K; ++j) {
        bit_reverse(R, block + std::size_t(j) * R, bitrev_table);
        dit_transform(block + std::size_t(j) * R, row_roots, R);
    }
    transpose(block, K, R);
}

// The same transforms without whole-matrix transposes: the column transforms run on strips of
// kStrip columns copied into a contiguous scratch (power-of-two row strides would thrash the
// cache), the bit reversal of each column rides on the copy, and the twiddle of each row is
// applied just before (or after) that row's transform while the row is in cache.
void forward_columns_vector(Digit* block, Digit filled) {
    const Digit R = rows, K = cols;
    const Montgomery& m = kernels::montgomery();
    Digit* strip = tables.scratch;
    const std::size_t bytes = kStrip * sizeof(Digit);
    for (Digit c = 0; c < K; c += kStrip) {
        std::memset(strip + std::size_t(filled) * kStrip, 0, std::size_t(R - filled) * bytes);
        for (Digit i = 0; i < filled; ++i)
            std::memcpy(strip + i * kStrip, block + std::size_t(i) * K + c, bytes);
        kernels::avx2_dif_columns(strip, tables.row_levels, R, filled, m);
        for (Digit i = 0; i < R; ++i)
            std::memcpy(block + std::size_t(bitrev_table[i]) * K + c, strip + i * kStrip, bytes);
    }
}

void inverse_columns_vector(Digit* block) {
    const Digit R = rows, K = cols;
    const Montgomery& m = kernels::montgomery();
    Digit* strip = tables.scratch;
    const std::size_t bytes = kStrip * sizeof(Digit);
    for (Digit c = 0; c < K; c += kStrip) {
        for (Digit i = 0; i < R; ++i)
            std::memcpy(strip + i * kStrip, block + std::size_t(bitrev_table[i]) * K + c, bytes);
        kernels::avx2_dit_columns(strip, tables.row_levels, R, m);
        for (Digit i = 0; i < R; ++i)
            std::memcpy(block + std::size_t(i) * K + c, strip + i * kStrip, bytes);
    }
}

void forward_block_vector(Digit* block, Digit w0, Digit filled) {
    forward_columns_vector(block, filled);
    const Digit K = cols;
    const Montgomery& m = kernels::montgomery();
    const Digit one = m.to_form(1), w_form = m.to_form(w0);
    Digit f = one;   // w0^k1 in Montgomery form
    for (Digit k1 = 0; k1 < rows; ++k1) {
        Digit* row = block + std::size_t(k1) * K;
        if (k1 > 0) kernels::avx2_scale_powers(row, K, one, f, m);
        kernels::avx2_dif(row, tables.col_levels, K, m);
        f = m.mul(f, w_form);
    }
}

void inverse_block_vector(Digit* block, Digit w0, Digit s) {
    const Digit K = cols;
    const Montgomery& m = kernels::montgomery();
    const Digit s_form = m.to_form(s), w_form = m.to_form(w0);
    Digit f = m.to_form(1);
    for (Digit k1 = 0; k1 < rows; ++k1) {
        Digit* row = block + std::size_t(k1) * K;
        kernels::avx2_dit(row, tables.col_levels, K, m);
        kernels::avx2_scale_powers(row, K, s_form, f, m);
        f = m.mul(f, w_form);
    }
    inverse_columns_vector(block);
}

bool vector_blocks() {
    return vector_path && rows >= kStrip && cols >= kStrip && tables.scratch != nullptr &&
           tables.col_levels != nullptr;
}

}  // namespace

bool kernels::vector_kernels_active() { return vector_path; }

bool vector_kernels_available() { return cpu_has_avx2(); }

bool use_vector_kernels(bool on) {
    bool was = vector_path;
    vector_path = on && vector_kernels_available();
    return was;
}

bool create_transform_state(Digit r, Digit k) {
    release_transform_state();
    rows = r;
    cols = k;
    col_roots = new_words(k);
    row_roots = r == k ? col_roots : new_words(r);
    bitrev_table = new_words(r);
    // Level tables and their quotient halves, and one word that vector loads may touch.
    tables.col_levels = new_words(2 * std::size_t(k) + 1);
    tables.row_levels = r == k ? tables.col_levels : new_words(2 * std::size_t(r) + 1);
    tables.col_inverse = new_words(2 * std::size_t(k) + 1);
    tables.scratch = new_words(std::size_t(r) * kStrip);
    tables.row_scratch = new_words(k);
    if (!tables.row_scratch || !col_roots || !row_roots || !bitrev_table || !tables.col_levels ||
        !tables.row_levels || !tables.col_inverse || !tables.scratch) {
        release_transform_state();
        return false;
    }
    make_bitrev(bitrev_table, r);
    return true;
}

void release_transform_state() {
    if (row_roots != col_roots) delete[] row_roots;
    delete[] col_roots;
    delete[] bitrev_table;
    if (tables.row_levels != tables.col_levels) delete[] tables.row_levels;
    delete[] tables.col_levels;
    delete[] tables.col_inverse;
    delete[] tables.scratch;
    delete[] tables.row_scratch;
    col_roots = row_roots = bitrev_table = nullptr;
    tables = kernels::Tables{};
    modulus = rows = cols = 0;
}

void make_roots(Digit w0) {
    const Digit p = modulus;
    const Digit K = cols, R = rows;
    Digit w = powmod(w0, R, p);   // N' / K = R
    if (R == K) {
        Digit x = 1;
        for (Digit k = 0; k < K; ++k, x = mulmod(x, w, p)) col_roots[k] = x;
    } else {
        Digit x = 1;
        for (Digit k = 0; k < K; ++k, x = mulmod(x, w, p)) {
            col_roots[k] = x;
            if (k < R) row_roots[k] = mulmod(x, x, p);
        }
    }
    const Montgomery& m = kernels::montgomery();
    if (tables.col_levels) fill_levels(tables.col_levels, col_roots, K, false, m);
    // The level table of w^-1, whose powers w^(K - k) are read from the same table.
    if (tables.col_inverse) fill_levels(tables.col_inverse, col_roots, K, true, m);
    if (tables.row_levels && tables.row_levels != tables.col_levels)
        fill_levels(tables.row_levels, row_roots, R, false, m);
}

void make_bitrev(Digit* table, Digit n) {
    table[0] = 0;
    if (n < 2) return;
    table[1] = n / 2;
    Digit v = n / 2;
    for (Digit k = 2; k < n; ++k) {
        Digit d = n / 2;
        while (d <= v) {
            v -= d;
            d /= 2;
        }
        v += d;
        table[k] = v;
    }
}

void bit_reverse(Digit n, Digit* data, const Digit* table) {
    if (n < 2) return;
    std::swap(data[1], data[n / 2]);
    for (Digit i = 2; i < n; ++i)
        if (i < table[i]) std::swap(data[i], data[table[i]]);
}

void dif_transform(Digit* data, const Digit* roots, Digit n) {
    if (n < 2) return;
    const Digit* levels = levels_for(roots, n);
    if (vector_path && levels && n >= 16)
        kernels::avx2_dif(data, levels, n, kernels::montgomery());
    else
        dif_scalar(data, roots, levels, n);
}

void dit_transform(Digit* data, const Digit* roots, Digit n) {
    if (n < 2) return;
    const Digit* levels = levels_for(roots, n);
    if (vector_path && levels && n >= 16)
        kernels::avx2_dit(data, levels, n, kernels::montgomery());
    else
        dit_scalar(data, roots, levels, n);
}

void twiddle(Digit* block, Digit w, Digit s) {
    const Digit R = rows, K = cols;
    const Montgomery& m = kernels::montgomery();
    const Digit w_form = m.to_form(w), s_form = m.to_form(s);
    Digit f = m.to_form(1);   // w^i, Montgomery form
    for (Digit i = 0; i < R; ++i) {
        Digit* row = block + std::size_t(i) * K;
        if (vector_path && K >= 16) {
            kernels::avx2_scale_powers(row, K, s_form, f, m);
        } else {
            Digit g = s_form;   // s * w^(i j), Montgomery form
            for (Digit j = 0; j < K; ++j) {
                row[j] = m.mul(row[j], g);
                g = m.mul(g, f);
            }
        }
        f = m.mul(f, w_form);
    }
}

void transpose(Digit* data, Digit r, Digit q) {
    if (q == r) {
        transpose_square(data, r, r);
    } else if (q == 2 * r) {
        transpose_square(data, r, 2 * r);
        transpose_square(data + r, r, 2 * r);
        const Digit count = 2 * r, last = count - 1;
        permute_subrows(data, count, r,
                        [=](Digit a) { return a == last ? a : Digit(2ull * a % last); });
    } else {   // r == 2q
        permute_subrows(data, r, q, [=](Digit a) { return a % 2 == 0 ? a / 2 : q + (a - 1) / 2; });
        transpose_square(data, q, 2 * q);
        transpose_square(data + q, q, 2 * q);
    }
}

void forward_transform(Digit* first, Digit* last, Digit w0) {
    forward_transform(first, last, w0, ~std::size_t(0));
}

namespace {
// Rows of a block holding any of its first `nonzero` words.
Digit filled_rows(std::size_t nonzero) {
    const std::size_t r = nonzero / cols + (nonzero % cols != 0);
    return r < rows ? Digit(r == 0 ? 1 : r) : rows;
}
}  // namespace

void forward_transform(Digit* first, Digit* last, Digit w0, std::size_t nonzero) {
    const std::size_t block = std::size_t(rows) * cols;
    const bool vector = vector_blocks();
    for (Digit* b = first; b < last; b += block)
        vector ? forward_block_vector(b, w0, filled_rows(nonzero)) : forward_block_scalar(b, w0);
}

void inverse_transform(Digit* first, Digit* last, Digit w0, Digit s) {
    const std::size_t block = std::size_t(rows) * cols;
    const bool vector = vector_blocks();
    for (Digit* b = first; b < last; b += block)
        vector ? inverse_block_vector(b, w0, s) : inverse_block_scalar(b, w0, s);
}

bool fused_rows_available() { return vector_blocks() && tables.col_inverse != nullptr; }

void forward_columns(Digit* first, Digit* last, std::size_t nonzero) {
    for (Digit* b = first; b < last; b += std::size_t(rows) * cols)
        forward_columns_vector(b, filled_rows(nonzero));
}

void inverse_columns(Digit* first, Digit* last) {
    for (Digit* b = first; b < last; b += std::size_t(rows) * cols) inverse_columns_vector(b);
}

// Row k1 of each block: twiddle by w0^(k1 j), length-K transform, product with the other
// factor's row (twiddled and transformed alike, in a scratch row: the other factor is not needed
// afterwards), which leaves a factor R^-1 that the inverse twiddle's s R takes out; then the
// inverse transform with the inverse level table and the inverse twiddle by s w0^(-k1 j). Each
// row is loaded once for all of it.
void multiply_rows(Digit* first, Digit* last, const Digit* other, Digit w0, Digit s) {
    const Digit K = cols;
    const Montgomery& m = kernels::montgomery();
    const Digit one = m.to_form(1), w_form = m.to_form(w0),
                wi_form = m.to_form(invmod(w0, modulus));
    const Digit sr_form = m.to_form(m.to_form(s));   // s R in Montgomery form
    const std::size_t block = std::size_t(rows) * K;
    Digit* their = tables.row_scratch;
    for (Digit* b = first; b < last; b += block, other += other ? block : 0) {
        Digit f = one, fi = one;
        for (Digit k1 = 0; k1 < rows; ++k1) {
            Digit* row = b + std::size_t(k1) * K;
            const Digit* from = other ? other + std::size_t(k1) * K : nullptr;
            if (k1 > 0)
                kernels::avx2_scale_powers2(row, from, their, K, one, f, m);
            else if (from)
                std::memcpy(their, from, K * sizeof(Digit));
            kernels::avx2_dif(row, tables.col_levels, K, m);
            if (from) kernels::avx2_dif(their, tables.col_levels, K, m);
            kernels::avx2_pointwise_reduce(row, from ? their : row, K, m);
            kernels::avx2_dit(row, tables.col_inverse, K, m);
            kernels::avx2_scale_powers(row, K, sr_form, fi, m);
            f = m.mul(f, w_form);
            fi = m.mul(fi, wi_form);
        }
    }
}

// Length-3 transform of (x0, x1, x2) = (data[r], data[r + n], data[r + 2n]) followed by the
// decimation-in-frequency twiddles a^r, a^(2r); each block then wants a length-n transform.
void radix3_forward(Digit* data, Digit n, Digit a) {
    radix3_forward(data, n, a, 3 * std::size_t(n));
}

void radix3_forward(Digit* data, Digit n, Digit a, std::size_t nonzero) {
    const Montgomery& m = kernels::montgomery();
    if (vector_path && n % 16 == 0) {
        kernels::avx2_radix3_forward(
            data, n, a, Digit(nonzero < 3 * std::size_t(n) ? nonzero : 3 * std::size_t(n)), m);
        return;
    }
    const Digit p = modulus;
    const Radix3 c = radix3_constants(n, a, m);
    Digit ar = m.to_form(1), a2r = ar;
    for (Digit r = 0; r < n; ++r) {
        Digit x0 = data[r], x1 = data[r + n], x2 = data[r + 2 * n];
        Digit s = add_mod(x1, x2, p);
        Digit mid = sub_mod(x0, m.mul(s, c.half), p);   // x0 - s/2
        Digit v = m.mul(sub_mod(x1, x2, p), c.d);
        data[r] = add_mod(x0, s, p);
        data[r + n] = m.mul(add_mod(mid, v, p), ar);
        data[r + 2 * n] = m.mul(sub_mod(mid, v, p), a2r);
        ar = m.mul(ar, c.a);
        a2r = m.mul(a2r, c.a2);
    }
}

// The inverse pass, a the inverse root: untwiddle, then the length-3 transform with omega^-1.
// No scaling: the 1/N of inverse_transform covers it.
void radix3_inverse(Digit* data, Digit n, Digit a) {
    const Montgomery& m = kernels::montgomery();
    if (vector_path && n % 16 == 0) {
        kernels::avx2_radix3_inverse(data, n, a, m);
        return;
    }
    const Digit p = modulus;
    const Radix3 c = radix3_constants(n, a, m);
    Digit ar = m.to_form(1), a2r = ar;
    for (Digit r = 0; r < n; ++r) {
        Digit o = m.mul(data[r + n], ar), t = m.mul(data[r + 2 * n], a2r), x = data[r];
        Digit s = add_mod(o, t, p);
        Digit mid = sub_mod(x, m.mul(s, c.half), p);
        Digit v = m.mul(sub_mod(o, t, p), c.d);
        data[r] = add_mod(x, s, p);
        data[r + n] = add_mod(mid, v, p);
        data[r + 2 * n] = sub_mod(mid, v, p);
        ar = m.mul(ar, c.a);
        a2r = m.mul(a2r, c.a2);
    }
}

void pointwise_square(Digit* data, Digit n) { pointwise_multiply(data, data, n); }

// x * y = mul(mul(x, y), R^2): the second reduction removes the R^-1 of the first.
void pointwise_multiply(Digit* data, const Digit* other, Digit n) {
    const Montgomery& m = kernels::montgomery();
    Digit k = 0;
    if (vector_path) {
        k = n & ~Digit(7);
        kernels::avx2_pointwise_multiply(data, other, k, m);
    }
    for (; k < n; ++k) data[k] = m.mul(m.mul(data[k], other[k]), m.r2);
}

}  // namespace digits
