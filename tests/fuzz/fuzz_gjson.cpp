// Fuzz target: the typed JSON reader. Any text that parses as JSON is read into every target
// kind, and the value found under "v" (when there is one) as well.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "gjson.h"

namespace {

void readAll(const nlohmann::json& j) {
    GJSON::GJDATA d;
    GJSON::getGJDATA(j, d);
    GJSON::Tensor7cd t7;
    GJSON::jsonread(t7, j);
    GJSON::Tensor7cdRow t7r;
    GJSON::jsonread(t7r, j);
    GJSON::jsonread(t7r, j, GJSON::DimOrder{3, 1, 2, 0, 4, 5, 6});
    Eigen::MatrixXd md;
    GJSON::jsonread(md, j);
    Eigen::VectorXd vd;
    GJSON::jsonread(vd, j);
    double x = 0;
    GJSON::jsonread(x, j);
    Eigen::MatrixXi mi;
    GJSON::jsonread(mi, j);
    Eigen::VectorXi vi;
    GJSON::jsonread(vi, j);
    int i = 0;
    GJSON::jsonread(i, j);
    bool b = false;
    GJSON::jsonread(b, j);
    std::complex<double> c;
    GJSON::jsonread(c, j);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    readAll(j);
    if (j.is_object() && j.contains("v")) readAll(j["v"]);
    return 0;
}
