// Parsing a JSON document straight from an open file: the same document, or the same error text,
// as a parse of the whole text, whatever falls on the reader's block boundaries; and a file that
// is not JSON stops being read at the bytes that show it.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_session.h"
#include "json_file.h"
#include "scratch_dir.h"

namespace {

using json = nlohmann::json;

struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("gorvane-jsonfile-") {}
};

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A text whose byte `at` is where `tail` starts, padded with spaces inside an array.
std::string paddedTo(std::size_t at, const std::string& head, const std::string& tail) {
    return head + std::string(at - head.size(), ' ') + tail;
}

// What the parser makes of the whole text: the document's dump or the error's text.
std::string wholeTextOutcome(const std::string& text) {
    try {
        return "doc " + json::parse(text).dump();
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

TEST(JsonFile, SameDocumentOrErrorAsTheWholeText) {
    constexpr std::size_t kBlock = 1 << 16;  // the reader's block: the boundary cases sit on it
    std::string numbers = "[";
    for (int k = 0; k < 60000; ++k) numbers += std::to_string(k * 7) + ".25,";
    numbers += "-1e300]";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"small object", R"({"a": [1, 2.5, "x"], "b": {"c": null, "d": true}})"},
        {"many blocks of numbers", numbers},
        {"string across a block boundary", paddedTo(kBlock - 3, "[", "\"abcdefgh\"]")},
        {"two-byte character across a boundary", paddedTo(kBlock - 2, "[", "\"a\xC3\xA9z\"]")},
        {"number across a boundary", paddedTo(kBlock - 2, "[", "123456.75e-3]")},
        {"error in the second block", paddedTo(kBlock + 10, "[1,\n2,\n", "@]")},
        {"error on the last byte of a block", paddedTo(kBlock - 1, "[", "}")},
        {"random-looking bytes", std::string("\x8f\x01\xffjunk", 7)},
        {"NUL byte", std::string("[1,\0 2]", 7)},
        {"truncated", R"({"a": [1, 2)"},
        {"trailing garbage", "{} x"},
        {"empty", ""},
        {"whitespace only", " \n\t "},
        {"invalid UTF-8 in a string", "[\"\xC3(\"]"},
    };
    ScratchDir dir;
    const std::string path = dir.path("doc.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, c.text);
        FileSession session(path);
        ASSERT_TRUE(session.ok());
        std::string outcome;
        try {
            json doc;
            ASSERT_TRUE(parse_json_file(session, doc));
            outcome = "doc " + doc.dump();
        } catch (const std::exception& e) {
            outcome = std::string("error ") + e.what();
        }
        EXPECT_EQ(outcome, wholeTextOutcome(c.text));
    }
}

// A large file whose first bytes are not JSON is refused after reading at most a block or so:
// the rest of it is still unread in the session.
TEST(JsonFile, NonJsonFileIsNotReadToItsEnd) {
    ScratchDir dir;
    const std::string path = dir.path("large.json");
    const std::size_t size = 8u << 20;
    writeBytes(path, "not json" + std::string(size - 8, 'x'));
    FileSession session(path);
    ASSERT_TRUE(session.ok());
    json doc;
    EXPECT_THROW(parse_json_file(session, doc), json::parse_error);
    std::string rest(1 << 20, '\0');
    std::size_t unread = 0;
    for (long long n; (n = session.read_some(&rest[0], rest.size())) > 0;) unread += std::size_t(n);
    EXPECT_GT(unread, size - (1u << 20));
}

// The filter keeps what the parser's callback keeps; a file that cannot be opened is a plain
// "no" that leaves the target alone.
TEST(JsonFile, FilterAndUnreadableFile) {
    ScratchDir dir;
    const std::string path = dir.path("doc.json");
    writeBytes(path, R"({"keep": [1, 2], "drop": {"big": [3, 4, 5]}})");
    FileSession session(path);
    json doc;
    ASSERT_TRUE(parse_json_file(session, doc, [](int depth, json::parse_event_t event, json& j) {
        return !(depth == 1 && event == json::parse_event_t::key && j == "drop");
    }));
    EXPECT_EQ(doc, json::parse(R"({"keep": [1, 2]})"));

    // Read twice through one session: each parse starts at the first byte.
    json again;
    ASSERT_TRUE(parse_json_file(session, again));
    EXPECT_EQ(again.size(), 2u);

    FileSession missing(dir.path("missing.json"));
    json untouched = 7;
    EXPECT_FALSE(parse_json_file(missing, untouched));
    EXPECT_EQ(untouched, 7);
}

}  // namespace
