// The join step shared by the binary-splitting series of pi, its square root and zeta(3).
#pragma once

#include "numbers/big_integer.h"

namespace digits {

// For a range [a, b) split at m, with P1, Q1, T1 of [a, m) and P2, Q2, T2 of [m, b):
// Q = Q1 Q2 and T = T1 Q2 + P1 T2. T is formed first, while T1 still holds T(a, m); T1 is then
// reused for P1 T2. P(a, b) = P1 P2 is the caller's, and is never formed on the upper spine.
inline void join_qt(BigInteger& Q, BigInteger& T, const BigInteger& P1, const BigInteger& Q1,
                    BigInteger& T1, const BigInteger& Q2, const BigInteger& T2) {
    T = T1 * Q2;
    T1 = T2 * P1;
    T.add(T1, T);
    Q = Q1 * Q2;
}

}  // namespace digits
