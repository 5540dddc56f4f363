// Twiddle tables. T[j] = w^bitrev(j), w of order 2^32 and bitrev over 31 bits, is prefix-stable:
// the first n / 2 entries are those a transform of length n uses, whatever the longest length.
// The entries [2^d, 2^(d+1)) are the odd powers z^(1 + 2 bitrev_d(r)) of z of order 2^(d+2), in
// bit-reversed order, each made from an earlier one of its level by one product (fill_levels).
#include "fft/context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "fft/parallel_transform.h"
#include "natural/thread_pool.h"

namespace digits {
namespace {

// a * b mod p for a fixed b, with b' = floor(b 2^64 / p) (Shoup): the quotient estimate
// high(a b') is at most one short.
struct FixedFactor {
    std::uint64_t b = 0, b_shoup = 0, p = 1;
    FixedFactor() = default;
    FixedFactor(std::uint64_t factor, std::uint64_t prime)
        : b(factor), b_shoup(std::uint64_t(((unsigned __int128)factor << 64) / prime)), p(prime) {}
    std::uint64_t times(std::uint64_t a) const {
        const std::uint64_t q = std::uint64_t(((unsigned __int128)a * b_shoup) >> 64);
        std::uint64_t r = a * b - q * p;
        return r >= p ? r - p : r;
    }
};

// v in [0, p) to (-p/2, p/2] and back, without branches: the signs of a table's entries are
// random, and a mispredicted branch per entry costs more than the rest of its making.
double centred(std::uint64_t v, std::uint64_t p) {
    const std::uint64_t high = -std::uint64_t(v > p / 2);
    return double(std::int64_t(v - (p & high)));
}

std::uint64_t uncentred(double x, std::uint64_t p) {
    const std::int64_t v = std::int64_t(x);
    return std::uint64_t(v) + (p & std::uint64_t(v >> 63));
}

// Levels from this many entries on are filled in parts over the pool, when it has threads: the
// tables of a long product are made on one thread otherwise, while the others wait (at 10^8
// digits of pi, about a second of an 8-thread run went to making them after each phase's
// free_all).
constexpr std::size_t kParallelLevel = std::size_t(1) << 15;

// table[from .. to) for the root `root` of order 2^32.
void fill_levels(std::vector<double>& table, std::size_t from, std::size_t to, std::uint64_t root,
                 std::uint64_t p) {
    if (from == 0) {
        table.push_back(1.0);
        from = 1;
    }
    for (std::size_t start = from; start < to; start *= 2) {
        const int d = std::countr_zero(start);
        const std::uint64_t z = fft::pow_mod(root, std::uint64_t(1) << (fft::kRootOrderLog - d - 2), p);
        const std::uint64_t z2 = fft::mul_mod(z, z, p);
        // Entry r is z z2^bitrev_d(r): z times, for each set bit t of r, the factor
        // c_t = z2^(2^(d-1-t)). So entry r is entry r - 2^t (t the lowest set bit of r) times c_t:
        // the entries are written in order, each from one a short way back, where running
        // through the powers in order would scatter the writes over the whole level (a cache
        // and TLB miss per entry on long tables).
        FixedFactor bit[64] = {};
        std::uint64_t c = z2;
        for (int t = d - 1; t >= 0; --t) {
            bit[t] = FixedFactor(c, p);
            c = fft::mul_mod(c, c, p);
        }
        const std::size_t base = table.size();
        table.resize(base + start);
        double* const level = table.data() + base;
        // Entries [first, last); one whose entry r - 2^t lies before `first` (at most one per
        // power of two) is made from its power directly.
        const auto fill = [&](std::size_t first, std::size_t last) {
            for (std::size_t r = first; r < last; ++r) {
                const std::size_t low = r & (~r + 1);
                if (r != 0 && r - low >= first) {
                    level[r] = centred(bit[std::countr_zero(r)].times(uncentred(level[r - low], p)), p);
                    continue;
                }
                std::uint64_t reversed = 0;
                for (int b = 0; b < d; ++b)
                    if (r >> b & 1) reversed |= std::uint64_t(1) << (d - 1 - b);
                level[r] = centred(fft::mul_mod(z, fft::pow_mod(z2, reversed, p), p), p);
            }
        };
        const int parts = start >= kParallelLevel ? int(std::min(thread_count(), 64u)) : 1;
        fft::run_parts(parts, [&](int part) {
            const auto [first, last] = fft::part_range(start, parts, part);
            fill(first, last);
        });
    }
}

}  // namespace

TransformContext::TransformContext() {
    fft::find_primes(primes_);
    log2_product_[0] = 0;
    double sum = 0;
    for (int i = 0; i < fft::kMaxPrimes; ++i) {
        const std::uint64_t p = primes_[i].p;
        sum += std::log2(double(p));
        log2_product_[i + 1] = std::floor(sum - 1e-6);
        std::uint64_t w = 1;
        for (int k = 0; k < kMaxChunks; ++k) {
            powers_[i][k] = centred(w, p);
            w = fft::mul_mod(w, std::uint64_t(1) << 48, p);
        }
        for (int j = 0; j < i; ++j)
            inverse_primes_[i][j] = centred(fft::inverse_mod(primes_[j].p % p, p), p);
        std::uint64_t half = 1;  // 2^-k mod p: halved by (p + 1) / 2
        for (int k = 0; k <= kMaxLog; ++k) {
            inverse_twos_[i][k] = centred(half, p);
            half = fft::mul_mod(half, (p + 1) / 2, p);
        }
    }
    prime_products_[0][0] = 1;
    for (int i = 0; i < fft::kMaxPrimes; ++i) {
        unsigned __int128 carry = 0;
        for (int t = 0; t < fft::kMaxPrimes; ++t) {
            carry += (unsigned __int128)prime_products_[i][t] * primes_[i].p;
            prime_products_[i + 1][t] = std::uint64_t(carry);
            carry >>= 64;
        }
    }
    const fft::Kernels* v = fft::vector_kernels();
    kernels_ = v ? v : &fft::portable_kernels();
}

bool TransformContext::use_vectors(bool on) {
    const bool was = vectors();
    const fft::Kernels* v = fft::vector_kernels();
    kernels_ = on && v ? v : &fft::portable_kernels();
    return was;
}

void TransformContext::prepare(int primes, std::size_t half) {
    // Long tables of the primes left out go back (see kKeptUnusedTable).
    for (int i = primes; i < fft::kMaxPrimes; ++i) {
        if (forward_[i].size() < kept_unused_table_) break;  // the tables shorten with i
        forward_[i].clear();
        forward_[i].shrink_to_fit();
    }
    for (int i = 0; i < primes; ++i) {
        // And so does a long table's part past this product's length: a shorter product's
        // table is the first half of a longer one's (its levels come first).
        const std::size_t keep = std::max(half, kept_unused_table_);
        if (forward_[i].size() > keep) {
            forward_[i].resize(keep);
            forward_[i].shrink_to_fit();
        }
        const std::size_t have = forward_[i].size();
        if (have >= half) continue;
        const std::uint64_t p = primes_[i].p, w = primes_[i].root;
        forward_[i].reserve(half);
        fill_levels(forward_[i], have, half, w, p);
    }
}

void TransformContext::AlignedDeleter::operator()(double* p) const {
    ::operator delete[](p, std::align_val_t(64));
}

double* TransformContext::scratch(std::size_t n) {
    if (scratch_size_ < n && shelf_ != nullptr) {
        shelve_scratch();
        std::size_t size = 0;
        Block block = shelf_->take(n, size);
        if (block) {
            scratch_ = std::move(block);
            scratch_size_ = size;
            return scratch_.get();
        }
        // A power of two, so that the next product of a length near this one finds it long
        // enough (pages past the length used are not touched, hence not resident).
        if (std::bit_ceil(n) <= shelf_->capacity()) n = std::bit_ceil(n);
    }
    if (scratch_size_ < n) {
        scratch_.reset();
        scratch_size_ = 0;
        scratch_.reset(static_cast<double*>(
            ::operator new[](n * sizeof(double), std::align_val_t(64))));
        scratch_size_ = n;
    }
    return scratch_.get();
}

void TransformContext::free_scratch() {
    scratch_.reset();
    scratch_size_ = 0;
}

void TransformContext::shelve_scratch() {
    if (shelf_ == nullptr || !scratch_) {
        free_scratch();
        return;
    }
    shelf_->give(std::move(scratch_), scratch_size_);
    scratch_size_ = 0;
}

TransformContext::Block ScratchShelf::take(std::size_t n, std::size_t& size) {
    std::vector<Entry> shorter;  // returned to the system outside the lock
    const std::lock_guard<std::mutex> hold(lock_);
    auto best = blocks_.end();
    for (auto e = blocks_.begin(); e != blocks_.end(); ++e)
        if (e->size >= n && (best == blocks_.end() || e->size < best->size)) best = e;
    if (best == blocks_.end()) {
        shorter.swap(blocks_);
        held_ = 0;
        size = 0;
        return nullptr;
    }
    TransformContext::Block block = std::move(best->block);
    size = best->size;
    held_ -= size;
    blocks_.erase(best);
    return block;
}

void ScratchShelf::give(TransformContext::Block block, std::size_t size) {
    if (size > capacity_) return;  // `block` goes back to the system
    std::vector<Entry> dropped;     // likewise, outside the lock
    const std::lock_guard<std::mutex> hold(lock_);
    try {
        // The shortest make room: the longer ones serve more products.
        while (held_ + size > capacity_) {
            auto shortest = std::min_element(blocks_.begin(), blocks_.end(),
                                             [](const Entry& a, const Entry& b) { return a.size < b.size; });
            held_ -= shortest->size;
            dropped.push_back(std::move(*shortest));
            blocks_.erase(shortest);
        }
        blocks_.push_back(Entry{std::move(block), size});
        held_ += size;
    } catch (...) {
        // No room for an entry: the blocks not on the shelf go back to the system.
    }
}

std::size_t ScratchShelf::held() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return held_;
}

void TransformContext::free_all() {
    free_scratch();
    free_tables();
}

void TransformContext::free_tables() {
    for (std::vector<double>& table : forward_) {
        table.clear();
        table.shrink_to_fit();
    }
}

void TransformContext::release_scratch() {
    if (scratch_size_ > kept_scratch_) {
        scratch_.reset();
        scratch_size_ = 0;
    }
}

namespace {
thread_local TransformContext* made = nullptr;  // trivially destroyed: nothing to register
}  // namespace

TransformContext& default_context() {
    thread_local TransformContext context;
    made = &context;
    return context;
}

TransformContext* made_context() { return made; }

}  // namespace digits
