// Loader of the legacy amplitude/phase model file (versions "1.0" and "2.0"): one scalar complex
// transmission per cell type, wavelength and incidence direction, turned into a model with
// forward transmission only, the single order (0, 0) and a diagonal Jones matrix.

#include "gswm.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

#include "h5tools.h"

namespace {

// Axis lengths reach the tensor readers as ints; a length beyond that range is passed as -1,
// which they refuse, instead of wrapping into a small count.
int count_of(const Eigen::VectorXd& v) {
    return v.size() <= std::numeric_limits<int>::max() ? static_cast<int>(v.size()) : -1;
}

// A NaN or infinite axis sample would pass every ordering test (comparisons with NaN are
// false) and poison the interpolation weights of every ray.
GSTAT check_finite_axis(const Eigen::VectorXd& axis, const std::string& name,
                        const std::string& file) {
    for (Eigen::Index k = 0; k < axis.size(); ++k) {
        if (std::isfinite(axis[k])) continue;
        return GSTAT::failed(
            150, {"Sample " + std::to_string(k) + " of dataset '" + name + "' in file '" + file +
                  "' is " + text::fixed6(axis[k]) + "; axis samples must be finite numbers."});
    }
    return GSTAT();
}

// Amplitude and phase are read with the same axis counts but each with its own cell count.
GSTAT check_same_shape(const Eigen::Tensor<double, 4>& amplitude,
                       const Eigen::Tensor<double, 4>& phase, const std::string& file) {
    if (amplitude.dimensions() == phase.dimensions()) return GSTAT();
    auto shape = [](const Eigen::Tensor<double, 4>& t) {
        return "(" + std::to_string(t.dimension(0)) + ", " + std::to_string(t.dimension(1)) +
               ", " + std::to_string(t.dimension(2)) + ", " + std::to_string(t.dimension(3)) + ")";
    };
    return GSTAT::failed(
        150, {"Datasets 'amplitude' " + shape(amplitude) + " and 'phase' " + shape(phase) +
              " in file '" + file + "' differ in shape (cell type, wavelength, theta, phi)."});
}

}  // namespace

void GSWM::load_h5(const std::string& filepath) {
    filepath_ = filepath;
    const char* file = filepath.c_str();

    std::error_code ec;
    const auto entry = std::filesystem::status(std::filesystem::path(filepath), ec).type();
    if (entry == std::filesystem::file_type::not_found ||
        entry == std::filesystem::file_type::none) {
        stat_ = GSTAT::failed(50, {filepath});
        return;
    }

    // An absent version attribute means the oldest form; the reader's message stays as a remark.
    stat_ = h5tools::r_attr(version, file, "/", "version");
    if (!stat_.is_success()) {
        if (stat_.get_last_code() == 3) {
            stat_.set_success(true);
            version = "1.0";
        } else {
            stat_ += GSTAT::failed(51, {filepath});
        }
    }

    Eigen::Tensor<double, 4> amplitude, phase;
    if (version == "1.0") {
        load_h5_v1_amp_phase(filepath, amplitude, phase);
    } else if (version == "2.0") {
        load_h5_v2_amp_phase(filepath, amplitude, phase);
    } else {
        stat_ += GSTAT::failed(52, {version, filepath});
        return;
    }
    if (stat_.is_success()) {
        stat_ += check_finite_axis(wave, "wavelength", filepath);
        stat_ += check_finite_axis(f_TheUxKx, "theta", filepath);
        stat_ += check_finite_axis(f_PhiUyKy, "phi", filepath);
        stat_ += check_same_shape(amplitude, phase, filepath);
    }

    if (stat_.is_success()) {
        const Eigen::Index nc = amplitude.dimension(0), nw = amplitude.dimension(1),
                           nt = amplitude.dimension(2), np = amplitude.dimension(3);
        FarTensor t;
        try {
            t.resize(nc, nw, nt, np, 1, 2, 2);
        } catch (const std::bad_alloc&) {
            stat_ +=
                GSTAT::failed(150, {"Not enough memory for the far field of " + std::to_string(nc) +
                                    " cell types in file '" + filepath + "'."});
            return;
        }
        t.setZero();
        for (Eigen::Index c = 0; c < nc; ++c)
            for (Eigen::Index w = 0; w < nw; ++w)
                for (Eigen::Index i = 0; i < nt; ++i)
                    for (Eigen::Index p = 0; p < np; ++p) {
                        const double a = amplitude(c, w, i, p);
                        // Written so that NaN is refused too.
                        if (!(a >= 0.0 && a <= 1.0)) {
                            stat_ += GSTAT::failed(56, {text::fixed6(a)});
                            return;
                        }
                        const double ph = phase(c, w, i, p);
                        if (!std::isfinite(ph)) {
                            stat_ += GSTAT::failed(
                                150, {"Phase data is not valid. Value " + text::fixed6(ph) +
                                      " should be a finite number"});
                            return;
                        }
                        const std::complex<double> v(a * std::cos(ph), a * std::sin(ph));
                        t(c, w, i, p, 0, 0, 0) = v;
                        t(c, w, i, p, 0, 1, 1) = v;
                    }
        f_Tfar = std::move(t);
        f_Rfar = FarTensor(nc, nw, nt, np, 0, 2, 2);
        b_Tfar = FarTensor(nc, nw, nt, np, 0, 2, 2);
        b_Rfar = FarTensor(nc, nw, nt, np, 0, 2, 2);
    }

    double dx = 0.0, dy = 0.0;
    stat_ += h5tools::r_dset(dx, file, "/", "dx");
    stat_ += h5tools::r_dset(dy, file, "/", "dy");
    // A zero, negative or non-finite period would give infinite or meaningless lattice vectors.
    const bool periods_ok = std::isfinite(dx) && dx > 0.0 && std::isfinite(dy) && dy > 0.0;
    if (!stat_.is_success() || !periods_ok) {
        stat_ += GSTAT::failed(53, {filepath});
        return;
    }

    constexpr double two_pi = 6.283185307179586;
    reci_lat_vec_1.resize(1, 2);
    reci_lat_vec_1 << two_pi / dx, 0.0;
    reci_lat_vec_2.resize(1, 2);
    reci_lat_vec_2 << 0.0, two_pi / dy;
    track_id = "00000000-0000-0000-0000-000000000000";
    ang_type = SPHERICAL;
    pol_data_basis = "SP";
    pol_interp_basis = "SP";
    incl_gridded = true;
    incl_scattered = false;
    lat_vec_varies = false;
    interp_ang = false;
    interp_wave = false;
    interp_par = true;
    lossless = false;
    allow_single_phi = false;

    // The media are optional: a missing or unreadable index is 1 at every wavelength.
    if (!h5tools::r_dset(n_lower, file, "/", "n_lower").is_success())
        n_lower = Eigen::VectorXcd::Ones(wave.size());
    if (!h5tools::r_dset(n_upper, file, "/", "n_upper").is_success())
        n_upper = Eigen::VectorXcd::Ones(wave.size());

    // A non-finite index would turn every ray's field into NaN.
    for (const auto* n : {&n_lower, &n_upper}) {
        const char* name = n == &n_lower ? "n_lower" : "n_upper";
        for (Eigen::Index k = 0; k < n->size(); ++k) {
            if (std::isfinite((*n)(k).real()) && std::isfinite((*n)(k).imag())) continue;
            stat_ += GSTAT::failed(
                150, {"Refractive index " + std::string(name) + " at wavelength index " +
                      std::to_string(k) + " in file '" + filepath + "' is not a finite number."});
            return;
        }
    }

    f_ordT = Eigen::MatrixXi::Zero(1, 2);
    grid_names.push_back("Cell_type");
    grid_values.push_back(
        Eigen::VectorXd::LinSpaced(f_Tfar.dimension(0), 0.0, double(f_Tfar.dimension(0) - 1)));

    check_and_postprocess_loaded_data();
}

void GSWM::load_h5_v2_amp_phase(const std::string& filepath, Eigen::Tensor<double, 4>& amplitude,
                                Eigen::Tensor<double, 4>& phase) {
    const char* file = filepath.c_str();
    GSTAT axes(true, 0, std::vector<std::string>{"[Version: 2.0]"});
    axes += h5tools::r_dset(f_TheUxKx, file, "/", "theta");
    axes += h5tools::r_dset(f_PhiUyKy, file, "/", "phi");
    axes += h5tools::r_dset(wave, file, "/", "wavelength");
    // A successful reading leaves no trace in the model's status.
    if (!axes.is_success()) stat_ += axes;

    stat_ += h5tools::r_dset_h5(amplitude, file, "/", "amplitude", count_of(wave),
                                count_of(f_TheUxKx), count_of(f_PhiUyKy));
    stat_ += h5tools::r_dset_h5(phase, file, "/", "phase", count_of(wave), count_of(f_TheUxKx),
                                count_of(f_PhiUyKy));
}

void GSWM::load_h5_v1_amp_phase(const std::string& filepath, Eigen::Tensor<double, 4>& amplitude,
                                Eigen::Tensor<double, 4>& phase) {
    const char* file = filepath.c_str();
    Eigen::VectorXd unexpected;
    if (h5tools::r_dset(unexpected, file, "/", "wavelength").is_success())
        stat_ += GSTAT::failed(58, {});
    wave = Eigen::VectorXd::Constant(1, 0.99);

    if (!h5tools::r_dset(f_TheUxKx, file, "/", "theta").is_success()) {
        f_TheUxKx = Eigen::VectorXd::Zero(1);
        stat_ += GSTAT::informational(59, {});
    }
    if (!h5tools::r_dset(f_PhiUyKy, file, "/", "phi").is_success()) {
        f_PhiUyKy = Eigen::VectorXd::Zero(1);
        stat_ += GSTAT::informational(60, {});
    }

    // The oldest form has no wavelength axis: (cell, theta, phi) becomes (cell, 1, theta, phi).
    auto widen = [](const Eigen::Tensor<double, 3>& t) {
        Eigen::Tensor<double, 4> out(t.dimension(0), 1, t.dimension(1), t.dimension(2));
        for (Eigen::Index c = 0; c < t.dimension(0); ++c)
            for (Eigen::Index i = 0; i < t.dimension(1); ++i)
                for (Eigen::Index p = 0; p < t.dimension(2); ++p) out(c, 0, i, p) = t(c, i, p);
        return out;
    };
    Eigen::Tensor<double, 3> a3, p3;
    const GSTAT sa = h5tools::r_dset_h5(a3, file, "/", "amplitude", count_of(f_TheUxKx),
                                        count_of(f_PhiUyKy));
    const GSTAT sp = h5tools::r_dset_h5(p3, file, "/", "phase", count_of(f_TheUxKx),
                                        count_of(f_PhiUyKy));
    stat_ += sa;
    stat_ += sp;
    if (sa.is_success()) amplitude = widen(a3);
    if (sp.is_success()) phase = widen(p3);
}
