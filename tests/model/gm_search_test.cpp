// Sample-vector checks and the 1-D searches that every interpolation rests on.

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"

namespace {

Eigen::VectorXd vec(std::initializer_list<double> v) {
    Eigen::VectorXd out(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double d : v) out[i++] = d;
    return out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Order and spacing are checked on the same vectors, so one case fixes both answers. "Increasing"
// here allows equal neighbours: {1, 1, 2} passes. The spacing test ignores direction: {3, 2, 1} is
// even. For the tolerance cases the steps are 1 and 1.0000005, which differ by 5e-7 and pass at
// 1e-6, while steps 1 and 1.01 differ by 0.01 and fail. With one or two samples there is at most
// one step, so there is nothing to compare against.
TEST(GmSequence, MonotonicAndEvenSpacing) {
    struct Case {
        const char* what;
        Eigen::VectorXd x;
        bool increasing;
        bool even;  // with tol 1e-6
    };
    // In the NaN case, 0.5 lies below 1 once the NaN is skipped, yet the order test is expected to
    // pass. Only the spacing test rejects the NaN.
    const std::vector<Case> cases = {
        {"empty", Eigen::VectorXd(), true, true},
        {"one sample", vec({3}), true, true},
        {"equal neighbours pass", vec({1, 1, 2}), true, false},
        {"a step back", vec({1, 2, 1.5}), false, false},
        {"within relative tolerance", vec({0, 1, 2.0000005}), true, true},
        {"outside tolerance", vec({0, 1, 2.01}), true, false},
        {"two samples are always even", vec({5, 7}), true, true},
        {"two samples, decreasing", vec({7, 5}), false, true},
        {"decreasing but evenly spaced", vec({3, 2, 1}), false, true},
        {"NaN never fails the order test but is not evenly spaced", vec({1, kNaN, 0.5}), true,
         false},
        {"an infinite sample is not evenly spaced", vec({0, 1, HUGE_VAL}), true, false},
        {"constant samples: equal (zero) steps", vec({2, 2, 2}), true, true},
    };
    // The case name is streamed into each failure message, because the two predicates share the
    // loop and would otherwise be hard to tell apart.
    for (const auto& c : cases) {
        EXPECT_EQ(GM::isMonotonicallyIncreasing(c.x), c.increasing) << c.what;
        EXPECT_EQ(GM::isEvenlySpaced(c.x, 1e-6), c.even) << c.what;
    }
    // The tolerance is relative to the first step and its bound is inclusive.
    EXPECT_TRUE(GM::isEvenlySpaced(vec({0, 1000, 2001}), 1e-3));
    // Worked bound: the steps are 1000 and 1001, so the difference is 1. That is exactly 1e-3
    // times the first step, so it passes at 1e-3 and fails at 0.999e-3.
    EXPECT_FALSE(GM::isEvenlySpaced(vec({0, 1000, 2001}), 0.999e-3));
    // A tolerance of zero still passes with two samples, because the single step has nothing to
    // differ from.
    EXPECT_TRUE(GM::isEvenlySpaced(vec({5, 7}), 0.0));
}

// On {1, 2, 3}, 1.5 is equally far from samples 0 and 1 and gives 0, so ties go to the lower
// index. 2.5 gives 1 by the same rule, and 2.51 gives 2. Values outside the axis take the nearest
// end: -4 gives 0 and 9 gives 2.
TEST(GmFindIndex, NearestSampleAndTies) {
    const Eigen::VectorXd x = vec({1, 2, 3});
    struct Case {
        double value;
        int expected;
    };
    const std::vector<Case> cases = {
        {1.5, 0}, {1.6, 1}, {-4, 0}, {9, 2}, {2, 1}, {2.5, 1}, {2.51, 2}, {1, 0}, {3, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(GM::findIndex(c.value, x), c.expected) << c.value;

    // An empty axis still yields index 0 rather than a failure. Callers must not use that index to
    // read the vector.
    EXPECT_EQ(GM::findIndex(5.0, Eigen::VectorXd()), 0);
    // -0.0 and 0.0 compare equal, so either signed zero finds sample 0.
    EXPECT_EQ(GM::findIndex(-0.0, vec({0.0, 1.0})), 0);
    EXPECT_EQ(GM::findIndex(0.0, vec({-0.0, 1.0})), 0);

    // A random increasing axis: the answer is always a nearest sample, the lower on a tie.
    std::mt19937_64 rng(7);
    // Steps are drawn from [0, 1), so the axis never decreases. The values to find span [-2, 30),
    // which reaches below every possible first sample and often past the last one.
    std::uniform_real_distribution<double> step(0.0, 1.0), pick(-2.0, 30.0);
    for (int trial = 0; trial < 200; ++trial) {
        // Axis sizes cycle through 1 to 17, so single-sample axes are covered too.
        Eigen::VectorXd a(1 + trial % 17);
        a[0] = pick(rng);
        for (Eigen::Index i = 1; i < a.size(); ++i) a[i] = a[i - 1] + step(rng);
        const double v = pick(rng);
        const int k = GM::findIndex(v, a);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, a.size());
        // Brute-force check: no sample is strictly nearer than a[k]. On an equal distance, k must
        // be the smallest such index.
        for (Eigen::Index j = 0; j < a.size(); ++j) {
            EXPECT_LE(std::abs(a[k] - v), std::abs(a[j] - v));
            if (std::abs(a[j] - v) == std::abs(a[k] - v)) {
                EXPECT_LE(k, j);
            }
        }
    }
}

// A search result: the two sample indices and their weights. w1 belongs to p1 and w2 to p2, so w1
// * x[p1] + w2 * x[p2] reproduces the value searched for.
struct Bracket {
    int p1, p2;
    double w1, w2;
};

// Worked inside case: 2.25 on {1, 2, 3} lies between samples 1 and 2, and w1 = (3 - 2.25) / (3 -
// 2) = 0.75. A value on an inner sample takes the lower pair with all weight on p2. Outside the
// axis, both indices sit on the nearer end, with weight 1 on p1. With {1, 1, 2} and 1.5, p1 is the
// second 1, because that is the last sample below the value.
TEST(GmFindIndex2, BracketsAndClampsOnASampleVector) {
    struct Case {
        const char* what;
        Eigen::VectorXd x;
        double x0;
        Bracket want;
    };
    const std::vector<Case> cases = {
        {"inside", vec({1, 2, 3}), 2.25, {1, 2, 0.75, 0.25}},
        {"on an inner sample: upper end of the lower bracket", vec({1, 2, 3}), 2, {0, 1, 0, 1}},
        {"below the axis", vec({1, 2, 3}), 0.5, {0, 0, 1, 0}},
        {"above the axis", vec({1, 2, 3}), 5, {2, 2, 1, 0}},
        {"on the first sample", vec({1, 2, 3}), 1, {0, 0, 1, 0}},
        {"on the last sample", vec({1, 2, 3}), 3, {2, 2, 1, 0}},
        {"one sample", vec({4}), 9, {0, 0, 1, 0}},
        {"repeated samples below", vec({1, 1, 2}), 1.5, {1, 2, 0.5, 0.5}},
        {"-0 is the first sample 0", vec({0, 1}), -0.0, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        // The -7 sentinels show that every output is written on success.
        Bracket b{-7, -7, -7, -7};
        const GSTAT st = GM::findIndex2(c.x0, c.x, b.p1, b.p2, b.w1, b.w2);
        EXPECT_TRUE(st.is_success()) << c.what;
        EXPECT_TRUE(st.get_messages().empty()) << c.what;
        EXPECT_EQ(b.p1, c.want.p1) << c.what;
        EXPECT_EQ(b.p2, c.want.p2) << c.what;
        // EXPECT_DOUBLE_EQ allows four units in the last place, so computed weights such as 0.75
        // need not be bit-exact.
        EXPECT_DOUBLE_EQ(b.w1, c.want.w1) << c.what;
        EXPECT_DOUBLE_EQ(b.w2, c.want.w2) << c.what;
    }
}

// An empty vector fails with code 138, no keywords and a fixed message, and leaves all four
// outputs at their sentinels.
TEST(GmFindIndex2, FailuresLeaveWeightsAlone) {
    Bracket b{-7, -7, -7, -7};
    GSTAT st = GM::findIndex2(1.0, Eigen::VectorXd(), b.p1, b.p2, b.w1, b.w2);
    EXPECT_FALSE(st.is_success());
    ASSERT_EQ(st.get_messages().size(), 1u);
    EXPECT_EQ(st.get_messages()[0].code, 138u);
    EXPECT_TRUE(st.get_messages()[0].keywords.empty());
    EXPECT_EQ(st.get_message(), "Empty array when finding nearest index.");
    EXPECT_EQ(b.p1, -7);
    EXPECT_EQ(b.p2, -7);
    EXPECT_EQ(b.w1, -7);
    EXPECT_EQ(b.w2, -7);

    // A zero-width bracket can only come from an axis that is not increasing; NaN reaches
    // the last bracket, which here has two equal samples.
    st = GM::findIndex2(kNaN, vec({1, 2, 2}), b.p1, b.p2, b.w1, b.w2);
    EXPECT_FALSE(st.is_success());
    ASSERT_EQ(st.get_messages().size(), 1u);
    EXPECT_EQ(st.get_messages()[0].code, 139u);
    EXPECT_EQ(st.get_message(),
              "Array is not monotonically increasing when finding nearest index.");
    // The indices of the offending pair are written before the zero-width check fails; only the
    // weights stay untouched.
    EXPECT_EQ(b.p1, 1);
    EXPECT_EQ(b.p2, 2);
    EXPECT_EQ(b.w1, -7);
    EXPECT_EQ(b.w2, -7);
}

// Uniform-grid form: start x1, end x2, step dx and count N. Worked: (0.6 - 0) / 0.25 = 2.4 puts
// 0.6 between samples 2 and 3 (0.5 and 0.75). That gives w2 = 0.4 and w1 = 0.6.
TEST(GmFindIndex2, UniformGridAgreesWithTheSampleVector) {
    {
        Bracket b{};
        EXPECT_TRUE(GM::findIndex2(0.6, 0.0, 1.0, 0.25, 5, b.p1, b.p2, b.w1, b.w2).is_success());
        EXPECT_EQ(b.p1, 2);
        EXPECT_EQ(b.p2, 3);
        EXPECT_NEAR(b.w1, 0.6, 1e-12);
        EXPECT_NEAR(b.w2, 0.4, 1e-12);
    }
    // Random grids: both searches reproduce x0 by linear interpolation inside the axis,
    // clamp outside it, and agree with each other.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 500; ++trial) {
        // Sample counts cycle through 1 to 12. Steps of at least 0.01 keep the brackets wide
        // enough for the 1e-12 position check.
        const int N = 1 + trial % 12;
        const double x1 = -5.0 + 10.0 * u(rng);
        const double dx = 0.01 + u(rng);
        Eigen::VectorXd x(N);
        for (int i = 0; i < N; ++i) x[i] = x1 + i * dx;
        // x2 is taken from the built vector so that both searches end on the same double.
        const double x2 = x[N - 1];
        // x0 ranges from one step below x1 to x1 + N dx, one step beyond the last sample, so both
        // clamped ends get exercised.
        const double x0 = x1 - dx + (N + 1) * dx * u(rng);
        Bracket a{}, b{};
        ASSERT_TRUE(GM::findIndex2(x0, x, a.p1, a.p2, a.w1, a.w2).is_success());
        ASSERT_TRUE(GM::findIndex2(x0, x1, x2, dx, N, b.p1, b.p2, b.w1, b.w2).is_success());
        for (const Bracket& r : {a, b}) {
            ASSERT_LE(0, r.p1);
            ASSERT_LE(r.p1, r.p2);
            ASSERT_LT(r.p2, N);
            EXPECT_NEAR(r.w1 + r.w2, 1.0, 1e-15);
            EXPECT_GE(r.w2, 0.0);
            EXPECT_LE(r.w2, 1.0);
            // For N = 1, x1 and x2 coincide and every value clamps to that single sample.
            const double clamped = std::min(std::max(x0, x1), x2);
            EXPECT_NEAR(r.w1 * x[r.p1] + r.w2 * x[r.p2], clamped, 1e-12);
        }
        // Equal brackets must give equal weights. Otherwise, the two forms may only differ in
        // picking the lower or upper pair around an inner sample.
        if (a.p1 == b.p1 && a.p2 == b.p2) {
            EXPECT_NEAR(a.w1, b.w1, 1e-9);
        } else {
            // Only a value on an inner sample may bracket differently (lower or upper pair);
            // the interpolated position is then the same sample.
            EXPECT_NEAR(a.w1 * x[a.p1] + a.w2 * x[a.p2], b.w1 * x[b.p1] + b.w2 * x[b.p2], 1e-9);
        }
    }
}

// Each case is expected to return the last sample, with weights exactly 1 and 0. This holds when
// x2 lies beyond the last sample (N = 3 and dx = 0.25 end at 0.5, not 1.0), and for a zero step.
// It also holds for a step so small that 0.5 / 1e-310 exceeds the double range.
TEST(GmFindIndex2, UniformGridNeverPassesTheLastSample) {
    struct Case {
        const char* what;
        double x0, x1, x2, dx;
        int N;
    };
    const std::vector<Case> cases = {
        // 0.3 + 1 * 0.7 rounds to 1.0, but (nextafter(1.0, 0) - 0.3) / 0.7 is exactly 1.0.
        {"rounding just below x2", std::nextafter(1.0, 0.0), 0.3, 1.0, 0.7, 2},
        {"x2 beyond the last sample", 0.9, 0.0, 1.0, 0.25, 3},
        {"one sample, x2 above it", 0.5, 0.0, 1.0, 0.25, 1},
        {"zero step", 0.5, 0.0, 1.0, 0.0, 4},
        {"huge quotient", 0.5, 0.0, 1.0, 1e-310, 4},
    };
    for (const auto& c : cases) {
        Bracket b{-7, -7, -7, -7};
        EXPECT_TRUE(GM::findIndex2(c.x0, c.x1, c.x2, c.dx, c.N, b.p1, b.p2, b.w1, b.w2)
                        .is_success())
            << c.what;
        EXPECT_EQ(b.p1, c.N - 1) << c.what;
        EXPECT_EQ(b.p2, c.N - 1) << c.what;
        EXPECT_EQ(b.w1, 1.0) << c.what;
        EXPECT_EQ(b.w2, 0.0) << c.what;
    }

    // No samples at all: nothing can be indexed.
    Bracket b{-7, -7, -7, -7};
    // With N = 0 the uniform form fails with the same code 138 as an empty vector, and the indices
    // stay at their sentinels.
    const GSTAT st = GM::findIndex2(0.5, 0.0, 1.0, 0.25, 0, b.p1, b.p2, b.w1, b.w2);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(st.get_last_code(), 138u);
    EXPECT_EQ(b.p1, -7);
    EXPECT_EQ(b.p2, -7);
}

// NaN is reported as success in both forms. The indices stay inside the axis, so reads through
// them stay in range, while the NaN weights carry the invalid value into any result.
TEST(GmFindIndex2, NaNKeepsIndicesValidAndTheResultNotFinite) {
    Bracket b{-7, -7, -7, -7};
    EXPECT_TRUE(GM::findIndex2(kNaN, 0.0, 1.0, 0.25, 5, b.p1, b.p2, b.w1, b.w2).is_success());
    EXPECT_TRUE(0 <= b.p1 && b.p1 <= b.p2 && b.p2 < 5);
    EXPECT_TRUE(std::isnan(b.w1) && std::isnan(b.w2));

    b = {-7, -7, -7, -7};
    EXPECT_TRUE(GM::findIndex2(kNaN, vec({1, 2, 3}), b.p1, b.p2, b.w1, b.w2).is_success());
    EXPECT_TRUE(0 <= b.p1 && b.p1 <= b.p2 && b.p2 < 3);
    EXPECT_TRUE(std::isnan(b.w1) && std::isnan(b.w2));
}

}  // namespace

// On any non-decreasing axis the bracket is the one neighbour pair with x[p1] < x0 <= x[p2]
// (p1 = the number of samples below x0, minus one), however evenly the samples are spread.
TEST(GmFindIndex2, BracketIsTheOnePairAroundTheValueOnAnyAxis) {
    // The generator is seeded, so every axis and query value repeats from run to run.
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto make_axis = [&](int kind, int n) {
        Eigen::VectorXd x(n);
        double v = -3.0;
        for (int i = 0; i < n; ++i) {
            switch (kind) {
                case 0: v = -3.0 + 0.25 * i; break;                          // even
                case 1: v += 0.25 * (1.0 + 0.3 * (u(g) - 0.5)); break;       // jittered
                case 2: v = i == 0 ? 1e-6 : v * 3.0; break;                  // geometric
                // About 30% of steps are zero. This makes runs of equal samples, where the bracket
                // must skip to the last sample below x0.
                case 3: v += u(g) < 0.3 ? 0.0 : u(g); break;                 // repeats
                // The first half of the samples step by 1e-3 and the rest by 100, so a
                // proportional guess from the ends would land in the wrong bracket.
                default: v += i < n / 2 ? 1e-3 : 100.0; break;               // two scales
            }
            x(i) = v;
        }
        return x;
    };
    for (int kind = 0; kind < 5; ++kind) {
        for (int n : {2, 3, 7, 40}) {
            const Eigen::VectorXd x = make_axis(kind, n);
            for (int q = 0; q < 300; ++q) {
                // Values between the ends, and every inner sample itself.
                const double x0 = q < n ? x(q) : x(0) + (x(n - 1) - x(0)) * u(g);
                // The strict test also drops values equal to an end that is repeated, which a
                // repeating axis can produce.
                if (!(x(0) < x0 && x0 < x(n - 1))) continue;  // the clamped ends are tested above
                int below = 0;
                // below counts the samples strictly under x0. An interior x0 gives 1 <= below <= n
                // - 1, so p1 = below - 1 and p2 = below are valid indices. Example: on {0, 1, 1,
                // 2}, x0 = 1 gives below = 1 and the pair (0, 1), with weight 0 on sample 0.
                for (int i = 0; i < n; ++i) below += x(i) < x0;
                int p1 = -7, p2 = -7;
                double w1 = -7, w2 = -7;
                ASSERT_TRUE(GM::findIndex2(x0, x, p1, p2, w1, w2).is_success());
                EXPECT_EQ(p1, below - 1) << "kind " << kind << " n " << n << " x0 " << x0;
                EXPECT_EQ(p2, below) << "kind " << kind << " n " << n << " x0 " << x0;
                // The denominator is positive because x(p1) < x0 <= x(p2).
                EXPECT_DOUBLE_EQ(w1, (x(p2) - x0) / (x(p2) - x(p1)));
                EXPECT_DOUBLE_EQ(w1 + w2, 1.0);
            }
        }
    }
}
