// What the transform keeps between products: the primes, their twiddle tables (made on first
// use and extended when a longer transform needs them) and the choice of kernels. One context
// serves one thread at a time; default_context() gives each thread its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fft/kernels.h"
#include "fft/primes.h"

namespace digits {

class ScratchShelf;

class TransformContext {
public:
    static constexpr int kMaxChunks = 5;  // 48-bit chunks of a coefficient

    TransformContext();
    TransformContext(const TransformContext&) = delete;
    TransformContext& operator=(const TransformContext&) = delete;

    // Kernel choice: the widest vectors the processor has (the default), else portable. Returns the
    // previous setting; asking for vectors without AVX2 keeps the portable kernels.
    bool use_vectors(bool on);
    // A given kernel set (one of fft::portable_kernels(), avx2_kernels(), avx512_kernels() that
    // the processor runs): for the tests and benchmarks that compare the sets.
    void use_kernels(const fft::Kernels& k) { kernels_ = &k; }
    bool vectors() const { return kernels_ != &fft::portable_kernels(); }
    static bool vectors_available() { return fft::vector_kernels() != nullptr; }

    // For the engine.
    const fft::Kernels& kernels() const { return *kernels_; }
    const fft::Prime& prime(int i) const { return primes_[i]; }
    double log2_product(int count) const { return log2_product_[count]; }  // floor, count primes
    // Tables of at least `half` entries (a power of two) for prime i: T[j] = w^bitrev(j),
    // reduced into [-p/2, p/2].
    void prepare(int primes, std::size_t half);
    const double* forward_table(int i) const { return forward_[i].data(); }
    // 2^(48 k) mod p_i, reduced, k = 0 .. kMaxChunks - 1.
    const double* chunk_powers(int i) const { return powers_[i]; }
    // The recombination's constants, fixed by the primes: p_j^-1 mod p_i for j < i (row i of
    // kMaxPrimes entries), and 2^-k mod p_i for k <= kMaxLog (the 1 / n of the inverse
    // transform), reduced.
    static constexpr int kMaxLog = 40;
    const double* inverse_primes(int i) const { return inverse_primes_[i]; }
    // p_0 ... p_(i-1) in little-endian 64-bit limbs (kMaxPrimes of them, the top ones zero).
    const std::uint64_t* prime_product(int i) const { return prime_products_[i]; }
    double inverse_power_of_two(int i, int k) const { return inverse_twos_[i][k]; }

    // Transform lengths from which a product on this context spreads over the pool's threads,
    // when there are several (below it the tasks cost more than they save). Returns the
    // previous setting; tests lower it to reach the parallel path with short operands.
    static constexpr std::size_t kParallelLength = std::size_t(1) << 16;
    std::size_t parallel_length() const { return parallel_length_; }
    std::size_t set_parallel_length(std::size_t length) {
        const std::size_t was = parallel_length_;
        parallel_length_ = length;
        return was;
    }

    // At a product's prepare, the tables of the primes it leaves out go back from this many
    // entries on, and those of its own primes are cut back to this many entries or its length,
    // whichever is more. (A tree's lower levels take more primes than its top, whose longest
    // products would otherwise hold their tables beside their own; made again, a table costs a
    // small part of a product that needs it.) Returns the previous setting; tests lower it.
    static constexpr std::size_t kKeptUnusedTable = std::size_t(1) << 20;
    std::size_t set_kept_unused_table(std::size_t entries) {
        const std::size_t was = kept_unused_table_;
        kept_unused_table_ = entries;
        return was;
    }
    std::size_t table_entries(int i) const { return forward_[i].size(); }  // for tests

    // Whether a product on one thread cuts its second factor into each prime's residues in turn
    // (from its words, once per prime) rather than into the rows of chunks that every prime's
    // residues come from: its scratch then holds one buffer of the transform's length for that
    // factor, not rows words per coefficient as well (at the top of a long run a tenth of the
    // scratch), for about a tenth more of the product's time. Off unless set: callers whose
    // products set a run's peak turn it on for them. Returns the previous setting.
    bool set_factor_by_prime(bool on) {
        const bool was = factor_by_prime_;
        factor_by_prime_ = on;
        return was;
    }
    bool factor_by_prime() const { return factor_by_prime_; }

    // Scratch of at least n doubles (64-byte aligned), valid until release_scratch(). Kept for
    // the next product up to 1 GiB (fresh pages cost a long product about a seventh of its time);
    // beyond that returned to the system at release.
    double* scratch(std::size_t n);
    void release_scratch();
    // Scratch kept at release (doubles); returns the previous setting. A thread running a task
    // beside another's long products sets it low, so that their scratch is not held together.
    std::size_t set_kept_scratch(std::size_t doubles) {
        const std::size_t was = kept_scratch_;
        kept_scratch_ = doubles;
        return was;
    }
    // Returns all scratch to the system: for a thread whose next products are not its own
    // (a worker ending a parallel task), which would otherwise keep its largest until exit.
    void free_scratch();
    // Returns the scratch and the twiddle tables: between the phases of a long computation, so
    // that a phase of shorter products (or none) does not carry the longest product's memory.
    // The tables are made again on the next use (one modular product per entry).
    void free_all();
    void free_tables();  // the twiddle tables alone (free_all)
    // While a shelf is set, scratch() takes a block from it before making one, and
    // shelve_scratch() puts this context's block on it (for another thread's next product)
    // instead of returning it to the system. Returns the previous shelf; null for none.
    ScratchShelf* set_scratch_shelf(ScratchShelf* shelf) {
        ScratchShelf* const was = shelf_;
        shelf_ = shelf;
        return was;
    }
    ScratchShelf* scratch_shelf() const { return shelf_; }
    // The scratch onto the shelf, or back to the system without one.
    void shelve_scratch();
    std::size_t scratch_size() const { return scratch_size_; }  // doubles, for tests

    struct AlignedDeleter {
        void operator()(double* p) const;
    };
    using Block = std::unique_ptr<double[], AlignedDeleter>;

private:
    static constexpr std::size_t kKeptScratch = std::size_t(1) << 27;  // doubles
    Block scratch_;
    std::size_t scratch_size_ = 0;
    ScratchShelf* shelf_ = nullptr;
    fft::Prime primes_[fft::kMaxPrimes];
    double log2_product_[fft::kMaxPrimes + 1];
    double powers_[fft::kMaxPrimes][kMaxChunks];
    double inverse_primes_[fft::kMaxPrimes][fft::kMaxPrimes] = {};
    double inverse_twos_[fft::kMaxPrimes][kMaxLog + 1];
    std::uint64_t prime_products_[fft::kMaxPrimes + 1][fft::kMaxPrimes] = {};
    std::vector<double> forward_[fft::kMaxPrimes];
    const fft::Kernels* kernels_;
    std::size_t parallel_length_ = kParallelLength;
    std::size_t kept_unused_table_ = kKeptUnusedTable;
    std::size_t kept_scratch_ = kKeptScratch;
    bool factor_by_prime_ = false;
};

// Transform scratch given back by the parallel tasks of one tree, for the next task's products
// on whichever thread: a block returned to the system and made again costs its pages' faults
// (zeta(3) to 10^7 digits on 8 threads: 250 000 faults, 0.8 s of system time beside 6.2 s of
// user time). It holds at most `capacity` doubles, the shortest blocks going first; longer blocks
// are not kept. Its blocks go back to the system when it ends, and when a product finds none
// long enough (it would make a new block, and the shorter ones would sit beside it unused).
// Shared by threads.
class ScratchShelf {
public:
    // 16 MiB: unbounded, zeta(3) to 10^7 digits on 8 threads peaked 15% higher than without a
    // shelf, for about as many faults as with this bound (150 000 against 152 000).
    static constexpr std::size_t kCapacity = std::size_t(1) << 21;
    explicit ScratchShelf(std::size_t capacity = kCapacity) : capacity_(capacity) {}
    ScratchShelf(const ScratchShelf&) = delete;
    ScratchShelf& operator=(const ScratchShelf&) = delete;

    // The shortest block of at least n doubles, its length in `size`; else null (size 0), every
    // block returned to the system.
    TransformContext::Block take(std::size_t n, std::size_t& size);
    // Keeps `block` of `size` doubles, or returns it to the system when longer than the capacity.
    void give(TransformContext::Block block, std::size_t size);
    std::size_t capacity() const { return capacity_; }
    std::size_t held() const;  // doubles on the shelf

private:
    struct Entry {
        TransformContext::Block block;
        std::size_t size;
    };
    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::vector<Entry> blocks_;  // under lock_
    std::size_t held_ = 0;       // under lock_: the sum of their sizes
};

// This thread's context, made on first use.
TransformContext& default_context();
// This thread's context if default_context() made it, else null. (Making it registers its
// destructor with the C library, which ends the process when memory has run out.)
TransformContext* made_context();

// This thread's products cut their second factor by prime (set_factor_by_prime) for one scope,
// where `on`; the setting before is restored at its end.
class FactorByPrime {
public:
    explicit FactorByPrime(bool on, TransformContext& ctx = default_context())
        : ctx_(ctx), was_(ctx.factor_by_prime()) {
        if (on) ctx.set_factor_by_prime(true);
    }
    ~FactorByPrime() { ctx_.set_factor_by_prime(was_); }
    FactorByPrime(const FactorByPrime&) = delete;
    FactorByPrime& operator=(const FactorByPrime&) = delete;

private:
    TransformContext& ctx_;
    bool was_;
};

}  // namespace digits
