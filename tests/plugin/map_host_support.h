#pragma once
// Cell-map surfaces as the host sees them: a .gswm model with its .gmap beside it, loaded and
// traced through the exported functions.

#include <cmath>
#include <complex>
#include <vector>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>

#include "gmap_file.h"
#include "gswm_file.h"
#include "host_plugin.h"
#include "plugin_test_util.h"
#include "ray_support.h"

namespace maphost {

using raytest::cplx;

inline std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
inline std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A loaded surface, released at the end of its scope.
class Surface {
public:
    Surface(const gorvane_host::HostPlugin& plugin, const std::wstring& model)
        : plugin_(plugin) {
        const gorvane_host::LoadResult r = plugin.load(model);
        if (r.code != 0) throw std::runtime_error("load failed: " + gorvane_host::toUtf8(r.text));
        handle_ = r.instance;
    }
    ~Surface() { plugin_.Release(handle_); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void* handle() const { return handle_; }

private:
    const gorvane_host::HostPlugin& plugin_;
    void* handle_ = nullptr;
};

// Writes `name`.gswm (and `name`.gmap when a map is given) into the folder; returns the model's
// host name.
inline std::wstring writeSurface(const plugin_test::TempDir& dir, const std::string& name,
                                 const fixtures::GswmFileRecipe& model,
                                 const fixtures::GmapFileRecipe* map) {
    const std::wstring base = dir.wide() + widen(name);
    fixtures::write_gswm(narrow(base + L".gswm"), model);
    if (map) fixtures::write_gmap(narrow(base + L".gmap"), *map);
    return base + L".gswm";
}

// One traced ray's answer.
struct Answer {
    int result = 0;
    Eigen::Vector3d dir = Eigen::Vector3d::Zero();
    cplx Es, Ep;
    double energy = 0.0;
};

inline Answer trace(const gorvane_host::HostPlugin& plugin, const Surface& s,
                    const Eigen::Vector3d& u, double lambda_nm, cplx Es, cplx Ep, double n1,
                    double n2, double x, double y) {
    raytest::TestRay ray(u, lambda_nm, Es, Ep, n1, n2, x, y);
    ray.rec.instance = s.handle();
    Answer a;
    a.result = plugin.Interaction_V2(&ray.rec);
    a.dir = ray.out();
    a.Es = ray.Es();
    a.Ep = ray.Ep();
    a.energy = ray.rec.energy;
    return a;
}

// Answers told apart by their outgoing direction: each order leaves in its own direction.
class AnswerSet {
public:
    void add(const Answer& a) {
        if (!find(a)) all_.push_back(a);
    }
    // The answer of the same kind leaving in (nearly) the same direction, if any.
    const Answer* find(const Answer& a) const {
        for (const Answer& b : all_)
            if (b.result == a.result && (b.dir - a.dir).norm() < 1e-7) return &b;
        return nullptr;
    }
    std::size_t size() const { return all_.size(); }

    // The answer leaving in a's direction. A sampled set can miss an order of small power, so
    // when a is not in the set yet, more reference rays (traceOne()) are added until it shows
    // up or `budget` rays have been traced; null means the reference never sends it.
    template <typename TraceOne>
    const Answer* findOrTrace(const Answer& a, TraceOne traceOne, int budget = 200000) {
        const Answer* found = find(a);
        for (int i = 0; !found && i < budget; ++i) {
            const Answer more = traceOne();
            if (more.result != 0) {
                add(more);
                found = find(a);
            }
        }
        return found;
    }

private:
    std::vector<Answer> all_;
};

inline void expectSameAnswer(const Answer& got, const Answer& want, double tol) {
    EXPECT_EQ(got.result, want.result);
    EXPECT_NEAR((got.dir - want.dir).norm(), 0.0, tol);
    EXPECT_NEAR(std::abs(got.Es - want.Es), 0.0, tol);
    EXPECT_NEAR(std::abs(got.Ep - want.Ep), 0.0, tol);
    EXPECT_NEAR(got.energy, want.energy, tol * std::max(1.0, std::abs(want.energy)));
}

// A model with a few orders of clearly different power and Jones matrices that mix S and P and
// depend on both incidence angles, so that a look-up at the wrong angles or a wrong basis turn
// shows in the amplitudes. `cells` cell types, each with its own data. Wavelength 0.6 um, glass
// below, air above, a 1 um period along x; phi sampled over the full turn.
inline gorvane_test::ModelRecipe mixingModel(int cells, const std::string& interp_basis) {
    using namespace gorvane_test;
    raytest::GratingRecipe r;
    r.interp_basis = interp_basis;
    r.lossless = false;
    ModelRecipe s = raytest::gratingModelRecipe(r);
    s.pol_data_basis = "SP";
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        const Eigen::VectorXd theta = s.axis1(fb);
        const Eigen::VectorXd phi = s.axis2(fb);
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            const std::vector<double>& frac = rt == GSWM::REFLECTION ? r.fracR : r.fracT;
            s.far(fb, rt) = make_far(
                cells, 1, static_cast<int>(theta.size()), static_cast<int>(phi.size()), 5,
                [&](int c, int, int a, int b, int o) {
                    const double t = theta(a), p = phi(b);
                    const double g = std::sqrt(frac[o]) * (1.0 - 0.3 * c);
                    Eigen::Matrix2cd j;
                    j(0, 0) = g * std::polar(0.8 + 0.1 * std::cos(p), 0.3 * o + t + c);
                    j(0, 1) = g * std::polar(0.3 + 0.1 * std::sin(2 * p), 1.1 * p + 0.2 * c);
                    j(1, 0) = g * std::polar(0.25 + 0.05 * std::cos(p + t), -0.7 - p);
                    j(1, 1) = g * std::polar(0.7 - 0.1 * std::sin(p), 0.5 * t - 0.2 * o);
                    return j;
                });
        }
    }
    if (cells > 1) {
        // Cell types of a model are points of a parameter scan.
        s.incl_gridded = true;
        s.grid_names = {"width"};
        s.grid_values = {Eigen::VectorXd::LinSpaced(cells, 0.1, 0.1 * cells)};
    }
    return s;
}

// The model as a .gswm file, parameter scan included.
inline fixtures::GswmFileRecipe fileRecipe(const gorvane_test::ModelRecipe& ms) {
    fixtures::GswmFileRecipe f = raytest::fileRecipeOf(ms);
    f.include_gridded = ms.incl_gridded;
    f.grid_names = ms.grid_names;
    f.grid_values = ms.grid_values;
    return f;
}

}  // namespace maphost
