// Schoolbook products and squares of limb runs: one row of one-limb products per limb of the
// shorter factor, added into the partial sum.
//
// The rows have two kernels. The portable one multiplies through unsigned __int128. On x86-64
// processors with BMI2 and ADX (checked once at run time) the rows run in assembly: mulx leaves
// the flags alone, so one carry chain (adcx, the carry flag) adds each product's high limb to the
// next product's low limb while a second, independent chain (adox, the overflow flag) adds the
// partial sum, and both run at once over four limbs per loop pass.
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "natural/limb_ops.h"
#include "natural/product_runs.h"

namespace digits::limbs {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
constexpr bool kHaveMulxKernel = true;

// The assembly rows: r[0 .. n) = a * m (+ r when kAdd), returns the high limb; n >= 1.
// Four limbs per loop pass; a length that is not a multiple of four enters the first pass at
// limb 4 - n % 4, the pointers moved back to match, so no limb is done outside the loop.
// The high limb of one product waits in c or t1 alternately for the next limb's adcx.
#define DIGITS_ROW_LIMB(at, lo, hi, prev, add)                                                     \
    "mulxq " at "(%[a]), %[" lo "], %[" hi "]\n\t"                                                 \
    "adcxq %[" prev "], %[" lo "]\n\t" add                                                         \
    "movq %[" lo "], " at "(%[r])\n\t"

#define DIGITS_ROW(add0, add1, add2, add3, finish)                                                  \
    Limb t0, t1, t2;                                                                               \
    const std::size_t skip = (4 - n % 4) % 4;                                                      \
    std::size_t count = (n + skip) / 4;                                                            \
    Limb c = 0;                                                                                    \
    __asm__ volatile(                                                                              \
        "leaq (,%[k],8), %[t0]\n\t"                                                                \
        "subq %[t0], %[r]\n\t"                                                                     \
        "subq %[t0], %[a]\n\t"                                                                     \
        "movq %[c], %[t1]\n\t"                                                                     \
        "cmpq $1, %[k]\n\t"                                                                        \
        "je 11f\n\t"                                                                               \
        "cmpq $2, %[k]\n\t"                                                                        \
        "je 12f\n\t"                                                                               \
        "cmpq $3, %[k]\n\t"                                                                        \
        "je 13f\n\t"                                                                               \
        "xorl %k[t0], %k[t0]\n\t" /* clears CF and OF */                                           \
        "jmp 1f\n\t"                                                                               \
        "11: xorl %k[t0], %k[t0]\n\t"                                                              \
        "jmp 21f\n\t"                                                                              \
        "12: xorl %k[t0], %k[t0]\n\t"                                                              \
        "jmp 22f\n\t"                                                                              \
        "13: xorl %k[t0], %k[t0]\n\t"                                                              \
        "jmp 23f\n\t"                                                                              \
        ".p2align 4\n\t"                                                                           \
        "1:\n\t" DIGITS_ROW_LIMB("0", "t0", "t1", "c", add0)                                       \
        "21:\n\t" DIGITS_ROW_LIMB("8", "t2", "c", "t1", add1)                                      \
        "22:\n\t" DIGITS_ROW_LIMB("16", "t0", "t1", "c", add2)                                     \
        "23:\n\t" DIGITS_ROW_LIMB("24", "t2", "c", "t1", add3)                                     \
        "leaq 32(%[a]), %[a]\n\t"                                                                  \
        "leaq 32(%[r]), %[r]\n\t"                                                                  \
        "leaq -1(%[n]), %[n]\n\t" /* lea and jrcxz leave both carry chains alone */                \
        "jrcxz 2f\n\t"                                                                             \
        "jmp 1b\n\t"                                                                               \
        "2:\n\t"                                                                                   \
        "movl $0, %k[t0]\n\t"                                                                      \
        "adcxq %[t0], %[c]\n\t" finish                                                             \
        : [r] "+&r"(r), [a] "+&r"(a), [n] "+&c"(count), [c] "+&r"(c), [t0] "=&r"(t0),              \
          [t1] "=&r"(t1), [t2] "=&r"(t2)                                                           \
        : "d"(m), [k] "r"(skip)                                                                    \
        : "cc", "memory");                                                                         \
    return c

inline Limb addmul_1_mulx(Limb* r, const Limb* a, std::size_t n, Limb m) {
    DIGITS_ROW("adoxq 0(%[r]), %[t0]\n\t", "adoxq 8(%[r]), %[t2]\n\t", "adoxq 16(%[r]), %[t0]\n\t",
               "adoxq 24(%[r]), %[t2]\n\t", "adoxq %[t0], %[c]\n\t");
}

inline Limb mul_1_mulx(Limb* r, const Limb* a, std::size_t n, Limb m) {
    DIGITS_ROW("", "", "", "", "");
}
#undef DIGITS_ROW
#undef DIGITS_ROW_LIMB

// The state of a rows loop below, which its assembly reads by offset: 0 the row's operand moved
// back by skip limbs, 8 the four-limb passes per row, 16 the rows left, 24 the next row's
// multiplier, 32 skip (where the row enters its first pass, 0 to 3), 40 the four entries.
struct RowLoop {
    std::uintptr_t a_start;
    std::size_t passes;
    std::size_t rows;
    const Limb* b;
    std::size_t skip;
    std::uintptr_t entry[4];
};
static_assert(offsetof(RowLoop, passes) == 8 && offsetof(RowLoop, rows) == 16 &&
              offsetof(RowLoop, b) == 24 && offsetof(RowLoop, skip) == 32 &&
              offsetof(RowLoop, entry) == 40);

// The rows loops' shared assembly. DIGITS_ROW_ENTRIES fills the entry table. DIGITS_ROW_LOOP is
// one row from the label .Lrow: r[0 .. 4 passes) += a * b[0] from the entry .Lpass0 to .Lpass3
// its length asks for, with both carry chains (the overflow flag's adds the row already there),
// the carry stored just past the row and the row pointer moved on by one limb; the caller then
// moves the state on and loops back to .Lrow.
#define DIGITS_ROW_ENTRIES                                                                        \
    "leaq .Lpass0_%=(%%rip), %[t0]\n\t"                                                            \
    "movq %[t0], 40(%[p])\n\t"                                                                     \
    "leaq .Lpass1_%=(%%rip), %[t0]\n\t"                                                            \
    "movq %[t0], 48(%[p])\n\t"                                                                     \
    "leaq .Lpass2_%=(%%rip), %[t0]\n\t"                                                            \
    "movq %[t0], 56(%[p])\n\t"                                                                     \
    "leaq .Lpass3_%=(%%rip), %[t0]\n\t"                                                            \
    "movq %[t0], 64(%[p])\n\t"

#define DIGITS_ROW_LOOP                                                                           \
    ".Lrow_%=:\n\t"                                                                                \
    "movq 24(%[p]), %[t2]\n\t"                                                                     \
    "movq (%[t2]), %%rdx\n\t"                                                                      \
    "addq $8, 24(%[p])\n\t"                                                                        \
    "movq (%[p]), %[a]\n\t"                                                                        \
    "movq %[row], %[r]\n\t"                                                                        \
    "movq 8(%[p]), %%rcx\n\t"                                                                      \
    "movq 32(%[p]), %[t0]\n\t"                                                                     \
    "xorl %k[c], %k[c]\n\t"                                                                        \
    "xorl %k[t1], %k[t1]\n\t" /* clears CF and OF; t1 = c = 0 for either entry */                  \
    "jmp *40(%[p],%[t0],8)\n\t"                                                                    \
    ".p2align 4\n\t"                                                                               \
    ".Lpass0_%=:\n\t"                                                                              \
    "mulxq (%[a]), %[t0], %[t1]\n\t"                                                               \
    "adcxq %[c], %[t0]\n\t"                                                                        \
    "adoxq (%[r]), %[t0]\n\t"                                                                      \
    "movq %[t0], (%[r])\n\t"                                                                       \
    ".Lpass1_%=:\n\t"                                                                              \
    "mulxq 8(%[a]), %[t2], %[c]\n\t"                                                               \
    "adcxq %[t1], %[t2]\n\t"                                                                       \
    "adoxq 8(%[r]), %[t2]\n\t"                                                                     \
    "movq %[t2], 8(%[r])\n\t"                                                                      \
    ".Lpass2_%=:\n\t"                                                                              \
    "mulxq 16(%[a]), %[t0], %[t1]\n\t"                                                             \
    "adcxq %[c], %[t0]\n\t"                                                                        \
    "adoxq 16(%[r]), %[t0]\n\t"                                                                    \
    "movq %[t0], 16(%[r])\n\t"                                                                     \
    ".Lpass3_%=:\n\t"                                                                              \
    "mulxq 24(%[a]), %[t2], %[c]\n\t"                                                              \
    "adcxq %[t1], %[t2]\n\t"                                                                       \
    "adoxq 24(%[r]), %[t2]\n\t"                                                                    \
    "movq %[t2], 24(%[r])\n\t"                                                                     \
    "leaq 32(%[a]), %[a]\n\t"                                                                      \
    "leaq 32(%[r]), %[r]\n\t"                                                                      \
    "leaq -1(%%rcx), %%rcx\n\t"                                                                    \
    "jrcxz .Lend_%=\n\t"                                                                           \
    "jmp .Lpass0_%=\n\t"                                                                           \
    ".Lend_%=:\n\t"                                                                                \
    "movl $0, %k[t0]\n\t"                                                                          \
    "adcxq %[t0], %[c]\n\t"                                                                        \
    "adoxq %[t0], %[c]\n\t"                                                                        \
    "movq %[c], (%[r])\n\t" /* the pass ended just past the row */                                 \
    "addq $8, %[row]\n\t"

// The rows of a product after the first, r[j .. j + an] += a * b[j] for j = 1 .. bn - 1, in one
// assembly loop: the entry into the four-limb pass, the pointers and the row count are set up
// once, so a row costs its limbs and a few instructions more, which counts at the lengths where
// schoolbook is used. bn >= 2, an >= 1; r[0 .. an] holds the first row.
void addmul_rows_mulx(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn) {
    const std::size_t skip = (4 - an % 4) % 4;
    RowLoop p = {reinterpret_cast<std::uintptr_t>(a) - 8 * skip, (an + skip) / 4, bn - 1, b + 1,
                 skip, {}};
    std::uintptr_t row = reinterpret_cast<std::uintptr_t>(r + 1) - 8 * skip;
    Limb* rp;
    const Limb* ap;
    Limb c, t0, t1, t2;
    __asm__ volatile(DIGITS_ROW_ENTRIES DIGITS_ROW_LOOP
                     "decq 16(%[p])\n\t"
                     "jnz .Lrow_%=\n\t"
                     : [r] "=&r"(rp), [a] "=&r"(ap), [row] "+&r"(row), [c] "=&r"(c),
                       [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
                     : [p] "r"(&p)
                     : "rcx", "rdx", "cc", "memory");
}

// The cross products' rows after the first, r[2i + 1 .. n + i) += a[i + 1 .. n) * a[i] and
// r[n + i] = the carry, for i = 1 .. n - 2, in one assembly loop as addmul_rows_mulx: each row is
// one limb shorter than the one before, so its entry into the four-limb pass moves on by one,
// and every fourth row the pass count drops by one and the starting pointers move on by a whole
// pass. n >= 3; r[1 .. n] holds the first row.
void addmul_triangle_mulx(Limb* r, const Limb* a, std::size_t n) {
    const std::size_t len = n - 2;  // the second row's length
    const std::size_t skip = (4 - len % 4) % 4;
    RowLoop p = {reinterpret_cast<std::uintptr_t>(a + 2) - 8 * skip, (len + skip) / 4, n - 2,
                 a + 1, skip, {}};
    std::uintptr_t row = reinterpret_cast<std::uintptr_t>(r + 3) - 8 * skip;
    Limb* rp;
    const Limb* ap;
    Limb c, t0, t1, t2;
    __asm__ volatile(DIGITS_ROW_ENTRIES DIGITS_ROW_LOOP
                     "movq 32(%[p]), %[t0]\n\t"
                     "incq %[t0]\n\t"
                     "cmpq $4, %[t0]\n\t"
                     "jne 1f\n\t"
                     "xorl %k[t0], %k[t0]\n\t"  // a whole pass fewer: the pointers move on by one
                     "addq $32, (%[p])\n\t"
                     "addq $32, %[row]\n\t"
                     "decq 8(%[p])\n\t"
                     "1:\n\t"
                     "movq %[t0], 32(%[p])\n\t"
                     "decq 16(%[p])\n\t"
                     "jnz .Lrow_%=\n\t"
                     : [r] "=&r"(rp), [a] "=&r"(ap), [row] "+&r"(row), [c] "=&r"(c),
                       [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
                     : [p] "r"(&p)
                     : "rcx", "rdx", "cc", "memory");
}

#undef DIGITS_ROW_LOOP
#undef DIGITS_ROW_ENTRIES

// r[0 .. 2n) = 2 r + the squares a_i^2 at limbs 2i, n >= 1: the doubling as r + r on the carry
// flag's chain (adcx), the squares on the overflow flag's (adox), both at once; two limbs of a
// per loop pass (the odd one last), since the loop's own count and jumps cost as much as a limb.
void double_add_squares_mulx(Limb* r, const Limb* a, std::size_t n) {
    std::size_t count = n / 2;
    const std::size_t odd = n % 2;
    Limb lo, hi, t0, t1;
#define DIGITS_DIAG(at_a, at_r0, at_r1)                                                            \
    "movq " at_a "(%[a]), %%rdx\n\t"                                                               \
    "mulxq %%rdx, %[lo], %[hi]\n\t"                                                                \
    "movq " at_r0 "(%[r]), %[t0]\n\t"                                                              \
    "movq " at_r1 "(%[r]), %[t1]\n\t"                                                              \
    "adcxq %[t0], %[t0]\n\t"                                                                       \
    "adcxq %[t1], %[t1]\n\t"                                                                       \
    "adoxq %[lo], %[t0]\n\t"                                                                       \
    "adoxq %[hi], %[t1]\n\t"                                                                       \
    "movq %[t0], " at_r0 "(%[r])\n\t"                                                              \
    "movq %[t1], " at_r1 "(%[r])\n\t"
    __asm__ volatile(
        "xorl %k[t0], %k[t0]\n\t"  // clears CF and OF
        "jrcxz .Ldiag_pairs_end_%=\n\t"
        ".p2align 4\n\t"
        ".Ldiag_%=:\n\t" DIGITS_DIAG("0", "0", "8") DIGITS_DIAG("8", "16", "24")
        "leaq 16(%[a]), %[a]\n\t"
        "leaq 32(%[r]), %[r]\n\t"
        "leaq -1(%[n]), %[n]\n\t"  // lea, mov and jrcxz leave both carry chains alone
        "jrcxz .Ldiag_pairs_end_%=\n\t"
        "jmp .Ldiag_%=\n\t"
        ".Ldiag_pairs_end_%=:\n\t"
        "movq %[odd], %[n]\n\t"
        "jrcxz .Ldiag_end_%=\n\t" DIGITS_DIAG("0", "0", "8")
        ".Ldiag_end_%=:\n\t"
        : [r] "+&r"(r), [a] "+&r"(a), [n] "+&c"(count), [lo] "=&r"(lo), [hi] "=&r"(hi),
          [t0] "=&r"(t0), [t1] "=&r"(t1)
        : [odd] "r"(odd)
        : "rdx", "cc", "memory");
#undef DIGITS_DIAG
}

bool detect_mulx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx");
}
#else
constexpr bool kHaveMulxKernel = false;
#endif

// The rows, portable or in assembly.
template <bool kMulx>
inline Limb row_addmul(Limb* r, const Limb* a, std::size_t n, Limb m) {
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (kMulx) return addmul_1_mulx(r, a, n, m);
#endif
    return addmul_1(r, a, n, m);
}

template <bool kMulx>
inline Limb row_mul(Limb* r, const Limb* a, std::size_t n, Limb m) {
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (kMulx) return mul_1_mulx(r, a, n, m);
#endif
    return mul_1(r, a, n, m);
}

template <bool kMulx>
void mul_rows(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn) {
    r[an] = row_mul<kMulx>(r, a, an, b[0]);
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (kMulx) {
        if (bn >= 2) addmul_rows_mulx(r, a, an, b, bn);
        return;
    }
#endif
    for (std::size_t j = 1; j < bn; ++j) r[an + j] = row_addmul<kMulx>(r + j, a, an, b[j]);
}

// The products a_i a_j for i < j once, doubled by a shift, then the squares a_i^2 added on the
// diagonal.
template <bool kMulx>
void sqr_rows(Limb* r, const Limb* a, std::size_t n) {
    if (n == 1) {
        const WideLimb p = WideLimb(a[0]) * a[0];
        r[0] = Limb(p);
        r[1] = Limb(p >> 64);
        return;
    }
    // cross products into r[1 .. 2n - 1)
    r[n] = row_mul<kMulx>(r + 1, a + 1, n - 1, a[0]);
    r[0] = 0;
    r[2 * n - 1] = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (kMulx) {
        if (n >= 3) addmul_triangle_mulx(r, a, n);
        double_add_squares_mulx(r, a, n);
        return;
    }
#endif
    for (std::size_t i = 1; i + 1 < n; ++i)
        r[n + i] = row_addmul<kMulx>(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
    Limb shifted = 0, carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const WideLimb sq = WideLimb(a[i]) * a[i];
        const Limb lo = r[2 * i], hi = r[2 * i + 1];
        r[2 * i] = add_carry((lo << 1) | shifted, Limb(sq), carry);
        r[2 * i + 1] = add_carry((hi << 1) | (lo >> 63), Limb(sq >> 64), carry);
        shifted = hi >> 63;
    }
}

}  // namespace

bool mulx_rows_available() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool available = detect_mulx();
    return available;
#else
    return false;
#endif
}

void mul_basecase_rows(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn,
                       bool mulx) {
    assert(an >= bn && bn >= 1);
    assert(!mulx || mulx_rows_available());
    if (kHaveMulxKernel && mulx)
        mul_rows<true>(r, a, an, b, bn);
    else
        mul_rows<false>(r, a, an, b, bn);
}

void sqr_basecase_rows(Limb* r, const Limb* a, std::size_t n, bool mulx) {
    assert(n >= 1);
    assert(!mulx || mulx_rows_available());
    if (kHaveMulxKernel && mulx)
        sqr_rows<true>(r, a, n);
    else
        sqr_rows<false>(r, a, n);
}

void mul_basecase(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn) {
    mul_basecase_rows(r, a, an, b, bn, mulx_rows_available());
}

void sqr_basecase(Limb* r, const Limb* a, std::size_t n) {
    sqr_basecase_rows(r, a, n, mulx_rows_available());
}

}  // namespace digits::limbs
