// Status values: how statuses merge and how their messages expand to text.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gstat.h"

namespace {

using Keys = std::vector<std::wstring>;

// Tests how GSTAT status values merge through += and +, how plain text is added, and how messages
// expand to text. Expected describes a status as a success flag plus an ordered list of (code,
// keywords) messages. make builds a GSTAT from it, and expectStatus checks a GSTAT against it.
// Every merge and text test goes through this pair, so one case table can be checked across all
// operator forms.
struct Expected {
    bool success;
    std::vector<std::pair<std::size_t, Keys>> messages;
};

// The ASSERT on the message count stops the test before the loop indexes past the shorter list;
// codes and keywords are then compared position by position.
void expectStatus(const GSTAT& s, const Expected& e) {
    EXPECT_EQ(s.is_success(), e.success);
    ASSERT_EQ(s.get_messages().size(), e.messages.size());
    for (std::size_t i = 0; i < e.messages.size(); ++i) {
        EXPECT_EQ(s.get_messages()[i].code, e.messages[i].first) << "message " << i;
        EXPECT_EQ(s.get_messages()[i].keywords, e.messages[i].second) << "message " << i;
    }
}

// Each message is appended as a successful status, so the flag stays true while messages are
// added; set_success then sets the final flag. This is how a failed status with no messages is
// built.
GSTAT make(const Expected& e) {
    GSTAT s;
    for (const auto& [code, keys] : e.messages) s += GSTAT(true, code, keys);
    s.set_success(e.success);
    return s;
}

// m1 uses code 49, whose two placeholders it fills as "Order (1,-2) ..." in the expansion test
// below; i1 uses code 0, the informational row.
const std::pair<std::size_t, Keys> m1{49, {L"1", L"-2"}};
const std::pair<std::size_t, Keys> m2{35, {L"missing.gmap"}};
const std::pair<std::size_t, Keys> i1{0, {L"note one"}};
const std::pair<std::size_t, Keys> i2{61, {L"lossless", L"true"}};

}  // namespace

// The sum is successful only if both operands are, and its messages are lhs's followed by rhs's.
// Every case runs through all six operator forms.
TEST(StatusMerge, SuccessIsAndMessagesAppendInOrderForEveryForm) {
    struct Case {
        const char* name;
        Expected lhs, rhs, sum;
    };
    const std::vector<Case> cases = {
        {"ok-empty + failed", {true, {}}, {false, {m1}}, {false, {m1}}},
        {"failed + ok-empty", {false, {m1}}, {true, {}}, {false, {m1}}},
        {"info + failed", {true, {i1}}, {false, {m2}}, {false, {i1, m2}}},
        {"ok-empty + failed-empty", {true, {}}, {false, {}}, {false, {}}},
        {"failed + info stays failed", {false, {m1}}, {true, {i2}}, {false, {m1, i2}}},
        {"info + info", {true, {i1}}, {true, {i2}}, {true, {i1, i2}}},
        {"ok-empty + ok-empty", {true, {}}, {true, {}}, {true, {}}},
        {"failed-empty + failed", {false, {}}, {false, {m1}}, {false, {m1}}},
        {"info + failed-empty", {true, {i1}}, {false, {}}, {false, {i1}}},
        {"two + two", {false, {m1, i1}}, {true, {i2, m2}}, {false, {m1, i1, i2, m2}}},
    };
    using Form = std::function<GSTAT(const GSTAT&, const GSTAT&)>;
    // The forms cover the const-reference and temporary overloads of both += and +. GSTAT(a) makes
    // a copy, so a form that consumes its temporary still leaves the test's operands intact.
    const std::vector<std::pair<const char*, Form>> forms = {
        {"+= const&", [](const GSTAT& a, const GSTAT& b) { GSTAT r(a); r += b; return r; }},
        {"+= temporary", [](const GSTAT& a, const GSTAT& b) { GSTAT r(a); r += GSTAT(b); return r; }},
        {"const& + const&", [](const GSTAT& a, const GSTAT& b) { return a + b; }},
        {"const& + temporary", [](const GSTAT& a, const GSTAT& b) { return a + GSTAT(b); }},
        {"temporary + const&", [](const GSTAT& a, const GSTAT& b) { return GSTAT(a) + b; }},
        {"temporary + temporary", [](const GSTAT& a, const GSTAT& b) { return GSTAT(a) + GSTAT(b); }},
    };
    for (const auto& c : cases) {
        for (const auto& [formName, form] : forms) {
            SCOPED_TRACE(std::string(c.name) + " via " + formName);
            // Checking lhs and rhs after the call catches an overload that takes a reference
            // operand but empties or changes it.
            const GSTAT lhs = make(c.lhs), rhs = make(c.rhs);
            expectStatus(form(lhs, rhs), c.sum);
            expectStatus(lhs, c.lhs);  // operands given by reference are left alone
            expectStatus(rhs, c.rhs);
        }
    }
}

// A default GSTAT is successful and empty. Merging in a failed status with no messages flips only
// the flag, and both text getters then give empty strings.
TEST(StatusMerge, FailedWithoutMessagesExpandsToNothing) {
    GSTAT failedEmpty;
    failedEmpty.set_success(false);
    GSTAT sum;
    sum += failedEmpty;
    EXPECT_FALSE(sum.is_success());
    EXPECT_TRUE(sum.get_messages().empty());
    EXPECT_EQ(sum.get_message(), "");
    EXPECT_EQ(sum.get_message_ws(), L"");
}

// Adding a status to itself must copy its messages before appending. The count doubles each time:
// 2 messages become 4, then 8, including through the rvalue overload when the source is the target
// itself.
TEST(StatusMerge, AddingAStatusToItselfDoublesItsMessages) {
    GSTAT s = make({false, {m1, i1}});
    s += s;
    expectStatus(s, {false, {m1, i1, m1, i1}});
    GSTAT& alias = s;
    s += std::move(alias);  // a temporary that is really ourselves must not lose keywords
    expectStatus(s, {false, {m1, i1, m1, i1, m1, i1, m1, i1}});
}

// Each of the eight ways of adding text appends one code-0 message holding that text and leaves
// the success flag as it was. An empty text appends nothing at all.
TEST(StatusText, AddedTextIsInformationalAndEmptyTextAddsNothing) {
    using Add = std::function<void(GSTAT&, bool empty)>;
    const std::vector<std::pair<const char*, Add>> forms = {
        {"wide const&", [](GSTAT& s, bool e) { const std::wstring t = e ? L"" : L"hint"; s += t; }},
        {"wide temporary", [](GSTAT& s, bool e) { s += std::wstring(e ? L"" : L"hint"); }},
        {"narrow const&", [](GSTAT& s, bool e) { const std::string t = e ? "" : "hint"; s += t; }},
        {"narrow temporary", [](GSTAT& s, bool e) { s += std::string(e ? "" : "hint"); }},
        {"wide literal", [](GSTAT& s, bool e) { s += e ? L"" : L"hint"; }},
        {"narrow literal", [](GSTAT& s, bool e) { s += e ? "" : "hint"; }},
        {"wide +", [](GSTAT& s, bool e) { s = s + std::wstring(e ? L"" : L"hint"); }},
        {"wide + on temporary", [](GSTAT& s, bool e) { s = GSTAT(s) + std::wstring(e ? L"" : L"hint"); }},
    };
    // Each form is tried from a successful empty start and from a failed start with m1, so a
    // change to the flag would show up.
    for (const auto& [name, add] : forms) {
        for (const Expected& start : {Expected{true, {}}, Expected{false, {m1}}}) {
            SCOPED_TRACE(std::string(name) + (start.success ? " on success" : " on failure"));
            GSTAT s = make(start);
            add(s, false);
            Expected grown = start;
            grown.messages.push_back({0, {L"hint"}});
            expectStatus(s, grown);

            GSTAT unchanged = make(start);
            add(unchanged, true);
            expectStatus(unchanged, start);
        }
    }
}

TEST(StatusText, ConstructorsFromTextAndKeywordLists) {
    expectStatus(GSTAT(), {true, {}});
    // Unlike +=, a status built from an empty text carries it.
    expectStatus(GSTAT(std::wstring()), {true, {{0, {L""}}}});
    expectStatus(GSTAT(std::string()), {true, {{0, {L""}}}});
    expectStatus(GSTAT(std::string("read")), {true, {{0, {L"read"}}}});
    expectStatus(GSTAT(false, 49, Keys{L"1", L"-2"}), {false, {m1}});
    expectStatus(GSTAT(false, 49, std::vector<std::string>{"1", "-2"}), {false, {m1}});
    // Code 0 expands to the prefix "[DebugInfo] " followed by its keyword, so an empty keyword
    // leaves only the prefix.
    EXPECT_EQ(GSTAT(std::wstring()).get_message_ws(), L"[DebugInfo] ");
}

// The bytes cover 1-, 2-, 3- and 4-byte UTF-8 sequences. The last one needs a surrogate pair where
// wchar_t has 16 bits.
TEST(StatusText, NarrowTextsAreUtf8BothWays) {
    // A narrow keyword is decoded, kept as its characters and given back as the same UTF-8.
    const std::string utf8 = "caf\xC3\xA9 \xE6\xA8\xA1 \xF0\x9F\x98\x80";
    const GSTAT s(false, 150, std::vector<std::string>{utf8});
    EXPECT_EQ(s.get_message_ws(), L"caf\u00E9 \u6A21 \U0001F600");
    EXPECT_EQ(s.get_message(), utf8);
    EXPECT_EQ(GSTAT(utf8).get_message(), "[DebugInfo] " + utf8);
    // Wide keywords come out as UTF-8 too, not cut to their low bytes.
    EXPECT_EQ(GSTAT(false, 150, std::vector<std::wstring>{L"a\u00e9\u4e2d"}).get_message(),
              "a\xC3\xA9\xE4\xB8\xAD");
    // Bytes that are not UTF-8 become U+FFFD; the rest of the keyword stays.
    EXPECT_EQ(GSTAT(false, 150, std::vector<std::string>{"a\xE9z"}).get_message(),
              "a\xEF\xBF\xBDz");
}

// Placeholders are filled left to right. Missing keywords leave "{}" in place and extra keywords
// are dropped. An unknown code falls back to "Invalid error code: N with keywords: " with the
// keywords joined by ", ". The SIZE_MAX row expects its 64-bit decimal value.
TEST(StatusText, KeywordsFillPlaceholdersLeftToRight) {
    struct Case {
        std::size_t code;
        Keys keys;
        std::wstring text;
    };
    const std::vector<Case> cases = {
        {49, {L"1", L"-2"}, L"Order (1,-2) is not valid for the given FB and RT"},
        {49, {L"1"}, L"Order (1,{}) is not valid for the given FB and RT"},
        {49, {L"1", L"2", L"3"}, L"Order (1,2) is not valid for the given FB and RT"},
        {49, {}, L"Order ({},{}) is not valid for the given FB and RT"},
        {0, {L"{}", L"x"}, L"[DebugInfo] {}"},
        {49, {L"{}", L"5"}, L"Order ({},5) is not valid for the given FB and RT"},
        {49, {L"", L"long keyword"}, L"Order (,long keyword) is not valid for the given FB and RT"},
        {85, {L"10", L"20", L"3", L"4"},
         L"Reciprocal lattice vector shapes mismatch: v1=(10,20) v2=(3,4)"},
        {200, {L"a", L"b"}, L"Invalid error code: 200 with keywords: a, b"},
        {200, {}, L"Invalid error code: 200 with keywords: "},
        {153, {L"x"}, L"Invalid error code: 153 with keywords: x"},
        {SIZE_MAX, {}, L"Invalid error code: 18446744073709551615 with keywords: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const GSTAT s(false, c.code, c.keys);
        EXPECT_EQ(s.get_message_ws(), c.text);
        EXPECT_EQ(s.get_last_code(), c.code);
        EXPECT_EQ(s.synthesize_message(s.get_messages()[0]), c.text);
    }
    // An inserted keyword is not scanned again. With "{}{}{}" and two "{}" keywords, the first two
    // placeholders each become "{}" and the third stays unfilled, so the text is unchanged.
    EXPECT_EQ(GSTAT::apply_keywords(L"{}{}{}", {L"{}", L"{}"}), L"{}{}{}");
    EXPECT_EQ(GSTAT::apply_keywords(L"{}-{}", {L"ab{}", L"c"}), L"ab{}-c");
}

// Expanded message texts are joined with a single "\n", and a message whose text is empty adds
// neither text nor separator.
TEST(StatusText, MessagesJoinWithOneLineBreakSkippingEmptyTexts) {
    // Row 150 is the bare placeholder, so an empty keyword gives an empty text.
    struct Case {
        Keys texts;
        std::wstring joined;
    };
    const std::vector<Case> cases = {
        {{L"first", L"", L"third"}, L"first\nthird"},
        {{L"", L"a"}, L"a"},
        {{L"a", L""}, L"a"},
        {{L"", L""}, L""},
        {{L"a", L"b", L"c"}, L"a\nb\nc"},
    };
    for (const auto& c : cases) {
        GSTAT s;
        for (const auto& t : c.texts) s += GSTAT(true, 150, Keys{t});
        EXPECT_EQ(s.get_message_ws(), c.joined);
    }
    // An error row and an informational row mix in one status, and the narrow getter joins them
    // the same way as the wide one.
    GSTAT mixed(false, 49, Keys{L"0", L"1"});
    mixed += std::wstring(L"loaded");
    EXPECT_EQ(mixed.get_message(),
              "Order (0,1) is not valid for the given FB and RT\n[DebugInfo] loaded");
}

// get_last_code reports the code of the newest message, and 0 when there is none.
// set_success(true) after a failure restores the flag but keeps both messages.
TEST(StatusText, LastCodeAndSuccessFlag) {
    GSTAT s;
    EXPECT_EQ(s.get_last_code(), 0u);  // no message: the informational row
    s += GSTAT(true, 61, Keys{L"a", L"b"});
    s += GSTAT(false, 101, Keys{L"7"});
    EXPECT_EQ(s.get_last_code(), 101u);
    EXPECT_FALSE(s.is_success());
    s.set_success(true);
    EXPECT_TRUE(s.is_success());
    EXPECT_EQ(s.get_messages().size(), 2u);
}
