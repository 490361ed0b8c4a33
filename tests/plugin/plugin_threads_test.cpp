// Loads and error look-ups from many threads at once (also run under ThreadSanitizer).
#ifndef _WIN32
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gswm_file.h"
#include "host_plugin.h"
#include "plugin_test_util.h"
#include "sub-wavelength-halcyne.h"

using gorvane_host::HostPlugin;
using gorvane_host::toUtf8;
using namespace plugin_test;

// Eight threads load failing files while two threads read error texts: every load comes back
// as a code whose text names that load's failure, and every text read is whole.
TEST(PluginThreads, FailingLoadsWhileErrorTextsAreRead) {
    HostPlugin plugin;
    TempDir dir;
    writeFile(dir.path() / "shared.txt", "x");
    const std::wstring d = dir.wide();

    constexpr int kLoaders = 8;
    constexpr int kRounds = 40;
    std::atomic<int> highest{0};
    std::atomic<bool> loading{true};
    std::mutex resultsMutex;
    std::vector<std::pair<int, std::wstring>> results;  // code, text the code must name

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 rng(r + 1);
            while (loading.load()) {
                const int top = highest.load() + 3;
                const int code = std::uniform_int_distribution<int>(-2, top)(rng);
                const wchar_t* text = nullptr;
                ASSERT_EQ(plugin.GetErrorDescription(code, text), 0);
                ASSERT_NE(text, nullptr);
                const std::wstring s(text);
                ASSERT_TRUE(s == L"Success" || startsWith(s, L"[construct-core] ") ||
                            startsWith(s, L"[loadGSWM] "))
                    << toUtf8(s);
            }
        });
    }

    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t) {
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::wstring own = d + L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                const std::vector<std::pair<std::wstring, std::wstring>> tries = {
                    {own + L".txt", kExtensionText},
                    {own + L".gswm", kGswmLoadPrefix + own + L".gswm" + kReason},
                    {d + L"shared.txt", L""},  // the same pair from every thread
                };
                for (const auto& [name, expected] : tries) {
                    const auto r = plugin.load(name, reinterpret_cast<void*>(0x1));
                    ASSERT_GT(r.code, 0);
                    ASSERT_EQ(r.instance, reinterpret_cast<void*>(0x1));
                    int seen = highest.load();
                    while (r.code > seen && !highest.compare_exchange_weak(seen, r.code)) {
                    }
                    if (expected.empty()) {
                        ASSERT_TRUE(r.text == kExtensionText || r.text == kSkipText)
                            << toUtf8(r.text);
                    } else {
                        std::lock_guard<std::mutex> lock(resultsMutex);
                        results.emplace_back(r.code, expected);
                    }
                }
            }
        });
    }
    for (auto& t : loaders) t.join();
    loading = false;
    for (auto& t : readers) t.join();

    ASSERT_EQ(results.size(), std::size_t(kLoaders * kRounds * 2));
    int extensionCode = 0;
    for (const auto& [code, expected] : results) {
        const std::wstring text = plugin.errorText(code);
        ASSERT_TRUE(startsWith(text, expected)) << code << ": " << toUtf8(text);
        if (expected == kExtensionText) {
            if (extensionCode == 0) extensionCode = code;
            EXPECT_EQ(code, extensionCode) << "one text, one code";
        }
    }
}

// Writers append while readers look entries up by index: readers see whole texts, and a
// pointer once handed out keeps pointing at the same text.
TEST(PluginThreads, RegistryReadsDuringAppends) {
    ErrorRegistry reg(L"Success");
    constexpr int kWriters = 8;
    constexpr int kPerWriter = 400;
    std::atomic<bool> writing{true};

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 rng(r + 7);
            std::vector<std::pair<int, const wchar_t*>> kept;
            while (writing.load()) {
                const int n = static_cast<int>(reg.size());
                const int i = std::uniform_int_distribution<int>(0, n - 1)(rng);
                const wchar_t* p = reg.get(i);
                const std::wstring s(p);
                ASSERT_TRUE(s == L"Success" || startsWith(s, L"[w")) << toUtf8(s);
                if (kept.size() < 64) kept.emplace_back(i, p);
            }
            for (const auto& [i, p] : kept) ASSERT_EQ(reg.get(i), p);
        });
    }
    std::vector<std::thread> writers;
    std::vector<std::vector<int>> codes(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                codes[w].push_back(reg.add(L"[w" + std::to_wstring(w) + L"] " + std::to_wstring(i)));
                codes[w].push_back(reg.add(L"[w] shared " + std::to_wstring(i % 10)));
            }
        });
    }
    for (auto& t : writers) t.join();
    writing = false;
    for (auto& t : readers) t.join();

    EXPECT_EQ(reg.size(), std::size_t(1 + kWriters * kPerWriter + 10));
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kPerWriter; ++i) {
            EXPECT_EQ(std::wstring(reg.get(codes[w][2 * i])),
                      L"[w" + std::to_wstring(w) + L"] " + std::to_wstring(i));
            EXPECT_EQ(codes[w][2 * i + 1], codes[0][2 * (i % 10) + 1]);
        }
    }
}

// Many threads ask for a one-time result at once: it is computed once, and every caller,
// including those that arrived while it ran, gets that result.
TEST(PluginThreads, OnceResultUnderContention) {
    for (bool outcome : {true, false}) {
        OnceResult once;
        std::atomic<int> computations{0};
        std::atomic<int> agreeing{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&] {
                const bool r = once.get([&] {
                    ++computations;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return outcome;
                });
                if (r == outcome) ++agreeing;
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(computations.load(), 1);
        EXPECT_EQ(agreeing.load(), 16);
    }
}

#ifndef _WIN32
// Files of one folder that were created, and names that a rename brought in, while it was
// watched: every report written leaves one of each.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Events since the last call, as (IN_CREATE or IN_MOVED_TO, name).
    std::vector<std::pair<uint32_t, std::string>> events() {
        std::vector<std::pair<uint32_t, std::string>> out;
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                out.emplace_back(e->mask & (IN_CREATE | IN_MOVED_TO), e->len ? e->name : "");
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int fd_ = -1;
};

// Many threads ask one surface for its report at once: every caller gets the first call's
// answer, the report is written exactly once, and a later call writes nothing and answers the
// same. A report that cannot be written (a folder stands at its name) is a failure for every
// caller, now and later, never a success.
TEST(PluginThreads, VerificationReportAtMostOnce) {
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "folder at the report's name" : "writable folder");
        TempDir dir;
        const fs::path model = dir.path() / "m.gswm";
        fixtures::write_gswm(model.string(), fixtures::small_gswm_recipe());
        const std::wstring name = dir.wide() + L"m.gswm";
        GratingSurface surface(name.c_str(), L"", false, false, true, 0);
        const fs::path report = dir.path() / "m.gswm.log";
        if (blocked) fs::create_directory(report);

        FolderWatch watch(dir.path());
        ASSERT_TRUE(watch.ok());
        std::vector<std::thread> threads;
        std::atomic<int> trues{0};
        std::atomic<int> falses{0};
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] { (surface.export_verify_data() ? trues : falses)++; });
        for (auto& t : threads) t.join();
        EXPECT_EQ(trues.load(), blocked ? 0 : 8);
        EXPECT_EQ(falses.load(), blocked ? 8 : 0);

        int created = 0, renamed_in = 0;
        for (const auto& e : watch.events()) {
            if (e.second.rfind("m.gswm.log", 0) != 0) continue;  // the report or its new file
            if (e.first == IN_CREATE) ++created;
            if (e.first == IN_MOVED_TO && e.second == "m.gswm.log") ++renamed_in;
        }
        if (blocked) {
            EXPECT_TRUE(fs::is_directory(report));
            EXPECT_EQ(renamed_in, 0);
        } else {
            EXPECT_EQ(created, 1);
            EXPECT_EQ(renamed_in, 1);
            EXPECT_EQ(readFile(report).rfind("grating file path: " + model.string() + "\n", 0), 0u);
        }

        EXPECT_EQ(surface.export_verify_data(), !blocked);
        EXPECT_TRUE(watch.events().empty()) << "the report was written again";
    }
}
#endif  // !_WIN32: the folder watch is inotify
