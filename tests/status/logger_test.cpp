// The diagnostic log: line format, file naming and opening, environment switches and gates.
// Tests that go through getLogger() rely on running in a process of their own; the others
// use a Logger of their own.

#include <gtest/gtest.h>

#include <climits>
#include <cerrno>
#include <complex>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "gstat.h"
#include "log_test_support.h"
#include "logger.h"

using logtest::linePrefix;
using logtest::listFiles;
using logtest::readFile;
using logtest::readLines;

namespace {

// Fixture that clears the three debug environment variables before and after every test, so values
// from the shell or an earlier test cannot switch on a Logger built here, and gives each test a
// private folder that is removed with its contents afterwards.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { logtest::clearLogEnv(); }
    void TearDown() override { logtest::clearLogEnv(); }
    logtest::TempDir dir;
};

// Uses localtime_r with a local tm, so no static buffer is shared with other callers of localtime.
std::tm localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Builds the dated name the logger is expected to choose, without zero padding; tm_year counts
// from 1900 and tm_mon from 0, so 09:05 on 7 March 2026 gives "2026_3_7_9-5_log.csv".
std::string dateName(const std::tm& t) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d_%d_%d_%d-%d_log.csv", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min);
    return buf;
}

std::string stamp(const std::tm& t) {
    char buf[64];
    // The zero-padded 19-character form lets two stamps be compared as plain strings in time
    // order.
    std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &t);
    return buf;
}

// How many lines the budget grants before it answers false (at most cap).
int budget(Logger& lg, int cap) {
    // Stops at cap, so a budget that never runs out reports cap rather than looping forever.
    int n = 0;
    while (n < cap && lg.stillHasLines()) ++n;
    return n;
}

}  // namespace

TEST_F(LoggerTest, LineIsThreadIdThenPartsInOrder) {
    Logger lg;
    lg.setEnabled(true);
    lg.setLogPath(dir.path, "parts.csv");
    lg.log("text ", std::string("narrow "), L"wide ", std::wstring(L"wstr "), 42, ' ', -7, ' ',
           3.14159265, ' ', 1e-7, ' ', 2.0, ' ', std::complex<double>(1.5, -2), ' ', true, false);
    const std::string line = linePrefix() + "text narrow wide wstr 42 -7 3.14159 1e-07 2 (1.5,-2) 10\n";
    EXPECT_EQ(readFile(dir.file("parts.csv")), line);

    // Null texts add nothing and do not cut the rest of the line off.
    const char* noNarrow = nullptr;
    const wchar_t* noWide = nullptr;
    // Eight bytes with a NUL at index 2: the expected "ab" shows that the text stops at the first
    // NUL rather than running to the array's end.
    const char buffer[8] = {'a', 'b', '\0', 'z', 'z', 'z', 'z', 'z'};
    lg.log(noNarrow, noWide, buffer, " end");
    EXPECT_EQ(readFile(dir.file("parts.csv")), line + linePrefix() + "ab end\n");
    // Twenty characters are "[0x", 16 hex digits and "]".
    EXPECT_TRUE(std::regex_match(line.substr(0, 20), std::regex(R"(\[0x[0-9a-f]{16}\])")));
}

// Log, unlike Logger::log, puts "[time] " between the thread prefix and the parts.
TEST_F(LoggerTest, LogPutsTheLocalTimeStampRightAfterTheThreadId) {
    getLogger().setLogPath(dir.path, "stamp.csv");
    getLogger().setEnabled(true);
    // Taking the time before and after the call brackets the logged second, even if the clock
    // ticks during Log.
    const std::string before = stamp(localNow());
    Log("hello ", 5);
    const std::string after = stamp(localNow());

    const auto lines = readLines(dir.file("stamp.csv"));
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = linePrefix() + "[";
    ASSERT_EQ(lines[0].substr(0, prefix.size()), prefix);
    const std::string rest = lines[0].substr(prefix.size());
    ASSERT_TRUE(std::regex_match(rest, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] hello 5)")))
        << rest;
    // Nineteen characters are the time inside the brackets.
    const std::string logged = rest.substr(0, 19);
    EXPECT_LE(before, logged);  // zero-padded fields sort like times
    EXPECT_LE(logged, after);
    // A stamp made on its own is always 22 characters, three more than the bare time compared
    // above.
    EXPECT_EQ(makeTimeStamp().size(), 22u);
}

// Cases cover one-digit fields, two-digit fields and zeros, all unpadded; the seconds are set to
// 42 to show that they never reach the name.
TEST(LogFileName, DateAndTimeWithoutLeadingZeros) {
    struct Case {
        int year, month, day, hour, minute;
        const char* name;
    };
    const std::vector<Case> cases = {
        {2026, 3, 7, 9, 5, "2026_3_7_9-5_log.csv"},
        {1999, 12, 31, 23, 59, "1999_12_31_23-59_log.csv"},
        {2030, 1, 1, 0, 0, "2030_1_1_0-0_log.csv"},
        {2024, 10, 20, 10, 30, "2024_10_20_10-30_log.csv"},
    };
    for (const auto& c : cases) {
        std::tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = 42;
        EXPECT_EQ(makeLogFileName(t), c.name);
    }
}

TEST_F(LoggerTest, UnnamedFileIsNamedFromTheLocalTimeItWasOpened) {
    Logger lg;
    lg.setEnabled(true);
    // An empty name makes the logger name the file from the local time when it is opened, which
    // happens at the first line.
    lg.setLogPath(dir.path, "");
    // Names taken before and after the call cover a minute boundary crossed during the call.
    const std::string before = dateName(localNow());
    lg.log("x");
    const std::string after = dateName(localNow());
    const auto names = listFiles(dir.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0] == before || names[0] == after) << names[0];
    EXPECT_EQ(readFile(dir.file(names[0])), linePrefix() + "x\n");
}

TEST_F(LoggerTest, FileIsAppendedToNotReplaced) {
    {
        // The temporary stream is destroyed at the end of the statement, so the text is flushed
        // and closed before the logger opens the file.
        std::ofstream(dir.file("kept.csv")) << "earlier line\n";
    }
    Logger lg;
    lg.setEnabled(true);
    lg.setLogPath(dir.path, "kept.csv");
    lg.log("new line");
    EXPECT_EQ(readFile(dir.file("kept.csv")), "earlier line\n" + linePrefix() + "new line\n");
}

// Each case sets some of the variables and checks what a freshly constructed Logger reads from
// them.
TEST_F(LoggerTest, EnvironmentSwitchesAndLineBudget) {
    struct Case {
        const char* path;
        const char* max;
        const char* verbose;
        bool enabled, isVerbose;
        const char* logPath;
        int lines;  // budget granted, capped at 1000
    };
    // Any non-empty variable enables logging, even an unparsable maximum; only the verbose
    // variable sets verbose, whatever its value. The maximum is read with leading spaces and a
    // sign allowed and trailing text ignored; negative or digitless values grant no lines, and
    // values past the int range grant the full cap.
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, false, false, "", 0},
        {"", "", "", false, false, "", 0},  // empty counts as unset
        {"/some/folder", nullptr, nullptr, true, false, "/some/folder", 0},
        {nullptr, "250", nullptr, true, false, "", 250},
        {nullptr, nullptr, "0", true, true, "", 0},  // any value, 0 too
        {nullptr, nullptr, "no", true, true, "", 0},
        {nullptr, "25abc", nullptr, true, false, "", 25},
        {nullptr, "  +7", nullptr, true, false, "", 7},
        {nullptr, " -3", nullptr, true, false, "", 0},
        {nullptr, "abc", nullptr, true, false, "", 0},
        {nullptr, "99999999999999999999999", nullptr, true, false, "", 1000},
        {nullptr, "2147483648", nullptr, true, false, "", 1000},
        {nullptr, "-99999999999999999999999", nullptr, true, false, "", 0},
        {"/p", "3", "1", true, true, "/p", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path ? c.path : "-") + " | " + (c.max ? c.max : "-") + " | " +
                     (c.verbose ? c.verbose : "-"));
        // Only the variables a case names are set, so the previous case's values must be removed
        // first.
        logtest::clearLogEnv();
        if (c.path) setenv("GORVANE_GSWM_DEBUG_PATH", c.path, 1);
        if (c.max) setenv("GORVANE_GSWM_DEBUG_MAX", c.max, 1);
        if (c.verbose) setenv("GORVANE_GSWM_DEBUG_VERBOSE", c.verbose, 1);
        Logger lg;
        EXPECT_EQ(lg.isEnabled(), c.enabled);
        EXPECT_EQ(lg.isVerbose(), c.isVerbose);
        EXPECT_EQ(lg.getLogPath(), c.logPath);
        EXPECT_EQ(lg.isLogPathDefined(), std::string(c.logPath) != "");
        // The constructor does not open the file, even when the environment supplies a folder.
        EXPECT_FALSE(lg.isRunning());  // the constructor opens nothing
        EXPECT_EQ(budget(lg, 1000), c.lines);
    }
}

// Only decimal digits count, so "1e5" gives 1 and "0x10" gives 0. Input with no digits, or null,
// gives -1, and values outside int32 clamp to its limits.
TEST(LineBudget, ParsedLikeStrtolAndNeverThrows) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"25abc", 25},          {"250", 250},
        {"  -12x", -12},        {"+0", 0},
        {"\t\n 8", 8},          {"1e5", 1},
        {"0x10", 0},            {"abc", -1},
        {"", -1},               {"-", -1},
        {"+-5", -1},            {nullptr, -1},
        {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN},
        {"99999999999999999999999999999999999999", INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // EDOM is an unrelated value; finding it unchanged shows that errno is left alone even for
        // overflowing input.
        errno = EDOM;
        EXPECT_EQ(parseLineBudget(c.text), c.value);
        EXPECT_EQ(errno, EDOM);  // the host's errno is left alone
    }
}

// setLineCount(n) lets stillHasLines answer true exactly n times for positive n and never for zero
// or negative n. Reusing one Logger also shows that setLineCount restores a spent budget.
TEST(LineBudget, EachCallTakesOneLine) {
    Logger lg;
    const std::vector<std::pair<std::int32_t, int>> cases = {{1, 1}, {3, 3}, {0, 0}, {-1, 0},
                                                             {INT32_MIN, 0}};
    for (const auto& [count, granted] : cases) {
        lg.setLineCount(count);
        EXPECT_EQ(budget(lg, 100), granted) << count;
        EXPECT_FALSE(lg.stillHasLines()) << count;  // used up stays used up
    }
}

// The maximum only feeds stillHasLines; log does not consult it, so all five lines are written.
TEST_F(LoggerTest, DebugMaxDoesNotLimitTheLinesWritten) {
    setenv("GORVANE_GSWM_DEBUG_MAX", "2", 1);
    setenv("GORVANE_GSWM_DEBUG_PATH", dir.path.c_str(), 1);
    Logger lg;
    ASSERT_TRUE(lg.isEnabled());
    // The environment's folder is kept but given a fixed name, so the test does not have to find a
    // dated file.
    lg.setLogPath(lg.getLogPath(), "many.csv");
    for (int i = 0; i < 5; ++i) lg.log("line ", i);
    EXPECT_EQ(readLines(dir.file("many.csv")).size(), 5u);
}

// A verbose value of "0" still turns verbose on, and plain and verbose lines share one dated file
// in the environment's folder.
TEST_F(LoggerTest, EnvironmentFolderReceivesTheDatedFile) {
    setenv("GORVANE_GSWM_DEBUG_PATH", dir.path.c_str(), 1);
    setenv("GORVANE_GSWM_DEBUG_VERBOSE", "0", 1);
    EXPECT_TRUE(getLogger().isEnabled());
    EXPECT_TRUE(getLogger().isVerbose());
    Log("plain");
    LogVerbose("verbose");
    const auto names = listFiles(dir.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d{4}_\d{1,2}_\d{1,2}_\d{1,2}-\d{1,2}_log\.csv)")));
    const auto lines = readLines(dir.file(names[0]));
    ASSERT_EQ(lines.size(), 2u);
    // The tail is compared because the prefix and time stamp vary from run to run.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 7), "] plain");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 9), "] verbose");
}

// With nothing configured the shared logger drops lines without throwing; even after a path is
// set, neither Log nor start creates a file.
TEST_F(LoggerTest, NothingConfiguredWritesNothing) {
    Logger& lg = getLogger();
    EXPECT_FALSE(lg.isEnabled());
    EXPECT_FALSE(lg.isVerbose());
    EXPECT_FALSE(lg.isLogPathDefined());
    EXPECT_NO_THROW(Log("dropped"));
    EXPECT_NO_THROW(LogVerbose("dropped"));
    lg.setLogPath(dir.path, "never.csv");
    Log("dropped too");
    EXPECT_FALSE(lg.start());
    EXPECT_FALSE(lg.isRunning());
    EXPECT_TRUE(listFiles(dir.path).empty());
}

// setVerbose(true) also enables logging, but setVerbose(false) leaves the enabled flag as it is;
// only setEnabled(false) turns it off.
TEST_F(LoggerTest, VerboseSwitchesLoggingOnButNotOff) {
    Logger lg;
    lg.setVerbose(true);
    EXPECT_TRUE(lg.isVerbose());
    EXPECT_TRUE(lg.isEnabled());
    lg.setVerbose(false);
    EXPECT_FALSE(lg.isVerbose());
    EXPECT_TRUE(lg.isEnabled());
    lg.setEnabled(false);
    lg.setVerbose(false);
    EXPECT_FALSE(lg.isEnabled());
}

// With the file already open, disabling stops Log lines, but LogVerbose lines still pass while
// verbose is on.
TEST_F(LoggerTest, DisablingAfterVerboseKeepsVerboseLinesOfAnOpenFile) {
    Logger& lg = getLogger();
    lg.setLogPath(dir.path, "gates.csv");
    lg.setVerbose(true);
    LogVerbose("opened");
    lg.setEnabled(false);
    Log("gated");
    LogVerbose("still written");
    const auto lines = readLines(dir.file("gates.csv"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] opened"), std::string::npos);
    EXPECT_NE(lines[1].find("] still written"), std::string::npos);
}

// Before the file is open, a verbose line while disabled neither opens the file nor is kept; the
// next Log after re-enabling opens the file with only its own line.
TEST_F(LoggerTest, DisablingAfterVerboseDropsVerboseLinesBeforeTheFileOpens) {
    Logger& lg = getLogger();
    lg.setLogPath(dir.path, "gates.csv");
    lg.setVerbose(true);
    lg.setEnabled(false);
    EXPECT_NO_THROW(LogVerbose("dropped"));
    EXPECT_TRUE(listFiles(dir.path).empty());
    lg.setEnabled(true);
    Log("later");
    const auto lines = readLines(dir.file("gates.csv"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] later"), std::string::npos);
}

// The file is fixed at the first line; later setLogPath calls neither move it nor create the new
// name, and getLogPath still reports the folder.
TEST_F(LoggerTest, PathSetAfterTheFirstLineDoesNotMoveTheFile) {
    Logger lg;
    lg.setEnabled(true);
    lg.setLogPath(dir.path, "first.csv");
    lg.log("a");
    lg.setLogPath(dir.path, "second.csv");
    lg.log("b");
    EXPECT_EQ(lg.getLogPath(), dir.path);
    EXPECT_EQ(readFile(dir.file("first.csv")), linePrefix() + "a\n" + linePrefix() + "b\n");
    EXPECT_EQ(listFiles(dir.path), std::vector<std::string>{"first.csv"});
}

// Each case makes opening fail: a missing folder, a folder that is really a file, a dated name
// taken by a folder, and an empty folder whose name then starts at the root. The failure throws
// invalid_argument carrying the full path and leaves the logger not running.
TEST_F(LoggerTest, UnopenableFileThrowsWithItsPathAndTheNextLineRetries) {
#ifdef _WIN32
    GTEST_SKIP() << "its folders and separators are POSIX ones; not yet written for Windows";
#endif
    {
        std::ofstream(dir.file("plain-file")) << "x";
    }
    // The last six characters are the random part mkdtemp filled in, giving a root-level name that
    // is not expected to exist.
    const std::string missing = "gorvane-no-such-folder-" + dir.path.substr(dir.path.size() - 6);
    struct Case {
        std::string folder, name, path;
    };
    const std::vector<Case> cases = {
        {dir.file("missing"), "a.csv", dir.path + "/missing/a.csv"},
        {dir.file("plain-file"), "a.csv", dir.path + "/plain-file/a.csv"},
        {dir.path, "", ""},  // a folder named like the dated file name already exists
        {"", missing + "/a.csv", "/" + missing + "/a.csv"},  // empty folder: path starts at "/"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        std::string expected = c.path;
        // A line logged in this minute or the next may take either dated name, so folders occupy
        // both.
        if (c.name.empty()) {
            // Occupy, with folders, the names of this minute and the next.
            const std::time_t now = std::time(nullptr);
            for (std::time_t t : {now, now + 60}) {
                std::tm tm{};
                localtime_r(&t, &tm);
                std::filesystem::create_directories(dir.file(dateName(tm)));
            }
        }
        Logger lg;
        lg.setEnabled(true);
        lg.setLogPath(c.folder, c.name);
        try {
            lg.log("lost");
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            // An empty expected path stands for the dated name, known only to the minute, so it is
            // matched by pattern.
            if (expected.empty()) {
                EXPECT_TRUE(std::regex_match(what, std::regex("Could not open file " + dir.path +
                                                              R"(/\d+_\d+_\d+_\d+-\d+_log\.csv)")))
                    << what;
            } else {
                EXPECT_EQ(what, "Could not open file " + expected);
            }
        }
        EXPECT_FALSE(lg.isRunning());
        // Nothing is left marked as open, so start tries again and throws as well.
        EXPECT_THROW(lg.start(), std::invalid_argument);
    }

    // Once the folder exists, the next line opens the file; the failed line is not in it.
    Logger lg;
    lg.setEnabled(true);
    lg.setLogPath(dir.file("late"), "a.csv");
    EXPECT_THROW(lg.log("lost"), std::invalid_argument);
    std::filesystem::create_directory(dir.file("late"));
    lg.log("kept");
    EXPECT_TRUE(lg.isRunning());
    EXPECT_EQ(readFile(dir.file("late/a.csv")), linePrefix() + "kept\n");
}

TEST_F(LoggerTest, LogPassesTheOpenFailureToItsCaller) {
#ifdef _WIN32
    GTEST_SKIP() << "its unopenable folder is a POSIX one; not yet written for Windows";
#endif
    // An empty name means the dated file, so only the path's prefix can be checked, with rfind
    // from position 0.
    getLogger().setLogPath(dir.file("missing"), "");
    getLogger().setEnabled(true);
    try {
        Log("x");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not open file " + dir.path + "/missing/", 0), 0u)
            << e.what();
    }
    // LogVerbose also tries to open the file and passes on the same exception.
    getLogger().setVerbose(true);
    EXPECT_THROW(LogVerbose("y"), std::invalid_argument) << "verbose opens the file too";
}

// Wide text is written as UTF-8, valid narrow UTF-8 passes unchanged, and ill-formed input becomes
// a fixed replacement sequence instead of breaking the line.
TEST_F(LoggerTest, NonAsciiLinesAreUtf8AndLaterLinesStillAppear) {
#ifdef _WIN32
    GTEST_SKIP() << "two of its cases need a 32-bit wchar_t; not yet written for Windows";
#endif
    struct Case {
        const char* name;
        std::wstring wide;
        std::string narrow;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"latin wide", L"caf\u00e9", "", "caf\xC3\xA9"},
        {"cjk", L"\u65e5\u672c", "", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"astral", L"\U0001F600", "", "\xF0\x9F\x98\x80"},
        {"narrow byte that is not UTF-8", L"", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"narrow UTF-8", L"", "\xC3\xA9", "\xC3\xA9"},
        {"status keyword", GSTAT(true, 150, std::vector<std::string>{"\xC3\xA9"}).get_message_ws(),
         "", "\xC3\xA9"},
        {"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), "", "\xEF\xBF\xBD"},
        {"beyond unicode", std::wstring(1, static_cast<wchar_t>(0x110000)), "", "\xEF\xBF\xBD"},
    };
    Logger lg;
    lg.setEnabled(true);
    lg.setLogPath(dir.path, "utf8.csv");
    for (const auto& c : cases) {
        // An ASCII line follows each case, so a conversion that left the stream unusable would
        // show as a missing or wrong next line.
        lg.log(c.wide, c.narrow, "|");
        lg.log("ascii after");
    }
    const auto lines = readLines(dir.file("utf8.csv"));
    ASSERT_EQ(lines.size(), 2 * cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(lines[2 * i], linePrefix() + cases[i].bytes + "|");
        EXPECT_EQ(lines[2 * i + 1], linePrefix() + "ascii after");
    }
}

// start refuses while logging is off and returns false once the file is open. stop clears only the
// running state and leaves the file open, so start still returns false and later lines are
// appended.
TEST_F(LoggerTest, StartOpensOnceAndStopLeavesTheFileOpen) {
    Logger lg;
    lg.setLogPath(dir.path, "life.csv");
    EXPECT_FALSE(lg.start()) << "logging is off";
    EXPECT_TRUE(listFiles(dir.path).empty());

    lg.setEnabled(true);
    EXPECT_TRUE(lg.start());
    EXPECT_TRUE(lg.isRunning());
    EXPECT_FALSE(lg.start()) << "already open";
    lg.log("one");
    // Reading straight after log finds the line, so log flushes before it returns.
    EXPECT_EQ(readFile(dir.file("life.csv")), linePrefix() + "one\n") << "flushed before return";

    lg.stop();
    EXPECT_FALSE(lg.isRunning());
    lg.stop();
    EXPECT_FALSE(lg.start()) << "the file is still open";
    lg.log("two");
    EXPECT_EQ(readFile(dir.file("life.csv")), linePrefix() + "one\n" + linePrefix() + "two\n");
}
