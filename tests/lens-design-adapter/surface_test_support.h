#pragma once
// Helpers of the user-defined surface's tests: the host's two records, sized exactly as far
// as the surface may read (so the address sanitizer sees any read past them), and a models
// folder below a scratch root with grating models written by the fixture writer:
// - "transmission.gswm": air on both sides, a grating of period 1 um along x whose orders
//   (0, 0) and (1, 0) transmit with the identity Jones matrix and nothing is reflected;
// - "mirror.gswm": a perfect mirror (order (0, 0) reflected with rs = -1, rp = +1 in the
//   right-handed S/P triad, nothing transmitted);
// - "transmission_xy.gswm": the transmission model interpolated in the X/Y basis.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gswm_file.h"
#include "ltx_platform.h"
#include "ltx_test_support.h"
#include "models_root.h"
#include "surface_entry.h"
#include "surface_record.h"

namespace surface_test {

namespace fs = std::filesystem;
namespace srec = ltx::surface_record;
using cplx = std::complex<double>;
using Vec3 = std::array<double, 3>;

constexpr double kPi = 3.141592653589793;

class SurfaceRecords {
public:
    SurfaceRecords() : ray_(srec::kRayRecordBytes, 0), fixed_(srec::kFixedRecordBytes, 0) {
        wavelength(0.5).indices(1.0, 1.0);
    }

    int call() { return ltx::userDefinedSurface5(ray_.data(), fixed_.data()); }
    int call(int type) { return this->type(type).call(); }

    SurfaceRecords& type(int t) { return i32(srec::kCallType, t); }
    SurfaceRecords& numb(int n) { return i32(srec::kNumb, n); }
    SurfaceRecords& mirror(int a, int b) { return i32(srec::kMirrorA, a).i32(srec::kMirrorB, b); }
    SurfaceRecords& position(const Vec3& p) { return ray3(srec::kPosition, p); }
    SurfaceRecords& direction(const Vec3& d) { return ray3(srec::kDirection, d); }
    SurfaceRecords& field(const std::array<cplx, 3>& e) {
        for (int i = 0; i < 3; ++i) f64(srec::kField + 16 * i, e[i].real()).f64(srec::kField + 16 * i + 8, e[i].imag());
        return *this;
    }
    SurfaceRecords& wavelength(double w) { return f64(srec::kWavelength, w); }
    SurfaceRecords& indices(double before, double after) {
        return f64(srec::kIndexBefore, before).f64(srec::kIndexAfter, after);
    }
    SurfaceRecords& conic(double c, double k) { return f64(srec::kCurvature, c).f64(srec::kConic, k); }
    SurfaceRecords& param(int k, double v) { return f64(srec::kParams + 8 * k, v); }
    // The comment's bytes, NUL-terminated when they leave room for it.
    SurfaceRecords& comment(const std::string& bytes) {
        std::memset(fixed_.data() + srec::kComment, 0, srec::kCommentMaxBytes);
        std::memcpy(fixed_.data() + srec::kComment, bytes.data(),
                    std::min(bytes.size(), srec::kCommentMaxBytes));
        return *this;
    }

    Vec3 outDirection() const { return rayVec(srec::kDirection); }
    double rayValue(std::size_t off) const { return get<double>(ray_, off); }
    double fixedValue(std::size_t off) const { return get<double>(fixed_, off); }
    std::int32_t traceResult() const { return get<std::int32_t>(fixed_, srec::kTraceResult); }
    std::array<cplx, 3> outField() const {
        std::array<cplx, 3> e;
        for (int i = 0; i < 3; ++i)
            e[i] = cplx(fixedValue(srec::kField + 16 * i), fixedValue(srec::kField + 16 * i + 8));
        return e;
    }
    std::string text() const { return reinterpret_cast<const char*>(ray_.data() + srec::kText); }
    const std::vector<unsigned char>& rayBytes() const { return ray_; }
    const std::vector<unsigned char>& fixedBytes() const { return fixed_; }
    std::vector<unsigned char>& rayBytes() { return ray_; }

    SurfaceRecords& f64(std::size_t off, double v) { return put(fixed_, off, v); }
    SurfaceRecords& i32(std::size_t off, std::int32_t v) { return put(fixed_, off, v); }
    SurfaceRecords& ray3(std::size_t off, const Vec3& v) {
        for (int i = 0; i < 3; ++i) put(ray_, off + 8 * i, v[i]);
        return *this;
    }
    Vec3 rayVec(std::size_t off) const {
        return {get<double>(ray_, off), get<double>(ray_, off + 8), get<double>(ray_, off + 16)};
    }

private:
    template <typename T>
    SurfaceRecords& put(std::vector<unsigned char>& b, std::size_t off, T v) {
        std::memcpy(b.data() + off, &v, sizeof v);
        return *this;
    }
    template <typename T>
    static T get(const std::vector<unsigned char>& b, std::size_t off) {
        T v;
        std::memcpy(&v, b.data() + off, sizeof v);
        return v;
    }

    std::vector<unsigned char> ray_, fixed_;
};

// A model of air on both sides, one wavelength band (0.5 and 0.6 um), theta 0 to 1.4 rad and
// phi over the full turn, the same Jones matrix at every sample.
inline fixtures::GswmFileRecipe uniformModel(const Eigen::Matrix2cd& transmitted,
                                           const Eigen::Matrix2cd& reflected,
                                           const std::string& basis) {
    fixtures::GswmFileRecipe s;
    s.polarization_data_basis = "SP";
    s.polarization_interpolation_basis = basis;
    s.wavelength = Eigen::Vector2d(0.5, 0.6);
    s.n_lower = Eigen::VectorXcd::Constant(2, cplx(1.0, 0.0));
    s.n_upper = Eigen::VectorXcd::Constant(2, cplx(1.0, 0.0));
    s.reciprocal_lattice_vector_1.resize(1, 2);
    s.reciprocal_lattice_vector_1 << 2.0 * kPi, 0.0;  // period 1 um along x
    s.reciprocal_lattice_vector_2.resize(1, 2);
    s.reciprocal_lattice_vector_2 << 0.0, 2.0 * kPi;
    const int nTheta = 8, nPhi = 5;
    for (fixtures::GswmSide* side : {&s.forward, &s.backward}) {
        side->axis1 = Eigen::VectorXd::LinSpaced(nTheta, 0.0, 1.4);
        side->axis2 = Eigen::VectorXd::LinSpaced(nPhi, -kPi, kPi);
        side->orders_R.resize(1, 2);
        side->orders_R << 0, 0;
        side->orders_T.resize(2, 2);
        side->orders_T << 0, 0, 1, 0;
        side->R_far = fixtures::Tensor7cdRow(1, 2, nTheta, nPhi, 1, 2, 2);
        side->T_far = fixtures::Tensor7cdRow(1, 2, nTheta, nPhi, 2, 2, 2);
        for (int w = 0; w < 2; ++w)
            for (int a = 0; a < nTheta; ++a)
                for (int b = 0; b < nPhi; ++b)
                    for (int i = 0; i < 2; ++i)
                        for (int j = 0; j < 2; ++j) {
                            side->R_far(0, w, a, b, 0, i, j) = reflected(i, j);
                            for (int o = 0; o < 2; ++o) side->T_far(0, w, a, b, o, i, j) = transmitted(i, j);
                        }
    }
    return s;
}

// A scratch root, made the user's Documents folder, that holds the models folder DLL/Surfaces
// with the three models; removed at the end, when the user's own Documents folder is back.
class ModelsFolder {
public:
    ModelsFolder() {
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("gorvane-surface-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(root_);
        folder_ = root_ / "DLL" / "Surfaces";
        fs::create_directories(folder_);
        ltx_test::clearRootValue();
        ltx_test::setDocumentsFolder(ltx::utf8ToHost(root_.string()));
        const Eigen::Matrix2cd I = Eigen::Matrix2cd::Identity();
        const Eigen::Matrix2cd Z = Eigen::Matrix2cd::Zero();
        Eigen::Matrix2cd mirror = Z;
        mirror(0, 0) = -1.0;
        mirror(1, 1) = 1.0;
        fixtures::write_gswm(path("transmission.gswm"), uniformModel(I, Z, "SP"));
        fixtures::write_gswm(path("transmission_xy.gswm"), uniformModel(I, Z, "XY"));
        fixtures::write_gswm(path("mirror.gswm"), uniformModel(Z, mirror, "SP"));
    }
    ~ModelsFolder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        ltx_test::clearRootValue();
        ltx_test::resetDocumentsFolder();
    }
    ModelsFolder(const ModelsFolder&) = delete;
    ModelsFolder& operator=(const ModelsFolder&) = delete;

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    const fs::path& root() const { return root_; }
    const fs::path& folder() const { return folder_; }
    std::string logPath() const { return path("gorvane-sub-wavelength.log"); }
    std::vector<std::string> log() const { return ltx_test::logEntries(logPath()); }
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const std::string& e : log()) n += e.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

private:
    fs::path root_, folder_;
};

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline Vec3 plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 unit(const Vec3& a) { return scaled(a, 1.0 / std::sqrt(dot(a, a))); }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace surface_test
