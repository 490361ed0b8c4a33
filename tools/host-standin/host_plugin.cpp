#include "host_plugin.h"

#include <dlfcn.h>

#include <stdexcept>
#include <type_traits>

namespace gorvane_host {

namespace {

template <typename Fn>
void resolve(void* handle, const char* name, Fn& fn) {
    dlerror();
    void* sym = dlsym(handle, name);
    if (sym == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error(std::string("plug-in lacks ") + name + (why ? ": " : "") +
                                 (why ? why : ""));
    }
    fn = reinterpret_cast<Fn>(sym);
}

std::wstring textOrEmpty(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

HostPlugin::HostPlugin(const std::string& libraryPath) : path_(libraryPath) {
    // RTLD_LOCAL: like a host, keep the plug-in's symbols out of the global namespace.
    handle_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load " + libraryPath + ": " + (why ? why : "?"));
    }
    try {
        resolve(handle_, "GetPluginType", GetPluginType);
        resolve(handle_, "GetPluginGUID", GetPluginGUID);
        resolve(handle_, "GetPluginDescription", GetPluginDescription);
        resolve(handle_, "GetErrorDescription", GetErrorDescription);
        resolve(handle_, "LoadFile", LoadFile);
        resolve(handle_, "LoadFiles", LoadFiles);
        resolve(handle_, "Interaction_V2", Interaction_V2);
        resolve(handle_, "BSDF_V2", BSDF_V2);
        resolve(handle_, "DataUpdate_V2", DataUpdate_V2);
        resolve(handle_, "Release", Release);
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

HostPlugin::~HostPlugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

std::wstring HostPlugin::type() const {
    const wchar_t* t = nullptr;
    GetPluginType(t);
    return textOrEmpty(t);
}

std::wstring HostPlugin::guid() const {
    const wchar_t* t = nullptr;
    GetPluginGUID(t);
    return textOrEmpty(t);
}

std::wstring HostPlugin::description() const {
    const wchar_t* t = nullptr;
    GetPluginDescription(t);
    return textOrEmpty(t);
}

std::wstring HostPlugin::errorText(int code) const {
    const wchar_t* t = nullptr;
    GetErrorDescription(code, t);
    return textOrEmpty(t);
}

LoadResult HostPlugin::load(const std::wstring& filename, void* initial) const {
    LoadResult r;
    r.instance = initial;
    r.code = LoadFile(filename.c_str(), r.instance);
    if (r.code != 0) r.text = errorText(r.code);
    return r;
}

LoadResult HostPlugin::load(const std::wstring& filename1, const std::wstring& filename2,
                            void* initial) const {
    LoadResult r;
    r.instance = initial;
    r.code = LoadFiles(filename1.c_str(), filename2.c_str(), r.instance);
    if (r.code != 0) r.text = errorText(r.code);
    return r;
}

std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace gorvane_host
