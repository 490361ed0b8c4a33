// The surface's comment: UTF-8 decoding with invalid bytes dropped, the 1024-byte limit, the
// reset words, the path rules that keep a model below the models folder, the cache key and
// the model and cell-map paths built from it.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "surface_comment.h"

namespace {

using ltx::HostText;

HostText decode(const std::string& bytes, std::size_t max = 1024) {
    std::vector<unsigned char> buf(bytes.begin(), bytes.end());
    buf.push_back(0);
    return ltx::decodeSurfaceComment(buf.data(), std::min(max, buf.size()));
}

TEST(SurfaceComment, DecodesUtf8AndDropsInvalidBytes) {
    EXPECT_EQ(decode("grating.gswm"), u"grating.gswm");
    EXPECT_EQ(decode("gr\xC3\xA4ting.gswm"), u"gr\u00e4ting.gswm");
    EXPECT_EQ(decode("gr\xC3\xA4ting\xFF.gswm"), u"gr\u00e4ting.gswm");
    EXPECT_EQ(decode("\xF0\x9F\x98\x80.gswm"), u"\U0001F600.gswm");  // a surrogate pair
    EXPECT_EQ(decode("a\x80" "b"), u"ab");                              // a stray continuation byte
    // A cut sequence is dropped alone: the valid characters right after it stay.
    EXPECT_EQ(decode("gr\xC3"
                     "ating.gswm"),
              u"grating.gswm");
    EXPECT_EQ(decode("g\xE2\x82\xC3\xA4.gswm"), u"g\u00e4.gswm");
    EXPECT_EQ(decode("\x01grating.gswm"), u"");                        // 0x01 first: empty
    EXPECT_EQ(decode(""), u"");
    EXPECT_EQ(ltx::surfaceInstanceKey(decode("gr\xC3\xA4ting\xFF.gswm"), 0, 0),
              ltx::surfaceInstanceKey(decode("gr\xC3\xA4ting.gswm"), 0, 0));
}

TEST(SurfaceComment, ReadsAtMostTheLimitWithoutATerminator) {
    // 2000 bytes without any NUL: only the first 1024 are read.
    std::vector<unsigned char> buf(2000, 'a');
    const HostText text = ltx::decodeSurfaceComment(buf.data(), 1024);
    EXPECT_EQ(text.size(), 1024u);
    // A two-byte character cut by the limit is dropped, not read past it.
    std::vector<unsigned char> cut(1023, 'b');
    cut.push_back(0xC3);
    cut.push_back(0xA4);
    EXPECT_EQ(ltx::decodeSurfaceComment(cut.data(), 1024), HostText(1023, u'b'));
}

TEST(SurfaceComment, ResetWords) {
    EXPECT_TRUE(ltx::isResetComment(u""));
    EXPECT_TRUE(ltx::isResetComment(u"reset"));
    EXPECT_FALSE(ltx::isResetComment(u"Reset"));
    EXPECT_FALSE(ltx::isResetComment(u"reset "));
}

TEST(SurfaceComment, OnlyPathsBelowTheModelsFolderPass) {
    struct Case {
        const char16_t* text;
        bool ok;
    };
    const Case cases[] = {
        {u"grating.gswm", true},
        {u"sub\\grating.gswm", true},
        {u"sub/deeper/grating.gswm", true},
        {u"Reset", true},
        {u"..grating.gswm", true},   // a name that starts with dots
        {u"a..b\\c.gswm", true},
        {u"./grating.gswm", true},
        {u"..\\x.gswm", false},
        {u"../x.gswm", false},
        {u"sub\\..\\..\\x.gswm", false},
        {u"sub/..", false},
        {u"C:\\x.gswm", false},
        {u"C:x.gswm", false},
        {u"x.gswm:stream", false},
        {u"\\x.gswm", false},
        {u"/x.gswm", false},
        {u"\\\\server\\x.gswm", false},
        {u"//server/x.gswm", false},
        {u"x\u0001.gswm", false},
        {u"x\n.gswm", false},
        {u"x\u007f.gswm", false},
        {u"x\u0085.gswm", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ltx::isModelsFolderPath(c.text), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

TEST(SurfaceKey, SeparatesWhatNamesAnotherSurface) {
    const auto key = [](const HostText& c, int interp, double map) {
        return ltx::surfaceInstanceKey(c, interp, map);
    };
    const auto base = key(u"grating.gswm", 0, 0);
    EXPECT_EQ(base, key(u"grating.gswm", 0, 0));
    EXPECT_NE(base, key(u"Grating.gswm", 0, 0));          // case-sensitive
    EXPECT_NE(base, key(u"grating.gswm\u0100", 0, 0));    // every unit counts, high bytes too
    EXPECT_NE(key(u"\u0141", 0, 0), key(u"\u0041", 0, 0));
    for (int bit : {1, 2, 4}) EXPECT_NE(base, key(u"grating.gswm", bit, 0)) << bit;
    EXPECT_EQ(base, key(u"grating.gswm", 8, 0));           // higher bits do not
    EXPECT_EQ(base, key(u"grating.gswm", 64 + 128, 0));
    EXPECT_NE(base, key(u"grating.gswm", 0, 1));
    EXPECT_NE(base, key(u"grating.gswm", 0, -1));
    // 2.5 and 2.7 name different map files: never one surface.
    EXPECT_NE(key(u"grating.gswm", 0, 2.5), key(u"grating.gswm", 0, 2.7));
    EXPECT_EQ(base, key(u"grating.gswm", 0, -0.0));
}

TEST(SurfacePaths, ModelAndMapPathsFromTheComment) {
#ifdef _WIN32
    const HostText sep = u"\\";
#else
    const HostText sep = u"/";
#endif
    const HostText folder = ltx::surfaceModelsFolder(u"root");
    EXPECT_EQ(folder, u"root" + sep + u"DLL" + sep + u"Surfaces");
    EXPECT_EQ(ltx::surfaceModelsFolder(u"root" + sep), folder);
    const HostText model = ltx::surfaceModelPath(folder, u"sub\\in/grating.gswm");
    EXPECT_EQ(model, folder + sep + u"sub" + sep + u"in" + sep + u"grating.gswm");

    struct Case {
        HostText path;
        double map;
        HostText expected;
    };
    const Case cases[] = {
        {u"f/grating.gswm", 0, u"f/grating.gmap"},
        {u"f/grating.gswm", 3, u"f/grating_3.000000.gmap"},
        {u"f/grating.gswm", 2.5, u"f/grating_2.500000.gmap"},
        {u"f/grating.gswm", -1, u""},
        {u"f/grating.json", 0, u""},
        {u"f/grating.JSON", 0, u"f/grating.gmap"},  // the extension test is exact
        {u"a.gsw", 0, u""},                          // five units or fewer
        {u"ab.gsw", 0, u"a.gmap"},                    // the last five units go, whatever they are
    };
    for (const Case& c : cases)
        EXPECT_EQ(ltx::surfaceMapFilePath(c.path, c.map), c.expected) << c.map;
}

}  // namespace
