// The root divisor's reciprocal against reciprocal() (division_paths.h), whose value it must give
// word for word: divisors on both sides of the schoolbook base and of the lengths from which and
// up to which the steps share a transform, and powers with zero words below them from none to
// past the point where the last step reaches them, its error term from a wrapped product and
// from the whole one.
#include <bit>

#include "natural/division_paths.h"
#include "natural/power_reciprocal.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Operands;
using test::from_mpz;

BigNatural with_top_bit(Operands& ops, Digit words) {
    BigNatural x = from_mpz(ops.draw(words));
    x.msd[0] |= Digit(1) << 31;
    return x;
}

TEST(PowerReciprocal, SharingStepsGiveReciprocalsValue) {
    Operands ops(71);
    for (Digit k : {2u, 59u, 60u, 61u, 62u, 121u, 250u, 500u, 1000u, 1001u, 2047u, 2500u, 3000u, 3001u, 4099u}) {
        for (int round = 0; round < 3; ++round) {
            BigNatural D = with_top_bit(ops, k), want, got;
            reciprocal(D, want);
            reciprocal_sharing(D, got);
            ASSERT_EQ(got.compare(want), 0) << k << " words, round " << round;
        }
    }
}

TEST(PowerReciprocal, PowerWithZeroWordsGivesReciprocalsValue) {
    Operands ops(72);
    for (Digit m : {3u, 40u, 70u, 300u, 1200u, 3500u}) {
        for (int round = 0; round < 2; ++round) {
            const BigNatural p = from_mpz(ops.draw(m));
            const Digit lead = Digit(std::countl_zero(p.msd[0]));
            const Digit L = wrapped_words(p.size + 2);
            // s: the shift that sets the top bit, and one word more when it is already set.
            for (Digit s : {lead, lead == 0 ? 32u : lead}) {
                BigNatural d(p);
                d <<= s;
                const Digit k0 = d.size;
                // j around the last step's h - 1 = (k0 + j + 1) / 2 (as far as h reaches past k0).
                for (Digit j : {0u, 1u, k0 / 2, k0 - 3, k0 - 2, k0 - 1, k0, k0 + 1, 2 * k0, 3 * k0}) {
                    if (j > 3 * k0) continue;
                    BigNatural D(d);
                    D.lmove(j);
                    BigNatural want;
                    reciprocal(D, want);
                    // The last step's product modulo B^L - 1, and whole.
                    for (Digit at : {L, 0u}) {
                        BigNatural got;
                        reciprocal_of_power(p, s, j, at, got);
                        ASSERT_EQ(got.compare(want), 0)
                            << m << " words, s " << s << ", j " << j << ", L " << at;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace digits
