// Random operands for the benchmarks: n words from the generator, most significant first, with
// `top` or-ed into the leading word so that the value has exactly n words.
#pragma once

#include <random>

#include "natural/big_natural.h"

namespace bench {

template <class Generator>
digits::BigNatural random_natural(digits::Digit n, Generator& rng, digits::Digit top) {
    digits::BigNatural x;
    digits::Digit* w = x.setsize(n);
    for (digits::Digit i = 0; i < n; ++i) w[i] = digits::Digit(rng());
    w[0] |= top;
    return x;
}

}  // namespace bench
