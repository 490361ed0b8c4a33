// Linux body of the adapter's platform layer: no registry and no shell folders here, so both
// answer values that tests set.
#ifndef _WIN32

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ltx_platform.h"

namespace ltx::platform {

namespace {

// One mutex guards both the registry map and the Documents override, so a test setter running on
// another thread never leaves a reader with a half-written value.
struct TestValues {
    std::mutex mtx;
    // Lookups compare the sub-key and the value name exactly, unit for unit.
    std::map<std::pair<HostText, HostText>, HostText> registry;  // (sub-key, value name)
    // An empty optional means there is no override, and documentsFolder falls back to HOME. An
    // empty text set by a test is still an override and is returned as it is.
    std::optional<HostText> documents;
};

// A function-local static is built on its first call, with thread-safe initialisation, so no setup
// order among the entry points is needed.
TestValues& testValues() {
    static TestValues values;
    return values;
}

}  // namespace

// The root is ignored, so every root reads the same map.
HostText readRegistryString(RegistryRoot /*root*/, std::u16string_view subKey,
                            std::u16string_view valueName) {
    TestValues& v = testValues();
    std::lock_guard<std::mutex> lock(v.mtx);
    const auto it = v.registry.find({HostText(subKey), HostText(valueName)});
    return it == v.registry.end() ? HostText() : it->second;
}

HostText documentsFolder() {
    {
        TestValues& v = testValues();
        std::lock_guard<std::mutex> lock(v.mtx);
        // The override is copied out while the lock is held; the lock is released before getenv
        // runs.
        if (v.documents) return *v.documents;
    }
    const char* home = std::getenv("HOME");
    // An unset or empty HOME yields the empty text, meaning unknown. HOME is decoded as UTF-8, so
    // "/home/a" gives "/home/a/Documents".
    if (!home || !*home) return HostText();
    return utf8ToHost(home) + u"/Documents";
}

void sleepMilliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SlimLock::lock() { mtx_.lock(); }
bool SlimLock::try_lock() { return mtx_.try_lock(); }
void SlimLock::unlock() { mtx_.unlock(); }
void SlimLock::lock_shared() { mtx_.lock_shared(); }
bool SlimLock::try_lock_shared() { return mtx_.try_lock_shared(); }
void SlimLock::unlock_shared() { mtx_.unlock_shared(); }

void setRegistryStringForTests(std::u16string_view subKey, std::u16string_view valueName,
                               std::u16string_view value) {
    TestValues& v = testValues();
    std::lock_guard<std::mutex> lock(v.mtx);
    // Replaces any earlier value stored for the same pair.
    v.registry[{HostText(subKey), HostText(valueName)}] = HostText(value);
}

void clearRegistryForTests() {
    TestValues& v = testValues();
    std::lock_guard<std::mutex> lock(v.mtx);
    // Only the registry is cleared; the Documents override stays.
    v.registry.clear();
}

void setDocumentsFolderForTests(std::u16string_view folder) {
    TestValues& v = testValues();
    std::lock_guard<std::mutex> lock(v.mtx);
    v.documents = HostText(folder);
}

void resetDocumentsFolderForTests() {
    TestValues& v = testValues();
    std::lock_guard<std::mutex> lock(v.mtx);
    v.documents.reset();
}

}  // namespace ltx::platform

#endif  // !_WIN32
