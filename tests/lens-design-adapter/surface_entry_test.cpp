// The user-defined surface's requests: texts, parameter names and clearing without a surface;
// sag, paraxial trace and gradient through the cached surface; the comment's reset words and
// path rules; the failed-construction list; the models folder from the registry value or the
// Documents folder; bad input; and the export of the test library.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "surface_test_support.h"

namespace {

using namespace surface_test;

TEST(SurfaceEntry, TextsAndNamesWithoutASurface) {
    struct Case {
        int type, numb;
        bool writes;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, true, "---"}, {0, 1, true, ""},  {0, 2, true, ""}, {0, 3, false, ""},
        {0, -1, false, ""},  {1, 8, true, "Interpolation Setting"},
        {1, 10, true, ""},   {1, 0, true, ""},  {1, 31, true, ""}, {1, 21, true, "A2"},
        {1, 30, true, "A20"}, {1, 11, true, "Par1"}, {1, 1, true, "Order X"},
        {1, 9, true, "GMAP#"}, {1, -7, true, ""},
    };
    for (const Case& c : cases) {
        SurfaceRecords r;
        r.comment("missing.gswm");  // never looked at
        std::memset(r.rayBytes().data() + srec::kText, 'x', srec::kRayRecordBytes - srec::kText);
        EXPECT_EQ(r.numb(c.numb).call(c.type), 0) << c.type << "/" << c.numb;
        if (c.writes) {
            EXPECT_EQ(r.text(), c.text) << c.type << "/" << c.numb;
            // The text and its NUL, nothing after.
            const std::size_t after = srec::kText + c.text.size() + 1;
            if (after < r.rayBytes().size()) {
                EXPECT_EQ(r.rayBytes()[after], 'x');
            }
        } else {
            EXPECT_EQ(r.rayBytes()[srec::kText], 'x') << c.type << "/" << c.numb;
        }
    }
}

TEST(SurfaceEntry, ClearingTouchesOnlyTheParameters) {
    SurfaceRecords r;
    for (int k = 0; k < 256; ++k) r.param(k, k + 1.0);
    r.type(7).comment("missing.gswm").f64(srec::kCurvature, 0.5).f64(srec::kParams - 8, 7.0);
    r.f64(srec::kComment - 8, 9.0);
    auto expected = r.fixedBytes();
    std::memset(expected.data() + srec::kParams, 0, 256 * 8);
    const auto ray = r.rayBytes();
    ASSERT_EQ(r.call(), 0);
    EXPECT_EQ(r.fixedBytes(), expected);
    EXPECT_EQ(r.rayBytes(), ray);
}

TEST(SurfaceEntry, SagThroughTheCachedSurface) {
    ModelsFolder models;
    struct Case {
        std::string name;
        double x, y, c, k, a2, a4, expected;
    };
    const double sphere = 0.25 / (1.0 + std::sqrt(0.9975));
    const Case cases[] = {
        {"sphere", 3, 4, 0.01, 0, 0, 0, 0.1250782228091054},
        {"A2", 3, 4, 0.01, 0, 0.001, 0, sphere + 0.025},
        {"A2 and A4", 3, 4, 0.01, 0, 0.001, 1e-5, sphere + 0.025 + 0.00625},
        {"outside the conic", 2.5, 0, 0.5, 0, 0.001, 0, 0.0},
    };
    for (const Case& c : cases) {
        SurfaceRecords r;
        r.comment("transmission.gswm").conic(c.c, c.k).position({c.x, c.y, 0});
        r.param(21, c.a2).param(22, c.a4).ray3(srec::kSag, {-1, -1, -1});
        ASSERT_EQ(r.call(3), 0) << c.name;
        EXPECT_NEAR(r.rayValue(srec::kSag), c.expected, 1e-15) << c.name;
        EXPECT_EQ(r.rayValue(srec::kSag2), 0.0) << c.name;
    }
}

TEST(SurfaceEntry, ParaxialTrace) {
    ModelsFolder models;
    // P = (2 A2 + c)(n' - n) = 0.006; l' = -P x / n' = -0.004, m' = -0.008; normalised.
    const double s = 1.0 / std::sqrt(1.0 + 0.004 * 0.004 + 0.008 * 0.008);
    const Vec3 straight = {-0.004 * s, -0.008 * s, s};
    EXPECT_NEAR(straight[0], -0.00399984000959936, 1e-17);
    EXPECT_NEAR(straight[1], -0.00799968001919872, 1e-17);
    EXPECT_NEAR(straight[2], 0.99996000239984, 1e-14);
    struct Case {
        int a, b;
        double sign;
    };
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{0, 1, -1}, Case{1, 1, -1}}) {
        SurfaceRecords r;
        r.comment("transmission.gswm").conic(0.01, 0).param(21, 0.001).indices(1.0, 1.5);
        r.position({1, 2, 0}).direction({0, 0, 1}).mirror(c.a, c.b);
        ASSERT_EQ(r.call(4), 0);
        const Vec3 d = r.outDirection();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.sign * straight[i], 1e-15) << c.a << c.b;
        EXPECT_EQ(r.rayVec(srec::kNormal), (Vec3{0, 0, -1}));
        EXPECT_EQ(r.rayValue(srec::kTraceMarker), 1.0);
        EXPECT_EQ(r.rayValue(srec::kPath), 0.0);
    }
    // A direction without n: only the normal is written.
    SurfaceRecords flat;
    flat.comment("transmission.gswm").conic(0.01, 0).indices(1.0, 1.5).direction({1, 0, 0});
    flat.f64(0, 4).ray3(srec::kPath, {-5, -5, -5});
    auto expected = flat.rayBytes();
    ASSERT_EQ(flat.call(4), 0);
    const double normal[3] = {0, 0, -1};
    std::memcpy(expected.data() + srec::kNormal, normal, sizeof normal);
    EXPECT_EQ(flat.rayBytes(), expected);
}

TEST(SurfaceEntry, GradientAndOtherTypesOnlyNeedTheSurface) {
    ModelsFolder models;
    SurfaceRecords r;
    r.comment("transmission.gswm").ray3(srec::kGradient, {7, 7, 7}).ray3(srec::kGradient + 8, {7, 7, 7});
    ASSERT_EQ(r.call(6), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.rayValue(srec::kGradient + 8 * i), 0.0);
    for (int type : {2, 8, 9, -3, std::numeric_limits<int>::max()}) {
        SurfaceRecords other;
        other.comment("transmission.gswm");
        const auto ray = other.rayBytes();
        EXPECT_EQ(other.call(type), 0) << type;
        EXPECT_EQ(other.rayBytes(), ray) << type;
        SurfaceRecords missing;
        missing.comment("missing.gswm");
        EXPECT_EQ(missing.call(type), -1) << type;
    }
}

TEST(SurfaceEntry, ResetWordsAnswerMinusOneAndForgetFailures) {
    ModelsFolder models;
    SurfaceRecords probe;
    probe.comment("missing.gswm").param(4, 17);
    ASSERT_EQ(probe.call(3), -1);
    EXPECT_EQ(models.count("Exception: Cannot load "), 1u);
    ASSERT_EQ(probe.call(3), -1);
    EXPECT_EQ(models.count("Exception: Cannot load "), 1u);  // no second attempt
    EXPECT_EQ(models.count("Error: Failed for given comment and parameters. Set the Comment to "
                           "empty to reset the status."),
              1u);

    int attempts = 1;
    for (const std::string& reset : {std::string(), std::string("\x01"), std::string("\x01xyz"),
                                    std::string("reset")}) {
        SurfaceRecords r;
        r.comment(reset);
        EXPECT_EQ(r.call(5), -1);
        ASSERT_EQ(probe.call(3), -1);
        EXPECT_EQ(models.count("Exception: Cannot load "), static_cast<std::size_t>(++attempts));
    }
    EXPECT_EQ(models.count("Resetting failed list."), 4u);

    // "Reset" is a file name, not a reset.
    SurfaceRecords named;
    named.comment("Reset").param(4, 17);
    EXPECT_EQ(named.call(3), -1);
    EXPECT_EQ(models.count("Exception: Cannot load "), static_cast<std::size_t>(++attempts));
    EXPECT_EQ(models.count("Resetting failed list."), 4u);
}

TEST(SurfaceEntry, CannotLoadNamesTheModelPath) {
    ModelsFolder models;
    SurfaceRecords r;
    r.comment("sub\\missing.gswm").param(4, 1);
    fs::create_directories(models.folder() / "sub");
    ASSERT_EQ(r.call(3), -1);
    // The construction sets the log beside the model: the sub-folder.
    const auto log =
        ltx_test::logEntries((models.folder() / "sub" / "gorvane-sub-wavelength.log").string());
    const std::string line = "Exception: Cannot load " +
                             (models.folder() / "sub" / "missing.gswm").string() +
                             " -> Unknown error.";
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << (log.empty() ? "" : log.back());
}

TEST(SurfaceEntry, CommentsOutsideTheModelsFolderAreRefused) {
    ModelsFolder models;
    // A good request first: the log is open in the models folder and enabled.
    SurfaceRecords good;
    good.comment("transmission.gswm").param(4, 1);
    ASSERT_EQ(good.call(3), 0);
    const std::string outside = (models.root() / "outside.gswm").string();
    const std::string refused[] = {"..\\x.gswm",   "../x.gswm",      "C:\\x.gswm", "\\x.gswm",
                                   "/x.gswm",      "\\\\server\\x.gswm", "x\x07.gswm",
                                   "sub/../../outside.gswm", "/" + outside};
    std::size_t n = 0;
    for (const std::string& comment : refused) {
        SurfaceRecords r;
        r.comment(comment).param(4, 1);
        for (int type : {3, 5}) EXPECT_EQ(r.call(type), -1) << comment;
        n += 2;
        EXPECT_EQ(models.count("Error: The comment is not a file path below the models folder: "), n)
            << comment;
    }
    // Nothing was opened or created beside the models folder.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(models.root())) {
        EXPECT_EQ(e.path().filename(), "DLL");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(models.count("Exception: Cannot load "), 0u);
}

TEST(SurfaceEntry, InvalidUtf8IsDroppedFromPathAndKey) {
    ModelsFolder models;
    fs::copy_file(models.path("transmission.gswm"), models.folder() / fs::u8path("gr\xC3\xA4ting.gswm"));
    SurfaceRecords valid, invalid;
    valid.comment("gr\xC3\xA4ting.gswm").param(4, 17);
    invalid.comment("gr\xC3\xA4ting\xFF.gswm").param(4, 17);
    // The first request's comment comes before its construction switches tracing on.
    ASSERT_EQ(valid.call(3), 0);
    ASSERT_EQ(valid.call(3), 0);
    ASSERT_EQ(invalid.call(3), 0);
    EXPECT_EQ(models.count("[construct] Start"), 1u);  // one key, one surface
    EXPECT_EQ(models.count("Comment: gr\xC3\xA4ting.gswm"), 2u);
}

TEST(SurfaceEntry, KeyHoldsCommentInterpolationBitsAndMapNumber) {
    ModelsFolder models;
    // Where names are case-blind (Windows) both comments name the one file; the keys still differ.
    if (!fs::exists(models.path("Transmission.gswm")))
        fs::copy_file(models.path("transmission.gswm"), models.path("Transmission.gswm"));
    struct Case {
        std::string comment;
        double interp, map;
        bool newSurface;
    };
    const Case cases[] = {
        {"transmission.gswm", 0, 0, true},  {"transmission.gswm", 0, 0, false},
        {"transmission.gswm", 8, 0, false},  // bits above 2 are not in the key
        {"transmission.gswm", 1, 0, true},  {"transmission.gswm", 1.9, 0, false},
        {"transmission.gswm", 0, -1, true}, {"transmission.gswm", 0, 0.0, false},
        {"Transmission.gswm", 0, 0, true},  // case-sensitive
    };
    std::size_t built = 0;
    for (const Case& c : cases) {
        SurfaceRecords r;
        r.comment(c.comment).param(4, 17).param(8, c.interp).param(9, c.map);
        ASSERT_EQ(r.call(3), 0) << c.comment << " " << c.interp << " " << c.map;
        built += c.newSurface;
        EXPECT_EQ(models.count("[construct] Start"), built) << c.comment << " " << c.interp;
    }
}

TEST(SurfaceEntry, ModelsFolderFromTheRegistryValueFirst) {
    ModelsFolder models;
    ModelsFolder other;  // its Documents setting wins now; the registry value wins over it
    ltx_test::setRootValue(ltx::utf8ToHost(models.root().string()));
    fs::remove(other.path("transmission.gswm"));
    SurfaceRecords r;
    r.comment("transmission.gswm").param(4, 1);
    EXPECT_EQ(r.call(3), 0);
    ltx_test::clearRootValue();
    fs::remove(models.path("mirror.gswm"));
    SurfaceRecords d;
    d.comment("mirror.gswm").param(4, 1);
    EXPECT_EQ(d.call(3), 0);  // from the Documents folder of `other`
}

// No registry value (absent, or cut to half a unit on Windows) and a Documents folder that is
// not there: no models folder, nothing opened, -1; once the value names a root, surfaces load.
TEST(SurfaceEntry, NoModelsFolderAnswersMinusOne) {
    ModelsFolder models;
    ltx_test::clearRootValue();
    ltx_test::setDocumentsFolder(ltx::utf8ToHost((models.root() / "gone").string()));
    SurfaceRecords absent;
    absent.comment("transmission.gswm").param(4, 1);
    EXPECT_EQ(absent.call(3), -1);
#ifdef _WIN32
    const unsigned char half[] = {'C'};
    ASSERT_TRUE(ltx_test::registry::writeRaw(ltx_test::registry::kRootKey,
                                             ltx_test::registry::kRootValue, REG_SZ, half, 1));
    SurfaceRecords cut;
    cut.comment("mirror.gswm").param(4, 1);
    EXPECT_EQ(cut.call(3), -1);
#endif
    EXPECT_FALSE(fs::exists(models.root() / "gone"));
    ltx_test::setRootValue(ltx::utf8ToHost(models.root().string()));
    SurfaceRecords found;
    found.comment("transmission_xy.gswm").param(4, 1);
    EXPECT_EQ(found.call(3), 0);
}

TEST(SurfaceEntry, BadInputGetsADefinedAnswer) {
    ModelsFolder models;
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Parameters and geometry that are not numbers or not finite.
    for (int type : {3, 4, 5, 6}) {
        for (double v : {nan, inf, -1e308}) {
            SurfaceRecords r;
            r.comment("transmission.gswm").conic(v, v).position({v, 1, 0}).direction({0, 0, v});
            for (int k = 0; k < 256; ++k) r.param(k, v);
            r.param(9, 0).indices(v, v).wavelength(v).field({cplx(v, v), 0.0, 0.0});
            const int result = r.call(type);
            EXPECT_TRUE(result == 0 || result == 1 || result == -1) << type << " " << v;
        }
    }
    // A conic that makes the square root negative at the start point, with a field.
    SurfaceRecords conic;
    conic.comment("transmission.gswm").conic(0.5, 3.0).position({1, 1, 0}).direction({0, 0, 1});
    conic.field({cplx(1, 0), 0.0, 0.0});
    EXPECT_EQ(conic.call(5), 1);
    EXPECT_EQ(conic.call(3), 0);
    EXPECT_EQ(conic.rayValue(srec::kSag), 0.0);
    // A zero index after the surface: the paraxial direction is not finite.
    SurfaceRecords paraxial;
    paraxial.comment("transmission.gswm").conic(0.01, 0).indices(1.0, 0.0);
    paraxial.position({1, 2, 0}).direction({0, 0, 1});
    EXPECT_EQ(paraxial.call(4), -1);
    // A comment that fills all 1024 bytes without a terminating zero: read up to there only.
    SurfaceRecords longComment;
    longComment.comment(std::string(2000, 'a'));
    EXPECT_EQ(longComment.call(3), -1);
    // Null records.
    EXPECT_EQ(ltx::userDefinedSurface5(nullptr, nullptr), -1);
}

TEST(SurfaceEntry, ExportedFromTheTestLibrary) {
    ltx_test::LensDesignLibrary lib;
    using SurfaceFn = int (*)(void*, void*);
    const auto surface = reinterpret_cast<SurfaceFn>(lib.find("UserDefinedSurface5"));
    SurfaceRecords r;
    r.numb(8).type(1);
    EXPECT_EQ(surface(r.rayBytes().data(), const_cast<unsigned char*>(r.fixedBytes().data())), 0);
    EXPECT_EQ(r.text(), "Interpolation Setting");
    SurfaceRecords reset;
    reset.type(5).comment("reset");
    EXPECT_EQ(surface(reset.rayBytes().data(), const_cast<unsigned char*>(reset.fixedBytes().data())), -1);
}

}  // namespace

// One thread moving between more surfaces than it keeps at hand: every request reaches the
// surface its comment names (a mirror or a transmission, told apart by the outgoing ray), also
// under comments that decode to the same name from other bytes, and refused comments and reset
// words keep their answers between them. The verbose trace names the comment on every request.
TEST(SurfaceEntry, OneThreadMovesBetweenSurfaces) {
    ModelsFolder models;
    const Eigen::Matrix2cd I = Eigen::Matrix2cd::Identity(), Z = Eigen::Matrix2cd::Zero();
    Eigen::Matrix2cd mirrorJones = Z;
    mirrorJones(0, 0) = -1.0;
    mirrorJones(1, 1) = 1.0;
    const int kModels = 10;
    for (int k = 0; k < kModels; ++k)
        fixtures::write_gswm(models.path("s" + std::to_string(k) + ".gswm"),
                             k % 2 == 0 ? uniformModel(Z, mirrorJones, "SP") : uniformModel(I, Z, "SP"));

    const double s = std::sqrt(0.9975);
    const Vec3 n = unit({0.03, 0.04, -s});
    const Vec3 d = {0, 0, 1};
    const Vec3 reflected = scaled(plus(d, scaled(n, -2 * dot(d, n))), -1.0);
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < kModels; ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", model " + std::to_string(k));
            const bool mirror = k % 2 == 0;
            SurfaceRecords r;
            // Round 1 adds a byte that is not UTF-8: dropped, it names the same model.
            r.comment("s" + std::to_string(k) + ".gswm" + (round == 1 ? "\xFF" : ""));
            r.param(4, 16).conic(0.01, 0).position({3, 4, 0}).direction(d);
            r.mirror(mirror ? 1 : 0, 1).field({cplx(1, 0), cplx(0, 1), 0.0});
            ASSERT_EQ(r.call(5), 0);
            const Vec3 expected = mirror ? reflected : d;
            const Vec3 got = r.outDirection();
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[j], expected[j], 1e-12) << j;

            for (const char* refused : {"../s1.gswm", "reset", "missing.gswm"}) {
                SurfaceRecords q;
                q.comment(refused).param(4, 16).conic(0.01, 0).position({3, 4, 0}).direction(d);
                EXPECT_EQ(q.call(5), -1) << refused;
            }
        }
    EXPECT_EQ(models.count("Comment: s3.gswm"), 3u);
    EXPECT_EQ(models.count("Resetting failed list."), 3u * kModels);
}
