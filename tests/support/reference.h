// Reference digits (tests/data/*.txt, made with MPFR and Arb) and the program's text of a value.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "numbers/fixed_point.h"

namespace digits::test {

// The whole reference file for a constant ("pi", "exp1", "zeta3", "gamma", "ln2"), read once.
inline const std::string& reference_file(const std::string& name) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    std::ifstream in(std::string(DIGITS_SOURCE_DIR) + "/tests/data/" + name + ".txt");
    std::stringstream text;
    text << in.rdbuf();
    return cache[name] = text.str();
}

// What the program writes for `decimals` digits of the constant: the integer part, then "." and
// the digits; "0." for a value below 1 even with no digits.
inline std::string expected_text(const std::string& name, size_t decimals) {
    const std::string& ref = reference_file(name);
    size_t point = ref.find('.');
    EXPECT_NE(point, std::string::npos) << "no reference file for " << name;
    EXPECT_LE(point + 1 + decimals, ref.size()) << "reference for " << name << " too short";
    if (decimals == 0 && ref.compare(0, point, "0") != 0) return ref.substr(0, point);
    return ref.substr(0, point + 1 + decimals);
}

// The text the result file would hold for x.
inline std::string text_of(const FixedPoint& x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

// Compares long digit strings without printing megabytes: reports the first difference.
inline ::testing::AssertionResult same_digits(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure()
           << "lengths " << got.size() << " and " << want.size() << ", first difference at "
           << i << ": got \"" << got.substr(i, 20) << "\", want \"" << want.substr(i, 20) << "\"";
}

// The first digit count from `from` on whose series takes a different number of terms than
// `from`'s: terms(words) is the term count at a precision of `words`, and a count d computes at
// digits_to_words(d + 9).
template <class Terms>
Digit next_term_count_step(Digit from, Terms terms) {
    const auto n = terms(digits_to_words(from + 9));
    Digit d = from;
    while (terms(digits_to_words(d + 9)) == n) ++d;
    return d;
}

}  // namespace digits::test
