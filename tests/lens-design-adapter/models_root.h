#pragma once
// Where the lens-design surfaces find their models folder, set by tests: the string value
// "LentaraRoot" under the current user's SOFTWARE\Lentara, else the user's Documents folder.
// On Linux through the platform body's test controls. On Windows in the current user's registry
// itself (under wine the scratch prefix's): the value, and the Documents entry of the user's
// shell folders, which the system's Documents look-up reads. The registry is shared by every
// process of the prefix, so ctest runs the programs that use this one test at a time.

#include <string>
#include <string_view>

#include "ltx_platform.h"

#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <vector>
#endif

namespace ltx_test {

#ifdef _WIN32
namespace registry {

inline const wchar_t* const kRootKey = L"SOFTWARE\\Lentara";
inline const wchar_t* const kRootValue = L"LentaraRoot";
inline const wchar_t* const kShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
inline const wchar_t* const kDocuments = L"Personal";

inline std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// A value's type and bytes exactly as stored (not expanded), to put back later.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<unsigned char> bytes;
};

inline std::optional<RawValue> readRaw(const wchar_t* key, const wchar_t* name) {
    RawValue v;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &v.type, nullptr,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    v.bytes.resize(size);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                     v.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    v.bytes.resize(size);
    return v;
}

// Stores `bytes` as they are: no terminating NUL is added, so values that are too short or cut
// can be made.
inline bool writeRaw(const wchar_t* key, const wchar_t* name, DWORD type, const void* bytes,
                     DWORD size) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, bytes, size) == ERROR_SUCCESS;
}

inline bool writeString(const wchar_t* key, const wchar_t* name, std::u16string_view text) {
    const std::wstring w = wide(text);
    return writeRaw(key, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

inline void remove(const wchar_t* key, const wchar_t* name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
}

// The user's own Documents entry, read before a test first changes it.
inline const std::optional<RawValue>& savedDocuments() {
    static const std::optional<RawValue> saved = readRaw(kShellFolders, kDocuments);
    return saved;
}

}  // namespace registry

inline void setRootValue(std::u16string_view folder) {
    registry::writeString(registry::kRootKey, registry::kRootValue, folder);
}
inline void clearRootValue() { registry::remove(registry::kRootKey, registry::kRootValue); }
inline void setDocumentsFolder(std::u16string_view folder) {
    registry::savedDocuments();
    registry::writeString(registry::kShellFolders, registry::kDocuments, folder);
}
inline void resetDocumentsFolder() {
    const auto& saved = registry::savedDocuments();
    if (saved)
        registry::writeRaw(registry::kShellFolders, registry::kDocuments, saved->type,
                           saved->bytes.data(), static_cast<DWORD>(saved->bytes.size()));
    else
        registry::remove(registry::kShellFolders, registry::kDocuments);
}
#else
inline void setRootValue(std::u16string_view folder) {
    ltx::platform::setRegistryStringForTests(u"SOFTWARE\\Lentara", u"LentaraRoot", folder);
}
inline void clearRootValue() { ltx::platform::clearRegistryForTests(); }
inline void setDocumentsFolder(std::u16string_view folder) {
    ltx::platform::setDocumentsFolderForTests(folder);
}
inline void resetDocumentsFolder() { ltx::platform::resetDocumentsFolderForTests(); }
#endif

}  // namespace ltx_test
