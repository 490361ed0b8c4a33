// Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/) with the fixture
// writer: small valid models and maps in their storage variants, and typed JSON values.
//   write_seeds <corpus folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "gjson.h"
#include "gmap_file.h"
#include "gswm_file.h"
#include "json_model.h"

namespace fs = std::filesystem;

// Takes exactly one argument, the corpus root; any other count prints the usage line and exits
// with 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_seeds <corpus folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    // One subfolder per fuzz target; create_directories leaves an existing folder alone, so a
    // rerun overwrites the seeds in place.
    for (const char* sub : {"gswm", "gmap", "json_model", "gjson"}) fs::create_directories(root / sub);

    using fixtures::Sweep;
    fixtures::write_gswm((root / "gswm/plain.gswm").string(), fixtures::small_gswm_recipe());
    // A scattered sweep with fixed-length strings, bools stored as 64-bit integers and the XY
    // interpolation basis, beside the plain gridded model.
    fixtures::GswmFileRecipe variant = fixtures::small_gswm_recipe(Sweep::Scattered);
    variant.fixed_length_strings = true;
    variant.bool_form = fixtures::BoolForm::Int64;
    variant.polarization_interpolation_basis = "XY";
    fixtures::write_gswm((root / "gswm/scattered_fixed_strings.gswm").string(), variant);

    fixtures::write_gmap((root / "gmap/rect.gmap").string(), fixtures::small_rect_gmap_recipe());
    fixtures::write_gmap((root / "gmap/polar.gmap").string(), fixtures::small_polar_gmap_recipe());

    fixtures::write_json_model((root / "json_model/plain.json").string(), fixtures::small_json_recipe());
    fixtures::JsonModelRecipe map = fixtures::small_json_recipe();
    // Adds a rectangular map section whose 2-by-3 index map is all ones except a 0 at row 1,
    // column 2.
    map.section = fixtures::JsonSection::RectMap;
    map.pos_1 = Eigen::Vector3d(-1e-3, 0.0, 1e-3);
    map.pos_2 = Eigen::Vector2d(-1e-3, 1e-3);
    map.index_map = Eigen::MatrixXi::Ones(2, 3);
    map.index_map(1, 2) = 0;
    fixtures::write_json_model((root / "json_model/rect_map.json").string(), map);

    // Typed values of every kind the reader knows, each under "v".
    Eigen::MatrixXd m(2, 3);
    m << 1, 2, 3, 4, 5, 6;
    // Dimensions 1,2,1,2,1,2,2 give 16 complex entries; entry k is (0.1k, -0.05k), so the last is
    // (1.5, -0.75).
    GJSON::Tensor7cdRow t(1, 2, 1, 2, 1, 2, 2);
    for (Eigen::Index k = 0; k < t.size(); ++k) t.data()[k] = {0.1 * k, -0.05 * k};
    nlohmann::json values[5];
    GJSON::jsonwrite(m, values[0]);
    GJSON::jsonwrite(Eigen::MatrixXi(m.cast<int>()), values[1]);
    // The same tensor is written once with the last argument false and once with it true, as two
    // seeds.
    GJSON::jsonwrite(t, values[2], false);
    GJSON::jsonwrite(t, values[3], true);
    GJSON::jsonwrite(std::complex<double>(0.5, -0.25), values[4]);
    // Each value is wrapped as {"v": value}, since the JSON fuzz target also reads the member
    // under "v".
    for (int k = 0; k < 5; ++k)
        std::ofstream(root / ("gjson/typed" + std::to_string(k) + ".json")) << nlohmann::json{{"v", values[k]}};
    std::ofstream(root / "gjson/plain.json")
        << R"({"v": {"a": [1, 2.5, -3], "b": true, "c": 0.125, "d": {"x": 1, "y": [2]}}})";
    return 0;
}
