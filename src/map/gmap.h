#pragma once
// GMAP: the cell map of one surface - a rectangular or polar grid whose nodes name the model's
// cell type lying there (-1: no cell), or, in parameter mode, a row of the map's own parameter
// table. Filled once by a loader and read-only afterwards, so tracing threads share it freely.
//
// Grids. Rectangular: node (row j, column i) at (rect_xmin + i dx, rect_ymin + j dy), the grid
// centred on (rect_cx, rect_cy). Polar: node (row j, column i) at radius j dr and angle
// i dpolar - pi, the columns closing the full turn ((Np - 1) dpolar = 2 pi), so the last column
// lies at +pi. Positions in millimetres, angles in radians.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json_fwd.hpp>

#include "gstat.h"
#include "gswm.h"

class GMAP {
public:
    static constexpr double kPi = 3.14159265358979323846;

    GMAP() = default;

    // Map section of the JSON model file (metres there, millimetres here; the index map is
    // 1-based with 0 for no cell). The outcome is in stat_. The first form parses the file
    // (keeping only the map's members); the second takes the root members the model's loader
    // handed over from its own parse of `filepath` (GSWM::load_json's `map_part`).
    void load_json(std::string filepath);
    void load_json(std::string filepath, const nlohmann::json& root);
    // A .gmap HDF5 file; an empty or missing path leaves the map unloaded (message 35). The
    // outcome is in stat_.
    void load_gswm(const std::string& filepath);
    // Consistency of the loaded map by itself; changes nothing.
    GSTAT check_format_validity() const;
    // Writes nothing; kept for callers that expect it.
    GSTAT save(const std::string& filepath) const;

    // ---- Phase maps and map building: rectangular maps of the model's cell types, centred on
    // the surface origin. Both are meant for a map in its default state.

    // A phase-map HDF5 file: node pitches "dx" and "dy" in micrometres and the one-based cell
    // type of every node (0: no cell) in "meta_atom_map", else "phase_index_map", stored as
    // (y nodes, x nodes) - the opposite order to a .gmap file. The outcome is in stat_; a file
    // that fails leaves every field but filepath_ and stat_ as it was.
    void load_h5(const std::string& filepath);
    // Places at every node of phase_profile (rows: y nodes, columns: x nodes; radians) the cell
    // type whose phase of order (m1, m2) (cut toward zero) and polarisation code pol, at the
    // samples nearest to wave and (theta, phi) of side fb, lies nearest to the desired phase.
    // The model must sweep exactly one gridded parameter. stat_ is kept; on failure nothing
    // changes.
    GSTAT build_map(GSWM::FB fb, GSWM::RT rt, double wave, double theta, double phi,
                    const std::array<double, 2>& order, const std::string& pol,
                    const Eigen::MatrixXd& phase_profile, const GSWM& gswm);

    // Inclusive bounds of the outermost nodes; false for every point of a map of unknown type
    // and for coordinates that are not numbers.
    bool isWithInBound(double x, double y) const {
        if (map_kind == Kind::Rect)
            return rect_xmin <= x && x <= rect_xmax && rect_ymin <= y && y <= rect_ymax;
        if (map_kind == Kind::Polar) return std::sqrt(x * x + y * y) <= polar_rmax;
        return false;
    }

    void set_interp_spatial(bool interp) { interp_spatial = interp; }

    const GSTAT& get_stat() const { return stat_; }
    const std::string& get_filepath() const { return filepath_; }
    const std::string& get_version() const { return version; }
    const std::string& get_gswm_track_id() const { return gswm_track_id; }
    const std::string& get_map_type() const { return map_type; }
    // The grid that map_type names, as a value: per-ray code compares no text. Set with the
    // bounds once a map has loaded; Other until then.
    enum class Kind { Other, Rect, Polar };
    Kind get_map_kind() const { return map_kind; }
    bool is_interp_spatial() const { return interp_spatial; }
    bool is_cell_same_as_gswm() const { return cell_same_as_gswm; }

    double get_rect_cx() const { return rect_cx; }
    double get_rect_cy() const { return rect_cy; }
    double get_rect_dx() const { return rect_dx; }
    double get_rect_dy() const { return rect_dy; }
    double get_rect_xmin() const { return rect_xmin; }
    double get_rect_xmax() const { return rect_xmax; }
    double get_rect_ymin() const { return rect_ymin; }
    double get_rect_ymax() const { return rect_ymax; }
    int get_rect_Nx() const { return static_cast<int>(rect_cell_type_map.cols()); }
    int get_rect_Ny() const { return static_cast<int>(rect_cell_type_map.rows()); }
    double get_rect_x(int idx_x) const { return rect_xmin + idx_x * rect_dx; }
    double get_rect_y(int idx_y) const { return rect_ymin + idx_y * rect_dy; }
    const Eigen::MatrixXi& get_rect_cell_type_map() const { return rect_cell_type_map; }
    const std::vector<std::string>& get_rect_par_names() const { return rect_par_names; }
    const Eigen::MatrixXd& get_rect_par_values() const { return rect_par_values; }

    double get_polar_dr() const { return polar_dr; }
    double get_polar_dp() const { return polar_dpolar; }
    double get_polar_rmax() const { return polar_rmax; }
    double get_polar_rmin() const { return 0.0; }
    double get_polar_pmin() const { return -kPi; }
    double get_polar_pmax() const { return kPi; }
    int get_polar_Nr() const { return static_cast<int>(polar_cell_type_map.rows()); }
    int get_polar_Np() const { return static_cast<int>(polar_cell_type_map.cols()); }
    double get_polar_r(int idx_r) const { return idx_r * polar_dr; }
    double get_polar_p(int idx_p) const { return idx_p * polar_dpolar - kPi; }
    const Eigen::MatrixXi& get_polar_cell_type_map() const { return polar_cell_type_map; }
    const std::vector<std::string>& get_polar_par_names() const { return polar_par_names; }
    const Eigen::MatrixXd& get_polar_par_values() const { return polar_par_values; }

private:
    // Tests build maps in memory through this friend.
    friend struct GMAPTestAccess;

    // Derived bounds of the grid that map_type names, from its pitches and node counts.
    void set_bounds();

    GSTAT stat_;
    std::string filepath_;
    std::string version;
    std::string gswm_track_id = "YYYYMMDD-HHMMSS-XXXXXXXX";
    std::string map_type;
    Kind map_kind = Kind::Other;
    bool interp_spatial = false;
    bool cell_same_as_gswm = true;
    double rect_cx = 0.0;
    double rect_cy = 0.0;
    // Pitches are set by the loader of their grid; zero until then, which the map check
    // refuses.
    double rect_dx = 0.0;
    double rect_dy = 0.0;
    Eigen::MatrixXi rect_cell_type_map;
    std::vector<std::string> rect_par_names;
    Eigen::MatrixXd rect_par_values;
    double polar_dr = 0.0;
    double polar_dpolar = 0.0;
    Eigen::MatrixXi polar_cell_type_map;
    std::vector<std::string> polar_par_names;
    Eigen::MatrixXd polar_par_values;
    double rect_xmin = 0.0;
    double rect_xmax = 0.0;
    double rect_ymin = 0.0;
    double rect_ymax = 0.0;
    double polar_rmax = 0.0;
};
