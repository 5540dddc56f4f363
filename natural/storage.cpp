// BigNatural storage: construction, and the primitives that size, copy and grow a value.
#include <utility>

#include "natural/big_natural.h"
#include "natural/block.h"

namespace digits {

Digit default_words = 8;
const Digit pow10[10] = {1,         10,         100,         1000,         10000,
                         100000,    1000000,    10000000,    100000000,    1000000000};

void BigNatural::error(int code, const char* where) const { raise_error(code, where); }

// ---- construction ----

BigNatural::BigNatural(Digit a) {
    std::size_t n = std::size_t(default_words) + 8;
    root = new_block(n, "(default constructor)");
    zero_words(root, n - 1);
    msd = root + n - 1;
    *msd = a;
    size = 1;
}

BigNatural::BigNatural(const BigNatural& b) {
    root = new_block(std::size_t(b.size) + 8, "(copy constructor)");
    zero_words(root, 8);
    msd = root + 8;
    size = b.size;
    move_words(msd, b.msd, size);
}

BigNatural::BigNatural(const char* s, Digit radix) {
    root = new_block(8, "(constructor, string conversion)");
    zero_words(root, 8);
    msd = root + 7;
    size = 1;
    // A failure inside parse leaves the constructor, so no destructor gives the block back.
    try {
        parse(s, radix);
    } catch (...) {
        free_block(root);
        throw;
    }
}

BigNatural::BigNatural(Digit a, Digit n) {
    std::size_t words = std::size_t(n) + 8;
    root = new_block(words, "(internal constructor)");
    zero_words(root, words);
    msd = root + 8;
    *msd = a;
    size = n;
}

BigNatural::BigNatural(Digit h, const BigNatural& b) {
    root = new_block(std::size_t(b.size) + h, "(internal constructor)");
    zero_words(root, h);
    msd = root + h;
    size = b.size;
    move_words(msd, b.msd, size);
}

BigNatural::BigNatural(const BigNatural& b, Digit k) {
    std::size_t words = std::size_t(b.size) + k + 8;
    root = new_block(words, "(internal constructor)");
    zero_words(root, 8);
    msd = root + 8;
    move_words(msd, b.msd, b.size);
    zero_words(msd + b.size, k);
    size = b.size + k;
}

BigNatural::~BigNatural() { free_block(root); }

BigNatural& BigNatural::operator=(const BigNatural& b) {
    if (this != &b) copy(b, b.size);
    return *this;
}

// ---- storage primitives ----

namespace {

std::size_t block_words(const BigNatural& x) { return std::size_t(x.msd - x.root) + x.size; }

// Gives x n words in its own block, which has room for them: words given up at the top become
// free words (zeroed), words taken are the free words below msd.
inline void resize_in_block(BigNatural& x, Digit n) {
    if (x.size > n) {
        zero_words(x.msd, x.size - n);
        x.msd += x.size - n;
    } else {
        x.msd -= n - x.size;
    }
    x.size = n;
}

}  // namespace

void BigNatural::get_memory(Digit n) {
    // The object already owns a block (every constructor reserves one): release it.
    Digit* block = new_block(n, "(get_memory)");
    free_block(root);
    root = msd = block;
    size = n;
}

Digit* BigNatural::setsize(Digit n) {
    if (block_words(*this) < std::size_t(n) + 8) {
        Digit* block = new_block(std::size_t(n) + 8, "(setsize)");
        free_block(root);
        root = block;
        zero_words(root, 8);
        msd = root + 8;
        size = n;
    } else {
        resize_in_block(*this, n);
    }
    return msd;
}

void BigNatural::swap(BigNatural& b) noexcept {
    std::swap(size, b.size);
    std::swap(root, b.root);
    std::swap(msd, b.msd);
}

void BigNatural::release() {
    BigNatural empty;
    swap(empty);
}

void BigNatural::copy(const BigNatural& b, Digit m) {
    Digit t = b.size;
    if (t < block_words(*this)) {
        resize_in_block(*this, t);
    } else {
        Digit* block = new_block(std::size_t(t) + 8, "(copy)");
        zero_words(block, 8);
        if (t > m) move_words(block + 8 + m, msd + size - (t - m), t - m);
        free_block(root);
        root = block;
        msd = root + 8;
        size = t;
    }
    move_words(msd, b.msd, m);
}

void BigNatural::enlarge(Digit k) {
    std::size_t free_words = std::size_t(msd - root) + k;
    Digit* block = new_block(free_words + size, "(enlarge)");
    zero_words(block, free_words);
    move_words(block + free_words, msd, size);
    free_block(root);
    root = block;
    msd = root + free_words;
}

void BigNatural::inc(Digit* p) {
    // Free words are 0, so a carry past the top stops in the first free word.
    --p;
    while (++*p == 0) --p;
    if (p < msd) {
        size += Digit(msd - p);
        msd = p;
        if (msd == root) enlarge(8);
    }
}

void BigNatural::dec(Digit* p) {
    if (p == msd) error(kNegative, "(dec)");
    --p;
    while ((*p)-- == 0) {
        if (p == msd) error(kNegative, "(dec)");
        --p;
    }
    if (p == msd && *p == 0) normalize();
}

void BigNatural::normalize() {
    while (size > 1 && *msd == 0) {
        ++msd;
        --size;
    }
}

Digit BigNatural::trailing_zeros(Digit*& out) {
    Digit* p = msd + size - 1;
    Digit count = 0;
    while (*p == 0 && p != msd) {  // the bound only matters for 0, which callers never pass
        --p;
        ++count;
    }
    out = p;
    return count;
}

}  // namespace digits
