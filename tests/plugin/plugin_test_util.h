#pragma once
// Small helpers of the plug-in tests: a scratch folder, files in it, exact host texts.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace plugin_test {

namespace fs = std::filesystem;

inline const std::wstring kExtensionText =
    L"[construct-core] File extension is not json, gswm, or gswm + gmap";
inline const std::wstring kSkipText =
    L"[construct-core] The given files failed to load in a previous attempt and have not "
    L"changed. Skipping reload.";
inline const std::wstring kGswmLoadPrefix = L"[loadGSWM] Error: Cannot load GSWM data from ";
inline const std::wstring kJsonLoadPrefix =
    L"[loadJSON] Error: Cannot load response data from json file ";
inline const std::wstring kReason = L"\n      The reason: ";
inline const std::wstring kCutTail =
    L"...\nTurn on debugging and see the logfile for more information";

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "gorvane-plugin-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    // The folder as a wide host name (the folder itself is ASCII), with a trailing "/".
    std::wstring wide() const {
        const std::string s = path_.string() + "/";
        return std::wstring(s.begin(), s.end());
    }

private:
    fs::path path_;
};

inline void writeFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Moves the file's modification time without changing its size.
inline void touchLater(const fs::path& p) {
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
}

inline bool startsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace plugin_test
