// Text conversions and number texts: UTF-8 to and from wide and UTF-16 texts (round trips,
// every kind of ill-formed input, file names that must lead back to the same file), and numbers
// that read the same under any global locale, also where statuses and log lines carry them.
#include "text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "gstat.h"
#include "log_test_support.h"
#include "logger.h"

namespace {

// Expectations are written as UTF-16; where wchar_t is 32 bits, pairs become one character.
std::wstring wideOf(const std::u16string& units) {
    // On 16-bit wchar_t the units are copied as they are; otherwise a high surrogate followed by a
    // low one becomes one character, and an unpaired surrogate stays a character of its own.
    if constexpr (sizeof(wchar_t) == 2) {
        return std::wstring(units.begin(), units.end());
    } else {
        std::wstring out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            }
            out += static_cast<wchar_t>(c);
        }
        return out;
    }
}

TEST(Text, WellFormedTextsMakeTheRoundTrip) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    // Explicit lengths keep the embedded zeros, where the length-less constructors would stop; the
    // last case is 1+2+3+4 = 10 bytes and 5 UTF-16 units, its fourth character needing a pair.
    const std::vector<Case> cases = {
        {"empty", "", u""},
        {"ASCII", "grating.gswm", u"grating.gswm"},
        {"a NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two bytes", "mod\xC3\xA8le \xCE\xA9", u"mod\u00E8le \u03A9"},
        {"three bytes", "\xE6\xA8\xA1\xE5\x9E\x8B", u"\u6A21\u578B"},
        {"last before the surrogates, first after", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},
        {"replacement character itself", "\xEF\xBF\xBD", u"\uFFFD"},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"smallest of each length", std::string("\x00\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 10),
         std::u16string(u"\0\u0080\u0800\U00010000", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text::utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(text::utf8ToWide(c.utf8), wideOf(c.utf16));
        EXPECT_EQ(text::utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(text::wideToUtf8(wideOf(c.utf16)), c.utf8);
        // Valid names are plain UTF-8 too.
        EXPECT_EQ(text::fileNameToUtf16(c.utf8), c.utf16);
        // Through the wide form and back, so both directions of the file-name pair are exercised.
        EXPECT_EQ(text::fileNameFromWide(text::fileNameToWide(c.utf8)), c.utf8);
    }
}

// Each maximal ill-formed subsequence is one U+FFFD (or nothing), and decoding goes on at the
// first byte that could not continue it: a valid character after a cut one is never lost.
TEST(Text, IllFormedInputIsReplacedOrSkippedWithoutLosingWhatFollows) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string replaced;
        std::u16string skipped;
    };
    // In F0 9F 98 C3 the C3 cannot continue a four-byte sequence, so F0 9F 98 is one replacement
    // and C3 A9 still decodes. E0 needs A0..BF next, ED needs 80..9F and F4 needs 80..8F, so in
    // the overlong, surrogate and past-U+10FFFF cases the lead stands alone and each later byte is
    // a stray.
    const std::vector<Case> cases = {
        {"cut two-byte sequence, then ASCII",
         "\xC3"
         "A",
         u"\uFFFDA", u"A"},
        {"cut three-byte sequence, then ASCII",
         "\xE2\x82"
         "A",
         u"\uFFFDA", u"A"},
        {"cut four-byte sequence, then a two-byte one", "\xF0\x9F\x98\xC3\xA9", u"\uFFFD\u00E9",
         u"\u00E9"},
        {"cut sequence at the end", "x\xF0\x9F\x98", u"x\uFFFD", u"x"},
        {"lone lead byte at the end", "ab\xC3", u"ab\uFFFD", u"ab"},
        {"stray continuation bytes",
         "a\x80\xBF"
         "b",
         u"a\uFFFD\uFFFDb", u"ab"},
        {"bytes that never start a sequence", "\xFF\xFE\xC0\xC1\xF5",
         u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", u""},
        {"overlong two-byte '/'", "\xC0\xAF/", u"\uFFFD\uFFFD/", u"/"},
        {"overlong three-byte '/'", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", u""},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", u""},
        {"encoded high surrogate", "\xED\xA0\x80z", u"\uFFFD\uFFFD\uFFFDz", u"z"},
        {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", std::u16string(6, u'\uFFFD'), u""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u""},
        {"lead byte then a new lead byte", "\xE6\xE6\xA8\xA1", u"\uFFFD\u6A21", u"\u6A21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text::utf8ToUtf16(c.bytes), c.replaced);
        // Skip mode drops the same subsequences the default mode replaces, so the two expectations
        // differ only by the U+FFFD units.
        EXPECT_EQ(text::utf8ToUtf16(c.bytes, text::Invalid::skip), c.skipped);
        EXPECT_EQ(text::utf8ToWide(c.bytes), wideOf(c.replaced));
        EXPECT_EQ(text::utf8ToWide(c.bytes, text::Invalid::skip), wideOf(c.skipped));
        // Whatever came in, what goes out is valid UTF-8 that decodes to the same text.
        const std::string out = text::wideToUtf8(text::utf8ToWide(c.bytes));
        EXPECT_EQ(text::utf8ToWide(out), text::utf8ToWide(c.bytes));
    }
}

TEST(Text, WhatIsNoCodePointIsWrittenAsReplacement) {
    // EF BF BD is U+FFFD in UTF-8; each surrogate without a partner in the right order becomes
    // one, so the reversed pair gives two.
    EXPECT_EQ(text::utf16ToUtf8(u"a\xD800"
                                "b"),
              "a\xEF\xBF\xBD"
              "b");                                                             // unpaired high
    EXPECT_EQ(text::utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");                    // unpaired low
    EXPECT_EQ(text::utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed pair
    EXPECT_EQ(text::wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    // Only a 32-bit wchar_t can hold values past U+10FFFF; -1 is one of them whether wchar_t is
    // signed or not.
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(text::wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))),
                  "\xEF\xBF\xBD");
        EXPECT_EQ(text::wideToUtf8(std::wstring(1, static_cast<wchar_t>(-1))), "\xEF\xBF\xBD");
    }
}

// A Windows name may hold an unpaired surrogate: its narrow form keeps it, so the file opened
// from the narrow name is the one the host named. Bytes that are not UTF-8 stand for themselves.
TEST(Text, FileNamesLeadBackToTheSameFile) {
    // D800 is written as ED A0 80, the three-byte pattern of its value, which the text decoder
    // would turn into three replacements; the file-name decoder reverses it to the same unit.
    const std::u16string lone = u"a\xD800.gswm";
    const std::string narrow = text::fileNameFromUtf16(lone);
    EXPECT_EQ(narrow, "a\xED\xA0\x80.gswm");
    EXPECT_EQ(text::fileNameToUtf16(narrow), lone);
    EXPECT_EQ(text::fileNameToWide(text::fileNameFromWide(wideOf(lone))), wideOf(lone));
    EXPECT_EQ(text::fileNameFromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80");

    // Bytes that start no valid sequence become the UTF-16 unit of the same value: 0xFF becomes
    // U+00FF, and the cut lead C3 at the end becomes U+00C3.
    EXPECT_EQ(text::fileNameToUtf16("a\xFF"
                                    "b\xC3"),
              (std::u16string{u'a', 0xFF, u'b', 0xC3}));
    // Read as its overlong form, C0 AF would be '/', so keeping both bytes keeps a name from
    // gaining a path separator.
    EXPECT_EQ(text::fileNameToUtf16("\xC0\xAF"), (std::u16string{0xC0, 0xAF}));  // never '/'
    // C3 followed by 'A' cannot be a two-byte sequence, so C3 stands alone and 'A' is kept as it
    // is.
    EXPECT_EQ(text::fileNameToUtf16("\xC3"
                                    "A"),
              (std::u16string{0xC3, u'A'}));
}

// The reference is the C library in the classic "C" locale, which the test process runs in.
std::string printed(const char* format, int precision, double v) {
    // 512 bytes hold the longest sample: the largest double at six decimals is 309 digits, a point
    // and six more.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, precision, v);
    return buf;
}

// The list covers signed zeros, values near rounding halves for six decimals and for six
// significant digits (999999.5), the smallest subnormal, the largest double and both infinities.
std::vector<double> sampleNumbers() {
    std::vector<double> v = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.0,
                             2.5,
                             0.125,
                             1e-5,
                             1e-7,
                             123456.0,
                             999999.5,
                             1234567.25,
                             1e21,
                             1e-300,
                             5e-324,
                             1.7976931348623157e308,
                             3.14159265358979,
                             -2.718281828459045,
                             0.0000005,
                             0.0000015,
                             1.5707963267948966,
                             100000.0,
                             1e6,
                             -1e-6,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    // 8^k / 3 for k from -40 to 40 adds 81 values with endless binary fractions, from about
    // 2.5e-37 to 4.4e35, crossing the switch between the fixed and exponent forms of %g.
    for (int k = -40; k <= 40; ++k) v.push_back(std::ldexp(1.0, 3 * k) / 3.0);
    return v;
}

TEST(TextNumbers, FixedAndGeneralAsTheClassicLocaleWritesThem) {
    for (const double v : sampleNumbers()) {
        SCOPED_TRACE(printed("%.*g", 17, v));
        EXPECT_EQ(text::fixed6(v), printed("%.*f", 6, v));
        for (const int p : {1, 3, 6, 10, 17}) EXPECT_EQ(text::general(v, p), printed("%.*g", p, v));
    }
    struct Case {
        double v;
        const char* fixed;
        const char* general;
    };
    const Case cases[] = {
        {0.5, "0.500000", "0.5"},
        {-0.0, "-0.000000", "-0"},
        {1234567.25, "1234567.250000", "1.23457e+06"},
        {1e-5, "0.000010", "1e-05"},
        {100000.0, "100000.000000", "100000"},
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::fixed6(c.v), c.fixed);
        EXPECT_EQ(text::general(c.v), c.general);
    }
    EXPECT_EQ(text::general(std::nan("")), "nan");
    EXPECT_EQ(text::general(0.5, 0), "0.5");  // precision 0 counts as 1, as in "%g"
    // A complex value is written as (real,imag), each part in the default general form.
    EXPECT_EQ(text::general(std::complex<double>(0.5, -1.0)), "(0.5,-1)");
    EXPECT_EQ(text::decimal(-1234567), "-1234567");
    EXPECT_EQ(text::decimal(std::size_t{18446744073709551615u}), "18446744073709551615");
}

// Every sample as text, then the same again after `change` has set another locale.
template <typename Change>
void expectSameTextsUnder(Change&& change) {
    // The reference texts are taken before the change, under the locale the test starts with.
    const std::vector<double> values = sampleNumbers();
    std::vector<std::string> fixed, general;
    for (const double v : values) {
        fixed.push_back(text::fixed6(v));
        general.push_back(text::general(v));
    }
    // The returned owner keeps the changed locale in force until this function returns; a null
    // owner means the change could not be made.
    auto scope = change();
    // GTEST_SKIP returns from this helper only, but it marks the whole test as skipped.
    if (!scope) GTEST_SKIP() << "no such locale is installed here";
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(text::fixed6(values[i]), fixed[i]);
        EXPECT_EQ(text::general(values[i]), general[i]);
    }
    EXPECT_EQ(text::general(std::complex<double>(1234.5, 0.25)), "(1234.5,0.25)");
    EXPECT_EQ(text::decimal(1234567), "1234567");
}

TEST(TextNumbers, NoGlobalCppLocaleChangesThem) {
    expectSameTextsUnder([] {
        // Held through a pointer so both tests return the same kind of owner, and the C-locale one
        // can return null.
        auto comma = std::make_unique<gorvane_test::CommaLocaleScope>();
        std::ostringstream probe;  // the locale is really in force for an ordinary stream
        probe << 1234.5;
        // Grouping and the comma both show, so matching texts below prove the text functions
        // ignore them.
        EXPECT_EQ(probe.str(), "1.234,5");
        return comma;
    });
}

TEST(TextNumbers, NoCLocaleChangesThem) {
    expectSameTextsUnder([] {
        auto comma = std::make_unique<gorvane_test::CommaCLocaleScope>();
        // No comma C locale is installed: returning null makes the helper skip.
        if (!comma->active()) comma.reset();
        return comma;
    });
}

// Keywords of every kind end up as the same wide text; numbers need a stated notation.
TEST(StatusKeywords, OneWayToBuildFailuresAndInformation) {
    using Keys = std::vector<std::wstring>;
    // Keywords of four kinds: a UTF-8 std::string, a wide literal, a narrow literal holding UTF-8
    // and an integer; all end up as wide texts, in order.
    const GSTAT failed =
        GSTAT::failed(92, {std::string("mod\xC3\xA8le"), L"x", "\xE6\xA8\xA1", 1234567});
    EXPECT_FALSE(failed.is_success());
    ASSERT_EQ(failed.get_messages().size(), 1u);
    EXPECT_EQ(failed.get_messages()[0].code, 92u);
    EXPECT_EQ(failed.get_messages()[0].keywords,
              (Keys{L"mod\u00E8le", L"x", L"\u6A21", L"1234567"}));
    EXPECT_EQ(failed.get_message(),
              "Dimension mod\xC3\xA8le of x expected \xE6\xA8\xA1 but got 1234567.");

    // The double goes in as text made by fixed6, so it reads 0.250000 in the message.
    const GSTAT info = GSTAT::informational(61, {"theta", text::fixed6(0.25)});
    EXPECT_TRUE(info.is_success());
    EXPECT_EQ(info.get_message(), "Optional attribute theta not found. Defaulted to 0.250000.");

    const GSTAT none = GSTAT::failed(57);
    EXPECT_FALSE(none.is_success());
    EXPECT_EQ(none.get_message(), "Order lists are empty.");
    // Code 150 shows only its first keyword; the extra one is dropped.
    EXPECT_EQ(GSTAT::failed(150, std::vector<std::string>{"a", "b"}).get_message(), "a");
}

TEST(StatusKeywords, LogLinesWriteNumbersTheSameUnderAnyLocale) {
    logtest::TempDir dir;
    Logger lg;
    lg.setEnabled(true);
    lg.setLogPath(dir.path, "numbers.csv");
    {
        // The comma locale is in force only for the log call and is gone before the file is read.
        gorvane_test::CommaLocaleScope comma;
        lg.log(1234567, " ", 0.5, " ", 1234.5, " ", std::complex<double>(0.25, -2.0), " ",
               std::string("\xC3\xA9"));
    }
    const auto lines = logtest::readLines(dir.file("numbers.csv"));
    ASSERT_EQ(lines.size(), 1u);
    // 1234567 and 1234.5 appear with no grouping and a point, and the UTF-8 bytes C3 A9 pass
    // through unchanged.
    EXPECT_EQ(lines[0], logtest::linePrefix() + "1234567 0.5 1234.5 (0.25,-2) \xC3\xA9");
}

}  // namespace
