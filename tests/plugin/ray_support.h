#pragma once
// Shared pieces of the ray-path tests: surfaces around in-memory models, closed-form Fresnel
// coefficients, model recipes (a plain interface, a 1-D grating), ray records, and the
// chi-square bound of the statistical checks.

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "gswm_file.h"
#include "model_builder.h"
#include "sub-wavelength-halcyne.h"
#include "sub-wavelength-halcyne_ray.h"

// The surface names this struct as a friend: it wraps an in-memory model in a surface.
struct GratingSurfaceTestAccess {
    static std::unique_ptr<GratingSurface> make(GSWM model, bool lentara = false) {
        return std::unique_ptr<GratingSurface>(new GratingSurface(std::move(model), lentara));
    }
};

namespace raytest {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
inline double deg(double d) { return d * kPi / 180.0; }

// Unit direction at polar angle theta from the normal and azimuth phi, travelling up (+z) or down.
inline Eigen::Vector3d direction(double theta, double phi, bool up) {
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
            up ? std::cos(theta) : -std::cos(theta)};
}

// The S and P unit vectors of a direction: S = (sin f, -cos f, 0), P = (cos f uz, sin f uz,
// -sin t), with f = 0 along the normal. S, P and the direction form a right-handed triad.
inline void spBasis(const Eigen::Vector3d& u, Eigen::Vector3d& S, Eigen::Vector3d& P) {
    double cf = 1.0, sf = 0.0;
    const double rho = std::hypot(u.x(), u.y());
    if (std::abs(1.0 - std::abs(u.z())) >= 1e-6 && rho > 0.0) {
        cf = u.x() / rho;
        sf = u.y() / rho;
    }
    const double st = std::sqrt(std::max(0.0, 1.0 - u.z() * u.z()));
    S = Eigen::Vector3d(sf, -cf, 0.0);
    P = Eigen::Vector3d(cf * u.z(), sf * u.z(), -st);
}

// Complex field vector in the lab frame from S/P amplitudes of direction u.
inline Eigen::Vector3cd labField(const Eigen::Vector3d& u, cplx Es, cplx Ep) {
    Eigen::Vector3d S, P;
    spBasis(u, S, P);
    return Es * S.cast<cplx>() + Ep * P.cast<cplx>();
}

// Textbook amplitude coefficients of a plain interface for light from index n1 at incidence
// cosine ci >= 0 into index n2, written for the right-handed S/P triad (a perfect mirror has
// rs = -1, rp = +1). The transmission coefficients carry the power factor, so |t|^2 is a power
// fraction. Beyond the critical angle the refracted cosine is imaginary and t = 0.
struct Interface {
    cplx rs, rp, ts, tp;
    bool tir = false;
};

inline Interface fresnel(double n1, double n2, double ci) {
    const double st2 = (n1 / n2) * (n1 / n2) * (1.0 - ci * ci);
    Interface f;
    if (st2 > 1.0) {
        const cplx ct(0.0, std::sqrt(st2 - 1.0));
        f.rs = (n1 * ci - n2 * ct) / (n1 * ci + n2 * ct);
        f.rp = (n2 * ci - n1 * ct) / (n2 * ci + n1 * ct);
        f.tir = true;
        return f;
    }
    const double ct = std::sqrt(1.0 - st2);
    const double pf = std::sqrt(n2 * ct / (n1 * ci));
    f.rs = (n1 * ci - n2 * ct) / (n1 * ci + n2 * ct);
    f.rp = (n2 * ci - n1 * ct) / (n2 * ci + n1 * ct);
    f.ts = pf * 2.0 * n1 * ci / (n1 * ci + n2 * ct);
    f.tp = pf * 2.0 * n1 * ci / (n2 * ci + n1 * ct);
    return f;
}

// One ray record with its own direction storage.
struct TestRay {
    double dir[3];
    BsdfPluginInteraction_V2 rec{};

    TestRay(const Eigen::Vector3d& u, double lambda_nm, cplx Es, cplx Ep, double n1, double n2,
            double x = 0.0, double y = 0.0) {
        dir[0] = u.x();
        dir[1] = u.y();
        dir[2] = u.z();
        rec.direction = dir;
        rec.lambda = lambda_nm;
        rec.esr = Es.real();
        rec.esi = Es.imag();
        rec.epr = Ep.real();
        rec.epi = Ep.imag();
        rec.n1 = n1;
        rec.n2 = n2;
        rec.x = x;
        rec.y = y;
        rec.energy = -1.0;  // shows whether the call wrote it
    }
    TestRay(const TestRay&) = delete;  // the record points into this object
    TestRay& operator=(const TestRay&) = delete;

    Eigen::Vector3d out() const { return {dir[0], dir[1], dir[2]}; }
    cplx Es() const { return {rec.esr, rec.esi}; }
    cplx Ep() const { return {rec.epr, rec.epi}; }
    double fieldNorm2() const { return std::norm(Es()) + std::norm(Ep()); }
};

// Seed of a statistical test: GORVANE_TEST_SEED when set (to replay a failure), else a fresh
// value from the clock. Constructing one seeds the calling thread's ray generator, and every
// failure of the test while it lives prints the seed and how to rerun with it.
class TestSeed {
public:
    TestSeed()
        : value_(pick()),
          trace_(__FILE__, __LINE__,
                 "random seed " + std::to_string(value_) + " (rerun with GORVANE_TEST_SEED=" +
                     std::to_string(value_) + ")") {
        seedRayGenerator(value_);
    }
    std::uint64_t value() const { return value_; }
    // Seed of the test's thread t, derived from the test's seed.
    std::uint64_t forThread(int t) const {
        return value_ ^ (0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(t + 1));
    }

private:
    static std::uint64_t pick() {
        if (const char* s = std::getenv("GORVANE_TEST_SEED"))
            if (*s != '\0') return std::strtoull(s, nullptr, 10);
        return static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    std::uint64_t value_;
    ::testing::ScopedTrace trace_;
};

// Upper bound of a chi-square statistic with `dof` degrees of freedom that a correct sampler
// exceeds with probability `alpha`.
inline double chi2Bound(int dof, double alpha = 1e-6) {
    return boost::math::quantile(boost::math::complement(boost::math::chi_squared(dof), alpha));
}

// Pearson statistic of observed counts against expected probabilities (which sum to 1).
inline double chi2(const std::vector<double>& counts, const std::vector<double>& probs) {
    double n = 0.0;
    for (double c : counts) n += c;
    double x2 = 0.0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double e = n * probs[i];
        x2 += (counts[i] - e) * (counts[i] - e) / e;
    }
    return x2;
}

// ---- Model recipes -----------------------------------------------------------------------

// A plain interface as a model: only order (0, 0) on every side and kind, S/P data holding the
// textbook coefficients above at every theta sample (independent of phi).
struct InterfaceRecipe {
    double n_lower = 1.5;
    double n_upper = 1.0;
    std::vector<double> theta_deg = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<double> phi_deg = {-180, -120, -60, 0, 60, 120, 180};
    std::string interp_basis = "SP";  // "SP", "XY" or "Auto"
    bool lossless = true;
};

inline Eigen::VectorXd radians(const std::vector<double>& degrees) {
    Eigen::VectorXd v(static_cast<Eigen::Index>(degrees.size()));
    for (std::size_t i = 0; i < degrees.size(); ++i) v(static_cast<Eigen::Index>(i)) = deg(degrees[i]);
    return v;
}

inline gorvane_test::ModelRecipe interfaceModelRecipe(const InterfaceRecipe& r) {
    using namespace gorvane_test;
    ModelRecipe s;
    s.wave = vec({0.55});
    s.n_lower = Eigen::VectorXcd::Constant(1, {r.n_lower, 0.0});
    s.n_upper = Eigen::VectorXcd::Constant(1, {r.n_upper, 0.0});
    s.reci_lat_vec_1 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_1 << 2.0 * kPi / 0.4, 0.0;
    s.reci_lat_vec_2 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_2 << 0.0, 2.0 * kPi / 0.4;
    s.pol_data_basis = "SP";
    s.pol_interp_basis = r.interp_basis;
    s.lossless = r.lossless;
    s.allow_single_phi = r.phi_deg.size() == 1;
    const Eigen::VectorXd theta = radians(r.theta_deg);
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        s.axis1(fb) = theta;
        s.axis2(fb) = radians(r.phi_deg);
        const double n1 = fb == GSWM::FORWARD ? r.n_lower : r.n_upper;
        const double n2 = fb == GSWM::FORWARD ? r.n_upper : r.n_lower;
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            s.ord(fb, rt) = orders({{0, 0}});
            s.far(fb, rt) = make_far(
                1, 1, static_cast<int>(theta.size()), static_cast<int>(r.phi_deg.size()), 1,
                [&](int, int, int a, int, int) {
                    const Interface f = fresnel(n1, n2, std::cos(theta(a)));
                    Eigen::Matrix2cd j = Eigen::Matrix2cd::Zero();
                    j(0, 0) = rt == GSWM::REFLECTION ? f.rs : f.ts;
                    j(1, 1) = rt == GSWM::REFLECTION ? f.rp : f.tp;
                    return j;
                });
        }
    }
    return s;
}

// A 1-D grating of period `period` (um) along x between glass below and air above, orders
// m = -2..2 (m2 = 0) on every side and kind. Each order's Jones matrix is sqrt(fraction) times
// the identity in S/P, whatever the angles: the order carries that power fraction of any input.
struct GratingRecipe {
    double period = 1.0;
    double wave = 0.6;  // um
    double n_lower = 1.5;
    double n_upper = 1.0;
    std::vector<double> fracR = {0.02, 0.05, 0.10, 0.05, 0.03};  // m = -2..2
    std::vector<double> fracT = {0.10, 0.20, 0.25, 0.15, 0.05};
    std::vector<double> theta_deg = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<double> phi_deg = {-180, -150, -120, -90, -60, -30, 0, 30, 60, 90, 120, 150, 180};
    std::string interp_basis = "SP";
    bool lossless = true;
};

inline gorvane_test::ModelRecipe gratingModelRecipe(const GratingRecipe& r) {
    using namespace gorvane_test;
    ModelRecipe s;
    s.wave = vec({r.wave});
    s.n_lower = Eigen::VectorXcd::Constant(1, {r.n_lower, 0.0});
    s.n_upper = Eigen::VectorXcd::Constant(1, {r.n_upper, 0.0});
    s.reci_lat_vec_1 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_1 << 2.0 * kPi / r.period, 0.0;
    s.reci_lat_vec_2 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_2 << 0.0, 2.0 * kPi / r.period;
    s.pol_data_basis = "SP";
    s.pol_interp_basis = r.interp_basis;
    s.lossless = r.lossless;
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        s.axis1(fb) = radians(r.theta_deg);
        s.axis2(fb) = radians(r.phi_deg);
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            s.ord(fb, rt) = orders({{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}});
            const std::vector<double>& frac = rt == GSWM::REFLECTION ? r.fracR : r.fracT;
            s.far(fb, rt) = make_far(1, 1, static_cast<int>(r.theta_deg.size()),
                                     static_cast<int>(r.phi_deg.size()), 5,
                                     [&](int, int, int, int, int o) {
                                         return Eigen::Matrix2cd(
                                             std::sqrt(frac[o]) * Eigen::Matrix2cd::Identity());
                                     });
        }
    }
    return s;
}

// A surface around the model of `recipe`; throws when the model does not pass its own checks.
inline std::unique_ptr<GratingSurface> surfaceOf(const gorvane_test::ModelRecipe& recipe,
                                                 bool lentara = false) {
    GSWM model = gorvane_test::make_model(recipe);
    if (!model.get_stat().is_success())
        throw std::runtime_error("test model refused: " + model.get_stat().get_message());
    return GratingSurfaceTestAccess::make(std::move(model), lentara);
}

// A surface whose model holds the given first refractive indices even where a load refuses
// them (zero): the per-ray checks behind that refusal stay in place and are tested this way.
inline std::unique_ptr<GratingSurface> surfaceWithIndices(gorvane_test::ModelRecipe recipe,
                                                          double n_lower, double n_upper,
                                                          bool lentara = false) {
    GSWM model = gorvane_test::make_model(recipe);
    if (!model.get_stat().is_success())
        throw std::runtime_error("test model refused: " + model.get_stat().get_message());
    GSWMTestAccess::n_lower(model)(0) = n_lower;
    GSWMTestAccess::n_upper(model)(0) = n_upper;
    return GratingSurfaceTestAccess::make(std::move(model), lentara);
}

// The same model as a .gswm file, for tests that load it as a host does.
inline fixtures::GswmFileRecipe fileRecipeOf(gorvane_test::ModelRecipe m) {
    fixtures::GswmFileRecipe f;
    f.track_id = m.track_id;
    f.lattice_vectors_vary = m.lat_vec_varies;
    f.polarization_data_basis = m.pol_data_basis;
    f.polarization_interpolation_basis = m.pol_interp_basis;
    f.interpolate_over_incident_angles = m.interp_ang;
    f.interpolate_over_wavelengths = m.interp_wave;
    f.lossless = m.lossless;
    f.allow_single_phi_value = m.allow_single_phi;
    f.wavelength = m.wave;
    f.n_lower = m.n_lower;
    f.n_upper = m.n_upper;
    f.reciprocal_lattice_vector_1 = m.reci_lat_vec_1;
    f.reciprocal_lattice_vector_2 = m.reci_lat_vec_2;
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        fixtures::GswmSide& side = fb == GSWM::FORWARD ? f.forward : f.backward;
        side.axis1 = m.axis1(fb);
        side.axis2 = m.axis2(fb);
        side.orders_R = m.ord(fb, GSWM::REFLECTION);
        side.orders_T = m.ord(fb, GSWM::TRANSMISSION);
        side.R_far = m.far(fb, GSWM::REFLECTION);
        side.T_far = m.far(fb, GSWM::TRANSMISSION);
    }
    return f;
}

// Text registered under an error code.
inline std::wstring errorText(int code) { return GratingSurface::ErrorDescriptions.get(code); }

}  // namespace raytest
