// After a thread has warmed up, a call of either lens-design entry point on a surface that
// exists allocates nothing: diffraction rays (stochastic and with an asked order, on a plane and
// on a tilted normal, a surface of parameter cells) and user-defined surface requests (real
// traces on a plane and on a curved asphere, sags). Every allocation of the process goes through
// the counters of alloc_counter.h; where the allocator cannot be counted (sanitizers, Windows)
// the checks are skipped.
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "ltx_fixtures.h"
#include "surface_test_support.h"

namespace {

using namespace ltx_test;

// Two cell types, one gridded parameter: rays carry the parameter's value.
fixtures::GswmFileRecipe parameterRecipe() {
    fixtures::GswmFileRecipe s = fixtureRecipe(Fixture::IdentityTransmission);
    s.include_gridded = true;
    s.grid_names = {"width"};
    s.grid_values = {Eigen::Vector2d(0.0, 1.0)};
    for (fixtures::GswmSide* side : {&s.forward, &s.backward}) {
        const fixtures::Tensor7cdRow one = side->T_far;
        fixtures::Tensor7cdRow two(2, one.dimension(1), one.dimension(2), one.dimension(3),
                                   one.dimension(4), 2, 2);
        for (int c = 0; c < 2; ++c) two.chip(c, 0) = one.chip(0, 0) * std::complex<double>(0.9 - 0.2 * c);
        side->T_far = two;
        side->R_far = fixtures::Tensor7cdRow(2, one.dimension(1), one.dimension(2),
                                             one.dimension(3), 0, 2, 2);
    }
    return s;
}

// Allocations made while `call` runs on every element of `counted`, after it ran on every
// element of `warm` (the thread's first calls may allocate its scratch and find the surface).
template <typename T, typename F>
std::size_t allocationsOf(std::vector<T>& warm, std::vector<T>& counted, F call) {
    for (T& item : warm) call(item);
    return alloc_counter::countedIn([&] {
        for (T& item : counted) call(item);
    });
}

TEST(EntryPointAllocation, NonePerDiffractionCallAfterWarmUp) {
#if !GORVANE_ALLOC_COUNTING
    GTEST_SKIP() << "the allocator cannot be counted in this build";
#endif
    // The counters see both kinds of allocation, or the checks below would prove nothing.
    ASSERT_GE(alloc_counter::selfCheck(), 2u);
    test_support::ScratchDir dir("ltx-alloc-");
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    writeFixture(dir, "p.gswm", parameterRecipe());

    struct Case {
        const char* name;
        const char* model;
        bool stochastic;
        std::array<double, 3> normal;
        double rotation;  // degrees
    };
    const Case cases[] = {
        {"stochastic, plane", "t.gswm", true, {0, 0, 1}, 0},
        {"asked order, plane, rotated grating", "t.gswm", false, {0, 0, 1}, 30},
        {"asked order, tilted normal", "t.gswm", false, {0.1, -0.2, 1}, 0},
        {"stochastic, parameter cells", "p.gswm", true, {0, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records are made before counting: only the calls are counted.
        const auto records = [&](int n) {
            std::vector<Record> out(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                Record& r = out[static_cast<std::size_t>(i)];
                r.model(fixtureFolder(dir), u16(c.model));
                // Stochastic mode, Test Mode 0 (no log), the rotation; the second values of
                // the pairs are the cell parameters.
                r.pairs({{c.stochastic ? 1.0 : 0.0, 0.3 + 0.001 * i}, {0, 0}, {c.rotation, 0}});
                const double a = 0.01 * (i % 50);
                r.set3(rec::kDirection, std::sin(a), 0, std::cos(a));
                r.set3(rec::kNormal, c.normal[0], c.normal[1], c.normal[2]);
                r.set3(rec::kPosition, 0.1 * (i % 7), -0.05 * (i % 3), 0);
                r.set(rec::kWavelength, 0.55).set(rec::kIndexBefore, 1).set(rec::kIndexAfter, 1);
                r.set(rec::kFieldIn, 1.0).set(rec::kFieldIn + 32, 0.5);
            }
            return out;
        };
        std::vector<Record> warm = records(20), counted = records(500);
        int answered = 0;
        EXPECT_EQ(allocationsOf(warm, counted, [&](Record& r) {
                      answered += userDiffraction2D(r.data()) == 0 &&
                                  r.get(rec::kResultMarker) == 2.0;
                  }),
                  0u);
        EXPECT_EQ(answered, 520);
    }
}

TEST(EntryPointAllocation, NonePerSurfaceRequestAfterWarmUp) {
#if !GORVANE_ALLOC_COUNTING
    GTEST_SKIP() << "the allocator cannot be counted in this build";
#endif
    // The counters see both kinds of allocation, or the checks below would prove nothing.
    ASSERT_GE(alloc_counter::selfCheck(), 2u);
    surface_test::ModelsFolder models;

    struct Case {
        const char* name;
        const char* comment;
        int type;
        double curvature;
        double rotate;  // degrees
    };
    const Case cases[] = {
        {"real trace, plane", "transmission.gswm", 5, 0.0, 0},
        {"real trace, plane, rotated grating", "transmission_xy.gswm", 5, 0.0, 20},
        {"real trace, curved asphere", "transmission.gswm", 5, 0.01, 0},
        {"real trace, curved mirror", "mirror.gswm", 5, 0.01, 0},
        {"sag", "transmission.gswm", 3, 0.01, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool mirror = std::string(c.comment) == "mirror.gswm";
        const auto records = [&](int n) {
            std::vector<surface_test::SurfaceRecords> out(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                surface_test::SurfaceRecords& r = out[static_cast<std::size_t>(i)];
                r.comment(c.comment).type(c.type).conic(c.curvature, 0).param(3, c.rotate);
                r.position({0.1 * (i % 5), -0.2 * (i % 3), 0}).direction({0, 0, 1});
                r.mirror(mirror ? 1 : 0, mirror ? 1 : 0);
                r.field({surface_test::cplx(1, 0), surface_test::cplx(0, 0.5), 0.0});
            }
            return out;
        };
        std::vector<surface_test::SurfaceRecords> warm = records(20), counted = records(500);
        int answered = 0;
        EXPECT_EQ(allocationsOf(warm, counted,
                                [&](surface_test::SurfaceRecords& r) { answered += r.call() == 0; }),
                  0u);
        EXPECT_EQ(answered, 520);
    }
}

}  // namespace
