// Rays through the diffraction entry point on two fixtures whose answers are known in closed
// form: an identity transmission (the ray goes on unchanged) and an identity mirror (the ray is
// reflected at the surface: d - 2 (d.n) n). Frames for any normal and grating rotation, the
// energy ratio, the gates without output, the stochastic side flag, and malformed records.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ltx_fixtures.h"

using namespace ltx;
using namespace ltx_test;
using cd = std::complex<double>;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Vec3 unit(const Vec3& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A field of squared norm `power` transverse to d, with unequal complex parts.
CVec3 transverseField(const Vec3& d, double power) {
    const Vec3 a = std::abs(d[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 e1 = unit(cross(d, a));
    const Vec3 e2 = cross(d, e1);
    const cd s(0.8, 0.6), p(0.3, -1.1);
    const double k = std::sqrt(power / (std::norm(s) + std::norm(p)));
    CVec3 e;
    for (int i = 0; i < 3; ++i) e[i] = k * (s * e1[i] + p * e2[i]);
    return e;
}

// A record for the fixture in `dir`: pairs stochastic, test mode, rotation (N = 6).
Record rayRecord(const test_support::ScratchDir& dir, const std::string& name, const Vec3& d,
                 const Vec3& normal, double degrees, const CVec3& e, double reflectionFlag,
                 double stochastic = 0, double testMode = 0) {
    Record r;
    r.model(fixtureFolder(dir), u16(name));
    r.pairs({{stochastic, 0}, {testMode, 0}, {degrees, 0}});
    r.set3(rec::kPosition, 0.1, -0.2, 0.0);
    r.set3(rec::kDirection, d[0], d[1], d[2]);
    r.set3(rec::kNormal, normal[0], normal[1], normal[2]);
    r.set(rec::kWavelength, 0.55).set(rec::kReflectionFlag, reflectionFlag);
    r.set(rec::kIndexBefore, 1.0).set(rec::kIndexAfter, 1.0);
    for (int i = 0; i < 3; ++i)
        r.set(rec::kFieldIn + 16 * i, e[i].real()).set(rec::kFieldIn + 16 * i + 8, e[i].imag());
    // Outputs start with a value no answer writes, to show what a call wrote.
    for (std::size_t at : {rec::kEnergyRatio, rec::kResultMarker, rec::kResultStatus})
        r.set(at, 7.0);
    for (int i = 0; i < 3; ++i) r.set(rec::kDirectionOut + 8 * i, 7.0);
    for (int i = 0; i < 6; ++i) r.set(rec::kFieldOut + 8 * i, 7.0);
    return r;
}

Vec3 outDirection(const Record& r) {
    return {r.get(rec::kDirectionOut), r.get(rec::kDirectionOut + 8), r.get(rec::kDirectionOut + 16)};
}
CVec3 outField(const Record& r) {
    CVec3 e;
    for (int i = 0; i < 3; ++i) e[i] = {r.get(rec::kFieldOut + 16 * i), r.get(rec::kFieldOut + 16 * i + 8)};
    return e;
}

// Every byte as before, except energy ratio and marker, which are 0.
void expectNoOutput(const Record& before, const Record& after, const char* what) {
    EXPECT_EQ(after.get(rec::kEnergyRatio), 0.0) << what;
    EXPECT_EQ(after.get(rec::kResultMarker), 0.0) << what;
    Record expected = before;
    expected.set(rec::kEnergyRatio, 0.0).set(rec::kResultMarker, 0.0);
    EXPECT_TRUE(expected.bytes() == after.bytes()) << what << ": other fields were written";
}

class DiffractionRayTest : public ::testing::Test {
protected:
    test_support::ScratchDir dir{"ltx-ray-"};
};

}  // namespace

// For random normals (any sign of z, unit or not) and rotations, the transmitted ray goes on
// unchanged with its field, and the mirrored ray leaves as d - 2 (d.n) n with the same power.
TEST_F(DiffractionRayTest, FramesForAnyNormalAndRotation) {
    for (const char* basis : {"SP", "XY"}) {
        const std::string t = std::string("t-") + basis + ".gswm", m = std::string("m-") + basis + ".gswm";
        writeFixture(dir, t, fixtureRecipe(Fixture::IdentityTransmission, basis));
        writeFixture(dir, m, fixtureRecipe(Fixture::IdentityMirror, basis));
    }
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;

    std::vector<Vec3> normals = {{0, 0, 1}, {0, 0, -1}, {1, 0, 1e-9}, {0, 0.6, -0.8}, {-1, 0, 0}};
    for (int i = 0; i < 12; ++i) normals.push_back(unit({g(rng), g(rng), g(rng)}));
    int traced = 0;
    for (const char* basis : {"SP", "XY"})
        for (const Vec3& n : normals)
            for (double scale : {1.0, 2.5})
                for (double degrees : {0.0, 30.0, 90.0, 200.0}) {
                    Vec3 d;
                    do d = unit({g(rng), g(rng), g(rng)});
                    while (std::abs(dot(d, n)) < 0.3);
                    const CVec3 e = transverseField(d, 4.0);
                    const Vec3 given{n[0] * scale, n[1] * scale, n[2] * scale};
                    SCOPED_TRACE(std::string(basis) + " normal (" + std::to_string(n[0]) + ", " +
                                 std::to_string(n[1]) + ", " + std::to_string(n[2]) + ") x" +
                                 std::to_string(scale) + " rotation " + std::to_string(degrees));

                    Record tr = rayRecord(dir, std::string("t-") + basis + ".gswm", d, given, degrees, e, 0);
                    ASSERT_EQ(userDiffraction2D(tr.data()), 0);
                    ASSERT_EQ(tr.get(rec::kResultMarker), 2.0);
                    EXPECT_EQ(tr.get(rec::kResultStatus), 0.0);
                    EXPECT_NEAR(tr.get(rec::kEnergyRatio), 1.0, 1e-12);
                    const Vec3 to = outDirection(tr);
                    const CVec3 te = outField(tr);
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_NEAR(to[i], d[i], 1e-12);
                        EXPECT_NEAR(std::abs(te[i] - e[i]), 0.0, 1e-11);
                    }

                    Record mr = rayRecord(dir, std::string("m-") + basis + ".gswm", d, given, degrees, e, 1);
                    ASSERT_EQ(userDiffraction2D(mr.data()), 0);
                    ASSERT_EQ(mr.get(rec::kResultMarker), 2.0);
                    EXPECT_NEAR(mr.get(rec::kEnergyRatio), 1.0, 1e-12);
                    const Vec3 mo = outDirection(mr);
                    const double dn = dot(d, n);
                    for (int i = 0; i < 3; ++i) EXPECT_NEAR(mo[i], d[i] - 2 * dn * n[i], 1e-12);
                    const CVec3 me = outField(mr);
                    double power = 0;
                    cd along = 0;
                    for (int i = 0; i < 3; ++i) {
                        power += std::norm(me[i]);
                        along += mo[i] * me[i];
                    }
                    EXPECT_NEAR(power, 4.0, 1e-11);
                    EXPECT_NEAR(std::abs(along), 0.0, 1e-11);
                    EXPECT_EQ(mr.get(rec::kReflectionFlag), 1.0);  // not stochastic: untouched
                    ++traced;
                }
    EXPECT_EQ(traced, 2 * 17 * 2 * 4);
}

// Energy ratio: outgoing energy over the input field's power. A lossy model (Jones 0.5) in
// stochastic mode gives the diffracted power 0.25 of the input, whatever the field's norm.
TEST_F(DiffractionRayTest, EnergyRatioOfALossyModel) {
    writeFixture(dir, "half.gswm", fixtureRecipe(Fixture::IdentityTransmission, "SP", 0.5));
    const Vec3 d = unit({0.3, -0.2, 0.9});
    for (double power : {0.01, 1.0, 4.0, 250.0}) {
        Record r = rayRecord(dir, "half.gswm", d, {0, 0, 1}, 0, transverseField(d, power), 0, 1);
        ASSERT_EQ(userDiffraction2D(r.data()), 0);
        EXPECT_NEAR(r.get(rec::kEnergyRatio), 0.25, 1e-12) << power;
        EXPECT_EQ(r.get(rec::kReflectionFlag), 0.0);  // passed through: still transmitted
    }
}

// Stochastic rays: the side of the answer is written back; the mirror's reflected answer sets
// the flag to 1 from either side.
TEST_F(DiffractionRayTest, StochasticSideFlag) {
    writeFixture(dir, "m.gswm", fixtureRecipe(Fixture::IdentityMirror));
    for (const Vec3& d : {unit({0.2, 0.1, 1}), unit({0.2, 0.1, -1})})
        for (const Vec3& n : {Vec3{0, 0, 1}, unit({0.3, 0, 1}), unit({0.3, 0, -1})}) {
            Record r = rayRecord(dir, "m.gswm", d, n, 30, transverseField(d, 1), 0, 1);
            ASSERT_EQ(userDiffraction2D(r.data()), 0);
            ASSERT_EQ(r.get(rec::kResultMarker), 2.0);
            EXPECT_EQ(r.get(rec::kReflectionFlag), 1.0);
        }
    // On a steep surface a reflected ray can keep the sign of its host-frame z; the side is
    // judged in the surface's frame, so it still counts as reflected.
    const Vec3 steep = unit({1, 0, 0.2}), d = unit({-1, 0, 0.5});
    Record r = rayRecord(dir, "m.gswm", d, steep, 0, transverseField(d, 1), 0, 1);
    ASSERT_EQ(userDiffraction2D(r.data()), 0);
    ASSERT_GT(r.get(rec::kDirectionOut + 16) * d[2], 0.0);  // same host-frame side
    EXPECT_EQ(r.get(rec::kReflectionFlag), 1.0);
}

TEST_F(DiffractionRayTest, GatesWithoutOutput) {
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    const Vec3 d = unit({0.1, 0.2, 1});
    const CVec3 e = transverseField(d, 1);
    struct Case {
        const char* name;
        std::function<void(Record&)> change;
    } cases[] = {
        {"stochastic order x differs", [](Record& r) { r.pair(1, 1, 0).set(rec::kOrderX, 1); }},
        {"stochastic order y differs", [](Record& r) { r.pair(1, 1, 0).set(rec::kStochasticOrderY, -2); }},
        {"stochastic with reflection flag", [](Record& r) { r.pair(1, 1, 0).set(rec::kReflectionFlag, 1); }},
        {"stochastic with flag -1", [](Record& r) { r.pair(1, 1, 0).set(rec::kReflectionFlag, -1); }},
        {"zero field", [](Record& r) { for (int i = 0; i < 6; ++i) r.set(rec::kFieldIn + 8 * i, 0.0); }},
        {"zero field, stochastic", [](Record& r) { r.pair(1, 1, 0); for (int i = 0; i < 6; ++i) r.set(rec::kFieldIn + 8 * i, -0.0); }},
        {"asked order has no power", [](Record& r) { r.set(rec::kReflectionFlag, 1); }},
        {"asked order absent", [](Record& r) { r.set(rec::kOrderX, 1); }},
        {"zero normal", [](Record& r) { r.set3(rec::kNormal, 0, 0, 0); }},
        {"NaN normal", [](Record& r) { r.set(rec::kNormal, kNaN); }},
        {"infinite normal", [](Record& r) { r.set(rec::kNormal + 16, kInf); }},
        {"huge normal", [](Record& r) { r.set3(rec::kNormal, 1e300, 1e300, 1e300); }},
        {"zero direction", [](Record& r) { r.set3(rec::kDirection, 0, 0, 0); }},
        {"NaN direction", [](Record& r) { r.set(rec::kDirection + 8, kNaN); }},
        {"NaN wavelength", [](Record& r) { r.set(rec::kWavelength, kNaN); }},
        {"NaN rotation", [](Record& r) { r.pair(3, kNaN, 0); }},
        {"infinite rotation", [](Record& r) { r.pair(3, kInf, 0); }},
    };
    for (const Case& c : cases) {
        Record r = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0);
        c.change(r);
        const Record before = r;
        ASSERT_EQ(userDiffraction2D(r.data()), 0) << c.name;
        expectNoOutput(before, r, c.name);
    }
    // The flag is tested as an integer: 0.5 truncates to 0 and passes.
    Record half = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0.5, 1);
    ASSERT_EQ(userDiffraction2D(half.data()), 0);
    EXPECT_EQ(half.get(rec::kResultMarker), 2.0);
}

// Integers that are not integers, counts outside 0..20 and other damaged fields: a defined
// answer (0 or -1), never a crash or a read outside the record (the sanitizers watch).
TEST_F(DiffractionRayTest, MalformedRecordsGetADefinedAnswer) {
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    const Vec3 d = unit({0.1, 0.2, 1});
    const CVec3 e = transverseField(d, 1);
    const double bad[] = {kNaN, kInf, -kInf, 1e300, -1e300, 2147483648.0, -2147483649.0};
    const std::size_t intFields[] = {rec::kReflectionFlag, rec::kOrderX, rec::kOrderY,
                                     rec::kStochasticOrderX, rec::kStochasticOrderY, rec::kPairCount};
    int answers = 0;
    for (double v : bad) {
        for (std::size_t at : intFields) {
            Record r = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0, 1);
            r.set(at, v);
            const int result = userDiffraction2D(r.data());
            EXPECT_TRUE(result == 0 || result == -1) << at << " " << v;
            answers += result == 0;
        }
        for (int k = 1; k <= 10; ++k)  // every parameter, first and second values
            for (int which = 0; which < 2; ++which) {
                Record r = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0);
                r.set(rec::kPairCount, 20).set(rec::kPairs + 16 * (k - 1) + 8 * which, v);
                const int result = userDiffraction2D(r.data());
                EXPECT_TRUE(result == 0 || result == -1) << "pair " << k << "." << which << " " << v;
            }
    }
    for (double n : {-1.0, 21.0, 22.0, 1000.0, 1e9}) {
        Record r = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0);
        r.set(rec::kPairCount, n);
        EXPECT_EQ(userDiffraction2D(r.data()), 0) << n;
        EXPECT_EQ(r.get(rec::kResultMarker), 2.0) << n;
    }
    EXPECT_GT(answers, 0);
    // Folder and name that fill their fields completely: a path that names no file.
    Record full = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0);
    full.setText(rec::kModelFolder, rec::kModelFolderUnits, std::u16string(400, u'f'));
    full.setText(rec::kModelName, rec::kModelNameUnits, std::u16string(200, u'n'));
    const Record before = full;
    EXPECT_EQ(userDiffraction2D(full.data()), -1);
    EXPECT_TRUE(before.bytes() == full.bytes());
    EXPECT_EQ(userDiffraction2D(nullptr), -1);
}

// Model names in UTF-16: one outside the Basic Multilingual Plane (a surrogate pair) names its
// file and loads; names with a surrogate that has no partner name no file, and answer -1 with
// the record untouched.
TEST_F(DiffractionRayTest, NonAsciiNamesLoadAndUnpairedSurrogatesFail) {
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    namespace fs = std::filesystem;
#ifdef _WIN32
    const fs::path named = fs::path(dir.path("m")) / L"\u00e9t\U0001F600.gswm";
#else
    const fs::path named = fs::u8path(dir.path("m\\\xC3\xA9t\xF0\x9F\x98\x80.gswm"));
#endif
    fs::copy_file(fs::path(dir.path("m\\t.gswm")), named);
    const Vec3 d = unit({0.1, 0.2, 1});
    const CVec3 e = transverseField(d, 1);
    Record good = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0);
    good.model(fixtureFolder(dir), u"\u00e9t\U0001F600.gswm");
    EXPECT_EQ(userDiffraction2D(good.data()), 0);
    EXPECT_EQ(good.get(rec::kResultMarker), 2.0);

    const std::u16string unpaired[] = {
        std::u16string(u"\u00e9t") + char16_t(0xD83D) + u".gswm",               // high alone
        std::u16string(u"\u00e9t") + char16_t(0xDE00) + u".gswm",               // low alone
        std::u16string(u"\u00e9t") + char16_t(0xDE00) + char16_t(0xD83D) + u".gswm",  // reversed
    };
    for (const std::u16string& name : unpaired) {
        Record r = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, e, 0);
        r.model(fixtureFolder(dir), name);
        const Record before = r;
        EXPECT_EQ(userDiffraction2D(r.data()), -1);
        EXPECT_TRUE(before.bytes() == r.bytes());
    }
}

// Cell parameters reach the surface only when it has several cell types and no map: the
// lossy gridded model's diffracted power depends on them, a one-cell model's does not, and
// values beyond the model's two parameters are not used.
TEST_F(DiffractionRayTest, CellParametersFromTheSecondValues) {
    writeFixture(dir, "grid.gswm", fixtures::small_gswm_recipe(fixtures::Sweep::Gridded));
    writeFixture(dir, "one.gswm", fixtures::small_gswm_recipe(fixtures::Sweep::None));
    const Vec3 d{0, 0, 1};
    const auto ratio = [&](const std::string& name, double p1, double p2, double p3) {
        Record r = rayRecord(dir, name, d, {0, 0, 1}, 0, transverseField(d, 1), 0, 1);
        r.set(rec::kPairs + 8, p1).set(rec::kPairs + 24, p2).set(rec::kPairs + 40, p3);
        r.set(rec::kIndexAfter, 1.5);
        EXPECT_EQ(userDiffraction2D(r.data()), 0) << name;
        EXPECT_EQ(r.get(rec::kResultMarker), 2.0) << name;
        return r.get(rec::kEnergyRatio);
    };
    const double a = ratio("grid.gswm", 0.1, 0.5, 0);
    EXPECT_NE(a, ratio("grid.gswm", 0.3, 0.7, 0));
    EXPECT_NE(a, ratio("grid.gswm", 0.1, 0.7, 0));
    EXPECT_EQ(a, ratio("grid.gswm", 0.1, 0.5, 123));
    const double one = ratio("one.gswm", 0.1, 0.5, 0);
    EXPECT_EQ(one, ratio("one.gswm", 0.3, 0.7, 9));
}

// "Check environment index" becomes the surface's index check: a ray whose media differ from
// the model's is refused by the surface, which the entry point answers with -1 and a record
// whose fields keep their values; without the check the same ray is traced.
TEST_F(DiffractionRayTest, IndexCheckFromTheParameters) {
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));  // indices 1 and 1
    const Vec3 d = unit({0.1, 0.2, 1});
    struct Case {
        double check, before, after;
        int result;
    } cases[] = {
        {0, 1.5, 1.5, 0}, {1, 1.0, 1.0, 0},  {1, 1.5, 1.0, -1}, {2, 1.0, 1.0, 0},
        {2, 1.005, 1.0, 0}, {2, 1.1, 1.0, -1}, {3, 1.5, 1.5, 0}, {1.9, 1.5, 1.0, -1},
    };
    for (const Case& c : cases) {
        Record r = rayRecord(dir, "t.gswm", d, {0, 0, 1}, 0, transverseField(d, 1), 0);
        r.set(rec::kPairCount, 8).pair(4, c.check, 0);
        r.set(rec::kIndexBefore, c.before).set(rec::kIndexAfter, c.after);
        const Record before = r;
        EXPECT_EQ(userDiffraction2D(r.data()), c.result) << c.check << " " << c.before;
        if (c.result == -1) {
            EXPECT_TRUE(before.bytes() == r.bytes()) << c.check << " " << c.before;
        }
    }
}

namespace {

// Unit direction at `degrees` from the unit normal n, at azimuth phi about it.
Vec3 fromNormal(const Vec3& n, double degrees, double phi) {
    const Vec3 a = std::abs(n[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 e1 = unit(cross(n, a));
    const Vec3 e2 = cross(n, e1);
    const double t = degrees * M_PI / 180.0;
    Vec3 d;
    for (int i = 0; i < 3; ++i)
        d[i] = std::cos(t) * n[i] + std::sin(t) * (std::cos(phi) * e1[i] + std::sin(phi) * e2[i]);
    return d;
}

struct Traced {
    double result, ratio;
    Vec3 dir;
    CVec3 field;
};

Traced traceRecord(Record& r) {
    EXPECT_EQ(userDiffraction2D(r.data()), 0);
    return {r.get(rec::kResultMarker), r.get(rec::kEnergyRatio), outDirection(r), outField(r)};
}

}  // namespace

// A field with a part along the ray answers as its part across the ray: the same energy ratio,
// direction and field as that part alone, on both fixtures and in both bases, up to grazing
// incidence. The closed forms: both identity models keep the power (ratio 1); the transmitted
// ray goes on with its field, the mirrored one leaves as d - 2 (d.n) n. The direction may have
// any length. A field that lies along the ray carries nothing and sends no ray.
TEST_F(DiffractionRayTest, FieldAlongTheRayIsDropped) {
    for (const char* basis : {"SP", "XY"}) {
        writeFixture(dir, std::string("t-") + basis + ".gswm", fixtureRecipe(Fixture::IdentityTransmission, basis));
        writeFixture(dir, std::string("m-") + basis + ".gswm", fixtureRecipe(Fixture::IdentityMirror, basis));
    }
    const cd along[] = {{3.0, -1.5}, {-40.0, 2.0}};
    for (const char* basis : {"SP", "XY"})
        for (const Vec3& n : {Vec3{0, 0, 1}, Vec3{0, 0, -1}, unit({0.3, -0.2, 1})})
            for (double degrees : {0.0, 30.0, 60.0, 80.0, 89.99})
                for (bool mirror : {false, true}) {
                    const std::string name = std::string(mirror ? "m-" : "t-") + basis + ".gswm";
                    const Vec3 d = fromNormal(n, degrees, 0.7);
                    const CVec3 e = transverseField(d, 2.0);
                    SCOPED_TRACE(testing::Message() << basis << (mirror ? " mirror" : " transmission")
                                 << " normal (" << n[0] << ", " << n[1] << ", " << n[2] << ") at "
                                 << degrees << " degrees");
                    Record plain = rayRecord(dir, name, d, n, 0, e, mirror ? 1 : 0);
                    const Traced want = traceRecord(plain);
                    ASSERT_EQ(want.result, 2.0);
                    EXPECT_NEAR(want.ratio, 1.0, 1e-11);
                    const double dn = dot(d, n);
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_NEAR(want.dir[i], mirror ? d[i] - 2 * dn * n[i] : d[i], 1e-12);
                        if (!mirror) {
                            EXPECT_NEAR(std::abs(want.field[i] - e[i]), 0.0, 1e-11);
                        }
                    }
                    for (const cd c : along)
                        for (double scale : {1.0, 7.0, 1e-3}) {
                            CVec3 withAlong;
                            for (int i = 0; i < 3; ++i) withAlong[i] = e[i] + c * d[i];
                            const Vec3 given{scale * d[0], scale * d[1], scale * d[2]};
                            Record r = rayRecord(dir, name, given, n, 0, withAlong, mirror ? 1 : 0);
                            const Traced got = traceRecord(r);
                            ASSERT_EQ(got.result, 2.0) << c << " x" << scale;
                            // Dropping the part along the ray leaves rounding of its size in
                            // the rest, and an X/Y field's z is that rest over the ray's z.
                            // Along the normal, a rescaled direction can come out a rounding
                            // step off |z| = 1, and sin = sqrt(1 - z^2) of the S/P basis then
                            // moves by sqrt(2 eps), about 1.5e-8.
                            const double tol =
                                degrees == 0.0 && scale != 1.0
                                    ? 1e-7
                                    : 1e-10 + 1e-14 * std::abs(c) / std::cos(degrees * M_PI / 180);
                            EXPECT_NEAR(got.ratio, want.ratio, tol) << c << " x" << scale;
                            for (int i = 0; i < 3; ++i) {
                                EXPECT_NEAR(got.dir[i], want.dir[i], 1e-12) << c << " x" << scale;
                                EXPECT_NEAR(std::abs(got.field[i] - want.field[i]), 0.0, tol)
                                    << c << " x" << scale;
                            }
                        }
                }

    // Grazing to the last bit (S/P, where nothing is divided by z): the part along the ray
    // still goes, and the mirror's reflected ray keeps its tiny z with the sign turned.
    for (double z : {1e-300, -1e-300, 1e-170, 1e-10}) {
        const Vec3 d{0.6, -0.8, z};
        const CVec3 e = transverseField(d, 1.0);
        CVec3 withAlong;
        for (int i = 0; i < 3; ++i) withAlong[i] = e[i] + cd(5.0, 1.0) * d[i];
        for (const CVec3* field : {&e, static_cast<const CVec3*>(&withAlong)}) {
            SCOPED_TRACE(testing::Message() << "z " << z << (field == &e ? "" : ", part along the ray"));
            Record t = rayRecord(dir, "t-SP.gswm", d, {0, 0, 1}, 0, *field, 0);
            const Traced tt = traceRecord(t);
            ASSERT_EQ(tt.result, 2.0);
            EXPECT_NEAR(tt.ratio, 1.0, 1e-12);
            EXPECT_EQ(tt.dir[2], z);
            Record m = rayRecord(dir, "m-SP.gswm", d, {0, 0, 1}, 0, *field, 0, 1);  // stochastic
            const Traced mm = traceRecord(m);
            ASSERT_EQ(mm.result, 2.0);
            EXPECT_NEAR(mm.ratio, 1.0, 1e-12);
            EXPECT_EQ(mm.dir[2], -z);
            EXPECT_EQ(m.get(rec::kReflectionFlag), 1.0);  // the side turned over
            // The mirror keeps the S and P amplitudes; P of the reflected ray has its x and y
            // turned over with z (azimuth (0.6, -0.8), sine 1 to rounding).
            const Vec3 S{-0.8, -0.6, 0.0}, P{0.6 * z, -0.8 * z, -1.0}, Pr{-0.6 * z, 0.8 * z, -1.0};
            cd es = 0.0, ep = 0.0;
            for (int i = 0; i < 3; ++i) es += S[i] * e[i], ep += P[i] * e[i];
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(std::abs(tt.field[i] - e[i]), 0.0, 1e-12);
                EXPECT_NEAR(std::abs(mm.field[i] - (es * S[i] + ep * Pr[i])), 0.0, 1e-12);
            }
        }
    }

    // Only a part along the ray: nothing travels with it.
    const Vec3 d = unit({0.2, 0.3, 1});
    CVec3 lengthwise;
    for (int i = 0; i < 3; ++i) lengthwise[i] = cd(2.0, -1.0) * d[i];
    for (const char* basis : {"SP", "XY"}) {
        Record r = rayRecord(dir, std::string("t-") + basis + ".gswm", d, {0, 0, 1}, 0, lengthwise, 0);
        const Record before = r;
        ASSERT_EQ(userDiffraction2D(r.data()), 0) << basis;
        expectNoOutput(before, r, basis);
    }
}
