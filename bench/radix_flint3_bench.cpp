// needs: gmp flint3
// Decimal conversion of n-word (32-bit) values next to FLINT 3 on the same value in the same
// run: the stream insertion of a BigNatural (into a stream that drops its characters) next to
// fmpz_get_str(..., 10, ...), and BigNatural::parse next to fmpz_set_str. Each row first checks
// that both sides agree, then prints ours / FLINT 3. Times are medians of alternating rounds.
// Usage: radix_flint3_bench [largest n, default 1000000].
#include <gmp.h>
#include <flint/flint.h>
#include <flint/fmpz.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <utility>
#include <vector>

#include "bench/timing.h"
#include "natural/big_natural.h"

using namespace digits;
using bench::time_once;

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Median seconds per call of ours and the peer over alternating rounds (an odd count, at least
// three, more while they take less than about `budget` seconds in all).
std::pair<double, double> median_times(const std::function<void()>& ours,
                                       const std::function<void()>& peer, double budget = 1.0) {
    std::vector<double> a, b;
    double total = 0;
    while (a.size() < 3 || (total < budget && a.size() < 101) || a.size() % 2 == 0) {
        a.push_back(time_once(ours));
        b.push_back(time_once(peer));
        total += a.back() + b.back();
    }
    std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
    std::nth_element(b.begin(), b.begin() + b.size() / 2, b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    Digit largest = argc > 1 ? Digit(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    std::mt19937 rng(2025);
    std::printf("%-9s %9s %12s %12s %10s\n", "", "words", "ours [s]", "FLINT 3 [s]", "ours/FLINT");
    for (Digit n = 1000; n <= largest; n *= 10) {
        BigNatural x;
        Digit* w = x.setsize(n);
        for (Digit i = 0; i < n; ++i) w[i] = Digit(rng());
        w[0] |= 1;
        mpz_t m;
        mpz_init(m);
        mpz_import(m, n, 1, sizeof(Digit), 0, 0, x.msd);
        fmpz_t f;
        fmpz_init(f);
        fmpz_set_mpz(f, m);

        std::vector<char> text(mpz_sizeinbase(m, 10) + 2);
        fmpz_get_str(text.data(), 10, f);
        std::ostringstream check;
        check << x;
        if (check.str() != text.data()) {
            std::printf("decimal text differs from FLINT's at %u words\n", n);
            return 1;
        }
        NullBuffer sink;
        std::ostream null_out(&sink);
        auto [write_ours, write_flint] =
            median_times([&] { null_out << x; }, [&] { fmpz_get_str(text.data(), 10, f); });
        std::printf("%-9s %9u %12.6f %12.6f %10.2f\n", "write", n, write_ours, write_flint,
                    write_ours / write_flint);
        std::fflush(stdout);

        BigNatural y;
        fmpz_t g;
        fmpz_init(g);
        auto [parse_ours, parse_flint] = median_times([&] { y.parse(text.data(), 10); },
                                                      [&] { fmpz_set_str(g, text.data(), 10); });
        if (y.compare(x) != 0 || !fmpz_equal(g, f)) {
            std::printf("parse differs at %u words\n", n);
            return 1;
        }
        std::printf("%-9s %9u %12.6f %12.6f %10.2f\n", "parse", n, parse_ours, parse_flint,
                    parse_ours / parse_flint);
        std::fflush(stdout);
        fmpz_clear(g);
        fmpz_clear(f);
        mpz_clear(m);
    }
    flint_cleanup();
    return 0;
}
