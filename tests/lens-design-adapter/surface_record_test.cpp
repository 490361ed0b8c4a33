// The surface records read and written at their byte offsets: the accessors, the mirror
// flags, the field test, parameter slices with their failure text and the parameter names.
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "surface_record.h"

namespace {

namespace rec = ltx::surface_record;

// Test buffers for the ray and fixed records, zero-filled and sized by the record constants. d and
// i write a double or an int32 into the fixed record at a byte offset, and rd writes a double into
// the ray record. view() passes both buffers' addresses, so a Records must outlive its views.
struct Records {
    std::vector<unsigned char> ray = std::vector<unsigned char>(rec::kRayRecordBytes, 0);
    std::vector<unsigned char> fixed = std::vector<unsigned char>(rec::kFixedRecordBytes, 0);
    ltx::SurfaceRay view() { return ltx::SurfaceRay(ray.data(), fixed.data()); }
    void d(std::size_t off, double v) { std::memcpy(fixed.data() + off, &v, 8); }
    void i(std::size_t off, std::int32_t v) { std::memcpy(fixed.data() + off, &v, 4); }
    void rd(std::size_t off, double v) { std::memcpy(ray.data() + off, &v, 8); }
};

// Every field gets a distinct value, so an accessor reading the wrong offset returns another test
// value or zero. The int32 call type and numb sit at fixed offsets 0x00 and 0x04. Position and
// direction are in the ray record. The parameter table starts at fixed offset 0x560, with 8 bytes
// per index.
TEST(SurfaceRecord, AccessorsReadTheirOffsets) {
    Records r;
    r.rd(0x00, 1), r.rd(0x08, 2), r.rd(0x10, 3);
    r.rd(0x18, 0.6), r.rd(0x20, 0), r.rd(0x28, 0.8);
    r.i(0x00, 5), r.i(0x04, 9);
    r.d(0x520, 0.55), r.d(0x530, 1.0), r.d(0x538, 1.5), r.d(0x540, 0.01), r.d(0x558, -1);
    r.d(0x1c0, 1), r.d(0x1c8, -2), r.d(0x1d0, 3), r.d(0x1d8, 4), r.d(0x1e0, 5), r.d(0x1e8, 6);
    // Parameter 21 comes back as asphere()[0] and parameter 30 as asphere()[9], so the asphere
    // values are parameters 21 to 30. Index 255 is the table's last entry.
    r.d(0x560 + 8 * 21, 0.001), r.d(0x560 + 8 * 30, 7), r.d(0x560 + 8 * 255, 9);
    const ltx::SurfaceRay v = r.view();
    EXPECT_EQ(v.callType(), 5);
    EXPECT_EQ(v.numb(), 9);
    EXPECT_EQ(v.position(), (ltx::SurfaceRay::Vec3{1, 2, 3}));
    EXPECT_EQ(v.cosine(), (ltx::SurfaceRay::Vec3{0.6, 0, 0.8}));
    EXPECT_EQ(v.wavelength(), 0.55);
    EXPECT_EQ(v.approachIndex(), 1.0);
    EXPECT_EQ(v.exitIndex(), 1.5);
    EXPECT_EQ(v.curvature(), 0.01);
    EXPECT_EQ(v.conic(), -1);
    // The six doubles from 0x1c0 are read as three complex values, each stored real then
    // imaginary: E[0] is (1, -2) from 0x1c0 and 0x1c8, and E[2] is (5, 6) from 0x1e0 and 0x1e8.
    const auto E = v.E();
    EXPECT_EQ(E[0], std::complex<double>(1, -2));
    EXPECT_EQ(E[2], std::complex<double>(5, 6));
    EXPECT_EQ(v.asphere()[0], 0.001);
    EXPECT_EQ(v.asphere()[9], 7);
    EXPECT_EQ(v.param(255), 9);
    // param() returns 0 for an index outside 0..255 instead of throwing.
    EXPECT_EQ(v.param(256), 0);  // outside the table
    EXPECT_EQ(v.param(-1), 0);
}

// The flags are int32 values at fixed offsets 0x18 and 0x1c. Any non-zero value counts as set, as
// the {-3, 7} case shows. The space before the surface is mirrored when exactly one flag is set,
// and the space after it when the second flag is set. cosine() negates all three components when
// the space before is mirrored.
TEST(SurfaceRecord, MirrorFlagsNegateTheDirectionWhenTheyDiffer) {
    struct Case {
        int a, b;
        bool before, after;
    };
    const Case cases[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 1, true, true},
                          {1, 1, false, true}, {-3, 7, false, true}};
    for (const Case& c : cases) {
        Records r;
        r.rd(0x18, 0.6), r.rd(0x28, 0.8);
        r.i(0x18, c.a), r.i(0x1c, c.b);
        const ltx::SurfaceRay v = r.view();
        EXPECT_EQ(v.mirrorSpaceBeforeSurface(), c.before) << c.a << c.b;
        EXPECT_EQ(v.mirrorSpaceAfterSurface(), c.after) << c.a << c.b;
        const double s = c.before ? -1 : 1;
        EXPECT_EQ(v.cosine(), (ltx::SurfaceRay::Vec3{s * 0.6, s * 0.0, s * 0.8}));
    }
}

// hasE() is true when any of the six field doubles is non-zero. Even 1e-300 counts, and so does
// the NaN at k == 3, since NaN never compares equal to zero. A fresh record has no field.
TEST(SurfaceRecord, FieldPresentWhenAnyValueIsNotZero) {
    for (int k = 0; k < 6; ++k) {
        Records r;
        EXPECT_FALSE(r.view().hasE());
        r.d(0x1c0 + 8 * k, k == 3 ? std::nan("") : 1e-300);
        EXPECT_TRUE(r.view().hasE()) << k;
    }
    Records z;
    // -0.0 compares equal to zero, so a field of negative zero reads as absent.
    z.d(0x1c0, -0.0);
    EXPECT_FALSE(z.view().hasE());
}

// intParam() truncates toward zero (2.9 gives 2, -2.9 gives -2). NaN gives 0, and magnitudes
// beyond int, including infinity, clamp to INT_MAX or INT_MIN.
TEST(SurfaceRecord, IntegerParametersAreTruncatedAndClamped) {
    struct Case {
        double v;
        int expected;
    };
    const Case cases[] = {{2.9, 2},         {-2.9, -2},
                          {std::nan(""), 0}, {1e300, std::numeric_limits<int>::max()},
                          {-1e300, std::numeric_limits<int>::min()},
                          {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()}};
    for (const Case& c : cases) {
        Records r;
        r.d(0x560 + 8 * 4, c.v);
        EXPECT_EQ(r.view().intParam(4), c.expected) << c.v;
    }
}

// parameterSlice(a, b) returns parameters a to b-1. Each value k + 0.5 shows which index it came
// from: (21, 31) yields the 10 values 21.5 to 30.5. Equal bounds give an empty slice.
TEST(SurfaceRecord, ParameterSlices) {
    Records r;
    for (int k = 0; k < 256; ++k) r.d(0x560 + 8 * k, k + 0.5);
    const ltx::SurfaceRay v = r.view();
    EXPECT_EQ(v.parameterSlice(21, 31), (std::vector<double>{21.5, 22.5, 23.5, 24.5, 25.5, 26.5,
                                                             27.5, 28.5, 29.5, 30.5}));
    EXPECT_EQ(v.parameterSlice(0, 256).size(), 256u);
    EXPECT_TRUE(v.parameterSlice(7, 7).empty());
    struct Bad {
        int a, b;
        const char* text;
    };
    // Bounds with a > b, a < 0 or b > 256 throw std::invalid_argument, and the message quotes both
    // bounds.
    const Bad bad[] = {{31, 21, "Unkown error. Wrong parameters number. (31,21)"},
                       {-1, 3, "Unkown error. Wrong parameters number. (-1,3)"},
                       {0, 257, "Unkown error. Wrong parameters number. (0,257)"}};
    for (const Bad& b : bad) {
        try {
            v.parameterSlice(b.a, b.b);
            ADD_FAILURE() << "no exception for " << b.a << "," << b.b;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), b.text);
        }
    }
}

// Indices 1 to 9 have fixed names. Indices 11 to 20 are "Par1" to "Par10". For 21 to 30 the name
// is A followed by 2 (k - 20): 25 gives A10. Everything else is empty.
TEST(SurfaceRecord, ParameterNames) {
    struct Case {
        int k;
        const char* name;
    };
    const Case cases[] = {{0, ""},        {1, "Order X"},   {2, "Order Y"},   {3, "Rotate"},
                          {4, "Test Mode"}, {5, "Flip YZ"}, {6, "Flip XZ"},   {7, "Check Index"},
                          {8, "Interpolation Setting"},     {9, "GMAP#"},     {10, ""},
                          {11, "Par1"},   {20, "Par10"},    {21, "A2"},       {25, "A10"},
                          {30, "A20"},    {31, ""},         {255, ""},        {-1, ""},
                          {100000, ""}};
    for (const Case& c : cases) EXPECT_STREQ(ltx::surfaceParamName(c.k), c.name) << c.k;
}

}  // namespace
