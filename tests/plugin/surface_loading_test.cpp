// Loading surfaces from bad input, through the host's calls: every failure comes back as a
// non-zero code with a text that says what failed, the handle is left alone, and a pair of
// files that failed is refused at once until one of them changes on disk.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_plugin.h"
#include "plugin_test_util.h"

using gorvane_host::HostPlugin;
using gorvane_host::LoadResult;
using gorvane_host::toUtf8;
using namespace plugin_test;

namespace {

void* const kUntouched = reinterpret_cast<void*>(0x5eed);

// The failure a host sees for one name: a code > 0, the handle as it was, and a text.
LoadResult expectFailure(const HostPlugin& plugin, const std::wstring& name) {
    LoadResult r = plugin.load(name, kUntouched);
    EXPECT_GT(r.code, 0) << toUtf8(name);
    EXPECT_EQ(r.instance, kUntouched) << toUtf8(name);
    return r;
}

}  // namespace

// One load of each kind of bad name, each with the text that names its failure.
TEST(SurfaceLoading, BadNamesGiveTheirTexts) {
    HostPlugin plugin;
    TempDir dir;
    writeFile(dir.path() / "notes.txt", "plain text");
    writeFile(dir.path() / "garbage.gswm", "not a model");
    writeFile(dir.path() / "garbage.json", "{ not json");
    writeFile(dir.path() / "upper.JSON", "{}");
    fs::create_directory(dir.path() / "folder.json");
    fs::create_directory(dir.path() / "folder.gswm");
    fs::create_directory(dir.path() / "folder.txt");

    struct Case {
        std::wstring name;    // inside the scratch folder; empty: the empty name itself
        std::wstring prefix;  // the text starts with it (the rest is the loader's reason)
        bool exact;           // the text is exactly the prefix
    };
    const std::wstring d = dir.wide();
    const std::vector<Case> cases = {
        {L"", kExtensionText, true},
        {d + L"notes.txt", kExtensionText, true},
        {d + L"no-extension", kExtensionText, true},
        {d + L"upper.JSON", kExtensionText, true},  // extensions are compared exactly
        {d + L"folder.txt", kExtensionText, true},
        {d + L"missing.gswm", kGswmLoadPrefix + d + L"missing.gswm" + kReason, false},
        {d + L"garbage.gswm", kGswmLoadPrefix + d + L"garbage.gswm" + kReason, false},
        {d + L"folder.gswm", kGswmLoadPrefix + d + L"folder.gswm" + kReason, false},
        {d + L"missing.json", kJsonLoadPrefix + d + L"missing.json" + kReason, false},
        {d + L"garbage.json", kJsonLoadPrefix + d + L"garbage.json" + kReason, false},
        {d + L"folder.json", kJsonLoadPrefix + d + L"folder.json" + kReason, false},
    };
    for (const Case& c : cases) {
        const LoadResult r = expectFailure(plugin, c.name);
        if (c.exact) {
            EXPECT_EQ(r.text, c.prefix) << toUtf8(c.name);
        } else {
            EXPECT_TRUE(startsWith(r.text, c.prefix)) << toUtf8(r.text);
            EXPECT_GT(r.text.size(), c.prefix.size()) << "no reason given: " << toUtf8(r.text);
        }
    }
}

// The same failing pair is refused at once while nothing changes, and tried again (with the
// load's own text) after the file's size or time changed, or after it appeared.
TEST(SurfaceLoading, ReloadCacheFollowsTheFiles) {
    HostPlugin plugin;
    TempDir dir;
    const fs::path txt = dir.path() / "a.txt";
    writeFile(txt, "abc");
    const std::wstring name = dir.wide() + L"a.txt";

    const LoadResult first = expectFailure(plugin, name);
    EXPECT_EQ(first.text, kExtensionText);
    EXPECT_EQ(expectFailure(plugin, name).text, kSkipText);
    EXPECT_EQ(expectFailure(plugin, name).text, kSkipText);  // the entry stays

    writeFile(txt, "abcd");  // size changed
    const LoadResult afterSize = expectFailure(plugin, name);
    EXPECT_EQ(afterSize.text, kExtensionText);
    EXPECT_EQ(afterSize.code, first.code);  // the same text keeps its code
    EXPECT_EQ(expectFailure(plugin, name).text, kSkipText);

    touchLater(txt);  // same size, later time
    EXPECT_EQ(expectFailure(plugin, name).text, kExtensionText);
    EXPECT_EQ(expectFailure(plugin, name).text, kSkipText);

    fs::remove(txt);  // vanished: changed too
    EXPECT_EQ(expectFailure(plugin, name).text, kExtensionText);

    // A model that was missing and then appears is tried again.
    const std::wstring model = dir.wide() + L"late.gswm";
    const std::wstring loadPrefix = kGswmLoadPrefix + model + kReason;
    EXPECT_TRUE(startsWith(expectFailure(plugin, model).text, loadPrefix));
    EXPECT_EQ(expectFailure(plugin, model).text, kSkipText);
    writeFile(dir.path() / "late.gswm", "still not a model");
    EXPECT_TRUE(startsWith(expectFailure(plugin, model).text, loadPrefix));
    EXPECT_EQ(expectFailure(plugin, model).text, kSkipText);
}

// A folder given as the file name: no size to read, yet no exception, and the cache works.
TEST(SurfaceLoading, FolderAsFileNameIsRememberedLikeAFile) {
    HostPlugin plugin;
    TempDir dir;
    fs::create_directory(dir.path() / "model.json");
    const std::wstring name = dir.wide() + L"model.json";
    EXPECT_TRUE(startsWith(expectFailure(plugin, name).text, kJsonLoadPrefix + name + kReason));
    EXPECT_EQ(expectFailure(plugin, name).text, kSkipText);
}

// The host's second name is never used with a .gswm model: the map is the model's own .gmap.
TEST(SurfaceLoading, GswmModelPairsWithItsOwnMapName) {
    HostPlugin plugin;
    TempDir dir;
    const std::wstring d = dir.wide();
    const std::wstring model = d + L"a.gswm";
    writeFile(dir.path() / "a.gswm", "not a model");
    writeFile(dir.path() / "b.gmap", "not a map");

    const LoadResult first = plugin.load(model, d + L"b.gmap", kUntouched);
    ASSERT_GT(first.code, 0);
    EXPECT_EQ(first.instance, kUntouched);
    EXPECT_TRUE(startsWith(first.text, kGswmLoadPrefix + model + kReason));

    // Other second names - another map, a text file, none - all mean the same pair.
    for (const std::wstring& second : {d + L"c.gmap", d + L"b.txt", std::wstring()})
        EXPECT_EQ(plugin.load(model, second).text, kSkipText) << toUtf8(second);
    EXPECT_EQ(plugin.load(model).text, kSkipText);

    // Changing the second name's file changes nothing; the model's own map name does.
    writeFile(dir.path() / "b.gmap", "another map");
    EXPECT_EQ(plugin.load(model, d + L"b.gmap").text, kSkipText);
    writeFile(dir.path() / "a.gmap", "the model's map");
    EXPECT_TRUE(startsWith(plugin.load(model, d + L"b.gmap").text, kGswmLoadPrefix + model));
}

// Non-ASCII names reach the file system as UTF-8 and come back whole in the texts; two names
// that differ only outside ASCII are two different pairs for the reload cache.
TEST(SurfaceLoading, NonAsciiNames) {
#ifdef _WIN32
    GTEST_SKIP() << "its files are named through narrow literals; the Windows form is in tests/windows";
#endif
    HostPlugin plugin;
    TempDir dir;
    const std::wstring d = dir.wide();
    writeFile(dir.path() / "modèle.txt", "x");

    const std::wstring accented = d + L"modèle.txt";
    EXPECT_EQ(expectFailure(plugin, accented).text, kExtensionText);
    EXPECT_EQ(expectFailure(plugin, accented).text, kSkipText);
    writeFile(dir.path() / "modèle.txt", "xy");  // the UTF-8 name is the file that was checked
    EXPECT_EQ(expectFailure(plugin, accented).text, kExtensionText);

    // U+0161 and 'a' share their low byte (0x61).
    EXPECT_EQ(expectFailure(plugin, d + L"a.txt").text, kExtensionText);
    EXPECT_EQ(expectFailure(plugin, d + L"\u0161.txt").text, kExtensionText);

    // The name in a loader's text is the one asked for, not a narrowed look-alike.
    writeFile(dir.path() / "a.gswm", "not a model");
    for (const std::wstring& name : {d + L"\u0161.gswm", d + L"модель.gswm", d + L"模型.json"}) {
        const std::wstring prefix =
            (name.back() == L'n' ? kJsonLoadPrefix : kGswmLoadPrefix) + name + kReason;
        const LoadResult r = expectFailure(plugin, name);
        EXPECT_TRUE(startsWith(r.text, prefix)) << toUtf8(r.text);
    }
}

// A name holding a value that is no character (possible where wchar_t has 32 bits) can name no
// file. Each such name is refused with its own text every time, is never taken for another such
// name in the reload cache, and never keeps a real name that shares its converted form from
// being tried.
TEST(SurfaceLoading, NamesThatDoNotConvertAreRefusedOnTheirOwn) {
#ifdef _WIN32
    GTEST_SKIP() << "wchar_t has 16 bits here: every unit sequence is a file name";
#else
    HostPlugin plugin;
    TempDir dir;
    const std::wstring d = dir.wide();
    struct Case {
        std::wstring name;
        std::size_t at;  // 0-based position of the value in the name
        const wchar_t* hex;
    };
    const auto with = [&](const wchar_t* head, wchar_t bad, const wchar_t* tail) {
        return d + head + std::wstring(1, bad) + tail;
    };
    const Case cases[] = {
        {with(L"a", wchar_t(0x110000), L".json"), d.size() + 1, L"0x110000"},
        {with(L"a", wchar_t(0x110001), L".json"), d.size() + 1, L"0x110001"},
        {with(L"", wchar_t(0x7FFFFFFF), L".gswm"), d.size(), L"0x7FFFFFFF"},
        {with(L"bb", wchar_t(-1), L".txt"), d.size() + 2, L"0xFFFFFFFF"},
    };
    const auto expected = [](const Case& c) {
        std::wstring shown = c.name;
        shown[c.at] = L'\uFFFD';
        return L"[construct-core] Model file name " + shown +
               L" cannot name a file: its character " + std::to_wstring(c.at + 1) +
               L" has the value " + c.hex + L", which is no Unicode character.";
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) EXPECT_EQ(expectFailure(plugin, c.name).text, expected(c));

    // A real name spelt with U+FFFD itself is tried and remembered as usual, and the names above
    // still get their own texts.
    const std::wstring real = d + L"a\uFFFD.json";
    EXPECT_TRUE(startsWith(expectFailure(plugin, real).text, kJsonLoadPrefix + real + kReason));
    EXPECT_EQ(expectFailure(plugin, real).text, kSkipText);
    EXPECT_EQ(expectFailure(plugin, cases[0].name).text, expected(cases[0]));

    // Through LoadFiles: a first name is checked the same way; a second name the load never
    // opens (a .gswm model pairs with its own map) is not.
    EXPECT_EQ(plugin.load(cases[1].name, d + L"m.gmap").text, expected(cases[1]));
    const std::wstring model = d + L"m.gswm";
    const LoadResult r = plugin.load(model, with(L"m", wchar_t(0x110000), L".gmap"));
    EXPECT_TRUE(startsWith(r.text, kGswmLoadPrefix + model + kReason)) << toUtf8(r.text);
#endif
}

// A text over 200 characters is kept cut, with a pointer to the log; the log has it whole.
TEST(SurfaceLoading, LongTextIsCutAndLoggedWhole) {
    TempDir logDir;
    ASSERT_EQ(setenv("GORVANE_GSWM_DEBUG_PATH", logDir.path().string().c_str(), 1), 0);
    HostPlugin plugin;
    TempDir dir;
    const std::wstring name = dir.wide() + std::wstring(150, L'n') + L".gswm";
    const LoadResult r = expectFailure(plugin, name);

    const std::wstring head = kGswmLoadPrefix + name;
    ASSERT_GT(head.size(), 200u);
    EXPECT_EQ(r.text, head.substr(0, 200) + kCutTail);

    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(logDir.path())) logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].filename().string().find("_log.csv"), std::string::npos);
    std::string log = readFile(logs[0]);
#ifdef _WIN32
    // There every line break of the log, inside an entry too, is CR LF.
    for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at))
        log.erase(at, 1);
#endif
    EXPECT_NE(log.find(toUtf8(head + kReason)), std::string::npos) << log;
}

// A log folder that cannot be written must not turn a load failure into anything else.
class UnwritableLogFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(UnwritableLogFolder, LoadFailuresStillComeBackAsCodes) {
    TempDir dir;
    writeFile(dir.path() / "file", "a file, not a folder");
    const std::string folder = std::string(GetParam()) == "under-a-file"
                                   ? (dir.path() / "file" / "logs").string()
                                   : (dir.path() / "missing" / "logs").string();
    ASSERT_EQ(setenv("GORVANE_GSWM_DEBUG_PATH", folder.c_str(), 1), 0);
    HostPlugin plugin;

    const std::wstring d = dir.wide();
    EXPECT_EQ(expectFailure(plugin, d + L"x.txt").text, kExtensionText);
    EXPECT_EQ(expectFailure(plugin, d + L"x.txt").text, kSkipText);
    EXPECT_TRUE(startsWith(expectFailure(plugin, d + L"m.gswm").text,
                           kGswmLoadPrefix + d + L"m.gswm" + kReason));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(folder, ec));
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableLogFolder, ::testing::Values("missing", "under-a-file"));

// Without a configured folder the log goes beside the model; a bare name means the current
// folder (never the root).
class LogBesideModel : public ::testing::TestWithParam<bool> {};

TEST_P(LogBesideModel, LogFolderIsTheModelsFolder) {
    const bool bareName = GetParam();
    TempDir modelDir;
    TempDir workDir;
    ASSERT_EQ(setenv("GORVANE_GSWM_DEBUG_MAX", "50", 1), 0);  // logging on, no folder given
    ASSERT_EQ(chdir(workDir.path().string().c_str()), 0);
    HostPlugin plugin;

    const std::wstring name = bareName ? L"bare.txt" : modelDir.wide() + L"bare.txt";
    EXPECT_EQ(expectFailure(plugin, name).text, kExtensionText);

    const fs::path expectedDir = bareName ? workDir.path() : modelDir.path();
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(expectedDir))
        if (e.path().filename().string().find("_log.csv") != std::string::npos)
            logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(readFile(logs[0]).find(toUtf8(kExtensionText)), std::string::npos);
    ASSERT_EQ(chdir("/"), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, LogBesideModel, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "BareName" : "FullPath"; });
