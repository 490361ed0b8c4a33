// What one diffraction call writes into the log for each Test Mode: whole lines after the
// thread and time prefix. Each test runs in its own process, so the log starts empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ltx_fixtures.h"

using namespace ltx;
using namespace ltx_test;

namespace {

// A ray at normal incidence with the field along x, through the identity transmission.
// With `blockReport` a folder stands at the verification report's name, so asking for the
// report (Test Mode bit 6) fails.
std::vector<std::string> logOfOneRay(const test_support::ScratchDir& dir, double testMode,
                                     bool blockReport = false) {
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    if (blockReport) std::filesystem::create_directory(dir.path("m\\t.gswm.log"));
    Record r;
    r.model(fixtureFolder(dir), u"t.gswm");
    r.pairs({{0, 0}, {testMode, 0}});
    r.set3(rec::kPosition, 0.5, 0.25, 0).set3(rec::kDirection, 0, 0, 1).set3(rec::kNormal, 0, 0, 1);
    r.set(rec::kWavelength, 0.55).set(rec::kIndexBefore, 1).set(rec::kIndexAfter, 1);
    r.set(rec::kFieldIn, 2.0);
    EXPECT_EQ(userDiffraction2D(r.data()), 0);
    EXPECT_EQ(r.get(rec::kResultMarker), 2.0);
    return logEntries(fixtureLog(dir));
}

}  // namespace

// The logger and the surface cache are process-wide and each test runs in its own process, so
// every case below is a test of its own.
TEST(DiffractionLog, TestModeOneWritesOnlyErrorLines) {
    test_support::ScratchDir dir("ltx-log-");
    const std::vector<std::string> expected = {
        "[export_verify_data] Export JSON verify data failed.",
        "[construct] Export grating file verify data failed.",
    };
    EXPECT_EQ(logOfOneRay(dir, 1 + 64, true), expected);
}

TEST(DiffractionLog, TestModeOneWithAWrittenReportWritesNothing) {
    test_support::ScratchDir dir("ltx-log-");
    EXPECT_EQ(logOfOneRay(dir, 1 + 64), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path("m\\t.gswm.log")));
}

namespace {

// Test Mode 16 + 64: the construction's lines, then the ray's.
std::vector<std::string> verboseLines(std::vector<std::string> construct) {
    // At normal incidence S is -y and P is +x, so the field (2, 0, 0) is (Es, Ep) = (0, 2).
    const std::vector<std::string> ray = {
        "[LtxInteract] Start\n     input ray data:\n     n_appr, n_exit = 1, 1"
        "\n     cosines = 0, 0, 1\n     position = 0.5, 0.25, 0\n     wavelength = 0.55"
        "\n     trace order = T(0,0)",
        "[interactionReal] is_pol_interp_XY = false, \n     convert to Es, Ep = (0,0), (2,0) "
        "norm = 4",
        "[interactionReal] final output ray data:\n      out_dir = 0,0,1"
        "\n      Eout    = (2,0),(0,0),(-0,-0)\n      k*E     = (0,0)",
        "[LtxInteract] output direction (1): 0, 0, 1",
    };
    construct.insert(construct.end(), ray.begin(), ray.end());
    return construct;
}

}  // namespace

TEST(DiffractionLog, TestModeSixteenWritesBothKinds) {
    test_support::ScratchDir dir("ltx-log-");
    EXPECT_EQ(logOfOneRay(dir, 16 + 64, true),
              verboseLines({"[construct] grating file is loaded.",
                            "[export_verify_data] Export JSON verify data failed.",
                            "[construct] Export grating file verify data failed.",
                            "[construct] End.",
                            "[LtxInteract] Export grating file verify data failed."}));
}

TEST(DiffractionLog, TestModeSixteenWithAWrittenReport) {
    test_support::ScratchDir dir("ltx-log-");
    EXPECT_EQ(logOfOneRay(dir, 16 + 64),
              verboseLines({"[construct] grating file is loaded.", "[construct] End."}));
}

TEST(DiffractionLog, TestModeZeroWritesNothing) {
    test_support::ScratchDir dir("ltx-log-");
    EXPECT_EQ(logOfOneRay(dir, 64), std::vector<std::string>{});
}

// A record without a model folder or without a file name answers -1 before anything is opened:
// "\\x.gswm" would be rooted on Windows (a log at the root of the drive) and a file of the
// current folder on Linux. Here the current folder holds models under exactly those names, so
// a call that went ahead would load one and answer 0; Test Mode 1 and 16 switch the log on.
TEST(DiffractionLog, AnEmptyFolderOrNameOpensNothing) {
    namespace fs = std::filesystem;
    test_support::ScratchDir dir("ltx-log-");
    const std::u16string folder = fixtureFolder(dir);
    writeFixture(dir, "x.gswm", fixtureRecipe(Fixture::IdentityTransmission));
#ifndef _WIN32
    fixtures::write_gswm(dir.path("\\x.gswm"), fixtureRecipe(Fixture::IdentityTransmission));
    fixtures::write_gswm(dir.path("m\\"), fixtureRecipe(Fixture::IdentityTransmission));
#endif
    const fs::path before = fs::current_path();
    fs::current_path(dir.path(""));
    const fs::path rootLog = fs::current_path().root_path() / "gorvane-sub-wavelength.log";
    std::error_code ec;
    const bool rootLogWasThere = fs::exists(rootLog, ec);

    struct Case {
        const char* name;
        std::u16string folder, file;
    };
    const Case cases[] = {{"empty folder", u"", u"x.gswm"},
                          {"empty file name", folder, u""},
                          {"both empty", u"", u""}};
    for (const Case& c : cases)
        for (double testMode : {1.0, 16.0}) {
            SCOPED_TRACE(std::string(c.name) + ", Test Mode " + std::to_string(int(testMode)));
            Record r;
            r.model(c.folder, c.file);
            r.pairs({{0, 0}, {testMode, 0}});
            r.set3(rec::kDirection, 0, 0, 1).set3(rec::kNormal, 0, 0, 1);
            r.set(rec::kWavelength, 0.55).set(rec::kIndexBefore, 1).set(rec::kIndexAfter, 1);
            r.set(rec::kFieldIn, 1.0);
            const Record untouched = r;
            EXPECT_EQ(userDiffraction2D(r.data()), -1);
            EXPECT_TRUE(r.bytes() == untouched.bytes());
        }
    // No log anywhere: not beside either model, not in the current folder, not at the root.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path("")))
        EXPECT_EQ(e.path().filename().string().find("log"), std::string::npos) << e.path();
    if (!rootLogWasThere) {
        EXPECT_FALSE(fs::exists(rootLog, ec)) << rootLog;
    }
    fs::current_path(before);

    // The same model named properly loads: the refusals were for the names alone.
    Record r;
    r.model(folder, u"x.gswm");
    r.pairs({{0, 0}, {0, 0}});
    r.set3(rec::kDirection, 0, 0, 1).set3(rec::kNormal, 0, 0, 1);
    r.set(rec::kWavelength, 0.55).set(rec::kIndexBefore, 1).set(rec::kIndexAfter, 1);
    r.set(rec::kFieldIn, 1.0);
    EXPECT_EQ(userDiffraction2D(r.data()), 0);
}
