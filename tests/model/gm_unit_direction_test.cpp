// Directions of any length become their unit vector: the same vector whatever the scale, unit
// input kept to the bit, no overflow or underflow at the extremes of the double range, and no
// unit vector for zero or non-finite input.

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "gm.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMin = std::numeric_limits<double>::denorm_min();

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Unit vectors as a host computes them: a rounding step or two off length 1. They come back
// unchanged, bit for bit.
TEST(GmUnitDirection, UnitInputIsKeptToTheBit) {
    const double s = std::sin(0.7), c = std::cos(0.7);
    const double cases[][3] = {
        {0.0, 0.0, 1.0},
        {0.0, 0.0, -1.0},
        {0.0, 0.0, std::nextafter(1.0, 2.0)},
        {s * std::cos(2.1), s * std::sin(2.1), c},
        {s * std::cos(-0.4), s * std::sin(-0.4), -c},
        {1.0, 0.0, 1e-300},  // grazing: the squared length is exactly 1
        {0.6, 0.8, -1e-170},
    };
    for (const auto& v : cases) {
        double x = v[0], y = v[1], z = v[2];
        ASSERT_TRUE(GM::toUnitDirection(x, y, z)) << v[0] << " " << v[1] << " " << v[2];
        EXPECT_TRUE(sameBits(x, v[0]) && sameBits(y, v[1]) && sameBits(z, v[2]))
            << v[0] << " " << v[1] << " " << v[2];
    }
}

// Any scale gives the unit vector of the direction: (3, 4, 12) is (3, 4, 12) / 13, also when
// the squares overflow (1e300) or underflow (subnormal components).
TEST(GmUnitDirection, ScaledInputGivesTheUnitVector) {
    struct Case {
        double x, y, z;  // direction
        double ux, uy, uz;  // its unit vector in closed form
    };
    const double r2 = 1.0 / std::sqrt(2.0);
    const Case cases[] = {
        {3, 4, 12, 3.0 / 13, 4.0 / 13, 12.0 / 13},
        {-3e-3, 4e-3, -12e-3, -3.0 / 13, 4.0 / 13, -12.0 / 13},
        // Powers of two keep the ratios exact in the subnormal range.
        {3 * 0x1p1000, 4 * 0x1p1000, 12 * 0x1p1000, 3.0 / 13, 4.0 / 13, 12.0 / 13},
        {-3 * 0x1p-1040, 4 * 0x1p-1040, 12 * 0x1p-1040, -3.0 / 13, 4.0 / 13, 12.0 / 13},
        {0, 0, 1e-320, 0, 0, 1},
        {0, 0, -kMin, 0, 0, -1},
        {1.7e308, 0, 1.7e308, r2, 0, r2},
        {1e160, 0, -1e160, r2, 0, -r2},  // squares overflow, the sum alone would not
        {2.0, 0.0, 1e-300, 1.0, 0.0, 5e-301},  // grazing, rescaled
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y, z = c.z;
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        ASSERT_TRUE(GM::toUnitDirection(x, y, z));
        EXPECT_NEAR(x, c.ux, 2e-16);
        EXPECT_NEAR(y, c.uy, 2e-16);
        EXPECT_NEAR(z, c.uz, 2e-16 * std::max(1.0, std::abs(c.uz)));
        EXPECT_EQ(std::signbit(z), std::signbit(c.z));
        EXPECT_NEAR(x * x + y * y + z * z, 1.0, 4e-16);
        if (std::abs(c.uz) < 1e-200) {
            EXPECT_NEAR(z / c.uz, 1.0, 1e-15);  // a tiny z keeps its digits
        }
    }
}

// No unit vector: zero, NaN, infinities. A direction whose unit vector has z = 0, given or only
// after scaling (1e-300 beside 1e300), runs along the surface: a vector, but no direction.
TEST(GmUnitDirection, NoUnitVectorOrAlongTheSurface) {
    const double none[][3] = {
        {0, 0, 0}, {-0.0, 0, -0.0}, {kNaN, 0, 1}, {0, kNaN, 1}, {0, 0, kNaN},
        {kInf, 0, 1}, {1, -kInf, 1}, {1, 1, kInf}, {kNaN, kInf, 0},
    };
    for (const auto& v : none) {
        double x = v[0], y = v[1], z = v[2];
        EXPECT_FALSE(GM::toUnitVector(x, y, z)) << v[0] << " " << v[1] << " " << v[2];
        x = v[0], y = v[1], z = v[2];
        EXPECT_FALSE(GM::toUnitDirection(x, y, z)) << v[0] << " " << v[1] << " " << v[2];
    }
    const double along[][3] = {{1, 0, 0}, {0.6, -0.8, -0.0}, {3, 4, 0}, {1e300, 0, 1e-300}};
    for (const auto& v : along) {
        double x = v[0], y = v[1], z = v[2];
        EXPECT_TRUE(GM::toUnitVector(x, y, z)) << v[0] << " " << v[1] << " " << v[2];
        EXPECT_NEAR(x * x + y * y, 1.0, 4e-16);
        x = v[0], y = v[1], z = v[2];
        EXPECT_FALSE(GM::toUnitDirection(x, y, z)) << v[0] << " " << v[1] << " " << v[2];
    }
}

}  // namespace
