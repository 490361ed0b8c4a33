#pragma once
// The little of the operating system that the lens-design adapter needs, behind one header:
// the export macro of the host's entry points, UTF-16 host texts (char16_t on every platform,
// so keys and paths behave the same everywhere), the current user's registry string and
// Documents folder, a plain sleep and a slim reader/writer lock. The Windows body asks the
// system; the Linux body (tests and the test library) answers values that tests set: by default
// no registry value and the folder "$HOME/Documents".

#include <string>
#include <string_view>
#ifndef _WIN32
#include <shared_mutex>
#endif

#ifdef _WIN32
#define LTX_EXPORT extern "C" __declspec(dllexport)
#else
#define LTX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace ltx {

// Texts as the host hands them over: UTF-16 code units.
using HostText = std::u16string;

// Root keys of the registry that the adapter reads.
enum class RegistryRoot { CurrentUser };

namespace platform {

// The string value `valueName` under `subKey` (sub-folders separated by backslashes) of `root`,
// without its terminating NUL; the empty text when it is absent or cannot be read.
HostText readRegistryString(RegistryRoot root, std::u16string_view subKey,
                            std::u16string_view valueName);

// The current user's Documents folder, without a trailing separator; empty when unknown.
HostText documentsFolder();

void sleepMilliseconds(unsigned milliseconds);

// Slim reader/writer lock, shared and exclusive; std::shared_lock and std::unique_lock take it.
// On Windows the system's own, usable from its first use without initialisation: the C++
// run-time's std::shared_mutex there sits on a lock that is set up lazily, and threads racing
// for its very first use could each set up one of their own and all hold it "exclusively".
class SlimLock {
public:
    SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
#ifdef _WIN32
    void* srw_ = nullptr;  // the system lock's one pointer-sized word; zero is its unlocked state
#else
    std::shared_mutex mtx_;
#endif
};

#ifndef _WIN32
// Test controls of the Linux body; safe to call while other threads read the values.
void setRegistryStringForTests(std::u16string_view subKey, std::u16string_view valueName,
                               std::u16string_view value);
void clearRegistryForTests();
void setDocumentsFolderForTests(std::u16string_view folder);
// Back to "$HOME/Documents".
void resetDocumentsFolderForTests();
#endif

}  // namespace platform

// UTF-16 to the wide texts of the plug-in and the log: surrogate pairs are decoded where
// wchar_t holds 32 bits; an unpaired surrogate keeps its own value, so nothing is lost.
std::wstring toWide(std::u16string_view text);
// UTF-8 (the platform's narrow form on Linux) to UTF-16; a byte that starts no valid sequence
// becomes one unit of its own value.
HostText utf8ToHost(std::string_view text);
// ASCII to UTF-16, one unit per byte.
HostText asciiToHost(std::string_view text);

}  // namespace ltx
