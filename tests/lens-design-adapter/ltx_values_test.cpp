// How host numbers become integers, the hash that keys are built on, and the UTF-16 texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ltx_platform.h"
#include "ltx_values.h"

using namespace ltx;

TEST(AdapterHostInt, OneConversionForEveryInteger) {
    const double inf = std::numeric_limits<double>::infinity();
    const int maxInt = std::numeric_limits<int>::max();
    const int minInt = std::numeric_limits<int>::min();
    struct Case {
        double in;
        int out;
    } cases[] = {
        {0.0, 0},       {-0.0, 0},        {2.9, 2},          {-2.9, -2},
        {1.0, 1},       {64.5, 64},       {std::nan(""), 0}, {-std::nan(""), 0},
        {inf, maxInt},  {-inf, minInt},   {1e300, maxInt},   {-1e300, minInt},
        {2147483647.9, maxInt}, {-2147483648.5, minInt}, {2147483646.5, 2147483646},
    };
    for (const Case& c : cases) EXPECT_EQ(hostInt(c.in), c.out) << c.in;
}

TEST(AdapterHash, Fnv1a64KnownValues) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(AdapterHash, EveryUnitCounts) {
    // Units that share a low byte, and texts whose bytes would run together without the
    // high byte, all differ.
    EXPECT_NE(fnv1a64Units(u"a\u0161"), fnv1a64Units(u"aa"));
    EXPECT_NE(fnv1a64Units(u"\u0161"), fnv1a64Units(u"a\u0001"));
    EXPECT_NE(fnv1a64Units(u""), fnv1a64Units(std::u16string(1, u'\0')));
    EXPECT_EQ(fnv1a64Units(u"same"), fnv1a64Units(u"same"));
    EXPECT_NE(hashCombine(1, 0), hashCombine(1, 1));
    EXPECT_NE(hashCombine(hashCombine(7, 0), 1), hashCombine(hashCombine(7, 1), 0));
}

TEST(AdapterTexts, Utf16ToWideAndBack) {
    EXPECT_EQ(toWide(u"C:\\m\\grating.gswm"), L"C:\\m\\grating.gswm");
    EXPECT_EQ(toWide(u"\u00e9\U0001F600"), L"\u00e9\U0001F600");  // a pair becomes one character
    EXPECT_EQ(toWide(std::u16string(1, char16_t(0xD800))), std::wstring(1, wchar_t(0xD800)));
    EXPECT_EQ(utf8ToHost("g\xc3\xa9\xf0\x9f\x98\x80"), u"g\u00e9\U0001F600");
    EXPECT_EQ(utf8ToHost("\xff" "a"), std::u16string(u"\u00ff" u"a"));
    EXPECT_EQ(asciiToHost("x.gmap"), u"x.gmap");
}

TEST(AdapterPlatform, LinuxValuesThatTestsSet) {
    namespace p = ltx::platform;
    EXPECT_EQ(p::readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\Lentara", u"LentaraRoot"),
              u"");
    p::setRegistryStringForTests(u"SOFTWARE\\Lentara", u"LentaraRoot", u"/opt/root");
    EXPECT_EQ(p::readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\Lentara", u"LentaraRoot"),
              u"/opt/root");
    EXPECT_EQ(p::readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\Lentara", u"Other"), u"");
    p::clearRegistryForTests();
    EXPECT_EQ(p::readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\Lentara", u"LentaraRoot"),
              u"");

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(p::documentsFolder(), utf8ToHost(home) + u"/Documents");
    p::setDocumentsFolderForTests(u"/elsewhere/Docs");
    EXPECT_EQ(p::documentsFolder(), u"/elsewhere/Docs");
    p::resetDocumentsFolderForTests();
    EXPECT_EQ(p::documentsFolder(), utf8ToHost(home) + u"/Documents");
}
