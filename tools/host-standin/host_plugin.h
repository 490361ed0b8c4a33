#pragma once
// Host stand-in: loads the plug-in library the way the optical-simulation host does (dlopen,
// the ten unmangled names resolved with dlsym) and drives it through typed function pointers.
// Tests, benchmarks and the gorvane-host program use it; it knows nothing of the library's
// insides beyond the host records.

#include <string>

#include "halcyne-plugin_V2.h"

namespace gorvane_host {

// The host's view of the ten functions: the types the installed header declares.
using GetTextFn = decltype(&::GetPluginType);
using GetErrorDescriptionFn = decltype(&::GetErrorDescription);
using LoadFileFn = decltype(&::LoadFile);
using LoadFilesFn = decltype(&::LoadFiles);
using InteractionFn = decltype(&::Interaction_V2);
using BsdfFn = decltype(&::BSDF_V2);
using DataUpdateFn = decltype(&::DataUpdate_V2);
using ReleaseFn = decltype(&::Release);

// Outcome of one load as a host sees it.
struct LoadResult {
    int code = 0;               // 0: loaded
    void* instance = nullptr;   // the handle (as left by the call)
    std::wstring text;          // GetErrorDescription(code)
};

class HostPlugin {
public:
    // Opens the library and resolves every name; throws std::runtime_error naming what failed.
    explicit HostPlugin(const std::string& libraryPath = GORVANE_PLUGIN_PATH);
    ~HostPlugin();
    HostPlugin(const HostPlugin&) = delete;
    HostPlugin& operator=(const HostPlugin&) = delete;

    const std::string& path() const { return path_; }

    GetTextFn GetPluginType = nullptr;
    GetTextFn GetPluginGUID = nullptr;
    GetTextFn GetPluginDescription = nullptr;
    GetErrorDescriptionFn GetErrorDescription = nullptr;
    LoadFileFn LoadFile = nullptr;
    LoadFilesFn LoadFiles = nullptr;
    InteractionFn Interaction_V2 = nullptr;
    BsdfFn BSDF_V2 = nullptr;
    DataUpdateFn DataUpdate_V2 = nullptr;
    ReleaseFn Release = nullptr;

    // Convenience wrappers doing what a host does with the raw calls.
    std::wstring type() const;
    std::wstring guid() const;
    std::wstring description() const;
    std::wstring errorText(int code) const;
    // LoadFile; `instance` starts as `initial` so a caller can see whether it was touched.
    LoadResult load(const std::wstring& filename, void* initial = nullptr) const;
    // LoadFiles with two names.
    LoadResult load(const std::wstring& filename1, const std::wstring& filename2,
                    void* initial = nullptr) const;

private:
    std::string path_;
    void* handle_ = nullptr;
};

// Host texts are wide; terminals and logs want UTF-8.
std::string toUtf8(const std::wstring& text);

}  // namespace gorvane_host
