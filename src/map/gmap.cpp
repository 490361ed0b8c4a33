// Cell map loaders (the map section of a JSON model file, the .gmap HDF5 file and the phase-map
// file), the map's own consistency check, and building a map from a desired phase profile.

#include "gmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <locale>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "file_session.h"
#include "gjson.h"
#include "json_file.h"
#include "gm.h"
#include "h5tools.h"
#include "native_path.h"

namespace {

const char* const kSectionKey = GSWM::kJsonMapSection;
const char* const kInterpKey = GSWM::kJsonMapInterpolation;
const char* const kNoSpatialData =
    "Either par_1, pos_x, or pos_rad must be present in spatial_variation_or_parameter_scan to "
    "enable spatial variation.";

// The parameter column of a JSON map gets one row per cell type the map names, for maps naming
// fewer than this many: nothing reads the column of a cell-type map, and a stray huge index
// must not ask for gigabytes of zeros (the column then stays empty). Such an index is refused
// against the model, like any other index past the model's cells.
constexpr int kMaxJsonCellTypes = 1 << 24;

// A pitch is usable only as a finite number above 0: the look-ups divide by it.
void checkPitch(GSTAT& S, const char* name, double value) {
    if (std::isfinite(value) && value > 0.0) return;
    S +=
        GSTAT::failed(150, {std::string("Cell map pitch ") + name +
                            " must be a finite number above 0; got " + text::general(value) + "."});
}

void checkCentre(GSTAT& S, const char* name, double value) {
    if (std::isfinite(value)) return;
    S += GSTAT::failed(150, {std::string("Cell map centre ") + name +
                             " must be a finite number; got " + text::general(value) + "."});
}

// A map without nodes has no smallest or largest value and no point inside it.
bool checkNotEmpty(GSTAT& S, const char* group, const Eigen::MatrixXi& map) {
    const std::string name = std::string(group) + "/cell_type_map";
    if (map.rows() == 0) S += GSTAT::failed(92, {"0", name, "at least 1", "0"});
    if (map.cols() == 0) S += GSTAT::failed(92, {"1", name, "at least 1", "0"});
    return map.size() > 0;
}

// Value range and parameter table of a non-empty map.
void checkValues(GSTAT& S, bool cell_same_as_gswm, const Eigen::MatrixXi& map,
                 const Eigen::MatrixXd& par_values, const std::vector<std::string>& par_names) {
    const int mn = map.minCoeff();
    const int mx = map.maxCoeff();
    if (mn < -1) S += GSTAT::failed(40, {std::to_string(mn), std::to_string(mx)});
    if (cell_same_as_gswm) return;
    if (static_cast<long long>(mx) >= static_cast<long long>(par_values.rows()))
        S += GSTAT::failed(
            41, {std::to_string(par_values.rows()), std::to_string(mn), std::to_string(mx)});
    if (par_names.size() != static_cast<std::size_t>(par_values.cols()))
        S +=
            GSTAT::failed(42, {std::to_string(par_values.rows()), std::to_string(par_values.cols()),
                               std::to_string(par_names.size())});
}

// The file's 1-based index map to 0-based node values (0, no cell, becomes -1). Values already
// below 1 stay below -1 and the map check refuses them; none wraps around.
void toZeroBased(Eigen::MatrixXi& map) {
    for (Eigen::Index k = 0; k < map.size(); ++k)
        if (map.data()[k] != INT_MIN) --map.data()[k];
}

// The file's index map. An integer index past the 32-bit range names no cell of any model and is
// kept as the largest (or smallest) int, so the checks refuse it as they refuse any index past the
// cells; failing the read instead would drop the map and load the model as a uniform grating.
GSTAT readIndexMap(Eigen::MatrixXi& map, const nlohmann::json& j) {
    GSTAT st = GJSON::jsonread(map, j);
    if (st.is_success()) return st;
    Eigen::MatrixXd wide;
    if (!GJSON::jsonread(wide, j).is_success()) return st;
    for (Eigen::Index k = 0; k < wide.size(); ++k) {
        const double v = wide.data()[k];
        if (!std::isfinite(v) || v != std::floor(v)) return st;
    }
    map = wide.unaryExpr([](double v) {
        return v >= double(INT_MAX) ? INT_MAX : v <= -double(INT_MAX) ? -INT_MAX : int(v);
    });
    return GSTAT();
}

// The single "Cell_type" column of a JSON map: one row per cell type the map names.
void cellTypeColumn(const Eigen::MatrixXi& map, Eigen::MatrixXd& values) {
    if (map.size() == 0) return;  // refused by the map check
    const int mx = map.maxCoeff();
    if (mx >= kMaxJsonCellTypes) return;
    values = Eigen::MatrixXd::Zero(std::max(mx, -1) + 1, 1);
}

// Keeps only the two root keys the map reads: a model file is mostly far-field data, which the
// map has no use for.
bool keepMapKeys(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
        const std::string& key = parsed.get_ref<const std::string&>();
        return key == kSectionKey || key == kInterpKey;
    }
    return true;
}

}  // namespace

void GMAP::set_bounds() {
    map_kind = map_type == "rect" ? Kind::Rect : map_type == "polar" ? Kind::Polar : Kind::Other;
    if (map_type == "rect") {
        const double hx = (get_rect_Nx() - 1) * rect_dx / 2.0;
        const double hy = (get_rect_Ny() - 1) * rect_dy / 2.0;
        rect_xmin = rect_cx - hx;
        rect_xmax = rect_cx + hx;
        rect_ymin = rect_cy - hy;
        rect_ymax = rect_cy + hy;
    } else if (map_type == "polar") {
        polar_rmax = (get_polar_Nr() - 1) * polar_dr;
    }
}

// ---- JSON section -----------------------------------------------------------------------------

void GMAP::load_json(std::string filepath) {
    nlohmann::json root;
    try {
        FileSession session(filepath);
        if (!parse_json_file(session, root, keepMapKeys)) {
            filepath_ = std::move(filepath);
            stat_ = GSTAT::failed(62, {filepath_});
            return;
        }
    } catch (const std::exception& e) {
        filepath_ = std::move(filepath);
        stat_ = GSTAT::failed(64, {e.what()});
        return;
    } catch (...) {
        filepath_ = std::move(filepath);
        stat_ = GSTAT::failed(64, {"unknown error"});
        return;
    }
    load_json(std::move(filepath), root);
}

void GMAP::load_json(std::string filepath, const nlohmann::json& root) {
    filepath_ = std::move(filepath);
    if (!root.is_object() || !root.contains(kSectionKey)) {
        stat_ = GSTAT::failed(44, {kSectionKey});
        return;
    }
    const nlohmann::json& section = root.at(kSectionKey);
    if (!section.is_object()) {
        stat_ = GSTAT::failed(45, {kNoSpatialData});
        return;
    }

    const bool par1 = section.contains("par_1"), par2 = section.contains("par_2");
    const bool posx = section.contains("pos_x"), posy = section.contains("pos_y");
    const bool posr = section.contains("pos_rad"), posp = section.contains("pos_pol");
    const bool par = par1 && par2, rect = posx && posy, polar = posr && posp;
    const char* refusal = nullptr;
    if (par1 != par2)
        refusal =
            "par_1 and par_2 must be both present or both absent in "
            "spatial_variation_or_parameter_scan.";
    else if (posx != posy)
        refusal =
            "pos_x and pos_y must be both present or both absent in "
            "spatial_variation_or_parameter_scan.";
    else if (posr != posp)
        refusal =
            "pos_rad and pos_pol must be both present or both absent in "
            "spatial_variation_or_parameter_scan.";
    else if (!par && !rect && !polar)
        refusal = kNoSpatialData;
    else if (rect && polar)
        refusal = "pos_x and pos_rad cannot be both present in spatial_variation_or_parameter_scan.";
    else if (par && (rect || polar))
        refusal =
            "par_1 and pos_x (or pos_rad) cannot be both present in "
            "spatial_variation_or_parameter_scan.";
    else if (par)
        refusal = "This file has parameter scan data but not spatial variation data.";
    else if (!section.contains("index_map"))
        refusal = "index_map must be present in spatial_variation_or_parameter_scan.";
    if (refusal) {
        stat_ = GSTAT::failed(45, {refusal});
        return;
    }

    bool interp = true;
    const auto it = root.find(kInterpKey);
    if (it != root.end() && GJSON::jsonread(interp, *it).is_success()) {
        interp_spatial = interp;
    } else {
        interp_spatial = true;
        stat_ += GSTAT::informational(
            0,
            {"JSON schema validation: interpolate_over_spatial_parameter not found. Defaulting to "
             "true."});
    }

    const char* key1 = rect ? "pos_x" : "pos_rad";
    const char* key2 = rect ? "pos_y" : "pos_pol";
    Eigen::MatrixXi& map = rect ? rect_cell_type_map : polar_cell_type_map;
    stat_ += readIndexMap(map, section.at("index_map"));
    toZeroBased(map);
    Eigen::VectorXd pos1, pos2;
    stat_ += GJSON::jsonread(pos1, section.at(key1));
    stat_ += GJSON::jsonread(pos2, section.at(key2));
    pos1 *= 1000.0;             // metres to millimetres
    if (rect) pos2 *= 1000.0;   // polar angles stay in radians
    if (!stat_.is_success()) {
        stat_ += GSTAT::failed(
            46, {rect ? "pos_x, pos_y, or index_map" : "pos_rad, pos_pol, or index_map"});
        return;
    }
    const auto sequenceOk = [](const Eigen::VectorXd& v) {
        return GM::isMonotonicallyIncreasing(v) && GM::isEvenlySpaced(v, 1e-6);
    };
    if (!sequenceOk(pos1) || !sequenceOk(pos2)) {
        stat_ += GSTAT::failed(47, {rect ? "pos_x and pos_y" : "pos_rad and pos_pol"});
        return;
    }
    // Two positions at least: the pitch is the distance between the first two.
    for (const auto& [key, pos] : {std::pair<const char*, const Eigen::VectorXd*>{key1, &pos1},
                                   std::pair<const char*, const Eigen::VectorXd*>{key2, &pos2}}) {
        if (pos->size() < 2) {
            stat_ += GSTAT::failed(92, {"0", key, "at least 2", std::to_string(pos->size())});
            return;
        }
    }

    gswm_track_id = "00000000-0000-0000-0000-000000000000";
    if (rect) {
        rect_dx = pos1[1] - pos1[0];
        rect_dy = pos2[1] - pos2[0];
        rect_cx = rect_cy = 0.0;
        map_type = "rect";
        rect_par_names.push_back("Cell_type");
        cellTypeColumn(rect_cell_type_map, rect_par_values);
    } else {
        polar_dr = pos1[1] - pos1[0];
        polar_dpolar = pos2[1] - pos2[0];
        map_type = "polar";
        polar_par_names.push_back("Cell_type");
        cellTypeColumn(polar_cell_type_map, polar_par_values);
    }
    stat_ += check_format_validity();
    if (stat_.is_success()) set_bounds();
}

// ---- .gmap file -------------------------------------------------------------------------------

void GMAP::load_gswm(const std::string& filepath) {
    filepath_ = filepath;
    std::error_code ec;
    const auto entry = std::filesystem::status(nativePath(filepath), ec).type();
    if (filepath.empty() || entry == std::filesystem::file_type::not_found ||
        entry == std::filesystem::file_type::none) {
        stat_ += GSTAT::failed(35, {filepath});
        return;
    }
    const char* file = filepath.c_str();
    // Every read below goes through this one open file. A path that is not a regular file gets
    // no session, and the first read refuses it.
    FileSession session(filepath);

    // The first read sets the status; everything after it adds to it.
    stat_ = h5tools::r_attr(version, file, "/", "version");
    if (!stat_.is_success()) {
        stat_ += GSTAT::informational(0, {"Failed to read flag version in " + filepath});
        return;
    }
    if (version != "3.0") {
        stat_ += GSTAT::failed(36, {version, filepath});
        return;
    }
    stat_ += h5tools::r_attr(gswm_track_id, file, "/", "gswm_track_id");
    stat_ += h5tools::r_attr(map_type, file, "/", "map_type");

    // Optional switches: the reader's complaint is kept as information, the load goes on.
    const auto optional = [&](bool& value, bool fallback, const char* name, const char* text) {
        GSTAT st = h5tools::r_attr(value, file, "/", name);
        if (st.is_success()) return;
        value = fallback;
        st.set_success(true);
        stat_ += st;
        stat_ += GSTAT::informational(0, {text});
    };
    optional(interp_spatial, false, "interpolate_over_spatial_coordinate",
             ". This is optional and by default false.");
    optional(cell_same_as_gswm, true, "cell_type_is_same_as_gswm",
             ". This is optional and by default true.");

    if (!stat_.is_success()) {
        stat_ += GSTAT::failed(38, {filepath});
        return;
    }

    const std::string group = "/" + map_type + "_map";
    const char* g = group.c_str();
    GSTAT table;
    if (map_type == "rect") {
        stat_ += h5tools::r_dset(rect_cx, file, g, "cx");
        stat_ += h5tools::r_dset(rect_cy, file, g, "cy");
        stat_ += h5tools::r_dset(rect_dx, file, g, "dx");
        stat_ += h5tools::r_dset(rect_dy, file, g, "dy");
        stat_ += h5tools::r_dset(rect_cell_type_map, file, g, "cell_type_map");
        table += h5tools::r_dset(rect_par_names, file, g, "parameter_names");
        table += h5tools::r_dset(rect_par_values, file, g, "parameter_values");
    } else if (map_type == "polar") {
        stat_ += h5tools::r_dset(polar_dr, file, g, "dr");
        stat_ += h5tools::r_dset(polar_dpolar, file, g, "dpolar");
        stat_ += h5tools::r_dset(polar_cell_type_map, file, g, "cell_type_map");
        table += h5tools::r_dset(polar_par_names, file, g, "parameter_names");
        table += h5tools::r_dset(polar_par_values, file, g, "parameter_values");
    } else {
        stat_ += GSTAT::failed(39, {map_type, filepath});
    }
    // The table belongs to parameter mode; a map of model cell types needs none.
    if (!cell_same_as_gswm) stat_ += table;
    stat_ += session.finish();

    if (!stat_.is_success()) return;
    stat_ += check_format_validity();
    if (stat_.is_success()) set_bounds();
}

// ---- Check ------------------------------------------------------------------------------------

GSTAT GMAP::check_format_validity() const {
    if (!stat_.is_success()) {
        GSTAT failed = stat_;
        failed.set_success(false);
        return failed;
    }
    GSTAT S;
    if (map_type == "rect") {
        if (!checkNotEmpty(S, "/rect_map", rect_cell_type_map)) return S;
        checkCentre(S, "cx", rect_cx);
        checkCentre(S, "cy", rect_cy);
        checkPitch(S, "dx", rect_dx);
        checkPitch(S, "dy", rect_dy);
        checkValues(S, cell_same_as_gswm, rect_cell_type_map, rect_par_values, rect_par_names);
    } else if (map_type == "polar") {
        if (!checkNotEmpty(S, "/polar_map", polar_cell_type_map)) return S;
        checkPitch(S, "dr", polar_dr);
        checkPitch(S, "dpolar", polar_dpolar);
        checkValues(S, cell_same_as_gswm, polar_cell_type_map, polar_par_values, polar_par_names);
        const int Np = get_polar_Np();
        const double diff = std::abs((Np - 1) * polar_dpolar - 2.0 * kPi);
        if (!(diff <= 1e-8))
            S += GSTAT::failed(
                43, {std::to_string(Np), text::fixed6(polar_dpolar), text::fixed6(diff)});
    }
    return S;
}

GSTAT GMAP::save(const std::string&) const { return GSTAT(); }

// ==== Phase-map file and map building ===========================================================

namespace {

// An order value that names an int once cut toward zero.
bool orderValueUsable(double v) { return v > -2147483649.0 && v < 2147483648.0; }

}  // namespace

void GMAP::load_h5(const std::string& filepath) {
    filepath_ = filepath;
    // Only a regular file is opened: a path that cannot be inspected counts as absent, and a
    // FIFO or device could block the read.
    std::error_code ec;
    const auto entry = std::filesystem::status(std::filesystem::path(filepath), ec).type();
    if (filepath.empty() || ec || entry != std::filesystem::file_type::regular) {
        stat_ = GSTAT::failed(35, {filepath});
        return;
    }
    const char* file = filepath.c_str();

    // Read into locals: a file that fails must not leave half of its values in the map.
    double dx = 0.0, dy = 0.0;
    stat_ = h5tools::r_dset(dx, file, "/", "dx");
    if (stat_.is_success()) dx *= 0.001;  // micrometres to millimetres
    stat_ += h5tools::r_dset(dy, file, "/", "dy");
    if (stat_.is_success()) dy *= 0.001;

    Eigen::MatrixXi map;
    GSTAT read = h5tools::r_dset(map, file, "/", "meta_atom_map");
    if (read.is_success()) {
        stat_ += read;
    } else {
        stat_ += "No meta_atom_map detected, try phase_index_map.";
        stat_ += h5tools::r_dset(map, file, "/", "phase_index_map");
    }
    if (!stat_.is_success()) {
        stat_ += GSTAT::failed(37, {filepath});
        return;
    }
    // The reader reverses the file's (y, x) dimensions; rows are y nodes here.
    map.transposeInPlace();
    toZeroBased(map);

    GMAP next(*this);
    next.stat_ = GSTAT();
    next.rect_dx = dx;
    next.rect_dy = dy;
    next.rect_cell_type_map = std::move(map);
    next.rect_cx = next.rect_cy = 0.0;
    next.gswm_track_id = "00000000-0000-0000-0000-000000000000";
    next.map_type = "rect";
    next.rect_par_names.push_back("Cell_type");
    next.interp_spatial = false;
    next.cell_same_as_gswm = true;
    // One row per cell type the map names (none for an empty map or one without cells). No
    // model stands beside a phase map to refuse a huge index, so it is refused here; the map
    // check refuses an empty map and values below -1.
    GSTAT check;
    const Eigen::MatrixXi& cells = next.rect_cell_type_map;
    if (cells.size() != 0 && cells.maxCoeff() >= kMaxJsonCellTypes)
        check =
            GSTAT::failed(41, {std::to_string(kMaxJsonCellTypes), std::to_string(cells.minCoeff()),
                               std::to_string(cells.maxCoeff())});
    else
        cellTypeColumn(cells, next.rect_par_values);
    if (check.is_success()) check += next.check_format_validity();
    if (!check.is_success()) {
        stat_ += check;
        return;
    }
    next.set_bounds();
    next.stat_ = std::move(stat_);
    next.stat_ += check;
    *this = std::move(next);
}

GSTAT GMAP::build_map(GSWM::FB fb, GSWM::RT rt, double wave, double theta, double phi,
                      const std::array<double, 2>& order, const std::string& pol,
                      const Eigen::MatrixXd& phase_profile, const GSWM& gswm) {
    const std::size_t num_param = gswm.get_grid_names().size();
    if (num_param != 1) return GSTAT::failed(48, {"one", std::to_string(num_param)});

    // Everything read below is checked first, so a model or request that does not fit fails
    // with the map unchanged instead of reading outside an array.
    const bool forward = fb == GSWM::FORWARD;
    const Eigen::VectorXd& waves = gswm.get_wave();
    const Eigen::VectorXd& axis1 = gswm.get_TheUxKx(fb);
    const Eigen::VectorXd& axis2 = gswm.get_PhiUyKy(fb);
    const std::pair<const char*, const Eigen::VectorXd*> axes[] = {
        {"wave", &waves},
        {forward ? "f_TheUxKx" : "b_TheUxKx", &axis1},
        {forward ? "f_PhiUyKy" : "b_PhiUyKy", &axis2}};
    for (const auto& [name, axis] : axes)
        if (axis->size() == 0) return GSTAT::failed(92, {"0", name, "at least 1", "0"});
    const int idx_wave = GM::findIndex(wave, waves);
    const int idx_theta = GM::findIndex(theta, axis1);
    const int idx_phi = GM::findIndex(phi, axis2);

    if (!orderValueUsable(order[0]) || !orderValueUsable(order[1]))
        return GSTAT::failed(49, {text::fixed6(order[0]), text::fixed6(order[1])});
    const int idx_order = gswm.get_order_idx(static_cast<int>(order[0]),
                                             static_cast<int>(order[1]), fb, rt);
    if (idx_order == -1) return GSTAT::failed(49, {text::fixed6(order[0]), text::fixed6(order[1])});

    const std::pair<int, int> rc = GSWM::pol_code_to_pol_index(pol);
    if (rc.first > 1 || rc.second > 1)
        return GSTAT::failed(
            150, {"Polarization code '" + pol + "' is not one of SS, SP, PS, PP, XX, XY, YX, YY."});

    const int n_cells = gswm.get_num_cell_types();
    if (n_cells <= 0) return GSTAT::failed(101, {"0"});
    const GSWM::FarTensor& far = gswm.get_far(fb, rt);
    const char* far_name = forward ? (rt == GSWM::REFLECTION ? "f_Rfar" : "f_Tfar")
                                   : (rt == GSWM::REFLECTION ? "b_Rfar" : "b_Tfar");
    // A side whose single azimuth is expanded when read holds one phi sample for the whole axis.
    const Eigen::Index need[7] = {n_cells, idx_wave + 1, idx_theta + 1,
                                  gswm.is_phi_expanded(fb) ? 1 : idx_phi + 1, idx_order + 1, 2, 2};
    for (int k = 0; k < 7; ++k)
        if (far.dimension(k) < need[k])
            return GSTAT::failed(
                92, {std::to_string(k), far_name, "at least " + std::to_string(need[k]),
                     std::to_string(far.dimension(k))});
    const Eigen::MatrixXd& lat1 = gswm.get_reci_lat_vec_1();
    const Eigen::MatrixXd& lat2 = gswm.get_reci_lat_vec_2();
    for (const auto& [name, lat] : {std::pair<const char*, const Eigen::MatrixXd*>{"reci_lat_vec_1", &lat1},
                                    std::pair<const char*, const Eigen::MatrixXd*>{"reci_lat_vec_2", &lat2}}) {
        if (lat->rows() == 0) return GSTAT::failed(92, {"0", name, "at least 1", "0"});
        if (lat->cols() == 0) return GSTAT::failed(92, {"1", name, "at least 1", "0"});
    }

    // Phase of every cell type, reduced to one turn of the table.
    Eigen::VectorXd ref_phase(n_cells);
    for (int i = 0; i < n_cells; ++i)
        ref_phase(i) = std::arg(
            gswm.get_WTP_JM(i, idx_wave, idx_theta, idx_phi, idx_order, fb, rt)(rc.first, rc.second));
    GM::get_2pi_range(ref_phase);
    const Eigen::Index n = ref_phase.size();

    GMAP next(*this);
    next.rect_cell_type_map.setZero(phase_profile.rows(), phase_profile.cols());
    for (Eigen::Index i = 0; i < phase_profile.rows(); ++i)
        for (Eigen::Index j = 0; j < phase_profile.cols(); ++j) {
            int min_idx = -1;
            double min_diff = std::numeric_limits<double>::max();
            for (Eigen::Index k = 0; k < n; ++k) {
                const double d = std::abs(phase_profile(i, j) - ref_phase(k));
                if (d < min_diff) {  // strict: a tie keeps the lower cell, a NaN is never taken
                    min_diff = d;
                    min_idx = static_cast<int>(k);
                }
            }
            next.rect_cell_type_map(i, j) = min_idx;
        }
    next.version = gswm.get_version();
    next.gswm_track_id = gswm.get_track_id();
    next.map_type = "rect";
    next.interp_spatial = false;
    next.cell_same_as_gswm = true;
    next.rect_cx = next.rect_cy = 0.0;
    const double norm1 = lat1.row(0).norm(), norm2 = lat2.row(0).norm();
    next.rect_dx = 2.0 * kPi / norm1 * 0.001;  // micrometres to millimetres
    next.rect_dy = 2.0 * kPi / norm2 * 0.001;
    next.rect_par_names = gswm.get_grid_names();
    // The built map must pass the map's own check (a zero lattice norm gives no usable pitch,
    // an empty profile no node); the map keeps its status either way.
    next.stat_ = GSTAT();
    GSTAT check = next.check_format_validity();
    if (!check.is_success()) return check;
    next.set_bounds();
    next.stat_ = stat_;
    *this = std::move(next);

    std::ostringstream text;
    text.imbue(std::locale::classic());  // the host's locale must not change the text
    text << "Successfully built rect map with follwoing data\n"
         << "rect_cx, rect_cy: " << rect_cx << ", " << rect_cy << "\n"
         << "rect_dx, rect_dy: " << rect_dx << ", " << rect_dy << "\n"
         << "rect_xmin, rect_xmax: " << rect_xmin << ", " << rect_xmax << "\n"
         << "rect_ymin, rect_ymax: " << rect_ymin << ", " << rect_ymax << "\n"
         << "Nx, Ny: " << get_rect_Nx() << ", " << get_rect_Ny() << "\n"
         << "gswm.get_reci_lat_vec_1_norm(0): " << norm1 << "\n"
         << "gswm.get_reci_lat_vec_2_norm(0): " << norm2 << "\n";
    return GSTAT::informational(0, {text.str()});
}
