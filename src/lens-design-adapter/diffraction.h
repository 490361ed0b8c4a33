#pragma once
// The lens-design host's user-defined diffraction: its call record read and written in place
// at fixed byte offsets (`DiffractionRay`), the parameter pairs and names, the model and
// cell-map paths, the cache key, the in-plane rotation, the process-wide cache of loaded
// surfaces with its lock protocol, and the two entry points' C++ bodies (`userDiffraction2D`,
// `userParamNames2D`), which never throw.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ltx_platform.h"
#include "ltx_values.h"
#include "sub-wavelength-halcyne.h"

namespace ltx {

// Byte offsets of the host's record. Every field is a little-endian double unless noted.
namespace rec {
inline constexpr std::size_t kPosition = 0x08;         // x, y, z
inline constexpr std::size_t kDirection = 0x20;        // l, m, n
inline constexpr std::size_t kNormal = 0x38;           // x, y, z
inline constexpr std::size_t kWavelength = 0x50;       // micrometres
inline constexpr std::size_t kReflectionFlag = 0x58;   // in and out
inline constexpr std::size_t kIndexBefore = 0x60;
inline constexpr std::size_t kIndexAfter = 0x68;
inline constexpr std::size_t kOrderX = 0x70;
inline constexpr std::size_t kOrderY = 0x78;
inline constexpr std::size_t kStochasticOrderX = 0x80;
inline constexpr std::size_t kStochasticOrderY = 0x90;
inline constexpr std::size_t kFieldIn = 0xa0;          // Ex re, Ex im, Ey re, Ey im, Ez re, Ez im
inline constexpr std::size_t kEnergyRatio = 0xf0;
inline constexpr std::size_t kResultMarker = 0xf8;
inline constexpr std::size_t kResultStatus = 0x100;
inline constexpr std::size_t kDirectionOut = 0x118;
inline constexpr std::size_t kFieldOut = 0x140;
inline constexpr std::size_t kModelName = 0x320;       // UTF-16
inline constexpr std::size_t kModelNameUnits = 65;
inline constexpr std::size_t kModelFolder = 0x410;     // UTF-16
inline constexpr std::size_t kModelFolderUnits = 265;
inline constexpr std::size_t kPairCount = 0x640;       // N, the number of values in the pairs
inline constexpr std::size_t kPairs = 0x648;           // pair k at kPairs + 16 (k - 1)
inline constexpr int kMaxPairs = 10;                   // the record has room for ten pairs
inline constexpr std::size_t kSize = kPairs + 16 * kMaxPairs;
}  // namespace rec

// A view of one host record. Fields are copied in and out byte by byte: the record has no
// alignment or layout that a struct of ours could promise.
class DiffractionRay {
public:
    explicit DiffractionRay(void* record) : p_(static_cast<unsigned char*>(record)) {}

    double get(std::size_t offset) const noexcept {
        double v;
        std::memcpy(&v, p_ + offset, sizeof v);
        return v;
    }
    void set(std::size_t offset, double v) const noexcept { std::memcpy(p_ + offset, &v, sizeof v); }
    int getInt(std::size_t offset) const noexcept { return hostInt(get(offset)); }

    // The UTF-16 text at `offset`, up to `maxUnits` units or the first NUL.
    HostText text(std::size_t offset, std::size_t maxUnits) const;
    // FNV-1a (every unit, as `fnv1a64Units`) of that text, continued from `h`, read in place.
    std::uint64_t hashText(std::size_t offset, std::size_t maxUnits,
                           std::uint64_t h) const noexcept;
    // Units of the text at `offset` before its NUL, `maxUnits` at most.
    std::size_t textUnits(std::size_t offset, std::size_t maxUnits) const noexcept {
        std::size_t n = 0;
        for (char16_t u; n < maxUnits; ++n) {
            std::memcpy(&u, p_ + offset + 2 * n, sizeof u);
            if (u == u'\0') break;
        }
        return n;
    }
    const unsigned char* bytes() const noexcept { return p_; }
    // The text at `offset` holds at least one unit before its NUL.
    bool hasText(std::size_t offset) const noexcept {
        char16_t u;
        std::memcpy(&u, p_ + offset, sizeof u);
        return u != u'\0';
    }

    // N, the number of parameter values the record carries (an integer).
    int pairCount() const noexcept { return getInt(rec::kPairCount); }
    // Value of pair k: the first when which is 1, else the second; 0 when the record does not
    // carry it (k < 1, k beyond the record's ten pairs, or N < 2k).
    double pairValue(int k, int which) const noexcept;

private:
    unsigned char* p_;
};

// Model folder, one backslash, model file name; joined unchanged.
HostText makeModelPath(const DiffractionRay& ray);
// The low byte of every unit (for the key only; the surface opens the full path).
std::string narrowPath(const HostText& path);
// Cell-map path of the record; empty for none.
HostText makeMapFilePath(const DiffractionRay& ray);
// The surface's cache key: the model path (every unit), interpolation bits 0 to 2 and the
// cell-map path, which the exact "GMAP#" value decides. Read from the record in place: no text
// is built.
std::uint64_t diffractionInstanceKey(const DiffractionRay& ray) noexcept;
// The same key, with the path's hash taken from the thread's scratch when the record names the
// path it hashed last (and remembered there otherwise); `scratch` may be null.
struct CallScratch;
std::uint64_t diffractionInstanceKey(const DiffractionRay& ray, CallScratch* scratch) noexcept;
// The record names a model folder and a model file. Without either the model path would be
// rooted ("\\name") or a folder, so nothing is opened, the log included.
bool namesModelFile(const DiffractionRay& ray) noexcept;

// Name of parameter n; element 29 of data2 (truncated) equal to 1 selects the first names.
const char* diffractionParamName(unsigned char n, const double* data2) noexcept;

// Turns the coordinates of a fixed vector clockwise by `degrees` (the axes counter-clockwise).
void rotateInPlaneDegrees(double& x, double& y, double degrees) noexcept;
void rotateInPlaneDegrees(std::complex<double>& x, std::complex<double>& y,
                          double degrees) noexcept;

// Owner of one surface, built from the record that first asked for it.
class DiffractionInstance {
public:
    explicit DiffractionInstance(const DiffractionRay& ray);
    DiffractionInstance(const DiffractionInstance&) = delete;
    DiffractionInstance& operator=(const DiffractionInstance&) = delete;
    GratingSurface& surface() const { return *surface_; }

private:
    std::unique_ptr<GratingSurface> surface_;
};

// One diffraction ray through the surface; writes its answer into the record. May throw.
void LtxInteract(DiffractionInstance& instance, const DiffractionRay& ray);

// Bodies of the two entry points. They never throw.
int userDiffraction2D(void* record) noexcept;
int userParamNames2D(char* data, const double* data2) noexcept;

}  // namespace ltx
