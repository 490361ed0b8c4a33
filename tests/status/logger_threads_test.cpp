// The log under concurrent use: whole lines from many threads, one instance however many
// threads ask first, the queued mode's writer thread, and switches flipped while others log.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "logger.h"

using logtest::readLines;

namespace {

class LoggerThreads : public ::testing::Test {
protected:
    void SetUp() override { logtest::clearLogEnv(); }
    void TearDown() override { logtest::clearLogEnv(); }
    logtest::TempDir dir;
};

// Checks that every line is "<prefix of its thread>T<k> <i> <payload of k>" and that each
// thread's lines appear complete and in order.
void expectWholeLines(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes,
                      int perThread, bool stamped) {
    const int threads = static_cast<int>(prefixes.size());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    std::vector<int> next(threads, 0);
    const std::regex shape(R"((\[0x[0-9a-f]{16}\])(\[[^\]]*\] )?T(\d+) (\d+) ([a-z]*))");
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_EQ(m[2].matched, stamped) << line;
        const int k = std::stoi(m[3]);
        ASSERT_LT(k, threads);
        EXPECT_EQ(m[1].str(), prefixes[k]) << line;
        EXPECT_EQ(std::stoi(m[4]), next[k]++) << line;
        EXPECT_EQ(m[5].str(), std::string(150, static_cast<char>('a' + k))) << line;
    }
    for (int k = 0; k < threads; ++k) EXPECT_EQ(next[k], perThread);
}

}  // namespace

TEST_F(LoggerThreads, ConcurrentLinesStandWholeWithTheirOwnThreadId) {
    constexpr int kThreads = 4, kLines = 300;
    setenv("GORVANE_GSWM_DEBUG_PATH", dir.path.c_str(), 1);
    std::vector<std::string> prefixes(kThreads);
    std::vector<Logger*> seen(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int k = 0; k < kThreads; ++k) {
        pool.emplace_back([&, k] {
            prefixes[k] = logtest::linePrefix();
            while (!go.load()) std::this_thread::yield();
            seen[k] = &getLogger();  // first use races on purpose
            if (k == 0) getLogger().setLogPath(dir.path, "threads.csv");
            const std::string payload(150, static_cast<char>('a' + k));
            for (int i = 0; i < kLines; ++i) Log("T", k, " ", i, " ", payload);
        });
    }
    go.store(true);
    for (auto& t : pool) t.join();

    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(seen[k], seen[0]);
    // Whoever opened the file first decided its name; there is exactly one.
    const auto names = logtest::listFiles(dir.path);
    ASSERT_EQ(names.size(), 1u);
    expectWholeLines(readLines(dir.file(names[0])), prefixes, kLines, true);
    std::set<std::string> distinct(prefixes.begin(), prefixes.end());
    EXPECT_EQ(distinct.size(), prefixes.size());
}

TEST_F(LoggerThreads, QueuedModeLinesReachTheFileThroughTheWriterThread) {
    constexpr int kThreads = 2, kLines = 200;
    Logger lg;
    lg.setEnabled(true);
    lg.setAsynchronous(true);
    lg.setLogPath(dir.path, "queued.csv");
    ASSERT_TRUE(lg.start());
    std::vector<std::string> prefixes(kThreads);
    std::vector<std::thread> pool;
    for (int k = 0; k < kThreads; ++k) {
        pool.emplace_back([&, k] {
            prefixes[k] = logtest::linePrefix();
            const std::string payload(150, static_cast<char>('a' + k));
            for (int i = 0; i < kLines; ++i) lg.log("T", k, " ", i, " ", payload);
        });
    }
    for (auto& t : pool) t.join();

    // The writer takes the queue at least every 100 ms, without anyone stopping it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readLines(dir.file("queued.csv")).size() < kThreads * kLines &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lg.stop();
    expectWholeLines(readLines(dir.file("queued.csv")), prefixes, kLines, false);

    // With the writer gone, lines are written by their callers again rather than queued forever.
    lg.log("T0 ", kLines, " ", std::string(150, 'a'));
    EXPECT_EQ(readLines(dir.file("queued.csv")).size(), static_cast<std::size_t>(kThreads * kLines + 1));
}

TEST_F(LoggerThreads, StopWhileOthersLogLosesNoLine) {
    constexpr int kThreads = 3, kLines = 200;
    Logger lg;
    lg.setEnabled(true);
    lg.setAsynchronous(true);
    lg.setLogPath(dir.path, "stop.csv");
    std::vector<std::string> prefixes(kThreads);
    std::vector<std::thread> pool;
    for (int k = 0; k < kThreads; ++k) {
        pool.emplace_back([&, k] {
            prefixes[k] = logtest::linePrefix();
            const std::string payload(150, static_cast<char>('a' + k));
            for (int i = 0; i < kLines; ++i) lg.log("T", k, " ", i, " ", payload);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lg.stop();
    for (auto& t : pool) t.join();
    lg.stop();
    expectWholeLines(readLines(dir.file("stop.csv")), prefixes, kLines, false);
}

TEST_F(LoggerThreads, SwitchesAndPathChangeWhileOthersLog) {
    constexpr int kLines = 400;
    Logger& lg = getLogger();
    lg.setLogPath(dir.path, "switches.csv");
    lg.setVerbose(true);
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        int n = 0;
        while (!done.load()) {
            lg.setVerbose(n % 2 == 0);
            lg.setEnabled(true);
            lg.setLineCount(n);
            lg.stillHasLines();
            lg.setLogPath(dir.path, n % 2 ? "switches.csv" : "other.csv");
            ++n;
        }
    });
    std::string prefix;
    std::thread writer([&] {
        prefix = logtest::linePrefix();
        const std::string payload(150, 'a');
        for (int i = 0; i < kLines; ++i) {
            Log("T0 ", i, " ", payload);
            EXPECT_TRUE(lg.isLogPathDefined());
            EXPECT_EQ(lg.getLogPath(), dir.path);  // read while the other thread sets it
        }
        LogVerbose("T0 ", kLines, " ", payload);  // may or may not pass the gate
    });
    writer.join();
    done.store(true);
    flipper.join();

    // Every line went to whichever file opened first; none is torn.
    const auto names = logtest::listFiles(dir.path);
    ASSERT_EQ(names.size(), 1u);
    auto lines = readLines(dir.file(names[0]));
    ASSERT_GE(lines.size(), static_cast<std::size_t>(kLines));
    lines.resize(kLines);
    expectWholeLines(lines, {prefix}, kLines, true);
}
