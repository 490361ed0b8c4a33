#include "gswm.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "file_session.h"
#include "h5tools.h"
#include "native_path.h"

namespace {

// An optional root attribute: read into `value`, or take the default and say so without
// failing the load.
template <class T>
GSTAT read_optional_attr(T& value, const T& fallback, const char* default_text,
                         const char* file, const char* name) {
    if (h5tools::r_attr(value, file, "/", name).is_success()) return GSTAT();
    value = fallback;
    return GSTAT::informational(61, {name, default_text});
}

// A NaN or infinite axis sample would pass every ordering test (comparisons with NaN are false)
// and then poison the interpolation weights of every ray, so it is refused at load.
GSTAT check_finite_axis(const Eigen::VectorXd& axis, const std::string& group,
                        const std::string& name) {
    for (Eigen::Index k = 0; k < axis.size(); ++k) {
        if (std::isfinite(axis[k])) continue;
        return GSTAT::failed(
            150, {"Sample " + std::to_string(k) + " of dataset '" + name + "' in group '" + group +
                  "' is " + text::fixed6(axis[k]) + "; axis samples must be finite numbers."});
    }
    return GSTAT();
}

GSWM::ANG_TYPE parse_ang_type(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "spherical") return GSWM::SPHERICAL;
    if (text == "k_vector") return GSWM::K_VECTOR;
    if (text == "unit_vector") return GSWM::UNIT_VECTOR;
    return GSWM::UNKNOWN;
}

}  // namespace

void GSWM::load_gswm(const std::string& filepath) {
    filepath_ = filepath;
    const char* file = filepath.c_str();

    std::error_code ec;
    const auto entry = std::filesystem::status(nativePath(filepath), ec).type();
    if (entry == std::filesystem::file_type::not_found ||
        entry == std::filesystem::file_type::none) {
        stat_ += GSTAT::failed(50, {filepath});
        return;
    }
    // Every read below goes through this one open file. A path that is not a regular file gets
    // no session, and the first read refuses it.
    FileSession session(filepath);

    // The first read sets the status; everything after it adds to it.
    stat_ = h5tools::r_attr(version, file, "/", "version");
    if (!stat_.is_success()) {
        stat_ += GSTAT::failed(51, {filepath});
        return;
    }
    if (version != "3.0") {
        stat_ += GSTAT::failed(52, {version, filepath});
        return;
    }

    std::string ang_text;
    stat_ += h5tools::r_attr(track_id, file, "/", "track_id");
    stat_ += h5tools::r_attr(incl_gridded, file, "/", "include_gridded_parameter_sweep");
    stat_ += h5tools::r_attr(incl_scattered, file, "/", "include_scattered_parameter_sweep");
    stat_ += h5tools::r_attr(lat_vec_varies, file, "/", "lattice_vectors_vary");
    stat_ += h5tools::r_attr(ang_text, file, "/", "angular_data_type");
    ang_type = parse_ang_type(ang_text);

    stat_ += read_optional_attr(pol_data_basis, std::string("SP"), "SP", file,
                                "polarization_data_basis");
    stat_ += read_optional_attr(pol_interp_basis, std::string("Auto"), "Auto", file,
                                "polarization_interpolation_basis");
    stat_ += read_optional_attr(interp_ang, true, "true", file, "interpolate_over_incident_angles");
    stat_ += read_optional_attr(interp_wave, false, "false", file, "interpolate_over_wavelengths");
    stat_ += read_optional_attr(lossless, false, "false", file, "lossless");
    stat_ += read_optional_attr(interp_par, true, "true", file, "interpolate_over_parameters");
    stat_ += read_optional_attr(allow_single_phi, false, "false", file, "allow_single_phi_value");

    if (!stat_.is_success()) {
        stat_ += GSTAT::failed(54, {filepath});
        return;
    }

    // From here on every dataset is read even after a failure, so one load names every
    // missing or malformed item at once.
    stat_ += h5tools::r_dset(wave, file, "/basics", "wavelength");
    stat_ += h5tools::r_dset(n_lower, file, "/basics", "n_lower");
    stat_ += h5tools::r_dset(n_upper, file, "/basics", "n_upper");
    stat_ += h5tools::r_dset(reci_lat_vec_1, file, "/basics", "reciprocal_lattice_vector_1");
    stat_ += h5tools::r_dset(reci_lat_vec_2, file, "/basics", "reciprocal_lattice_vector_2");

    const char* axis1 = nullptr;
    const char* axis2 = nullptr;
    switch (ang_type) {
        case SPHERICAL: axis1 = "theta"; axis2 = "phi"; break;
        case UNIT_VECTOR: axis1 = "ux"; axis2 = "uy"; break;
        case K_VECTOR: axis1 = "kx"; axis2 = "ky"; break;
        default: break;
    }
    if (axis1) {
        stat_ += h5tools::r_dset(f_TheUxKx, file, "/response_forward", axis1);
        stat_ += h5tools::r_dset(f_PhiUyKy, file, "/response_forward", axis2);
        stat_ += h5tools::r_dset(b_TheUxKx, file, "/response_backward", axis1);
        stat_ += h5tools::r_dset(b_PhiUyKy, file, "/response_backward", axis2);
    } else {
        stat_ += GSTAT::failed(55, {get_ang_type_str(), filepath});
    }

    stat_ += h5tools::r_dset(f_ordR, file, "/response_forward", "list_orders_R");
    stat_ += h5tools::r_dset(f_ordT, file, "/response_forward", "list_orders_T");
    stat_ += h5tools::r_dset(b_ordR, file, "/response_backward", "list_orders_R");
    stat_ += h5tools::r_dset(b_ordT, file, "/response_backward", "list_orders_T");

    // Straight into the model's own layout: no second full copy of a far field is ever held.
    stat_ += h5tools::r_dset(f_Rfar, file, "/response_forward", "R_far");
    stat_ += h5tools::r_dset(f_Tfar, file, "/response_forward", "T_far");
    stat_ += h5tools::r_dset(b_Rfar, file, "/response_backward", "R_far");
    stat_ += h5tools::r_dset(b_Tfar, file, "/response_backward", "T_far");

    if (incl_gridded) {
        stat_ += h5tools::r_dset(grid_names, file, "/gridded", "parameter_names");
        grid_values.reserve(grid_names.size());
        for (const std::string& name : grid_names) {
            // A failed read still takes its place, so grid_values stays aligned with the names.
            Eigen::VectorXd values;
            stat_ += h5tools::r_dset(values, file, "/gridded", name.c_str());
            grid_values.push_back(std::move(values));
        }
    }
    if (incl_scattered) {
        stat_ += h5tools::r_dset(scat_names, file, "/scattered", "parameter_names");
        stat_ += h5tools::r_dset(scat_values, file, "/scattered", "parameter_values");
    }

    stat_ += check_finite_axis(wave, "/basics", "wavelength");
    if (axis1) {
        stat_ += check_finite_axis(f_TheUxKx, "/response_forward", axis1);
        stat_ += check_finite_axis(f_PhiUyKy, "/response_forward", axis2);
        stat_ += check_finite_axis(b_TheUxKx, "/response_backward", axis1);
        stat_ += check_finite_axis(b_PhiUyKy, "/response_backward", axis2);
    }
    for (std::size_t k = 0; k < grid_values.size() && k < grid_names.size(); ++k)
        stat_ += check_finite_axis(grid_values[k], "/gridded", grid_names[k]);
    stat_ += session.finish();

    check_and_postprocess_loaded_data();
}
