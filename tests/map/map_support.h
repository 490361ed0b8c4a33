#pragma once
// Cell maps built in memory for the look-up tests: fill the grid, then the loaders' own final
// steps (the map check and the derived bounds) run as after a file load.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "gmap.h"

// The map names this struct (at global scope) as a friend.
struct GMAPTestAccess {
    struct Grid {
        std::string map_type = "rect";
        bool interp = false;
        bool cell_same_as_gswm = true;
        std::string track_id = "20240101-000000-TESTMODL";
        double cx = 0.0, cy = 0.0, dx = 1.0, dy = 1.0;  // rect
        double dr = 1.0, dpolar = 0.0;                  // polar
        Eigen::MatrixXi nodes;                          // rows: y (radius); columns: x (angle)
        std::vector<std::string> par_names;
        Eigen::MatrixXd par_values;
    };

    static GMAP build(const Grid& g) {
        GMAP m;
        m.filepath_ = "in-memory";
        m.version = "3.0";
        m.gswm_track_id = g.track_id;
        m.map_type = g.map_type;
        m.interp_spatial = g.interp;
        m.cell_same_as_gswm = g.cell_same_as_gswm;
        if (g.map_type == "polar") {
            m.polar_dr = g.dr;
            m.polar_dpolar = g.dpolar;
            m.polar_cell_type_map = g.nodes;
            m.polar_par_names = g.par_names;
            m.polar_par_values = g.par_values;
        } else {
            m.rect_cx = g.cx;
            m.rect_cy = g.cy;
            m.rect_dx = g.dx;
            m.rect_dy = g.dy;
            m.rect_cell_type_map = g.nodes;
            m.rect_par_names = g.par_names;
            m.rect_par_values = g.par_values;
        }
        m.stat_ += m.check_format_validity();
        if (m.stat_.is_success()) m.set_bounds();
        return m;
    }
};

namespace maptest {

constexpr double kPi = 3.14159265358979323846;

inline Eigen::MatrixXi nodes(int rows, int cols, std::initializer_list<int> values) {
    Eigen::MatrixXi m(rows, cols);
    auto it = values.begin();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m(r, c) = *it++;
    return m;
}

// A fresh folder under the system's temporary folder, removed with its files at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "gorvane-map-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Message codes of a status, in order.
inline std::vector<std::size_t> codes(const GSTAT& st) {
    std::vector<std::size_t> out;
    for (const auto& m : st.get_messages()) out.push_back(m.code);
    return out;
}

}  // namespace maptest
