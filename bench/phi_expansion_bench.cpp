// Single-azimuth models at normal incidence (metasurfaces: thousands of cell types): cost of
// the post-load expansion of the phi axis and of one interpolated far-field look-up on the
// expanded side, whose samples are computed when read. One iteration of the look-up is one
// call.

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/model_builder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// n_cells cell types, five wavelengths, orders (0,0) and (+-1,0) in transmission, S/P data
// at one azimuth.
gorvane_test::ModelRecipe single_phi_recipe(int n_cells) {
    using namespace gorvane_test;
    ModelRecipe s;
    s.wave = vec({0.5, 0.55, 0.6, 0.65, 0.7});
    s.n_lower = Eigen::VectorXcd::Constant(5, {1.0, 0.0});
    s.n_upper = Eigen::VectorXcd::Constant(5, {1.5, 0.0});
    s.incl_scattered = true;
    s.scat_names = {"radius"};
    s.scat_values = Eigen::VectorXd::LinSpaced(n_cells, 0.05, 0.2);
    s.reci_lat_vec_1 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_1 << 2 * kPi / 1.2, 0.0;
    s.reci_lat_vec_2 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_2 << 0.0, 2 * kPi / 1.2;
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "SP";
    s.allow_single_phi = true;
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        s.axis1(fb) = vec({0.0});
        s.axis2(fb) = vec({0.3});
        s.ord(fb, GSWM::REFLECTION) = orders({{0, 0}});
        s.ord(fb, GSWM::TRANSMISSION) = orders({{0, 0}, {1, 0}, {-1, 0}});
    }
    fill_far(s, n_cells, [](int c, int w, int, int, int r) {
        Eigen::Matrix2cd j;
        j << std::polar(0.7, 0.001 * c + r), std::polar(0.05, 0.1 * w),
            std::polar(0.04, 0.3 * r), std::polar(0.6, -0.002 * c);
        return j;
    });
    return s;
}

// Argument: number of cell types. Reports the far-field bytes the model holds afterwards.
void BM_ExpandSinglePhi(benchmark::State& state) {
    const gorvane_test::ModelRecipe s = single_phi_recipe(static_cast<int>(state.range(0)));
    double bytes = 0.0;
    for (auto _ : state) {
        const GSWM m = gorvane_test::make_model(s);
        if (!m.get_stat().is_success()) {
            state.SkipWithError("model did not load");
            return;
        }
        bytes = 0.0;
        for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
            for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
                bytes += double(m.get_far(fb, rt).size()) * sizeof(std::complex<double>);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["far_field_bytes"] = bytes;
}
BENCHMARK(BM_ExpandSinglePhi)->ArgName("cells")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Arguments: accurate (0/1), one order (0: every order). Random azimuths and wavelengths
// over the cells, as rays from a lens would ask.
void BM_GetFarWTPExpanded(benchmark::State& state) {
    static const GSWM m = gorvane_test::make_model(single_phi_recipe(1000));
    if (!m.get_stat().is_success()) {
        state.SkipWithError("model did not load");
        return;
    }
    const bool accurate = state.range(0) != 0;
    const bool one_order = state.range(1) != 0;
    struct Query {
        double wave, phi;
        int cell;
    };
    std::mt19937 g(42);
    std::uniform_real_distribution<double> wl(0.5, 0.7), ph(-kPi, kPi);
    std::uniform_int_distribution<int> cell(0, 999);
    std::vector<Query> qs(4096);
    for (auto& q : qs) q = {wl(g), ph(g), cell(g)};
    const Eigen::MatrixXi first_order = gorvane_test::orders({{1, 0}});
    const Eigen::Vector2cd inPol(std::complex<double>(0.6, 0.0), std::complex<double>(0.0, 0.8));
    Eigen::MatrixXcd data(3, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        const Query& q = qs[i++ & 4095];
        const Eigen::MatrixXi* order = one_order ? &first_order : nullptr;
        GSTAT st = m.get_far_WTP(q.wave, 0.0, q.phi, q.cell, order, inPol, GSWM::FORWARD,
                                 GSWM::TRANSMISSION, data, accurate);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GetFarWTPExpanded)
    ->ArgNames({"accurate", "one_order"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1});

}  // namespace

BENCHMARK_MAIN();
