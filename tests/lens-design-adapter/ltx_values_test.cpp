// How host numbers become integers, the hash that keys are built on, and the UTF-16 texts.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ltx_platform.h"
#include "ltx_values.h"
#include "models_root.h"
#include "scratch_dir.h"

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
    // Streaming the input names the failing case, since several cases share one expected output.
    for (const Case& c : cases) EXPECT_EQ(hostInt(c.in), c.out) << c.in;
}

// Fixed outputs for an empty, a one-byte and a six-byte text pin fnv1a64 to exact values, not just
// to being deterministic.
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
    // A text of one NUL unit must hash apart from the empty text, so a zero unit still changes the
    // hash.
    EXPECT_NE(fnv1a64Units(u""), fnv1a64Units(std::u16string(1, u'\0')));
    EXPECT_EQ(fnv1a64Units(u"same"), fnv1a64Units(u"same"));
    // hashCombine depends on its second argument and on order: combining 0 then 1 differs from 1
    // then 0, so swapped key parts make different keys.
    EXPECT_NE(hashCombine(1, 0), hashCombine(1, 1));
    EXPECT_NE(hashCombine(hashCombine(7, 0), 1), hashCombine(hashCombine(7, 1), 0));
}

TEST(AdapterTexts, Utf16ToWideAndBack) {
    EXPECT_EQ(toWide(u"C:\\m\\grating.gswm"), L"C:\\m\\grating.gswm");
    EXPECT_EQ(toWide(u"\u00e9\U0001F600"), L"\u00e9\U0001F600");  // a pair becomes one character
    // A lone high surrogate passes through as one unit rather than being dropped or replaced.
    EXPECT_EQ(toWide(std::u16string(1, char16_t(0xD800))), std::wstring(1, wchar_t(0xD800)));
    EXPECT_EQ(utf8ToHost("g\xc3\xa9\xf0\x9f\x98\x80"), u"g\u00e9\U0001F600");
    // The invalid byte 0xff becomes U+00FF, the byte's own value, and decoding goes on with the
    // 'a' after it.
    EXPECT_EQ(utf8ToHost("\xff" "a"), std::u16string(u"\u00ff" u"a"));
    EXPECT_EQ(asciiToHost("x.gmap"), u"x.gmap");
}

#ifndef _WIN32
// Off Windows the registry holds only what tests set: nothing at first, the value under that exact
// name, empty for any other name, and nothing after clearing.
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
    // The override lasts until reset, and then $HOME/Documents returns.
    p::setDocumentsFolderForTests(u"/elsewhere/Docs");
    EXPECT_EQ(p::documentsFolder(), u"/elsewhere/Docs");
    p::resetDocumentsFolderForTests();
    EXPECT_EQ(p::documentsFolder(), utf8ToHost(home) + u"/Documents");
}
#endif

#ifdef _WIN32
// The current user's registry and shell folders, set and unset through the registry itself.
// Every 16-bit unit of a value arrives; what is absent, empty, cut short or of another type
// reads as no value; a Documents folder that does not exist reads as none.
TEST(AdapterPlatform, RegistryValueAndDocumentsFolderOfTheUser) {
    namespace p = ltx::platform;
    namespace r = ltx_test::registry;
    // The value is read again on each call, so every check sees the registry as it is at that
    // moment.
    auto root = [] {
        return p::readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\Lentara", u"LentaraRoot");
    };
    ltx_test::clearRootValue();
    EXPECT_EQ(root(), u"");
    ltx_test::setRootValue(u"C:\\Lentara \u00e9\u03a9\U0001F600");
    EXPECT_EQ(root(), u"C:\\Lentara \u00e9\u03a9\U0001F600");
    EXPECT_EQ(p::readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\Lentara", u"Other"), u"");

    struct Raw {
        const char* what;
        DWORD type;
        std::vector<unsigned char> bytes;
        std::u16string read;
    };
    // The odd byte counts leave a trailing half unit, and the REG_DWORD case reads as no value
    // although its bytes could form one unit.
    const Raw raws[] = {
        {"no bytes at all", REG_SZ, {}, u""},
        {"one byte, half a unit", REG_SZ, {'C'}, u""},
        {"three bytes, no terminating unit", REG_SZ, {'C', 0, ':'}, u"C"},
        {"two units, no terminating unit", REG_SZ, {'C', 0, ':', 0}, u"C:"},
        {"a number", REG_DWORD, {1, 0, 0, 0}, u""},
    };
    for (const Raw& c : raws) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(r::writeRaw(r::kRootKey, r::kRootValue, c.type, c.bytes.data(),
                                static_cast<DWORD>(c.bytes.size())));
        const std::u16string got = root();
        // A half unit may be dropped or kept as a unit of its own, never read past.
        if (c.bytes.size() % 2 == 1) {
            // With three bytes {'C', 0, ':'}, the result holds at most 3/2+1 = 2 units and must
            // start with "C".
            EXPECT_LE(got.size(), c.bytes.size() / 2 + 1);
            EXPECT_EQ(got.substr(0, c.read.size()), c.read);
        } else {
            EXPECT_EQ(got, c.read);
        }
    }
    ltx_test::clearRootValue();
    EXPECT_EQ(root(), u"");

    const std::u16string own = p::documentsFolder();
    EXPECT_FALSE(own.empty());
    test_support::ScratchDir dir("ltx-docs-");
    // The folder sits in the scratch folder's parent, and its é checks that a non-ASCII path
    // reaches the reader whole.
    const std::filesystem::path docs = std::filesystem::path(dir.path("x")).parent_path() / L"Docs \u00e9";
    std::filesystem::create_directories(docs);
    // The native wide path is copied unit by unit into UTF-16.
    const std::u16string docsText(docs.native().begin(), docs.native().end());
    ltx_test::setDocumentsFolder(docsText);
    EXPECT_EQ(p::documentsFolder(), docsText);
    ltx_test::setDocumentsFolder(docsText + u"-gone");
    // A folder that does not exist reads as empty, not as the text that was set.
    EXPECT_EQ(p::documentsFolder(), u"");
    ltx_test::resetDocumentsFolder();
    EXPECT_EQ(p::documentsFolder(), own);
}
#endif
