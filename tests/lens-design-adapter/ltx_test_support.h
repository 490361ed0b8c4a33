#pragma once
// Helpers of the adapter's tests: a host record built field by field (bytes, as the host lays
// them out), the log file read back as lines without their thread and time prefix, and the
// test library loaded the way the lens-design host loads it.

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "diffraction.h"
#include "ltx_trace.h"

namespace ltx_test {

using namespace ltx;

// One host record with room for its ten parameter pairs, zero-filled.
class Record {
public:
    Record() : bytes_(rec::kSize + 64, 0) {}
    void* data() { return bytes_.data(); }
    DiffractionRay ray() { return DiffractionRay(bytes_.data()); }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

    Record& set(std::size_t offset, double v) {
        std::memcpy(bytes_.data() + offset, &v, sizeof v);
        return *this;
    }
    double get(std::size_t offset) const {
        double v;
        std::memcpy(&v, bytes_.data() + offset, sizeof v);
        return v;
    }
    Record& set3(std::size_t offset, double a, double b, double c) {
        return set(offset, a).set(offset + 8, b).set(offset + 16, c);
    }
    // UTF-16 text written unit by unit; `field` units are cleared first, and the NUL is written
    // only when the text is shorter than the field.
    Record& setText(std::size_t offset, std::size_t field, const std::u16string& text) {
        std::memset(bytes_.data() + offset, 0, 2 * field);
        std::memcpy(bytes_.data() + offset, text.data(), 2 * std::min(field, text.size()));
        return *this;
    }
    Record& model(const std::u16string& folder, const std::u16string& name) {
        setText(rec::kModelFolder, rec::kModelFolderUnits, folder);
        return setText(rec::kModelName, rec::kModelNameUnits, name);
    }
    // Pairs 1, 2, ...; N is 2 per pair unless given.
    Record& pairs(const std::vector<std::pair<double, double>>& values, double n = -1) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            set(rec::kPairs + 16 * k, values[k].first);
            set(rec::kPairs + 16 * k + 8, values[k].second);
        }
        return set(rec::kPairCount, n >= 0 ? n : 2.0 * values.size());
    }
    Record& pair(int k, double first, double second) {
        set(rec::kPairs + 16 * (k - 1), first);
        return set(rec::kPairs + 16 * (k - 1) + 8, second);
    }

private:
    std::vector<unsigned char> bytes_;
};

inline std::u16string u16(const std::string& ascii) { return asciiToHost(ascii); }

inline std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Log entries of a file, each without its "[0x<thread>][<time>] " prefix. An entry runs from
// one prefix to the next, so an entry with line breaks stays one entry.
inline std::vector<std::string> logEntries(const std::string& path) {
    static const std::regex prefix(
        R"(\[0x[0-9a-f]{16}\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");
    const std::string all = readFile(path);
    std::vector<std::string> entries;
    std::vector<std::pair<std::size_t, std::size_t>> at;  // (prefix start, text start)
    for (auto it = std::sregex_iterator(all.begin(), all.end(), prefix);
         it != std::sregex_iterator(); ++it)
        at.emplace_back(it->position(), it->position() + it->length());
    for (std::size_t i = 0; i < at.size(); ++i) {
        const std::size_t end = i + 1 < at.size() ? at[i + 1].first : all.size();
        std::string text = all.substr(at[i].second, end - at[i].second);
        if (!text.empty() && text.back() == '\n') text.pop_back();
#ifdef _WIN32
        // Log lines end in CR LF there, inside an entry too: compared in their Linux form.
        for (std::size_t k; (k = text.find("\r\n")) != std::string::npos;) text.erase(k, 1);
        if (!text.empty() && text.back() == '\r') text.pop_back();
#endif
        entries.push_back(text);
    }
    return entries;
}

// The test library, opened as the host opens a user library.
class LensDesignLibrary {
public:
    using DiffractionFn = int (*)(void*);
    using ParamNamesFn = int (*)(char*, double*);

    LensDesignLibrary() {
#ifdef _WIN32
        // The deliverable itself: on Windows the DLL carries the lens-design entry points.
        handle_ = LoadLibraryA(GORVANE_LENS_DESIGN_TEST_LIBRARY);
        if (!handle_)
            throw std::runtime_error("LoadLibrary: error " + std::to_string(GetLastError()));
#else
        handle_ = dlopen(GORVANE_LENS_DESIGN_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
#endif
        UserDiffraction2D = reinterpret_cast<DiffractionFn>(find("UserDiffraction2D"));
        UserParamNames2D = reinterpret_cast<ParamNamesFn>(find("UserParamNames2D"));
    }
#ifdef _WIN32
    ~LensDesignLibrary() { FreeLibrary(handle_); }
#else
    ~LensDesignLibrary() { dlclose(handle_); }
#endif
    LensDesignLibrary(const LensDesignLibrary&) = delete;
    LensDesignLibrary& operator=(const LensDesignLibrary&) = delete;

    void* find(const char* name) const {
#ifdef _WIN32
        void* f = reinterpret_cast<void*>(GetProcAddress(handle_, name));
#else
        void* f = dlsym(handle_, name);
#endif
        if (!f) throw std::runtime_error(std::string("missing export ") + name);
        return f;
    }

    DiffractionFn UserDiffraction2D = nullptr;
    ParamNamesFn UserParamNames2D = nullptr;

private:
#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

}  // namespace ltx_test
