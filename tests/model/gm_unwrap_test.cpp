// Phase unwrapping and the one-turn table of cell-type phases that map building looks up.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "model_builder.h"

namespace {

using gorvane_test::vec;
constexpr double kPi = 3.141592653589793;

// The size check is an ASSERT, so a length mismatch stops this helper before it indexes past the
// shorter vector. The test itself continues with the next case.
void expect_near_vec(const Eigen::VectorXd& got, const Eigen::VectorXd& want) {
    ASSERT_EQ(got.size(), want.size()) << got.transpose();
    for (Eigen::Index i = 0; i < want.size(); ++i) EXPECT_NEAR(got(i), want(i), 1e-12) << i;
}

TEST(UnwrapPhase, JumpsOfMoreThanPiGainOrLoseATurn) {
    struct Case {
        const char* what;
        Eigen::VectorXd in, out;
    };
    const std::vector<Case> cases = {
        {"a fall of 3.5 gains 2 pi", vec({0, -3.5}), vec({0, 2 * kPi - 3.5})},
        {"a rise of 3.5 loses 2 pi", vec({0, 3.5}), vec({0, 3.5 - 2 * kPi})},
        {"a step of exactly pi stays", vec({0, kPi, 0}), vec({0, kPi, 0})},
        {"a wrapped ramp becomes a straight line",
         vec({3.0, -2.283185307179586, -1.283185307179586, -0.283185307179586}),
         vec({3.0, 4.0, 5.0, 6.0})},
        {"each jump shifts everything after it", vec({0, 3.5, 7.0, 0.5}),
         vec({0, 3.5 - 2 * kPi, 7.0 - 4 * kPi, 0.5 - 2 * kPi})},
        {"empty", Eigen::VectorXd(), Eigen::VectorXd()},
        {"one element", vec({5.0}), vec({5.0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Eigen::VectorXd p = c.in;
        // Even empty and single-element input report success with no messages.
        const GSTAT st = GM::unwrap_phase(p);
        EXPECT_TRUE(st.is_success());
        EXPECT_TRUE(st.get_messages().empty());
        expect_near_vec(p, c.out);
    }
}

// Worked: {1, 3, 5, 7.5, 8} is shifted by its lowest phase to {0, 2, 4, 6.5, 7}. 6.5 is the first
// phase past 2 pi (about 6.283), so the list keeps 6.5 and drops 7. The falling list is cut after
// -6.5 and then shifted by -6.5 to start at 0. A single phase becomes 0.
TEST(TwoPiRange, KeepsOneTurnFromTheLowestPhase) {
    struct Case {
        const char* what;
        Eigen::VectorXd in, out;
    };
    const std::vector<Case> cases = {
        {"rising: cut after the first phase past 2 pi", vec({0, 2, 4, 6.5, 7}), vec({0, 2, 4, 6.5})},
        {"rising from an offset start", vec({1, 3, 5, 7.5, 8}), vec({0, 2, 4, 6.5})},
        {"falling: cut after the first below -2 pi, then shifted to start at 0",
         vec({0, -2, -4, -6.5, -7}), vec({6.5, 4.5, 2.5, 0})},
        {"two elements are never shortened", vec({0, -3.5}), vec({0, 2 * kPi - 3.5})},
        {"the last element is never the cut", vec({0, 3, 6, 6.5}), vec({0, 3, 6, 6.5})},
        {"wrapped phases are unwrapped first", vec({0, 2, 4, -0.2831853071795862}),
         vec({0, 2, 4, 6})},
        {"one element", vec({2.5}), vec({0})},
        {"empty", Eigen::VectorXd(), Eigen::VectorXd()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Eigen::VectorXd p = c.in;
        GM::get_2pi_range(p);
        expect_near_vec(p, c.out);
    }
}

}  // namespace
