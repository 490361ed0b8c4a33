// The JSON form of the model: validated against the embedded schema, then read through the
// typed JSON readers and converted from the file's units (metres, degrees, radians per
// millimetre, reciprocal lattice vectors per metre) into the model's (micrometres, radians,
// radians per micrometre).
//
// Only building the validator and parsing/validating the document may throw; every look-up
// after that goes through find() and type tests, so a validated document cannot make the
// loader throw, whatever it holds where the schema leaves values free.

#include "gswm.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "file_session.h"
#include "gjson.h"
#include "json_file.h"
#include "json_validator.h"
#include "sub-wavelength-schema.h"

namespace {

using json = nlohmann::json;

constexpr double kMetreToMicrometre = 1e6;
constexpr double kPerMetreToPerMicrometre = 1e-6;
constexpr double kDegreeToRadian = 0.017453292519943295;
constexpr double kPerMmToPerUm = 0.001;
// Two sections' wavelengths are the same when they differ by at most this fraction.
constexpr double kWaveRelTol = 1e-6;

// Far fields are stored (cell, axis 1, axis 2, wavelength, order, out, in) in the file and
// (cell, wavelength, axis 1, axis 2, order, out, in) in the model.
constexpr GJSON::DimOrder kFarFieldOrder = {0, 3, 1, 2, 4, 5, 6};

// The member `key` of `obj`, or null when `obj` is no object or lacks it. Readers given null
// fail with their "null" message, so an absent key reads like an unreadable value.
const json& member(const json& obj, const char* key) {
    static const json null_value;
    if (!obj.is_object()) return null_value;
    const auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

bool has(const json& obj, const char* key) { return obj.is_object() && obj.contains(key); }

// The text of `key` when it is a string, else `fallback`.
std::string string_or(const json& obj, const char* key, const char* fallback) {
    const json& v = member(obj, key);
    return v.is_string() ? v.get_ref<const std::string&>() : std::string(fallback);
}

bool all_finite(const Eigen::VectorXd& v) { return v.allFinite(); }

struct AnglePair {
    const char* first;
    const char* second;
    GSWM::ANG_TYPE type;
    double factor;  // file unit to model unit
};
constexpr AnglePair kAnglePairs[] = {
    {"theta", "phi", GSWM::SPHERICAL, kDegreeToRadian},
    {"ux", "uy", GSWM::UNIT_VECTOR, 1.0},
    {"kx", "ky", GSWM::K_VECTOR, kPerMmToPerUm},
};

// Where one section's data go.
struct Side {
    Eigen::MatrixXi& ordR;
    Eigen::MatrixXi& ordT;
    GSWM::FarTensor& R;
    GSWM::FarTensor& T;
    Eigen::VectorXd& axis1;
    Eigen::VectorXd& axis2;
};

// Reads one "grat_results_..." section into `side`, its wavelengths (micrometres) into `wave`
// and its lossless flag into `lossless`. `required_type` is the angle pair the section must
// hold (UNKNOWN: any); the pair found goes to `ang_type`. False means stop.
bool read_section(const json& doc, const char* name, Side side, Eigen::VectorXd& wave,
                  GSWM::ANG_TYPE required_type, GSWM::ANG_TYPE& ang_type, bool& lossless,
                  GSTAT& stat) {
    const auto it = doc.find(name);
    if (it == doc.end()) {
        stat += GSTAT::failed(72, {name});
        return false;
    }
    const json& sec = *it;
    for (const char* key : {"list_orders_R", "list_orders_T", "R", "T", "wavelength"}) {
        if (!has(sec, key)) {
            stat += GSTAT::failed(73, {name});
            return false;
        }
    }

    stat += GJSON::jsonread(side.ordR, member(sec, "list_orders_R"));
    stat += GJSON::jsonread(side.ordT, member(sec, "list_orders_T"));
    if (!stat.is_success()) {
        stat += GSTAT::failed(74, {name});
        return false;
    }

    // Straight into the model's dimension order: no second copy of a far field.
    stat += GJSON::jsonread(side.R, member(sec, "R"), kFarFieldOrder);
    stat += GJSON::jsonread(side.T, member(sec, "T"), kFarFieldOrder);
    if (!stat.is_success()) {
        stat += GSTAT::failed(75, {name});
        return false;
    }

    stat += GJSON::jsonread(wave, member(sec, "wavelength"));
    if (!stat.is_success()) {
        stat += GSTAT::failed(78);
        return false;
    }
    wave *= kMetreToMicrometre;
    // Only the metre-to-micrometre factor can take a finite file value out of range.
    if (!all_finite(wave)) {
        stat += GSTAT::failed(150, {std::string("The wavelengths of ") + name +
                                    " are too large to convert to micrometres."});
        return false;
    }

    if (!has(sec, "angle_definition")) {
        stat += GSTAT::failed(76, {name});
        return false;
    }
    const json& angles = member(sec, "angle_definition");
    GSTAT attempt;
    const AnglePair* found = nullptr;
    for (const AnglePair& pair : kAnglePairs) {
        attempt = GSTAT();
        Eigen::VectorXd a1, a2;
        attempt += GJSON::jsonread(a1, member(angles, pair.first));
        attempt += GJSON::jsonread(a2, member(angles, pair.second));
        if (!attempt.is_success()) continue;
        found = &pair;
        // One angular type holds for the whole model, so both sections must use one pair.
        if (required_type != GSWM::UNKNOWN && pair.type != required_type) break;
        side.axis1 = a1 * pair.factor;
        side.axis2 = a2 * pair.factor;
        ang_type = pair.type;
        break;
    }
    if (!found) {
        stat += attempt;
        stat += GSTAT::failed(77, {name});
        return false;
    }
    if (required_type != GSWM::UNKNOWN && found->type != required_type) {
        stat += GSTAT::failed(77, {name});
        return false;
    }

    const json& flag = member(sec, "lossless");
    if (!flag.is_null() && GJSON::jsonread(lossless, flag).is_success()) return true;
    lossless = false;
    stat += GSTAT::informational(61, {std::string("lossless (") + name + ")", "false"});
    return true;
}

// An optional root switch: its value, or the default with an informational message.
void read_optional(const json& doc, const char* key, bool fallback, bool& out, GSTAT& stat) {
    const json& v = member(doc, key);
    if (!v.is_null() && GJSON::jsonread(out, v).is_success()) return;
    out = fallback;
    stat += GSTAT::informational(61, {key, fallback ? "true" : "false"});
}

// An optional integer code: true with the value read, false after adding the default's message.
bool read_optional_code(const json& doc, const char* key, const char* default_text, int& out,
                        GSTAT& stat) {
    const json& v = member(doc, key);
    if (!v.is_null() && GJSON::jsonread(out, v).is_success()) return true;
    stat += GSTAT::informational(61, {key, default_text});
    return false;
}

// The JSON library frees a large array by first moving all its elements to a stack of its own,
// which for a moment doubles the memory of a far field. Emptying the arrays from the inside
// out avoids that. Nesting deeper than a model file's is left to the library.
void release(json& j, int depth = 0) {
    if (depth > 8) return;
    if (j.is_array()) {
        auto& a = j.get_ref<json::array_t&>();
        for (json& e : a) release(e, depth + 1);
        json::array_t().swap(a);
    } else if (j.is_object()) {
        for (auto& item : j.get_ref<json::object_t&>()) release(item.second, depth + 1);
    }
}

// Releases the document on every way out of the loader.
struct DocumentRelease {
    json& doc;
    ~DocumentRelease() { release(doc); }
};

bool same_wavelengths(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
    if (a.size() != b.size()) return false;
    for (Eigen::Index k = 0; k < a.size(); ++k) {
        const double scale = std::max(std::abs(a[k]), std::abs(b[k]));
        if (!(std::abs(a[k] - b[k]) <= kWaveRelTol * scale)) return false;
    }
    return true;
}

}  // namespace

void GSWM::load_json(const std::string& filepath, json* map_part) {
    filepath_ = filepath;
    FileSession session(filepath);
    if (!session.ok()) {
        stat_ += GSTAT::failed(62, {filepath});
        return;
    }

    json_validator validator;
    try {
        validator.set_root_schema(grating_schema);
    } catch (const std::exception& e) {
        stat_ += GSTAT::failed(63, {e.what()});
        return;
    } catch (...) {
        stat_ += GSTAT::failed(63, {"unknown error"});
        return;
    }

    json doc;
    const DocumentRelease release_on_return{doc};
    try {
        // Parsed as the file is read: no copy of its text, and a file that is not JSON stops
        // the read at the bytes that show it.
        if (!parse_json_file(session, doc)) {
            stat_ += GSTAT::failed(62, {filepath});
            return;
        }
        // Written in place while it was read: the document may hold parts of two versions.
        const GSTAT unchanged = session.finish();
        if (!unchanged.is_success()) {
            stat_ += unchanged;
            return;
        }
        validator.validate(doc);
    } catch (const std::exception& e) {
        stat_ += GSTAT::failed(64, {e.what()});
        return;
    } catch (...) {
        stat_ += GSTAT::failed(64, {"unknown error"});
        return;
    }

    if (!doc.is_object() || doc.empty()) {
        stat_ += GSTAT::failed(68);
        return;
    }

    // Cell parameters: a scan over par_1 and par_2, or a cell map, or neither.
    const json& section = member(doc, kJsonMapSection);
    const bool has_section = section.is_object();
    bool par_scan = false;
    if (has_section) {
        const bool has1 = has(section, "par_1");
        const bool has2 = has(section, "par_2");
        if (has1 && has2) {
            Eigen::VectorXd par1, par2;
            stat_ += GJSON::jsonread(par1, member(section, "par_1"));
            stat_ += GJSON::jsonread(par2, member(section, "par_2"));
            if (!stat_.is_success()) {
                stat_ += GSTAT::failed(66);
                return;
            }
            if (!GM::isMonotonicallyIncreasing(par1)) {
                stat_ += GSTAT::failed(67, {"par_1"});
                return;
            }
            if (!GM::isMonotonicallyIncreasing(par2)) {
                stat_ += GSTAT::failed(67, {"par_2"});
                return;
            }
            grid_values.push_back(std::move(par1));
            grid_values.push_back(std::move(par2));
            grid_names.push_back(string_or(section, "par_1_name", "par_1"));
            grid_names.push_back(string_or(section, "par_2_name", "par_2"));
            par_scan = true;
        } else if (has1 || has2) {
            stat_ += GSTAT::failed(65);
            return;
        }
    }

    // Reciprocal lattice vectors: one row per cell type with the section, else one 2-vector.
    if (!has(doc, "reciprocal_lattice_vector_1") || !has(doc, "reciprocal_lattice_vector_2")) {
        stat_ += GSTAT::failed(68);
        return;
    }
    const json& lv1 = member(doc, "reciprocal_lattice_vector_1");
    const json& lv2 = member(doc, "reciprocal_lattice_vector_2");
    if (has_section) {
        stat_ += GJSON::jsonread(reci_lat_vec_1, lv1);
        stat_ += GJSON::jsonread(reci_lat_vec_2, lv2);
        if (!stat_.is_success()) {
            stat_ += GSTAT::failed(69, {"true"});
            return;
        }
        if (reci_lat_vec_1.cols() != 2 || reci_lat_vec_2.cols() != 2 ||
            reci_lat_vec_1.rows() != reci_lat_vec_2.rows()) {
            stat_ += GSTAT::failed(
                70, {std::to_string(reci_lat_vec_1.rows()), std::to_string(reci_lat_vec_1.cols()),
                     std::to_string(reci_lat_vec_2.rows()), std::to_string(reci_lat_vec_2.cols())});
            return;
        }
    } else {
        Eigen::VectorXd v1, v2;
        stat_ += GJSON::jsonread(v1, lv1);
        stat_ += GJSON::jsonread(v2, lv2);
        if (!stat_.is_success()) {
            stat_ += GSTAT::failed(69, {"false"});
            return;
        }
        if (v1.size() != 2 || v2.size() != 2) {
            stat_ += GSTAT::failed(71, {std::to_string(v1.size()), std::to_string(v2.size())});
            return;
        }
        reci_lat_vec_1 = v1.transpose();
        reci_lat_vec_2 = v2.transpose();
    }
    reci_lat_vec_1 *= kPerMetreToPerMicrometre;
    reci_lat_vec_2 *= kPerMetreToPerMicrometre;

    if (has_section && !par_scan) {
        grid_values.push_back(Eigen::VectorXd::LinSpaced(reci_lat_vec_1.rows(), 0.0,
                                                         static_cast<double>(reci_lat_vec_1.rows() - 1)));
        grid_names.push_back("Cell_type");
    }

    // Both incidence sides.
    Eigen::VectorXd wave_lower, wave_upper;
    bool lossless_lower = false, lossless_upper = false;
    if (!read_section(doc, "grat_results_lower",
                      Side{f_ordR, f_ordT, f_Rfar, f_Tfar, f_TheUxKx, f_PhiUyKy}, wave_lower,
                      UNKNOWN, ang_type, lossless_lower, stat_))
        return;
    if (!read_section(doc, "grat_results_upper",
                      Side{b_ordR, b_ordT, b_Rfar, b_Tfar, b_TheUxKx, b_PhiUyKy}, wave_upper,
                      ang_type, ang_type, lossless_upper, stat_))
        return;

    if (!same_wavelengths(wave_lower, wave_upper)) {
        stat_ += GSTAT::failed(78);
        return;
    }
    wave = std::move(wave_lower);

    // Refractive indices: one value for every wavelength.
    if (!has(doc, "n_lower") || !has(doc, "n_upper")) {
        stat_ += GSTAT::failed(79);
        return;
    }
    std::complex<double> nl, nu;
    stat_ += GJSON::jsonread(nl, member(doc, "n_lower"));
    stat_ += GJSON::jsonread(nu, member(doc, "n_upper"));
    if (!stat_.is_success()) {
        stat_ += GSTAT::failed(80);
        return;
    }
    n_lower = Eigen::VectorXcd::Constant(wave.size(), nl);
    n_upper = Eigen::VectorXcd::Constant(wave.size(), nu);

    if (lossless_lower != lossless_upper) {
        stat_ += GSTAT::failed(81);
        return;
    }
    lossless = lossless_lower;

    // Optional switches.
    int code = 1;
    if (!read_optional_code(doc, "polarization_data_basis", "SP", code, stat_)) code = 1;
    if (code == 1) {
        pol_data_basis = "SP";
    } else if (code == 2) {
        pol_data_basis = "XY";
    } else {
        stat_ += GSTAT::failed(82, {std::to_string(code)});
        return;
    }
    code = 1;
    if (!read_optional_code(doc, "polarization_interpolation_basis", "Auto", code, stat_)) code = 1;
    if (code == 1) {
        pol_interp_basis = "Auto";
    } else if (code == 2) {
        pol_interp_basis = "SP";
    } else if (code == 3) {
        pol_interp_basis = "XY";
    } else {
        stat_ += GSTAT::failed(83, {std::to_string(code)});
        return;
    }
    bool interp_t = true, interp_p = true;
    read_optional(doc, "polarization_interpolate_over_theta_ux_kx", true, interp_t, stat_);
    read_optional(doc, "polarization_interpolate_over_phi_uy_ky", true, interp_p, stat_);
    interp_ang = interp_t || interp_p;
    read_optional(doc, "interpolate_over_wavelengths", false, interp_wave, stat_);
    read_optional(doc, "allow_single_phi_value", false, allow_single_phi, stat_);

    if (!stat_.is_success()) return;
    if (map_part) {
        *map_part = json::object();
        for (const char* key : {kJsonMapSection, kJsonMapInterpolation}) {
            const auto it = doc.find(key);
            if (it != doc.end()) (*map_part)[key] = std::move(*it);
        }
    }
    // Everything is read: release the document (about twice the size of the far fields)
    // before the pipeline works on them.
    release(doc);
    version = "3.0";
    track_id = "00000000-0000-0000-0000-000000000000";
    interp_par = true;
    incl_scattered = false;
    incl_gridded = has_section;
    lat_vec_varies = has_section;
    check_and_postprocess_loaded_data();
}
