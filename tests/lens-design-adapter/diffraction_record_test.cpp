// The diffraction record as the adapter reads it: parameter pairs, model and cell-map paths,
// the cache key, the parameter names, the in-plane rotation, and records that break the rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ltx_test_support.h"

using namespace ltx;
using namespace ltx_test;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Each pair k sits in entries 2k-1 and 2k, so pairValue returns a value only when the pair count,
// truncated toward zero, is at least 2k. Anything else reads 0: a count of 5.9 acts as 5 and
// leaves pair 3 out, a NaN or negative count carries nothing, an infinite or huge count carries
// all ten pairs, and k outside 1..10 gives 0. Any `which` other than 1 reads the second value.
TEST(DiffractionRecord, PairValuesOnlyWhenTheRecordCarriesThem) {
    Record r;
    // Pair k holds (10k+1, 10k+2), so a value read back names its pair and slot: pair 3 gives 31
    // and 32.
    for (int k = 1; k <= 10; ++k) r.pair(k, 10.0 * k + 1, 10.0 * k + 2);
    struct Case {
        double n;
        int k, which;
        double value;
    } cases[] = {
        {0, 1, 1, 0},       {1, 1, 1, 0},      {2, 1, 1, 11},   {2, 1, 2, 12},  {2, 1, 7, 12},
        {3, 2, 1, 0},       {4, 2, 1, 21},     {20, 10, 2, 102}, {19, 10, 1, 0}, {20, 0, 1, 0},
        {20, -3, 1, 0},     {20, 11, 1, 0},    {1e9, 11, 1, 0},  {1e9, 10, 1, 101},
        {kNaN, 1, 1, 0},    {-kInf, 1, 1, 0},  {kInf, 3, 2, 32}, {5.9, 3, 1, 0},
    };
    for (const Case& c : cases) {
        r.set(rec::kPairCount, c.n);
        // Worked case: N = 4 covers pairs 1 and 2, so k = 2, which = 1 reads 21, while N = 3 stops
        // short of pair 2 and reads 0.
        EXPECT_EQ(r.ray().pairValue(c.k, c.which), c.value)
            << "N " << c.n << " k " << c.k << " which " << c.which;
    }
}

// Folder and name are joined with exactly one backslash inserted, even when the folder already
// ends in one or either part is empty.
TEST(DiffractionRecord, ModelPathJoinsFolderAndNameWithOneBackslash) {
    Record r;
    r.model(u"C:\\m", u"grating.gswm");
    EXPECT_EQ(makeModelPath(r.ray()), u"C:\\m\\grating.gswm");
    r.model(u"C:\\m\\", u"");
    EXPECT_EQ(makeModelPath(r.ray()), u"C:\\m\\\\");
    r.model(u"", u"");
    EXPECT_EQ(makeModelPath(r.ray()), u"\\");
    r.model(u"d\u00e9j\u00e0", u"\u0161.gswm");
    // Narrowing keeps the low byte of each unit, so U+0161 becomes 0x61, the byte 'a'.
    EXPECT_EQ(narrowPath(makeModelPath(r.ray())), std::string("d\xe9j\xe0\\\x61.gswm"));
}

// Texts that fill their whole field without a NUL end at the field, never past it.
TEST(DiffractionRecord, NamesWithoutTerminatingZeroStopAtTheirField) {
    Record r;
    const std::u16string longName(200, u'n');
    const std::u16string longFolder(400, u'f');
    r.setText(rec::kModelFolder, rec::kModelFolderUnits, longFolder);
    r.setText(rec::kModelName, rec::kModelNameUnits, longName);
    // The units right after each field are not part of it.
    const char16_t marker = u'X';
    // The unit just past the name field gets an 'X'; the expected path has none, so reading stops
    // at the field end. The 400- and 200-unit texts come back as 265 and 65 units.
    std::memcpy(static_cast<unsigned char*>(r.data()) + rec::kModelName + 2 * rec::kModelNameUnits,
                &marker, 2);
    const std::u16string path = makeModelPath(r.ray());
    EXPECT_EQ(path, std::u16string(265, u'f') + u"\\" + std::u16string(65, u'n'));
}

// The map path is the model path with its last five units replaced by ".gmap", or by
// "_<number>.gmap" with six decimals when pair 6 is carried (count of at least 12) and its first
// value is nonzero. A value of -1 and models ending in lower-case ".json" give no map; NaN formats
// as "nan".
TEST(DiffractionRecord, MapPaths) {
    struct Case {
        const char* name;
        std::u16string file;
        double n;
        double gmap;
        std::u16string map;
    } cases[] = {
        {"own map by default", u"grating.gswm", 0, 0, u"C:\\m\\grating.gmap"},
        {"number 0", u"grating.gswm", 12, 0, u"C:\\m\\grating.gmap"},
        {"number 3", u"grating.gswm", 12, 3, u"C:\\m\\grating_3.000000.gmap"},
        {"number 2.5", u"grating.gswm", 12, 2.5, u"C:\\m\\grating_2.500000.gmap"},
        {"number -2", u"grating.gswm", 12, -2, u"C:\\m\\grating_-2.000000.gmap"},
        {"no map", u"grating.gswm", 12, -1, u""},
        {"number not carried", u"grating.gswm", 11, 3, u"C:\\m\\grating.gmap"},
        {"json model", u"grating.json", 12, 3, u""},
        {"json model, own map", u"grating.json", 0, 0, u""},
        {"upper-case JSON is not json", u"g.JSON", 0, 0, u"C:\\m\\g.gmap"},
        {"last five units cut", u"model.h5", 0, 0, u"C:\\m\\mod.gmap"},
        {"NaN number", u"g.gswm", 12, kNaN, u"C:\\m\\g_nan.gmap"},
    };
    for (const Case& c : cases) {
        Record r;
        // Pair 6's first value is the map number; its second value is not used here.
        r.model(u"C:\\m", c.file).set(rec::kPairCount, c.n).pair(6, c.gmap, 0);
        EXPECT_EQ(makeMapFilePath(r.ray()), c.map) << c.name;
    }
    // Paths of at most five units have no map.
    for (const char16_t* folderAndName : {u"", u"a", u"abc"}) {
        Record r;
        r.model(folderAndName, u"");  // folder + "\" + nothing
        EXPECT_EQ(makeMapFilePath(r.ray()), u"");
    }
    Record five;
    five.model(u"ab", u"cd");  // "ab\cd": five units
    EXPECT_EQ(makeMapFilePath(five.ray()), u"");
    Record six;
    // "ab\cde" has six units; cutting five leaves "a", giving "a.gmap".
    six.model(u"ab", u"cde");  // "ab\cde": the first unit stays
    EXPECT_EQ(makeMapFilePath(six.ray()), u"a.gmap");
}

// The key depends on the model path's full 16-bit units, the map number and interpolation bits 0
// to 2. Test mode, rotation, stochastic mode, the index check, cell parameters, ray values and
// higher interpolation bits leave it unchanged.
TEST(DiffractionRecord, KeyRelations) {
    // The base record: every parameter carried.
    const auto base = [] {
        Record r;
        r.model(u"C:\\m", u"grating.gswm");
        // Ten pairs make the count 20, so every parameter is carried; pair 6's first value, 3, is
        // the map number.
        r.pairs({{0, 0.1}, {0, 0.2}, {0, 0.3}, {0, 0.4}, {0, 0.5}, {3, 0.6}, {0, 0.7}, {0, 0.8},
                 {0, 0.9}, {0, 1.0}});
        return r;
    };
    const std::uint64_t k0 = diffractionInstanceKey(base().ray());
    struct Case {
        const char* name;
        std::function<void(Record&)> change;
        bool sameKey;
    } cases[] = {
        {"test mode", [](Record& r) { r.pair(2, 81, 0.2); }, true},
        {"rotation", [](Record& r) { r.pair(3, 30, 0.3); }, true},
        {"stochastic mode", [](Record& r) { r.pair(1, 1, 0.1); }, true},
        {"interpolation bit 3", [](Record& r) { r.pair(5, 8, 0.5); }, true},
        {"interpolation above bit 2", [](Record& r) { r.pair(5, 8 + 16 + 64, 0.5); }, true},
        {"cell parameters", [](Record& r) { for (int k = 1; k <= 10; ++k) r.set(rec::kPairs + 16 * (k - 1) + 8, -k); }, true},
        {"check index", [](Record& r) { r.pair(4, 2, 0.4); }, true},
        {"ray values", [](Record& r) { r.set3(rec::kPosition, 1, 2, 3).set(rec::kWavelength, 0.6); }, true},
        {"interpolation bit 0", [](Record& r) { r.pair(5, 1, 0.5); }, false},
        {"interpolation bit 1", [](Record& r) { r.pair(5, 2, 0.5); }, false},
        {"interpolation bit 2", [](Record& r) { r.pair(5, 4, 0.5); }, false},
        {"other folder", [](Record& r) { r.model(u"C:\\n", u"grating.gswm"); }, false},
        {"other name", [](Record& r) { r.model(u"C:\\m", u"gratinh.gswm"); }, false},
        {"map number 3.5", [](Record& r) { r.pair(6, 3.5, 0.6); }, false},
        {"map number 3 + 1e-9 (same file name)", [](Record& r) { r.pair(6, 3 + 1e-9, 0.6); }, false},
        {"map number -1", [](Record& r) { r.pair(6, -1, 0.6); }, false},
        {"map number 0", [](Record& r) { r.pair(6, 0, 0.6); }, false},
        {"high byte of one unit", [](Record& r) { r.model(u"C:\\m", u"gr\u0161ting.gswm"); }, false},
    };
    for (const Case& c : cases) {
        Record r = base();
        c.change(r);
        EXPECT_EQ(diffractionInstanceKey(r.ray()) == k0, c.sameKey) << c.name;
    }
    // "a" and "\u0161" narrow to the same byte: only the full units tell the paths apart.
    Record a = base(), b = base();
    a.model(u"C:\\m", u"gr\u0061ting.gswm");
    b.model(u"C:\\m", u"gr\u0161ting.gswm");
    ASSERT_EQ(narrowPath(makeModelPath(a.ray())), narrowPath(makeModelPath(b.ray())));
    EXPECT_NE(diffractionInstanceKey(a.ray()), diffractionInstanceKey(b.ray()));
    // A map number not carried by the record names the model's own map, as number 0 does.
    Record own = base(), zero = base();
    // A count of 10 carries pairs 1 to 5 only, so the map number is not carried and the key
    // matches one whose map number 0 is carried.
    own.set(rec::kPairCount, 10);
    zero.set(rec::kPairCount, 10).pair(6, 0, 0.6);
    Record zeroCarried = base();
    zeroCarried.pair(6, 0, 0.6);
    EXPECT_EQ(diffractionInstanceKey(own.ray()), diffractionInstanceKey(zeroCarried.ray()));
    Record negativeZero = base();
    // Negative zero gives the same key as zero.
    negativeZero.pair(6, -0.0, 0.6);
    EXPECT_EQ(diffractionInstanceKey(negativeZero.ray()), diffractionInstanceKey(zeroCarried.ray()));
}

// Byte 0 of `data` holds the parameter number. The names are given only when data2[29] truncates
// to 1, which is why 1.9 counts and 2 or NaN do not. Otherwise the result is "Par<n>" for n from 1
// to 10, number 0 always gives "*.*", and any other number gives an empty name.
TEST(DiffractionRecord, ParameterNames) {
    struct Case {
        unsigned char n;
        double set;
        const char* name;
    } cases[] = {
        {0, 1, "*.*"},  {0, 0, "*.*"},
        {1, 1, "Stochastic mode"}, {2, 1, "Test Mode"}, {3, 1, "Rotate Grating (degrees)"},
        {4, 1, "Check environment index"}, {5, 1, "Interpolation Setting"}, {6, 1, "GMAP#"},
        {7, 1, ""},     {10, 1, ""},    {255, 1, ""},
        {1, 0, "Par1"}, {6, 0, "Par6"}, {10, 0, "Par10"}, {11, 0, ""}, {255, 0, ""},
        {6, 1.9, "GMAP#"}, {6, 2, "Par6"}, {6, kNaN, "Par6"},
    };
    for (const Case& c : cases) {
        // All 101 bytes start as '#', so a write beyond the first 100 bytes would show at byte
        // 100.
        char data[101];
        std::memset(data, '#', sizeof data);
        data[0] = static_cast<char>(c.n);
        std::vector<double> data2(30, 0.0);
        data2[29] = c.set;
        ASSERT_EQ(userParamNames2D(data, data2.data()), 0);
        const std::size_t len = std::strlen(c.name);
        EXPECT_EQ(std::string(data, len), c.name) << int(c.n) << " " << c.set;
        for (std::size_t i = len; i < 100; ++i) ASSERT_EQ(data[i], '\0') << "byte " << i;
        EXPECT_EQ(data[100], '#') << "byte 100 untouched";
    }
}

// The rotation turns clockwise for positive degrees, x' = x cos + y sin and y' = -x sin + y cos:
// (2, 0) at 30 degrees gives (sqrt 3, -1), and rotating by the opposite angle restores the input.
TEST(DiffractionRecord, InPlaneRotation) {
    struct Case {
        double x, y, deg, xr, yr;
    } cases[] = {
        {1, 0, 90, 0, -1}, {0, 1, 90, 1, 0}, {1, 0, -90, 0, 1}, {1, 0, 0, 1, 0},
        {1, 0, 180, -1, 0}, {2, 0, 30, std::sqrt(3.0), -1}, {1, 1, 45, std::sqrt(2.0), 0},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        rotateInPlaneDegrees(x, y, c.deg);
        EXPECT_NEAR(x, c.xr, 1e-15) << c.deg;
        EXPECT_NEAR(y, c.yr, 1e-15) << c.deg;
        rotateInPlaneDegrees(x, y, -c.deg);  // and back
        EXPECT_NEAR(x, c.x, 1e-15);
        EXPECT_NEAR(y, c.y, 1e-15);
    }
    // The complex form turns real and imaginary parts alike.
    std::complex<double> ex(1, 0), ey(0, 1);
    // The same formula on complex values: ex = 1 and ey = i at 90 degrees give ex = i and ey = -1.
    rotateInPlaneDegrees(ex, ey, 90);
    EXPECT_NEAR(std::abs(ex - std::complex<double>(0, 1)), 0, 1e-15);
    EXPECT_NEAR(std::abs(ey - std::complex<double>(-1, 0)), 0, 1e-15);
}
