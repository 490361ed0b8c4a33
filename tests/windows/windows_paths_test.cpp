// What the Windows build adds to paths, texts and the log: narrow names are UTF-8 and reach the
// file system as their UTF-16 form, so a model whose name is not ASCII loads through the DLL
// as the host names it; log lines end in CR LF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "gswm_file.h"
#include "host_plugin.h"
#include "json_model.h"
#include "logger.h"
#include "native_path.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using gorvane_host::HostPlugin;
using gorvane_host::LoadResult;
using gorvane_host::toUtf8;

namespace {

static_assert(sizeof(wchar_t) == 2, "host texts and paths are UTF-16 units on Windows");

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WindowsPaths, Utf8NamesBecomeTheirUtf16Units) {
    struct Case {
        const char* what;
        std::string utf8;
        std::wstring wide;
        bool roundTrip;  // narrowPath gives the same bytes back
    };
    const std::vector<Case> cases = {
        {"ASCII", "C:\\models\\grating.gswm", L"C:\\models\\grating.gswm", true},
        {"two-byte letters", "mod\xC3\xA8le-\xCE\xA9.gswm", L"mod\u00E8le-\u03A9.gswm", true},
        {"outside the BMP: a surrogate pair", "\xF0\x9F\x98\x80.json", L"\xD83D\xDE00.json", true},
        {"a lone surrogate of a host name", "\xED\xA0\x80.gswm", L"\xD800.gswm", true},
        {"a byte that is not UTF-8 is kept", "a\xFFz", L"a\u00FFz", false},
        {"a cut sequence is kept byte by byte", "x\xC3", L"x\u00C3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = nativePath(c.utf8);
        EXPECT_EQ(p.native(), c.wide);
        if (c.roundTrip) {
            EXPECT_EQ(narrowPath(p), c.utf8);
        }
    }
}

class WindowsHost : public ::testing::Test {
protected:
    test_support::ScratchDir dir{"gorvane-win-"};
    HostPlugin plugin;

    // The fixture writer takes narrow names; a non-ASCII name is given by renaming afterwards.
    fs::path place(const std::string& asciiName, const std::wstring& finalName) {
        const fs::path from = fs::path(dir.path(asciiName));
        const fs::path to = from.parent_path() / finalName;
        fs::rename(from, to);
        return to;
    }
};

TEST_F(WindowsHost, ModelsWithNonAsciiNamesLoad) {
    fixtures::write_gswm(dir.path("a.gswm"), fixtures::small_gswm_recipe());
    fixtures::write_json_model(dir.path("b.json"), fixtures::small_json_recipe());
    const std::vector<fs::path> models = {
        place("a.gswm", L"r\u00E9seau-\u03A9-\u6805.gswm"),
        place("b.json", L"r\u00E9seau-\u03A9-\u6805.json"),
    };
    for (const fs::path& model : models) {
        SCOPED_TRACE(toUtf8(model.native()));
        const LoadResult r = plugin.load(model.native());
        ASSERT_EQ(r.code, 0) << toUtf8(r.text);
        EXPECT_EQ(plugin.Release(r.instance), 0);
    }
}

// Nothing holds a model's file once it is loaded: an editor or a solver can save a new version
// by renaming it over the old one, or delete it, while the host keeps the surface.
TEST_F(WindowsHost, LoadedModelFilesCanBeReplacedAndRemoved) {
    fixtures::write_gswm(dir.path("a.gswm"), fixtures::small_gswm_recipe());
    fixtures::write_json_model(dir.path("b.json"), fixtures::small_json_recipe());
    for (const char* name : {"a.gswm", "b.json"}) {
        SCOPED_TRACE(name);
        const fs::path model = fs::path(dir.path(name));
        const LoadResult r = plugin.load(model.native());
        ASSERT_EQ(r.code, 0) << toUtf8(r.text);
        const fs::path next = fs::path(dir.path("next"));
        fs::copy_file(model, next);
        std::error_code ec;
        fs::rename(next, model, ec);
        EXPECT_FALSE(ec) << ec.message();
        fs::remove(model, ec);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(plugin.Release(r.instance), 0);
    }
}

TEST_F(WindowsHost, MissingNonAsciiModelIsNamedInTheText) {
    const std::wstring name = fs::path(dir.path("x")).parent_path().native() + L"\\\u00E9t\u00E9.gswm";
    const LoadResult r = plugin.load(name);
    EXPECT_GT(r.code, 0);
    EXPECT_NE(r.text.find(L"\u00E9t\u00E9.gswm"), std::wstring::npos) << toUtf8(r.text);
}

// A name that no UTF-16 string of the file system can hold whole still fails like any other.
TEST_F(WindowsHost, NamesThatNameNoFileFailCleanly) {
    const std::wstring folder = fs::path(dir.path("x")).parent_path().native();
    const std::vector<std::wstring> names = {
        folder + L"\\\xD800.gswm",         // lone surrogate
        folder + L"\\a\\b\\..\\\xDFFF.json",
        L"\\\\?\\" + folder + L"\\none.gswm",
        L"",
        L"C:",
    };
    for (const std::wstring& name : names) {
        const LoadResult r = plugin.load(name, nullptr);
        EXPECT_GT(r.code, 0);
        EXPECT_EQ(r.instance, nullptr);
        EXPECT_FALSE(r.text.empty());
    }
}

TEST(WindowsLog, LinesEndInCrLfAndFoldersMayBeNonAscii) {
    test_support::ScratchDir dir("gorvane-winlog-");
    const fs::path folder = fs::path(dir.path("x")).parent_path() / L"journal-\u00E9\u03A9";
    fs::create_directories(folder);

    Logger logger;
    logger.setEnabled(true);
    logger.setLogPath(narrowPath(folder), "lines.csv");
    logger.log("first");
    logger.log(std::string("second\nwith a break"));
    logger.log(L"third \u00E9");
    logger.stop();

    const std::string bytes = readBytes(folder / L"lines.csv");
    ASSERT_FALSE(bytes.empty());
    std::size_t crlf = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(bytes[i - 1], '\r') << "line feed without carriage return at byte " << i;
        ++crlf;
    }
    EXPECT_EQ(crlf, 4u);  // three lines, one with a break inside
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_NE(bytes.find("third \xC3\xA9\r\n"), std::string::npos);
}

}  // namespace
