#pragma once
// Windows tests only: a string value of the current user's registry set for the length of a
// test and put back afterwards (under wine it lands in the scratch prefix's registry). The
// lens-design surfaces read their models folder from such a value.
#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <string>

namespace test_support {

inline std::optional<std::wstring> readUserString(const std::wstring& subKey,
                                                  const std::wstring& name) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                     nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                     value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

// Sets (or, with no value, removes) HKCU\<subKey>\<name>; the destructor restores what was there.
class ScopedUserString {
public:
    ScopedUserString(std::wstring subKey, std::wstring name, std::optional<std::wstring> value)
        : subKey_(std::move(subKey)), name_(std::move(name)), saved_(readUserString(subKey_, name_)) {
        apply(value);
    }
    ~ScopedUserString() { apply(saved_); }
    ScopedUserString(const ScopedUserString&) = delete;
    ScopedUserString& operator=(const ScopedUserString&) = delete;

    // A raw value of any type and size (for values that are too short or not strings).
    static bool setRaw(const std::wstring& subKey, const std::wstring& name, DWORD type,
                       const void* data, DWORD bytes) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), type, data,
                               bytes) == ERROR_SUCCESS;
    }

private:
    void apply(const std::optional<std::wstring>& value) {
        if (value) {
            setRaw(subKey_, name_, REG_SZ, value->c_str(),
                   static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, subKey_.c_str(), name_.c_str());
        }
    }

    std::wstring subKey_;
    std::wstring name_;
    std::optional<std::wstring> saved_;
};

}  // namespace test_support
#endif
