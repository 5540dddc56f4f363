// Uses the installed library as an outside program would: a product and a quotient of naturals,
// integers with signs, and a constant's digits, printed one per line.
#include <digits/constants/pi.h>
#include <digits/numbers/big_integer.h>

#include "constants/exp1.h"

#include <iostream>

int main() {
    using namespace digits;
    BigNatural a("123456789012345678901234567890", 10), b("987654321", 10), q, r;
    BigNatural p;
    p.mul(a, b);
    div(p, b, q, r);
    std::cout << p << "\n" << (q.compare(a) == 0 && r.is_zero() ? "quotient ok" : "quotient wrong") << "\n";
    BigInteger x(-7), y(6);
    BigInteger z(x * y);
    std::cout << (z.sign < 0 ? "-" : "") << static_cast<const BigNatural&>(z) << "\n";
    std::cout << Pi(30) << "\n" << Exp1(30) << "\n";
    return 0;
}
