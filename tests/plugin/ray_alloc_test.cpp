// After a thread has warmed up, tracing a ray allocates nothing, on a grating and on a surface
// with a cell map (inside the map, between its cells, outside it): every allocation of the
// process goes through the counters of alloc_counter.h, and none may happen while rays are
// traced. Where the allocator cannot be counted (sanitizers, Windows) the checks are skipped.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "map_host_support.h"
#include "ray_support.h"

namespace {

using alloc_counter::allocations;
using alloc_counter::counting;

using raytest::cplx;
using raytest::deg;
using raytest::TestRay;

struct Workload {
    const char* name;
    gorvane_test::ModelRecipe recipe;
    TraceSettings settings;
    bool oneArgument;
};

// Two gridded parameters (2 x 2 cells) blended between their samples: four cells per ray.
gorvane_test::ModelRecipe parameterRecipe() {
    raytest::GratingRecipe g;
    gorvane_test::ModelRecipe s = raytest::gratingModelRecipe(g);
    s.incl_gridded = true;
    s.interp_par = true;
    s.grid_names = {"width", "height"};
    s.grid_values = {gorvane_test::vec({0.0, 1.0}), gorvane_test::vec({0.0, 1.0})};
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            const GSWM::FarTensor one = s.far(fb, rt);
            GSWM::FarTensor four(4, one.dimension(1), one.dimension(2), one.dimension(3),
                                 one.dimension(4), 2, 2);
            for (int c = 0; c < 4; ++c) four.chip(c, 0) = one.chip(0, 0) * cplx(1.0 - 0.1 * c);
            s.far(fb, rt) = four;
        }
    return s;
}


TEST(RayAllocation, NonePerRayAfterWarmUp) {
#if !GORVANE_ALLOC_COUNTING
    GTEST_SKIP() << "the allocator cannot be counted in this build";
#endif
    // The counters see both kinds of allocation, or the check below would prove nothing.
    ASSERT_GE(alloc_counter::selfCheck(), 2u);

    std::vector<Workload> work;
    work.push_back({"grating, S/P, random order", raytest::gratingModelRecipe({}), {}, true});
    raytest::GratingRecipe xy;
    xy.interp_basis = "XY";
    work.push_back({"grating, X/Y, random order", raytest::gratingModelRecipe(xy), {}, true});
    raytest::GratingRecipe lossy;
    lossy.lossless = false;
    TraceSettings asked;
    asked.ask_specific_order = true;
    asked.rt = GSWM::TRANSMISSION;
    asked.order = gorvane_test::orders({{1, 0}});
    asked.check_index = 2;
    asked.flip = 0;
    work.push_back({"grating, asked order, lossy", raytest::gratingModelRecipe(lossy), asked, false});
    TraceSettings params;
    params.params = gorvane_test::vec({0.3, 0.7});
    work.push_back({"four parameter cells", parameterRecipe(), params, false});
    work.push_back({"plain interface", raytest::interfaceModelRecipe({}), {}, true});

    for (Workload& w : work) {
        SCOPED_TRACE(w.name);
        auto s = raytest::surfaceOf(w.recipe);
        // Rays from both sides, at several incidences, as a host sends them.
        auto traceBatch = [&](int n) {
            int traced = 0;
            for (int i = 0; i < n; ++i) {
                const bool up = i % 2 == 0;
                const double n1 = up ? 1.5 : 1.0, n2 = up ? 1.0 : 1.5;
                TestRay ray(raytest::direction(deg(10.0 * (i % 7)), deg(30.0 * (i % 5)), up),
                            600.0, cplx(0.6, 0.1), cplx(0.2, -0.7), n1, n2);
                const int r = w.oneArgument ? s->Interaction_V2(&ray.rec)
                                            : s->Interaction_V2(&ray.rec, w.settings);
                traced += r != 0;
            }
            return traced;
        };
        traceBatch(200);
        counting = true;
        allocations = 0;
        const int traced = traceBatch(5000);
        counting = false;
        EXPECT_GT(traced, 0);
        EXPECT_EQ(allocations, 0u);
    }
}

// A cell map through the host's own calls: rays inside the map (two cells blended), between its
// cells (the plain interface) and outside it are all ordinary answers, and none allocates.
TEST(RayAllocation, NonePerRayOnAMappedSurface) {
#if !GORVANE_ALLOC_COUNTING
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    gorvane_host::HostPlugin plugin;
    plugin_test::TempDir dir;
    for (const char* basis : {"SP", "XY"}) {
        SCOPED_TRACE(basis);
        const gorvane_test::ModelRecipe ms = maphost::mixingModel(2, basis);
        // 4 x 5 nodes, pitch 0.2 mm, centred at (0.3, -0.1): x in [-0.1, 0.7], y in [-0.4, 0.2].
        // Columns 0-1 hold no cell, column 2 cell 0, columns 3-4 cell 1; interpolating.
        fixtures::GmapFileRecipe map;
        map.gswm_track_id = ms.track_id;
        map.interpolate_over_spatial_coordinate = true;
        map.cx = 0.3;
        map.cy = -0.1;
        map.dx = 0.2;
        map.dy = 0.2;
        map.cell_type_map = Eigen::MatrixXi::Constant(4, 5, 1);
        map.cell_type_map.leftCols(2).setConstant(-1);
        map.cell_type_map.col(2).setConstant(0);
        // The library's own allocations reach the counters too: loading allocates.
        counting = true;
        allocations = 0;
        maphost::Surface s(plugin, maphost::writeSurface(dir, std::string("alloc") + basis,
                                                         maphost::fileRecipe(ms), &map));
        counting = false;
        ASSERT_GT(allocations, 0u);

        struct Point {
            const char* name;
            double x, y;
        };
        const Point points[] = {{"inside, two cells", 0.42, -0.13},
                                {"between the cells", 0.0, -0.25},
                                {"outside the rectangle", 2.0, -0.1},
                                {"outside, not a number", std::nan(""), 0.0}};
        int seen[3] = {0, 0, 0};  // diffracted, plain interface, nothing
        auto traceBatch = [&](int n) {
            for (int i = 0; i < n; ++i) {
                const Point& pt = points[i % 4];
                const bool up = (i / 4) % 2 == 0;
                const double n1 = up ? 1.5 : 1.0, n2 = up ? 1.0 : 1.5;
                TestRay ray(raytest::direction(deg(10.0 * (i % 7)), deg(30.0 * (i % 5)), up),
                            600.0, cplx(0.6, 0.1), cplx(0.2, -0.7), n1, n2, pt.x, pt.y);
                ray.rec.instance = s.handle();
                const int r = plugin.Interaction_V2(&ray.rec);
                ++seen[r == 6 || r == -6 ? 0 : r == 1 || r == -1 ? 1 : 2];
            }
        };
        traceBatch(400);
        counting = true;
        allocations = 0;
        traceBatch(4000);
        counting = false;
        EXPECT_EQ(allocations, 0u);
        for (int k = 0; k < 3; ++k) EXPECT_GT(seen[k], 0) << "answer kind " << k;
    }
}

}  // namespace
