// The English message table, checked row by row against an independent copy of the texts
// (message_rows.txt beside this file: one "row<TAB>text" per line).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "error_template.h"
#include "gstat.h"

namespace {

// Built from __FILE__, so the copy is found beside the source at the path the compiler saw,
// whatever the working directory of the test run.
std::string rowsFile() {
    return (std::filesystem::path(__FILE__).parent_path() / "message_rows.txt").string();
}

}  // namespace

TEST(MessageTable, EveryRowMatchesTheIndependentCopyLetterForLetter) {
    std::ifstream in(rowsFile(), std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << rowsFile();
    ASSERT_EQ(error_template::EN.size(), 153u);

    std::size_t expectedRow = 0;
    // The counter advances once per line, so the row numbers in the copy must run 0, 1, 2 and on
    // with no gap or repeat, which the checks below enforce.
    for (std::string line; std::getline(in, line); ++expectedRow) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << "malformed line " << expectedRow;
        ASSERT_EQ(line.substr(0, tab), std::to_string(expectedRow));
        // Checked before indexing, so a copy longer than the table stops here rather than reading
        // past EN.
        ASSERT_LT(expectedRow, error_template::EN.size());
        const std::string text = line.substr(tab + 1);
        std::wstring wide;
        // Widening byte by byte equals decoding only for ASCII, hence the check: 'A' (0x41)
        // becomes L'A'.
        for (unsigned char c : text) {
            ASSERT_LT(c, 0x80) << "row " << expectedRow << " is expected to be plain ASCII";
            wide.push_back(static_cast<wchar_t>(c));
        }
        EXPECT_EQ(std::wstring(error_template::EN[expectedRow]), wide) << "row " << expectedRow;
    }
    // A copy that ends early, say after row 149, leaves the counter at 150 and fails here.
    EXPECT_EQ(expectedRow, 153u) << "the copy must list rows 0 to 152";
}

TEST(MessageTable, RowsExpandAsTheirPlaceholdersSay) {
    struct Case {
        std::size_t code;
        std::vector<std::wstring> keys;
        std::wstring text;
    };
    // Code 0 prefixes its keyword, 150 passes it whole with braces untouched, 31 and 57 drop
    // keywords they have no place for, and 153, one past the last row, reports the code and its
    // keywords.
    const std::vector<Case> cases = {
        {0, {L"loaded 3 cells"}, L"[DebugInfo] loaded 3 cells"},
        {150, {L"whole text, {} kept"}, L"whole text, {} kept"},
        {117, {L"R"}, L"Error in jsonwrite for R: %"},
        {31, {L"dropped"}, L"Group name cannot be null"},
        {32, {L"dropped", L"too"}, L"Group name cannot be empty"},
        {57, {L"dropped"}, L"Order lists are empty."},
        {61, {L"lossless", L"true"}, L"Optional attribute lossless not found. Defaulted to true."},
        {152, {L"4"}, L"Flip 4 not supported. Only 1,2,3 supported."},
        {153, {L"a"}, L"Invalid error code: 153 with keywords: a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GSTAT(false, c.code, c.keys).get_message_ws(), c.text);
    }
}
