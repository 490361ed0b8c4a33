/*
 * Wrappers that pass fixed message texts from trace_text, together with the values of one call, to
 * the one logger that getLogger returns. This file also holds the switches that LtxInteract sets
 * from its test-mode bits before each ray. Every wrapper is noexcept. The wrappers that format
 * vectors, complex fields or several numbers call verboseOn first and return at once when verbose
 * is off, so `joined` and number formatting are never evaluated then. The plain-message wrappers
 * hand their text to logVerbose or logError without that check; failures go through logError, and
 * progress and values through logVerbose.
 */
#include "ltx_trace.h"

namespace ltx {

using namespace trace_text;

// Reads the logger's verbose switch fresh on each call, so a change made by setLogSwitches for one
// ray takes effect at the very next trace.
bool verboseOn() noexcept { return getLogger().isVerbose(); }

// Logging is enabled when either switch asks for it. For example, enabled false with verbose true
// turns logging on first and then verbose. Each setter runs only when its state would change.
void setLogSwitches(bool enabled, bool verbose) noexcept {
    Logger& logger = getLogger();
    // Verbose goes off before logging does, and comes on after it, so the verbose switch is
    // never seen on with logging off.
    if (!verbose && logger.isVerbose()) logger.setVerbose(false);
    if (logger.isEnabled() != (enabled || verbose)) logger.setEnabled(enabled || verbose);
    if (verbose && !logger.isVerbose()) logger.setVerbose(true);
}

// Only verbose is turned off; whether logging is enabled is left as it was.
void setVerboseOff() noexcept {
    Logger& logger = getLogger();
    if (logger.isVerbose()) logger.setVerbose(false);
}

// The plain messages carry no verbose check of their own and go straight to logVerbose.
void traceConstructLoaded() noexcept { logVerbose(kConstructLoaded); }
// Reported through logError, not logVerbose, unlike the start and end messages around it.
void traceConstructExportFailed() noexcept { logError(kConstructExportFailed); }
void traceConstructEnd() noexcept { logVerbose(kConstructEnd); }
void traceConstructStart() noexcept { logVerbose(kConstructStart); }

void traceLtxExportFailed() noexcept { logVerbose(kLtxExportFailed); }
void traceLtxZeroOutput() noexcept { logVerbose(kLtxZeroOutput); }
void traceLtxZeroInput() noexcept { logVerbose(kLtxZeroInput); }

// The order is written as "R(" or "T(" by the reflected flag. For example, reflected with orders 1
// and -1 gives "R(1,-1)".
void traceLtxStart(double indexBefore, double indexAfter, const Vec3& cosines, const Vec3& position,
                   double wavelength, bool reflected, int orderX, int orderY) noexcept {
    if (!verboseOn()) return;
    logVerbose(kLtxStart, kLtxStartIndices, indexBefore, ", ", indexAfter, kLtxStartCosines,
               joined(cosines, ", "), kLtxStartPosition, joined(position, ", "),
               kLtxStartWavelength, wavelength, kLtxStartOrder, reflected ? "R(" : "T(", orderX,
               ",", orderY, ")");
}

void traceLtxPlaneRotation(const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kLtxPlaneRotation, kLtxPlaneInputPos, joined(pos, ","), kLtxPlaneInputDir,
               joined(dir, ","), kLtxPlaneInputE, joined(e, ","));
}

void traceLtxCurved(const Vec3& normal, const Vec3& newx, const Vec3& newy, const Vec3& newz,
                    const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kLtxCurved, kLtxCurvedNormal, joined(normal, ","), kLtxCurvedNewx,
               joined(newx, ","), kLtxCurvedNewy, joined(newy, ","), kLtxCurvedNewz,
               joined(newz, ","), kLtxCurvedInputPos, joined(pos, ","), kLtxCurvedInputDir,
               joined(dir, ","), kLtxCurvedInputE, joined(e, ","));
}

// Computes |es|² + |ep|² from the real and imaginary parts, which is the power of the S and P
// amplitudes handed to the surface.
void traceRealToSP(std::complex<double> es, std::complex<double> ep) noexcept {
    if (!verboseOn()) return;
    const double norm = es.real() * es.real() + es.imag() * es.imag() + ep.real() * ep.real() +
                        ep.imag() * ep.imag();
    logVerbose(kRealToSP, kRealToSPValues, es, ", ", ep, kRealToSPNorm, norm);
}

void traceLtxZeroOutput2() noexcept { logVerbose(kLtxZeroOutput2); }

void traceLtxCurvedBack(const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kLtxCurvedBack, joined(dir, ","), kBackEout, joined(e, ","));
}

void traceLtxPlaneBack(const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kLtxPlaneBack, joined(dir, ","), kBackEout, joined(e, ","));
}

// kE is the plain, unconjugated dot product of the direction and the field. It is zero up to
// rounding when the field lies across the ray, which LtxInteract arranges before the basis change
// and for the outgoing field.
void traceRealFinal(const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    const std::complex<double> kE = dir[0] * e[0] + dir[1] * e[1] + dir[2] * e[2];
    logVerbose(kRealFinal, kRealFinalDir, joined(dir, ","), kRealFinalE, joined(e, ","),
               kRealFinalKE, kE);
}

void traceLtxOutputDirection(const Vec3& dir) noexcept {
    if (!verboseOn()) return;
    logVerbose(kLtxOutputDirection, joined(dir, ", "));
}

void traceRealNoField() noexcept { logVerbose(kRealNoField); }
void traceRealStart() noexcept { logVerbose(kRealStart); }
void traceRealExportFailed() noexcept { logError(kRealExportFailed); }

// The two mirror flags are passed as bools, as the logger formats them, while polXY is spelled out
// as "true" or "false".
void traceRealInput(double approachIndex, double exitIndex, const Vec3& cosines,
                    const Vec3& position, double wavelength, bool mirrorAfter, bool mirrorBefore,
                    const CVec3& e, double rotate2d, bool polXY) noexcept {
    if (!verboseOn()) return;
    logVerbose(kRealInput, kRealInputApproach, approachIndex, kRealInputExit, exitIndex,
               kRealInputCosine, joined(cosines, ","), kRealInputPosition, joined(position, ","),
               kRealInputWavelength, wavelength, kRealInputMirrorAfter, mirrorAfter,
               kRealInputMirrorBefore, mirrorBefore, kRealInputE, joined(e, ", "),
               kRealInputRotate, rotate2d, kRealInputPolXY, polXY ? "true" : "false");
}

// This one logs even without the verbose check and spells the flag as "True" or "False".
void traceRealIsPlane(bool isPlane) noexcept {
    logVerbose(kRealIsPlane, isPlane ? "True" : "False");
}

void traceRealNoConverge() noexcept { logError(kRealNoConverge); }
void traceRealMissed() noexcept { logError(kRealMissed); }

void traceRealCurved(const Vec3& normal, const Vec3& newx, const Vec3& newy, const Vec3& newz,
                     const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kRealCurved, kRealCurvedNormal, joined(normal, ","), kRealCurvedNewx,
               joined(newx, ","), kRealCurvedNewy, joined(newy, ","), kRealCurvedNewz,
               joined(newz, ","), kRealInputPos, joined(pos, ","), kRealInputDir,
               joined(dir, ","), kRealCurvedInputE, joined(e, ","));
}

void traceRealPlaneRotation(const Vec3& pos, const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kRealPlaneRotation, kRealInputPos, joined(pos, ","), kRealInputDir,
               joined(dir, ","), kRealPlaneInputE, joined(e, ","));
}

void traceRealAbsorbed() noexcept { logError(kRealAbsorbed); }

void traceRealCurvedBack(const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kRealCurvedBack, joined(dir, ","), kBackEout, joined(e, ","));
}

void traceRealPlaneBack(const Vec3& dir, const CVec3& e) noexcept {
    if (!verboseOn()) return;
    logVerbose(kRealPlaneBack, joined(dir, ","), kBackEout, joined(e, ","));
}

void traceRealEnd() noexcept { logVerbose(kRealEnd); }

// The comment goes to the log as UTF-16, with no conversion here.
void traceComment(std::u16string_view comment) noexcept { logVerbose(kComment, comment); }
void traceResettingFailedList() noexcept { logVerbose(kResettingFailedList); }
void traceFailedForComment() noexcept { logError(kFailedForComment); }

// A null `what` is replaced by a fixed text, so the logger never receives a null pointer. The same
// holds for the four wrappers below.
void traceCannotLoad(std::u16string_view modelPath, const char* what) noexcept {
    logError(kCannotLoad, modelPath, kCannotLoadArrow, what ? what : kUnknownError);
}
void traceCannotSag(const char* what) noexcept { logError(kCannotSag, what ? what : kUnknownErorr); }
void traceCannotParaxial(const char* what) noexcept {
    logError(kCannotParaxial, what ? what : kUnknownErorr);
}
void traceCannotReal(const char* what) noexcept { logError(kCannotReal, what ? what : kUnknownErorr); }
void traceCannotGradient(const char* what) noexcept {
    logError(kCannotGradient, what ? what : kUnknownErorr);
}
// The surface entry's integer result is logged verbose, without formatting beyond the number.
void traceSurfReturn(int result) noexcept { logVerbose(kSurfReturn, result); }

}  // namespace ltx
