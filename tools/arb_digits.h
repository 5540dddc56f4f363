// Truncated decimal digits of the five constants from Arb, proved by its error balls.
#pragma once

#include <arb.h>
#include <flint/fmpz.h>

#include <string>

#include "ball_digits.h"

namespace reference {

inline std::string arb_digits(int constant, unsigned long n) {
    return ball_digits(constant, n, "arb");
}

}  // namespace reference
