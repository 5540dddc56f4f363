// The recursion of the check formulas' own splittings (pi's Chudnovsky and root series, the
// older zeta(3) series; the fast formulas run on constants/series.h): each
// sums A(k) p(a)...p(k) / (q(a)...q(k)) over a range [a, b) as T / Q, with P the product of the
// p(k), and joins two halves [a, m) and [m, b) by
//   P = P1 P2,  Q = Q1 Q2,  T = T1 Q2 + P1 T2.
#pragma once

#include "constants/parallel_halves.h"
#include "numbers/big_integer.h"

namespace digits {

// Fills P, Q, T of the range [a, b).
using SplitFn = void (*)(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T);

// Q = Q1 Q2 and T = T1 Q2 + P1 T2. T is formed first, while T1 still holds T(a, m); T1 is then
// reused for P1 T2.
inline void join_qt(BigInteger& Q, BigInteger& T, const BigInteger& P1, const BigInteger& Q1,
                    BigInteger& T1, const BigInteger& Q2, const BigInteger& T2) {
    T = T1 * Q2;
    T1 = T2 * P1;
    T.add(T1, T);
    Q = Q1 * Q2;
}

// P, Q, T of [a, b) from its two halves, each by `split`, split at floor((a + b) / 2).
template <SplitFn split>
void split_halves(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T) {
    const Digit m = a + (b - a) / 2;
    BigInteger P1, Q1, T1, P2, Q2, T2;
    split_in_parallel(b - a, [&] { split(a, m, P1, Q1, T1); }, [&] { split(m, b, P2, Q2, T2); });
    join_qt(Q, T, P1, Q1, T1, Q2, T2);
    P = P1 * P2;
}

// Q and T of [a, b), b - a >= 2, for the upper end of a sum: P(a, b) is never needed there, so
// the upper half recurses the same way while it has more than `leaf` terms, saving one large
// product per level.
template <SplitFn split, Digit leaf>
void split_upper(Digit a, Digit b, BigInteger& Q, BigInteger& T) {
    const Digit m = a + (b - a) / 2;
    BigInteger P1, Q1, T1, P2, Q2, T2;
    split_in_parallel(b - a, [&] { split(a, m, P1, Q1, T1); }, [&] {
        if (b - m > leaf)
            split_upper<split, leaf>(m, b, Q2, T2);
        else
            split(m, b, P2, Q2, T2);
    });
    join_qt(Q, T, P1, Q1, T1, Q2, T2);
}

}  // namespace digits
