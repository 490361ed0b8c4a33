// The adapter's log lines: whole texts after the thread and time prefix, their gates, the
// rendering of values, and log calls that never throw.

#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logger.h"
#include "ltx_test_support.h"
#include "ltx_trace.h"
#include "scratch_dir.h"

using namespace ltx;
using namespace ltx_test;

namespace {

// Lines gated V are expected only when verbose is on, while lines gated E are expected whenever
// logging is enabled, as expected() applies it.
enum Gate { V, E };

// One log call paired with the exact entry it must produce; name labels a failing comparison, and
// gate decides whether the entry appears at all.
struct LineCase {
    const char* name;
    Gate gate;
    std::function<void()> write;
    std::string text;
};

// Shared inputs with a fraction and a negative component, so the texts show how such values
// render, e.g. kA as "1,2.5,-3" or "1, 2.5, -3" depending on the line.
const Vec3 kA{1, 2.5, -3};
const Vec3 kB{0.1, 0.2, 0.3};
// Complex components render as (re,im), so kE appears as (1,-2),(0.5,0),(0,0.25).
const CVec3 kE{std::complex<double>(1, -2), std::complex<double>(0.5, 0), std::complex<double>(0, 0.25)};

// Builds a fresh list on each call; the order matters because the verbose test pairs log entries
// with cases by position. Worked renderings: wavelength 0.123456789 prints as 0.123457 (six
// significant digits), mirror flags true and false print as 1 and 0 while is_plane prints True or
// False, and RealToSP's norm is |1-2i|^2 + |0.5|^2 = 1 + 4 + 0.25 = 5.25.
std::vector<LineCase> lineCases() {
    return {
        {"ConstructLoaded", V, [] { traceConstructLoaded(); }, "[construct] grating file is loaded."},
        {"ConstructExportFailed", E, [] { traceConstructExportFailed(); },
         "[construct] Export grating file verify data failed."},
        {"ConstructEnd", V, [] { traceConstructEnd(); }, "[construct] End."},
        {"ConstructStart", V, [] { traceConstructStart(); }, "[construct] Start"},
        {"LtxExportFailed", V, [] { traceLtxExportFailed(); },
         "[LtxInteract] Export grating file verify data failed."},
        {"LtxZeroOutput", V, [] { traceLtxZeroOutput(); }, "[LtxInteract] Zero output."},
        {"LtxZeroInput", V, [] { traceLtxZeroInput(); }, "[LtxInteract] Zero input."},
        {"LtxStartReflected", V, [] { traceLtxStart(1.5, 1, kB, kA, 0.55, true, -1, 2); },
         "[LtxInteract] Start\n     input ray data:\n     n_appr, n_exit = 1.5, 1"
         "\n     cosines = 0.1, 0.2, 0.3\n     position = 1, 2.5, -3\n     wavelength = 0.55"
         "\n     trace order = R(-1,2)"},
        {"LtxStartTransmitted", V, [] { traceLtxStart(1, 1, kB, kA, 0.123456789, false, 0, 0); },
         "[LtxInteract] Start\n     input ray data:\n     n_appr, n_exit = 1, 1"
         "\n     cosines = 0.1, 0.2, 0.3\n     position = 1, 2.5, -3\n     wavelength = 0.123457"
         "\n     trace order = T(0,0)"},
        {"LtxPlaneRotation", V, [] { traceLtxPlaneRotation(kA, kB, kE); },
         "[LtxInteract] Is plane but has rotation\n      input_pos: 1,2.5,-3"
         "\n      input_dir: 0.1,0.2,0.3\n      input_E: (1,-2),(0.5,0),(0,0.25)"},
        {"LtxCurved", V, [] { traceLtxCurved(kA, kB, kA, kB, kA, kB, kE); },
         "[LtxInteract] Curved surface\n      ray.surfaceNormal(): 1,2.5,-3"
         "\n                     newx: 0.1,0.2,0.3\n                     newy: 1,2.5,-3"
         "\n                     newz: 0.1,0.2,0.3\n                input_pos: 1,2.5,-3"
         "\n                input_dir: 0.1,0.2,0.3\n                input_E:   (1,-2),(0.5,0),(0,0.25)"},
        {"RealToSP", V, [] { traceRealToSP({1, -2}, {0.5, 0}); },
         "[interactionReal] is_pol_interp_XY = false, \n     convert to Es, Ep = (1,-2), (0.5,0)"
         " norm = 5.25"},
        {"LtxZeroOutput2", V, [] { traceLtxZeroOutput2(); }, "[LtxInteract] Zero output 2."},
        {"LtxCurvedBack", V, [] { traceLtxCurvedBack(kB, kE); },
         "[LtxInteract] Curved surface, rotate back, data before rotation\n      out_dir = "
         "0.1,0.2,0.3\n      Eout    = (1,-2),(0.5,0),(0,0.25)"},
        {"LtxPlaneBack", V, [] { traceLtxPlaneBack(kB, kE); },
         "[LtxInteract] Is plane but has rotation, data before rotation\n      out_dir = "
         "0.1,0.2,0.3\n      Eout    = (1,-2),(0.5,0),(0,0.25)"},
        // k*E = 0.1 (1 - 2i) + 0.2 (0.5) + 0.3 (0.25i) = 0.2 - 0.125i
        {"RealFinal", V, [] { traceRealFinal(kB, kE); },
         "[interactionReal] final output ray data:\n      out_dir = 0.1,0.2,0.3"
         "\n      Eout    = (1,-2),(0.5,0),(0,0.25)\n      k*E     = (0.2,-0.125)"},
        {"LtxOutputDirection", V, [] { traceLtxOutputDirection(kB); },
         "[LtxInteract] output direction (1): 0.1, 0.2, 0.3"},
        {"RealNoField", V, [] { traceRealNoField(); },
         "[interactionReal] No electric field data. Skip log for this ray."},
        {"RealStart", V, [] { traceRealStart(); }, "[interactionReal] Start"},
        {"RealExportFailed", E, [] { traceRealExportFailed(); },
         "[interactionReal] Export JSON verify data failed (sequential)."},
        {"RealInput", V, [] { traceRealInput(1, 1.5, kB, kA, 0.6, true, false, kE, 0.5, false); },
         "[interactionReal] input ray data:\n      ray.approachIndex() = 1"
         "\n      ray.exitIndex() = 1.5\n      ray.cosine() = 0.1,0.2,0.3"
         "\n      ray.position() = 1,2.5,-3\n      ray.wavelength() = 0.6"
         "\n      ray.mirrorSpaceAfterSurface() = 1\n      ray.mirrorSpaceBeforeSurface() = 0"
         "\n      ray.E() = (1,-2), (0.5,0), (0,0.25)\n      rotate2d = 0.5"
         "\n      is_pol_interp_XY = false"},
        {"RealIsPlaneTrue", V, [] { traceRealIsPlane(true); }, "[interactionReal] is_plane: True"},
        {"RealIsPlaneFalse", V, [] { traceRealIsPlane(false); }, "[interactionReal] is_plane: False"},
        {"RealNoConverge", E, [] { traceRealNoConverge(); },
         "[interactionReal] Cannot converge when finding ray-surface interception."},
        {"RealMissed", E, [] { traceRealMissed(); }, "[interactionReal] Ray missed."},
        {"RealCurved", V, [] { traceRealCurved(kA, kB, kA, kB, kA, kB, kE); },
         "[interactionReal] Curved surface\n         normal: 1,2.5,-3\n           newx: 0.1,0.2,0.3"
         "\n           newy: 1,2.5,-3\n           newz: 0.1,0.2,0.3\n      input_pos: 1,2.5,-3"
         "\n      input_dir: 0.1,0.2,0.3\n      input_E:   (1,-2),(0.5,0),(0,0.25)"},
        {"RealPlaneRotation", V, [] { traceRealPlaneRotation(kA, kB, kE); },
         "[interactionReal] Is plane but has rotation\n      input_pos: 1,2.5,-3"
         "\n      input_dir: 0.1,0.2,0.3\n      input_E: (1,-2),(0.5,0),(0,0.25)"},
        {"RealAbsorbed", E, [] { traceRealAbsorbed(); },
         "[interactionReal] Cannot diffract rays. Absorbed."},
        {"RealCurvedBack", V, [] { traceRealCurvedBack(kB, kE); },
         "[interactionReal] Curved surface, rotate back, data before rotation\n      out_dir = "
         "0.1,0.2,0.3\n      Eout    = (1,-2),(0.5,0),(0,0.25)"},
        {"RealPlaneBack", V, [] { traceRealPlaneBack(kB, kE); },
         "[interactionReal] Is plane but has rotation, data before rotation\n      out_dir = "
         "0.1,0.2,0.3\n      Eout    = (1,-2),(0.5,0),(0,0.25)"},
        {"RealEnd", V, [] { traceRealEnd(); }, "[interactionReal] end"},
        {"Comment", V, [] { traceComment(u"gratings/g\u00e9.gswm"); },
         "Comment: gratings/g\xc3\xa9.gswm"},
        {"ResettingFailedList", V, [] { traceResettingFailedList(); }, "Resetting failed list."},
        {"FailedForComment", E, [] { traceFailedForComment(); },
         "Error: Failed for given comment and parameters. Set the Comment to empty to reset the "
         "status."},
        {"CannotLoad", E, [] { traceCannotLoad(u"C:\\m\\a.gswm", "bad file"); },
         "Exception: Cannot load C:\\m\\a.gswm -> bad file"},
        {"CannotLoadUnknown", E, [] { traceCannotLoad(u"x.gswm", nullptr); },
         "Exception: Cannot load x.gswm -> Unknown error."},
        {"CannotSag", E, [] { traceCannotSag(nullptr); },
         "Exception: Cannot calculate sag. -> Unknown erorr."},
        {"CannotParaxial", E, [] { traceCannotParaxial("p"); },
         "Exception: Cannot do paraxial raytracing. -> p"},
        {"CannotReal", E, [] { traceCannotReal(nullptr); },
         "Exception: Cannot do real raytracing. -> Unknown erorr."},
        {"CannotGradient", E, [] { traceCannotGradient("g"); },
         "Exception: Cannot calculate gradient index. -> g"},
        {"SurfReturn", V, [] { traceSurfReturn(-1); }, "[LtxSurf] Return with non-zero code: -1"},
    };
}

// Writes every line once with the given switches and returns the entries of the log.
std::vector<std::string> writeAll(const std::string& log, bool enabled, bool verbose) {
    // The logger is shared, so its settings outlive a test; each test sets path, enabled and
    // verbose itself rather than relying on earlier state.
    Logger& logger = getLogger();
    const std::filesystem::path p(log);
    // setLogPath takes directory and file name separately, so the full log path is split.
    logger.setLogPath(p.parent_path().string(), p.filename().string());
    logger.setEnabled(enabled);
    logger.setVerbose(verbose);
    // Every case is written under the switches being tested, including with logging off.
    for (const LineCase& c : lineCases()) c.write();
    // Logging is switched back on so the closing "end" entry is always written and is always the
    // last entry.
    logger.setEnabled(true);
    Log("end");  // makes sure the file exists even when no line was written
    return logEntries(log);
}

// Mirrors the gating: E lines always, V lines only with verbose, in case order, followed by the
// "end" entry from writeAll.
std::vector<std::string> expected(bool withVerbose) {
    std::vector<std::string> out;
    for (const LineCase& c : lineCases())
        if (c.gate == E || withVerbose) out.push_back(c.text);
    out.push_back("end");
    return out;
}

}  // namespace

TEST(AdapterTraceLines, VerboseWritesEveryLineWhole) {
    test_support::ScratchDir dir("ltx-trace-");
    const std::vector<std::string> got = writeAll(dir.path("t.log"), true, true);
    const std::vector<std::string> want = expected(true);
    // Sizes are checked first so the indexed comparison below stays in bounds.
    ASSERT_EQ(got.size(), want.size());
    const std::vector<LineCase> cases = lineCases();
    // Stops before the final "end"; with verbose on every case is present, so want[i] belongs to
    // cases[i] and its name labels the mismatch.
    for (std::size_t i = 0; i + 1 < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << cases[i].name;
}

TEST(AdapterTraceLines, EnabledWithoutVerboseWritesOnlyErrorLines) {
    test_support::ScratchDir dir("ltx-trace-");
    // Whole vectors are compared because, once V lines drop out, positions no longer line up with
    // the cases.
    EXPECT_EQ(writeAll(dir.path("t.log"), true, false), expected(false));
}

TEST(AdapterTraceLines, LoggingOffWritesNothing) {
    test_support::ScratchDir dir("ltx-trace-");
    // Nothing from the cases reaches the log; only the "end" written after re-enabling does.
    EXPECT_EQ(writeAll(dir.path("t.log"), false, false), std::vector<std::string>{"end"});
}

// A log that cannot be opened (its file name is taken by a folder) costs the line, never an
// exception, also for the error lines written inside failure handling.
TEST(AdapterTraceLines, UnopenableLogNeverThrows) {
    test_support::ScratchDir dir("ltx-trace-");
    // A folder at the log file's path makes opening the log fail.
    std::filesystem::create_directories(dir.path("taken.log"));
    Logger& logger = getLogger();
    logger.setLogPath(dir.path(""), "taken.log");
    logger.setEnabled(true);
    logger.setVerbose(true);
    // Plain Log throws std::invalid_argument on this log, so the no-throw checks below show that
    // the trace functions absorb that failure themselves.
    ASSERT_THROW(Log("probe"), std::invalid_argument);  // the logger itself does throw
    for (const LineCase& c : lineCases()) EXPECT_NO_THROW(c.write()) << c.name;
    // logError and logVerbose take mixed argument types (text, double, UTF-16 text, complex, bool)
    // and must not throw for any of them.
    EXPECT_NO_THROW(logError("x", 1.0, u"text"));
    EXPECT_NO_THROW(logVerbose("x", std::complex<double>(1, 2), true));
}
