// Many threads look up cells on one shared map and model at once, in both modes of the map;
// each must get exactly the single-threaded answer (and ThreadSanitizer must stay quiet).
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "map_support.h"
#include "model_builder.h"

namespace {

using List = GM::CellList;

struct Query {
    double x, y;
};

TEST(FindCellThreads, ConcurrentLookupsAgreeWithOneThread) {
    gorvane_test::ModelRecipe s = gorvane_test::valid_recipe();
    s.incl_gridded = true;
    s.grid_names = {"width"};
    s.grid_values = {gorvane_test::vec({0, 1, 2, 3})};
    gorvane_test::fill_far(s, 4, gorvane_test::tag_jones);
    const GSWM model = gorvane_test::make_model(s);
    ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();

    // A 20 x 30 map, a few nodes without a cell; the parameter form names rows of a table of
    // widths between the model's samples.
    GMAPTestAccess::Grid cells;
    cells.interp = true;
    cells.dx = 0.1;
    cells.dy = 0.2;
    cells.nodes.resize(20, 30);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c) cells.nodes(r, c) = (r * 7 + c * 3) % 11 == 0 ? -1 : (r + c) % 4;
    GMAPTestAccess::Grid params = cells;
    params.cell_same_as_gswm = false;
    params.par_names = {"width"};
    params.par_values = Eigen::VectorXd::LinSpaced(4, 0.25, 2.75);
    const std::vector<GMAP> maps = {GMAPTestAccess::build(cells), GMAPTestAccess::build(params)};
    for (const GMAP& m : maps) ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> ux(-1.6, 1.6), uy(-2.1, 2.1);  // some outside
    std::vector<Query> queries(4000);
    for (Query& q : queries) q = {ux(gen), uy(gen)};

    for (const GMAP& map : maps) {
        std::vector<List> reference(queries.size());
        std::vector<bool> ok(queries.size());
        for (std::size_t i = 0; i < queries.size(); ++i)
            ok[i] = GM::findcell_xy(queries[i].x, queries[i].y, reference[i], model, map).is_success();

        const int kThreads = 8;
        std::vector<int> mismatches(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                List list;
                for (int round = 0; round < 3; ++round)
                    for (std::size_t i = t; i < queries.size(); i += 3) {
                        list.clear();
                        const bool found =
                            GM::findcell_xy(queries[i].x, queries[i].y, list, model, map).is_success();
                        if (found != ok[i] || list != reference[i]) ++mismatches[t];
                    }
            });
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

}  // namespace
