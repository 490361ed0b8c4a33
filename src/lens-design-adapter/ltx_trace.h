#pragma once
// The adapter's diagnostic lines. Offers:
// - `trace_text`: every text the adapter writes into the log, one table, letter for letter;
// - `logError` / `logVerbose`: one time-stamped line through the process-wide logger, gated by
//   its enabled and verbose switches; they never throw (a log that cannot be opened only costs
//   the line), so they are safe inside failure handling;
// - how values are rendered: doubles in the stream's default notation, integers in decimal,
//   complex values as "(re,im)", booleans as 0 or 1, UTF-16 texts widened unchanged, and
//   `joined(...)` for three values with a separator;
// - one function per line of the table, taking the line's values in the table's order.

#include <array>
#include <complex>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "logger.h"
#include "ltx_platform.h"

namespace ltx {

using Vec3 = std::array<double, 3>;
using CVec3 = std::array<std::complex<double>, 3>;

namespace trace_text {
// Gate V: verbose trace; gate E: errors and failures. Several texts of one row form one line.
// clang-format off
// Diffraction entry point: surface construction.
inline constexpr char kConstructLoaded[]       = "[construct] grating file is loaded.";                    // V
inline constexpr char kConstructExportFailed[] = "[construct] Export grating file verify data failed.";     // E
inline constexpr char kConstructEnd[]          = "[construct] End.";                                        // V
// Surface entry point: construction.
inline constexpr char kConstructStart[]        = "[construct] Start";                                       // V
// Diffraction ray.
inline constexpr char kLtxExportFailed[]       = "[LtxInteract] Export grating file verify data failed.";   // V
inline constexpr char kLtxZeroOutput[]         = "[LtxInteract] Zero output.";                              // V
inline constexpr char kLtxZeroInput[]          = "[LtxInteract] Zero input.";                               // V
inline constexpr char kLtxStart[]              = "[LtxInteract] Start\n     input ray data:";               // V
inline constexpr char kLtxStartIndices[]       = "\n     n_appr, n_exit = ";
inline constexpr char kLtxStartCosines[]       = "\n     cosines = ";
inline constexpr char kLtxStartPosition[]      = "\n     position = ";
inline constexpr char kLtxStartWavelength[]    = "\n     wavelength = ";
inline constexpr char kLtxStartOrder[]         = "\n     trace order = ";
inline constexpr char kLtxPlaneRotation[]      = "[LtxInteract] Is plane but has rotation";                 // V
inline constexpr char kLtxPlaneInputPos[]      = "\n      input_pos: ";
inline constexpr char kLtxPlaneInputDir[]      = "\n      input_dir: ";
inline constexpr char kLtxPlaneInputE[]        = "\n      input_E: ";
inline constexpr char kLtxCurved[]             = "[LtxInteract] Curved surface";                            // V
inline constexpr char kLtxCurvedNormal[]       = "\n      ray.surfaceNormal(): ";
inline constexpr char kLtxCurvedNewx[]         = "\n                     newx: ";
inline constexpr char kLtxCurvedNewy[]         = "\n                     newy: ";
inline constexpr char kLtxCurvedNewz[]         = "\n                     newz: ";
inline constexpr char kLtxCurvedInputPos[]     = "\n                input_pos: ";
inline constexpr char kLtxCurvedInputDir[]     = "\n                input_dir: ";
inline constexpr char kLtxCurvedInputE[]       = "\n                input_E:   ";
inline constexpr char kRealToSP[]              = "[interactionReal] is_pol_interp_XY = false, ";         // V (both rays)
inline constexpr char kRealToSPValues[]        = "\n     convert to Es, Ep = ";
inline constexpr char kRealToSPNorm[]          = " norm = ";
inline constexpr char kLtxZeroOutput2[]        = "[LtxInteract] Zero output 2.";                            // V
inline constexpr char kLtxCurvedBack[]         = "[LtxInteract] Curved surface, rotate back, data before rotation\n      out_dir = ";  // V
inline constexpr char kLtxPlaneBack[]          = "[LtxInteract] Is plane but has rotation, data before rotation\n      out_dir = ";  // V
inline constexpr char kBackEout[]              = "\n      Eout    = ";
inline constexpr char kRealFinal[]             = "[interactionReal] final output ray data:";              // V (both rays)
inline constexpr char kRealFinalDir[]          = "\n      out_dir = ";
inline constexpr char kRealFinalE[]            = "\n      Eout    = ";
inline constexpr char kRealFinalKE[]           = "\n      k*E     = ";
inline constexpr char kLtxOutputDirection[]    = "[LtxInteract] output direction (1): ";                    // V
// Surface ray trace.
inline constexpr char kRealNoField[]           = "[interactionReal] No electric field data. Skip log for this ray.";  // V
inline constexpr char kRealStart[]             = "[interactionReal] Start";                                 // V
inline constexpr char kRealExportFailed[]      = "[interactionReal] Export JSON verify data failed (sequential).";  // E
inline constexpr char kRealInput[]             = "[interactionReal] input ray data:";                       // V
inline constexpr char kRealInputApproach[]     = "\n      ray.approachIndex() = ";
inline constexpr char kRealInputExit[]         = "\n      ray.exitIndex() = ";
inline constexpr char kRealInputCosine[]       = "\n      ray.cosine() = ";
inline constexpr char kRealInputPosition[]     = "\n      ray.position() = ";
inline constexpr char kRealInputWavelength[]   = "\n      ray.wavelength() = ";
inline constexpr char kRealInputMirrorAfter[]  = "\n      ray.mirrorSpaceAfterSurface() = ";
inline constexpr char kRealInputMirrorBefore[] = "\n      ray.mirrorSpaceBeforeSurface() = ";
inline constexpr char kRealInputE[]            = "\n      ray.E() = ";
inline constexpr char kRealInputRotate[]       = "\n      rotate2d = ";
inline constexpr char kRealInputPolXY[]        = "\n      is_pol_interp_XY = ";
inline constexpr char kRealIsPlane[]           = "[interactionReal] is_plane: ";                            // V
inline constexpr char kRealNoConverge[]        = "[interactionReal] Cannot converge when finding ray-surface interception.";  // E
inline constexpr char kRealMissed[]            = "[interactionReal] Ray missed.";                           // E
inline constexpr char kRealCurved[]            = "[interactionReal] Curved surface";                        // V
inline constexpr char kRealCurvedNormal[]      = "\n         normal: ";
inline constexpr char kRealCurvedNewx[]        = "\n           newx: ";
inline constexpr char kRealCurvedNewy[]        = "\n           newy: ";
inline constexpr char kRealCurvedNewz[]        = "\n           newz: ";
inline constexpr char kRealInputPos[]          = "\n      input_pos: ";
inline constexpr char kRealInputDir[]          = "\n      input_dir: ";
inline constexpr char kRealCurvedInputE[]      = "\n      input_E:   ";
inline constexpr char kRealPlaneRotation[]     = "[interactionReal] Is plane but has rotation";             // V
inline constexpr char kRealPlaneInputE[]       = "\n      input_E: ";
inline constexpr char kRealAbsorbed[]          = "[interactionReal] Cannot diffract rays. Absorbed.";       // E
inline constexpr char kRealCurvedBack[]        = "[interactionReal] Curved surface, rotate back, data before rotation\n      out_dir = ";  // V
inline constexpr char kRealPlaneBack[]         = "[interactionReal] Is plane but has rotation, data before rotation\n      out_dir = ";  // V
inline constexpr char kRealEnd[]               = "[interactionReal] end";                                   // V
// Surface entry point.
inline constexpr char kComment[]               = "Comment: ";                                               // V
inline constexpr char kResettingFailedList[]   = "Resetting failed list.";                                  // V
inline constexpr char kFailedForComment[]      = "Error: Failed for given comment and parameters. Set the Comment to empty to reset the status.";  // E
inline constexpr char kCannotLoad[]            = "Exception: Cannot load ";                                 // E
inline constexpr char kCannotLoadArrow[]       = " -> ";
inline constexpr char kUnknownError[]          = "Unknown error.";
inline constexpr char kCannotSag[]             = "Exception: Cannot calculate sag. -> ";                    // E
inline constexpr char kCannotParaxial[]        = "Exception: Cannot do paraxial raytracing. -> ";           // E
inline constexpr char kCannotReal[]            = "Exception: Cannot do real raytracing. -> ";               // E
inline constexpr char kCannotGradient[]        = "Exception: Cannot calculate gradient index. -> ";         // E
inline constexpr char kUnknownErorr[]          = "Unknown erorr.";
inline constexpr char kSurfReturn[]            = "[LtxSurf] Return with non-zero code: ";                   // V
// clang-format on
}  // namespace trace_text

// Three values written with `sep` between them.
template <typename T>
struct Joined {
    const std::array<T, 3>& v;
    const char* sep;
};
template <typename T>
Joined<T> joined(const std::array<T, 3>& v, const char* sep) {
    return Joined<T>{v, sep};
}
template <typename T>
std::wostream& operator<<(std::wostream& os, const Joined<T>& j) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) for (const char* c = j.sep; *c; ++c) os << static_cast<wchar_t>(*c);
        os << j.v[i];
    }
    return os;
}

namespace trace_detail {
// UTF-16 texts become wide texts; every other part goes to the logger unchanged.
template <typename T>
decltype(auto) logPart(const T& part) {
    if constexpr (std::is_same_v<T, HostText> || std::is_same_v<T, std::u16string_view>)
        return toWide(part);
    else
        return (part);
}
}  // namespace trace_detail

// One line when logging is enabled. Never throws. A switched-off line converts nothing.
template <typename... Pieces>
void logError(const Pieces&... parts) noexcept {
    try {
        if (!getLogger().isEnabled()) return;
        Log(trace_detail::logPart(parts)...);
    } catch (...) {
    }
}

// One line of the step-by-step trace when the verbose switch is on. Never throws.
template <typename... Pieces>
void logVerbose(const Pieces&... parts) noexcept {
    try {
        if (!getLogger().isVerbose()) return;
        LogVerbose(trace_detail::logPart(parts)...);
    } catch (...) {
    }
}

// Cheap gate tests for call sites that would otherwise compute values for nothing.
bool verboseOn() noexcept;

// The process-wide log switches as a ray's Test Mode asks (verbose switches logging on too),
// each written only when it changes: every host thread reads them on every ray, and a store
// per ray would keep their cache line moving between cores.
void setLogSwitches(bool enabled, bool verbose) noexcept;
// Switches the verbose trace off, when it is on.
void setVerboseOff() noexcept;

// ---- The lines, in the table's order ----------------------------------------------------------
// Every function writes one line behind its gate and never throws.

void traceConstructLoaded() noexcept;
void traceConstructExportFailed() noexcept;
void traceConstructEnd() noexcept;
void traceConstructStart() noexcept;

void traceLtxExportFailed() noexcept;
void traceLtxZeroOutput() noexcept;
void traceLtxZeroInput() noexcept;
// `reflected`: the record's reflection flag is 1.
void traceLtxStart(double indexBefore, double indexAfter, const Vec3& cosines, const Vec3& position,
                   double wavelength, bool reflected, int orderX, int orderY) noexcept;
void traceLtxPlaneRotation(const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept;
void traceLtxCurved(const Vec3& normal, const Vec3& newx, const Vec3& newy, const Vec3& newz,
                    const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept;
// Shared by both rays.
void traceRealToSP(std::complex<double> es, std::complex<double> ep) noexcept;
void traceLtxZeroOutput2() noexcept;
void traceLtxCurvedBack(const Vec3& dir, const CVec3& e) noexcept;
void traceLtxPlaneBack(const Vec3& dir, const CVec3& e) noexcept;
// Shared by both rays; writes k*E = dx Ex + dy Ey + dz Ez as well.
void traceRealFinal(const Vec3& dir, const CVec3& e) noexcept;
void traceLtxOutputDirection(const Vec3& dir) noexcept;

void traceRealNoField() noexcept;
void traceRealStart() noexcept;
void traceRealExportFailed() noexcept;
void traceRealInput(double approachIndex, double exitIndex, const Vec3& cosines,
                    const Vec3& position, double wavelength, bool mirrorAfter, bool mirrorBefore,
                    const CVec3& e, double rotate2d, bool polXY) noexcept;
void traceRealIsPlane(bool isPlane) noexcept;
void traceRealNoConverge() noexcept;
void traceRealMissed() noexcept;
void traceRealCurved(const Vec3& normal, const Vec3& newx, const Vec3& newy, const Vec3& newz,
                     const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept;
void traceRealPlaneRotation(const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept;
void traceRealAbsorbed() noexcept;
void traceRealCurvedBack(const Vec3& dir, const CVec3& e) noexcept;
void traceRealPlaneBack(const Vec3& dir, const CVec3& e) noexcept;
void traceRealEnd() noexcept;

void traceComment(std::u16string_view comment) noexcept;
void traceResettingFailedList() noexcept;
void traceFailedForComment() noexcept;
// `what`: the exception's own message; null gives the fixed "unknown" text of each line.
void traceCannotLoad(std::u16string_view modelPath, const char* what) noexcept;
void traceCannotSag(const char* what) noexcept;
void traceCannotParaxial(const char* what) noexcept;
void traceCannotReal(const char* what) noexcept;
void traceCannotGradient(const char* what) noexcept;
void traceSurfReturn(int result) noexcept;

}  // namespace ltx
