#pragma once
// Helpers for the log tests: a private temporary folder, file reading, a clean environment,
// and the calling thread's identifier formatted the way a log line must show it.

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace logtest {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/gorvane-log-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> readLines(const std::string& p) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(p));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

inline std::vector<std::string> listFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

inline void clearLogEnv() {
    unsetenv("GORVANE_GSWM_DEBUG_PATH");
    unsetenv("GORVANE_GSWM_DEBUG_MAX");
    unsetenv("GORVANE_GSWM_DEBUG_VERBOSE");
}

// "[0x" + 16 lower-case hex digits + "]" for the calling thread (its system thread id on Windows).
inline std::string linePrefix() {
    char buf[40];
#ifdef _WIN32
    const unsigned long long id = GetCurrentThreadId();
#else
    const unsigned long long id = static_cast<unsigned long long>(pthread_self());
#endif
    std::snprintf(buf, sizeof(buf), "[0x%016llx]", id);
    return buf;
}

}  // namespace logtest
