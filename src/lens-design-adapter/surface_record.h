#pragma once
// The two records that the lens-design host passes with every request about a user-defined
// surface. They are the host's binary layout, read and written in place at fixed byte
// offsets; fields not named here are never touched. Every access copies bytes, so the
// records need no particular alignment and no field is read through a mistyped pointer.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ltx_values.h"

namespace ltx {

namespace surface_record {

// SurfaceRayRecord
constexpr std::size_t kPosition = 0x00;   // x, y, z
constexpr std::size_t kDirection = 0x18;  // l, m, n
constexpr std::size_t kNormal = 0x30;     // x, y, z
constexpr std::size_t kPath = 0x48;
constexpr std::size_t kSag = 0x50;
constexpr std::size_t kSag2 = 0x58;
constexpr std::size_t kGradient = 0x60;   // four doubles
constexpr std::size_t kTraceMarker = 0x80;
constexpr std::size_t kText = 0xa8;

// SurfaceFixedRecord
constexpr std::size_t kCallType = 0x00;  // int32
constexpr std::size_t kNumb = 0x04;      // int32
constexpr std::size_t kMirrorA = 0x18;   // int32
constexpr std::size_t kMirrorB = 0x1c;   // int32
constexpr std::size_t kTraceResult = 0x1b4;  // int32
constexpr std::size_t kField = 0x1c0;    // Ex re, Ex im, Ey re, Ey im, Ez re, Ez im
constexpr std::size_t kWavelength = 0x520;
constexpr std::size_t kIndexBefore = 0x530;
constexpr std::size_t kIndexAfter = 0x538;
constexpr std::size_t kCurvature = 0x540;
constexpr std::size_t kConic = 0x558;
constexpr std::size_t kParams = 0x560;   // 256 doubles
constexpr int kParamCount = 256;
constexpr std::size_t kComment = 0xe28;
// The comment is never read past this many bytes, terminated or not.
constexpr std::size_t kCommentMaxBytes = 1024;

// The bytes a record must hold for every field above to lie inside it (the text area of the
// ray record holds the longest parameter name and its NUL).
constexpr std::size_t kRayRecordBytes = kText + 22;
constexpr std::size_t kFixedRecordBytes = kComment + kCommentMaxBytes;

// Parameter numbers.
constexpr int kOrderX = 1;
constexpr int kOrderY = 2;
constexpr int kRotate = 3;
constexpr int kTestMode = 4;
constexpr int kFlipYZ = 5;
constexpr int kFlipXZ = 6;
constexpr int kCheckIndex = 7;
constexpr int kInterpSetting = 8;
constexpr int kMapNumber = 9;
constexpr int kFirstCellPar = 11;  // Par1 .. Par10 are 11 .. 20
constexpr int kFirstAsphere = 21;  // A2 .. A20 are 21 .. 30
constexpr int kAsphereTerms = 10;

}  // namespace surface_record

// A view of one request's two records. Holds the pointers only for the call.
class SurfaceRay {
public:
    using cplx = std::complex<double>;
    using Vec3 = std::array<double, 3>;

    SurfaceRay(void* ray, void* fixed) noexcept
        : ray_(static_cast<unsigned char*>(ray)), fixed_(static_cast<unsigned char*>(fixed)) {}

    // Raw fields.
    double rayDouble(std::size_t off) const noexcept { return load<double>(ray_ + off); }
    void setRayDouble(std::size_t off, double v) const noexcept { store(ray_ + off, v); }
    double fixedDouble(std::size_t off) const noexcept { return load<double>(fixed_ + off); }
    void setFixedDouble(std::size_t off, double v) const noexcept { store(fixed_ + off, v); }
    std::int32_t fixedInt32(std::size_t off) const noexcept {
        return load<std::int32_t>(fixed_ + off);
    }
    void setFixedInt32(std::size_t off, std::int32_t v) const noexcept { store(fixed_ + off, v); }
    unsigned char* rayBytes() const noexcept { return ray_; }
    const unsigned char* fixedBytes() const noexcept { return fixed_; }

    int callType() const noexcept { return fixedInt32(surface_record::kCallType); }
    int numb() const noexcept { return fixedInt32(surface_record::kNumb); }
    int mirrorA() const noexcept { return fixedInt32(surface_record::kMirrorA); }
    int mirrorB() const noexcept { return fixedInt32(surface_record::kMirrorB); }

    Vec3 position() const noexcept { return vec3(ray_ + surface_record::kPosition); }
    // The record's direction, negated whole in mirror space before the surface.
    Vec3 cosine() const noexcept {
        Vec3 d = vec3(ray_ + surface_record::kDirection);
        if (mirrorSpaceBeforeSurface())
            for (double& v : d) v = -v;
        return d;
    }
    double wavelength() const noexcept { return fixedDouble(surface_record::kWavelength); }
    double approachIndex() const noexcept { return fixedDouble(surface_record::kIndexBefore); }
    double exitIndex() const noexcept { return fixedDouble(surface_record::kIndexAfter); }
    double curvature() const noexcept { return fixedDouble(surface_record::kCurvature); }
    double conic() const noexcept { return fixedDouble(surface_record::kConic); }
    bool mirrorSpaceBeforeSurface() const noexcept { return (mirrorA() != 0) != (mirrorB() != 0); }
    bool mirrorSpaceAfterSurface() const noexcept { return mirrorB() != 0; }

    std::array<cplx, 3> E() const noexcept {
        std::array<cplx, 3> e;
        for (int i = 0; i < 3; ++i)
            e[i] = cplx(fixedDouble(surface_record::kField + 16 * i),
                        fixedDouble(surface_record::kField + 16 * i + 8));
        return e;
    }
    // At least one of the six field values is not 0 (a NaN is not 0).
    bool hasE() const noexcept {
        for (int i = 0; i < 6; ++i)
            if (!(fixedDouble(surface_record::kField + 8 * i) == 0.0)) return true;
        return false;
    }

    // Parameter k (0 to 255); a number outside the table reads as 0.
    double param(int k) const noexcept {
        if (k < 0 || k >= surface_record::kParamCount) return 0.0;
        return fixedDouble(surface_record::kParams + 8 * static_cast<std::size_t>(k));
    }
    int intParam(int k) const noexcept { return hostInt(param(k)); }
    // The even-asphere coefficients A2 .. A20.
    std::array<double, surface_record::kAsphereTerms> asphere() const noexcept {
        std::array<double, surface_record::kAsphereTerms> a;
        for (int i = 0; i < surface_record::kAsphereTerms; ++i)
            a[i] = param(surface_record::kFirstAsphere + i);
        return a;
    }
    // Parameters a to b - 1; throws std::invalid_argument unless 0 <= a <= b <= 256.
    std::vector<double> parameterSlice(int a, int b) const;
    void clearParams() const noexcept {
        std::memset(fixed_ + surface_record::kParams, 0, 8 * surface_record::kParamCount);
    }

private:
    template <typename T>
    static T load(const unsigned char* p) noexcept {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    template <typename T>
    static void store(unsigned char* p, T v) noexcept {
        std::memcpy(p, &v, sizeof v);
    }
    static Vec3 vec3(const unsigned char* p) noexcept {
        return {load<double>(p), load<double>(p + 8), load<double>(p + 16)};
    }

    unsigned char* ray_;
    unsigned char* fixed_;
};

// Name of surface parameter k, as the host shows it ("" for numbers without a name).
const char* surfaceParamName(int k) noexcept;

}  // namespace ltx
