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

// The file's text with Windows' CR LF line ends read as LF, so expectations hold on both
// platforms (readLines below and the Windows tests check the CR itself).
inline std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#ifdef _WIN32
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    text.swap(lf);
#endif
    return text;
}

inline std::vector<std::string> readLines(const std::string& p) {
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    for (std::string l; std::getline(in, l);) {
#ifdef _WIN32
        // Lines end in CR LF on Windows: the CR goes, and a line without it keeps its shape
        // wrong on purpose.
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        else
            l += "<no CR>";
#endif
        lines.push_back(l);
    }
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
