#pragma once
// Builds GSWM models in memory, without files: fill a ModelRecipe (every member of the model,
// with the defaults of a small valid spherical model), then make_model(). Tests change one
// field of a valid recipe to show one fault.

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "gswm.h"

namespace gorvane_test {

struct ModelRecipe {
    std::string filepath = "in-memory";
    std::string version = "3.0";
    std::string track_id = "20240101-000000-TESTMODL";
    bool incl_gridded = false;
    bool incl_scattered = false;
    GSWM::ANG_TYPE ang_type = GSWM::SPHERICAL;
    bool lat_vec_varies = false;
    std::string pol_data_basis = "XY";
    std::string pol_interp_basis = "XY";
    bool interp_ang = true;
    bool interp_wave = false;
    bool interp_par = true;
    bool lossless = false;
    bool allow_single_phi = false;
    Eigen::VectorXd wave;
    Eigen::VectorXcd n_lower;
    Eigen::VectorXcd n_upper;
    Eigen::MatrixXd reci_lat_vec_1;
    Eigen::MatrixXd reci_lat_vec_2;
    GSWM::FarTensor f_Rfar, f_Tfar, b_Rfar, b_Tfar;
    Eigen::MatrixXi f_ordR, f_ordT, b_ordR, b_ordT;
    Eigen::VectorXd f_TheUxKx, f_PhiUyKy, b_TheUxKx, b_PhiUyKy;
    std::vector<std::string> grid_names;
    std::vector<Eigen::VectorXd> grid_values;
    std::vector<std::string> scat_names;
    Eigen::MatrixXd scat_values;

    GSWM::FarTensor& far(GSWM::FB fb, GSWM::RT rt) {
        if (fb == GSWM::FORWARD) return rt == GSWM::REFLECTION ? f_Rfar : f_Tfar;
        return rt == GSWM::REFLECTION ? b_Rfar : b_Tfar;
    }
    Eigen::MatrixXi& ord(GSWM::FB fb, GSWM::RT rt) {
        if (fb == GSWM::FORWARD) return rt == GSWM::REFLECTION ? f_ordR : f_ordT;
        return rt == GSWM::REFLECTION ? b_ordR : b_ordT;
    }
    Eigen::VectorXd& axis1(GSWM::FB fb) { return fb == GSWM::FORWARD ? f_TheUxKx : b_TheUxKx; }
    Eigen::VectorXd& axis2(GSWM::FB fb) { return fb == GSWM::FORWARD ? f_PhiUyKy : b_PhiUyKy; }
};

// Jones matrix at (cell, wave, axis-1 sample, axis-2 sample, order row).
using JonesFn = std::function<Eigen::Matrix2cd(int, int, int, int, int)>;

inline GSWM::FarTensor make_far(int ncell, int nwave, int n1, int n2, int nord,
                                const JonesFn& jones) {
    GSWM::FarTensor t(ncell, nwave, n1, n2, nord, 2, 2);
    for (int c = 0; c < ncell; ++c)
        for (int w = 0; w < nwave; ++w)
            for (int a = 0; a < n1; ++a)
                for (int b = 0; b < n2; ++b)
                    for (int r = 0; r < nord; ++r) {
                        const Eigen::Matrix2cd j = jones(c, w, a, b, r);
                        for (int i = 0; i < 2; ++i)
                            for (int k = 0; k < 2; ++k) t(c, w, a, b, r, i, k) = j(i, k);
                    }
    return t;
}

// Distinct, easily recognised values: element (i, j) of grid point (c, w, a, b, r).
inline std::complex<double> tag_value(int c, int w, int a, int b, int r, int i, int j) {
    return {1000.0 * c + 100.0 * w + 10.0 * a + b + 0.1 * r, 0.01 * (2 * i + j + 1)};
}

inline Eigen::Matrix2cd tag_jones(int c, int w, int a, int b, int r) {
    Eigen::Matrix2cd m;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) m(i, j) = tag_value(c, w, a, b, r, i, j);
    return m;
}

inline Eigen::MatrixXi orders(std::initializer_list<std::pair<int, int>> rows) {
    Eigen::MatrixXi m(static_cast<Eigen::Index>(rows.size()), 2);
    Eigen::Index r = 0;
    for (const auto& p : rows) {
        m(r, 0) = p.first;
        m(r, 1) = p.second;
        ++r;
    }
    return m;
}

inline Eigen::VectorXd vec(std::initializer_list<double> v) {
    Eigen::VectorXd out(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double x : v) out(i++) = x;
    return out;
}

// Gives every far-field tensor the shape its axes and order lists ask for, filled by jones.
inline void fill_far(ModelRecipe& s, int ncell, const JonesFn& jones) {
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
            s.far(fb, rt) = make_far(ncell, static_cast<int>(s.wave.size()),
                                     static_cast<int>(s.axis1(fb).size()),
                                     static_cast<int>(s.axis2(fb).size()),
                                     static_cast<int>(s.ord(fb, rt).rows()), jones);
}

// A small valid spherical model: one cell, two wavelengths, theta (0, 0.3), phi (-pi, 0, pi/2),
// order (0,0) only, period 1 um along x and y, glass below and air above, X/Y data.
inline ModelRecipe valid_recipe() {
    ModelRecipe s;
    s.wave = vec({0.5, 0.6});
    s.n_lower = Eigen::VectorXcd::Constant(2, {1.5, 0.0});
    s.n_upper = Eigen::VectorXcd::Constant(2, {1.0, 0.0});
    s.reci_lat_vec_1 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_1 << 2.0 * M_PI, 0.0;
    s.reci_lat_vec_2 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_2 << 0.0, 2.0 * M_PI;
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        s.axis1(fb) = vec({0.0, 0.3});
        s.axis2(fb) = vec({-M_PI, 0.0, M_PI / 2});
        s.ord(fb, GSWM::REFLECTION) = orders({{0, 0}});
        s.ord(fb, GSWM::TRANSMISSION) = orders({{0, 0}});
    }
    fill_far(s, 1, tag_jones);
    return s;
}

}  // namespace gorvane_test

// The model names this struct (at global scope) as a friend, so it fills members directly.
struct GSWMTestAccess {
    // Copies the recipe into a fresh model; with postprocess the loaders' final step runs, on
    // post_load_threads threads (0: the automatic choice of a load).
    static GSWM build(const gorvane_test::ModelRecipe& s, bool postprocess = true,
                      unsigned post_load_threads = 0) {
        GSWM m;
        m.post_load_threads_ = post_load_threads;
        m.filepath_ = s.filepath;
        m.version = s.version;
        m.track_id = s.track_id;
        m.incl_gridded = s.incl_gridded;
        m.incl_scattered = s.incl_scattered;
        m.ang_type = s.ang_type;
        m.lat_vec_varies = s.lat_vec_varies;
        m.pol_data_basis = s.pol_data_basis;
        m.pol_interp_basis = s.pol_interp_basis;
        m.interp_ang = s.interp_ang;
        m.interp_wave = s.interp_wave;
        m.interp_par = s.interp_par;
        m.lossless = s.lossless;
        m.allow_single_phi = s.allow_single_phi;
        m.wave = s.wave;
        m.n_lower = s.n_lower;
        m.n_upper = s.n_upper;
        m.reci_lat_vec_1 = s.reci_lat_vec_1;
        m.reci_lat_vec_2 = s.reci_lat_vec_2;
        m.f_Rfar = s.f_Rfar;
        m.f_Tfar = s.f_Tfar;
        m.b_Rfar = s.b_Rfar;
        m.b_Tfar = s.b_Tfar;
        m.f_ordR = s.f_ordR;
        m.f_ordT = s.f_ordT;
        m.b_ordR = s.b_ordR;
        m.b_ordT = s.b_ordT;
        m.f_TheUxKx = s.f_TheUxKx;
        m.f_PhiUyKy = s.f_PhiUyKy;
        m.b_TheUxKx = s.b_TheUxKx;
        m.b_PhiUyKy = s.b_PhiUyKy;
        m.grid_names = s.grid_names;
        m.grid_values = s.grid_values;
        m.scat_names = s.scat_names;
        m.scat_values = s.scat_values;
        if (postprocess) m.check_and_postprocess_loaded_data();
        return m;
    }

    static GSTAT& stat(GSWM& m) { return m.stat_; }
    // A loaded model's tensor, for tests of look-ups on data that no load would accept.
    static GSWM::FarTensor& far(GSWM& m, GSWM::FB fb, GSWM::RT rt) { return m.get_far2(fb, rt); }
    static Eigen::VectorXcd& n_lower(GSWM& m) { return m.n_lower; }
    static Eigen::VectorXcd& n_upper(GSWM& m) { return m.n_upper; }
    static void set_pol_interp_XY(GSWM& m, bool v) { m.pol_interp_XY = v; }
    static void set_ang_type(GSWM& m, GSWM::ANG_TYPE t) { m.ang_type = t; }
};

namespace gorvane_test {

inline GSWM make_model(const ModelRecipe& s, bool postprocess = true) {
    return ::GSWMTestAccess::build(s, postprocess);
}

// The same model with its post-load steps on exactly `threads` threads, however small it is.
inline GSWM make_model_on_threads(const ModelRecipe& s, unsigned threads) {
    return ::GSWMTestAccess::build(s, true, threads);
}

// Message codes of a status, in order.
inline std::vector<std::size_t> codes(const GSTAT& st) {
    std::vector<std::size_t> out;
    for (const auto& m : st.get_messages()) out.push_back(m.code);
    return out;
}

}  // namespace gorvane_test

