// The rounded division's fast form against the plain one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/arith.h"

namespace vorla {
namespace {

TEST(RoundedDivTest, TheFastFormGivesThePlainQuotientEverywhere) {
    std::mt19937_64 rng(20270103);
    // Magnitudes around each form's limits (32 bits, 52 bits, beyond), and
    // numerators an exact half away from a multiple, where rounding turns.
    const int bits[] = {1, 8, 20, 31, 32, 33, 45, 51, 52, 53, 60, 62};
    for (int nb : bits) {
        for (int db : bits) {
            for (int i = 0; i < 2000; i++) {
                const uint64_t nMask = (uint64_t{1} << nb) - 1;
                const uint64_t dMask = (uint64_t{1} << db) - 1;
                int64_t d = static_cast<int64_t>(rng() & dMask);
                if (d <= 0) d = 1;
                int64_t n = static_cast<int64_t>(rng() & nMask);
                if (i % 4 == 1) {
                    // q * d + d / 2 and its neighbours, while it fits.
                    const int64_t q = n / d;
                    if (q < (INT64_MAX - d) / d) n = q * d + d / 2 + static_cast<int64_t>(i % 3) - 1;
                    if (n < 0) n = 0;
                }
                if (i & 2) n = -n;
                ASSERT_EQ(RoundedDivFast(n, d), RoundedDiv(n, d)) << n << " / " << d;
            }
        }
    }
    const int64_t edges[][2] = {{0, 1},
                                {1, 2},
                                {-1, 2},
                                {3, 2},
                                {-3, 2},
                                {(int64_t{1} << 52) - 1, 3},
                                {(int64_t{1} << 52), 3},
                                {-((int64_t{1} << 52) - 1), (int64_t{1} << 51) + 1},
                                {INT64_MAX, 1},
                                {INT64_MIN + 1, 7},
                                {INT64_MAX, INT64_MAX},
                                {UINT32_MAX, UINT32_MAX},
                                {int64_t{UINT32_MAX} + 1, 2}};
    for (const auto& e : edges)
        EXPECT_EQ(RoundedDivFast(e[0], e[1]), RoundedDiv(e[0], e[1])) << e[0] << " / " << e[1];
}

}  // namespace
}  // namespace vorla
