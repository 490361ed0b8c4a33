// Windows body of the adapter's platform layer. Compiled only by the Windows build.
#ifdef _WIN32

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "ltx_platform.h"

namespace ltx::platform {

namespace {

HKEY toHkey(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::CurrentUser:
        default:
            return HKEY_CURRENT_USER;
    }
}

std::wstring toWin(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());  // wchar_t is a UTF-16 unit here
}

}  // namespace

HostText readRegistryString(RegistryRoot root, std::u16string_view subKey,
                            std::u16string_view valueName) {
    const std::wstring key = toWin(subKey);
    const std::wstring name = toWin(valueName);
    DWORD bytes = 0;
    if (RegGetValueW(toHkey(root), key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS)
        return HostText();
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(toHkey(root), key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                     buffer.data(), &bytes) != ERROR_SUCCESS)
        return HostText();
    // The value ends at its first NUL, or where its stored bytes end when it was written without
    // one (a half unit at the end is dropped); the size reported may or may not count the NUL.
    std::size_t units = bytes / sizeof(wchar_t);
    if (units > buffer.size()) units = buffer.size();
    std::size_t end = 0;
    while (end < units && buffer[end] != L'\0') ++end;
    return HostText(buffer.begin(), buffer.begin() + end);
}

HostText documentsFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return HostText();
    path[MAX_PATH] = L'\0';
    const std::wstring text(path);
    return HostText(text.begin(), text.end());
}

void sleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

static_assert(sizeof(SRWLOCK) == sizeof(void*), "a slim lock is one pointer-sized word");

namespace {
PSRWLOCK srw(void*& word) { return reinterpret_cast<PSRWLOCK>(&word); }
}  // namespace

void SlimLock::lock() { AcquireSRWLockExclusive(srw(srw_)); }
bool SlimLock::try_lock() { return TryAcquireSRWLockExclusive(srw(srw_)) != 0; }
void SlimLock::unlock() { ReleaseSRWLockExclusive(srw(srw_)); }
void SlimLock::lock_shared() { AcquireSRWLockShared(srw(srw_)); }
bool SlimLock::try_lock_shared() { return TryAcquireSRWLockShared(srw(srw_)) != 0; }
void SlimLock::unlock_shared() { ReleaseSRWLockShared(srw(srw_)); }

}  // namespace ltx::platform

#endif  // _WIN32
