/*
 * Loads the plug-in library at run time and binds its ten exported functions to the typed pointers
 * on HostPlugin. The constructor opens the library through a small platform layer (LoadLibraryW
 * and GetProcAddress on Windows, dlopen and dlsym elsewhere). It then resolves each name in turn,
 * and if any name is missing it closes the library again, so a constructed object holds every
 * pointer. The destructor closes the library. The text wrappers hand the plug-in a null wide
 * pointer to fill and copy the result, and load() feeds a caller-chosen starting handle to
 * LoadFile or LoadFiles.
 */
#include "host_plugin.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>
#include <type_traits>

namespace gorvane_host {

namespace {

#ifdef _WIN32
// The Windows host: LoadLibrary and GetProcAddress. A name without a folder is looked for
// beside this program, where the build puts the DLL.
std::wstring widenUtf8(const std::string& text) {
    // Empty text returns at once; otherwise a first call with no buffer only measures how many
    // wide characters the conversion needs.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    // A zero or negative count gives an empty string and the second, filling call is skipped.
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring besideProgram(const std::wstring& name) {
    // A name holding a backslash, slash or drive colon is taken as a path and used unchanged.
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
    // 32768 wide characters is enough for the longest extended-length Windows path; the returned
    // count trims the buffer to the program's path.
    std::wstring exe(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    exe.resize(n);
    const std::size_t slash = exe.find_last_of(L"\\/");
    // The folder part keeps its trailing separator, so C:\tools\host.exe with plugin.dll gives
    // C:\tools\plugin.dll; with no separator the bare name is used.
    return slash == std::wstring::npos ? name : exe.substr(0, slash + 1) + name;
}

void* openLibrary(const std::string& path, std::string& why) {
    HMODULE module = LoadLibraryW(besideProgram(widenUtf8(path)).c_str());
    // GetLastError is read straight after the failed call, before anything else can change it.
    if (module == nullptr) why = "LoadLibrary error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* handle, const char* name, std::string& why) {
    FARPROC sym = GetProcAddress(static_cast<HMODULE>(handle), name);
    if (sym == nullptr) why = "GetProcAddress error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(sym);
}

void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
// RTLD_NOW binds all of the plug-in's undefined symbols at load time, so a missing dependency
// fails here rather than at the first call.
void* openLibrary(const std::string& path, std::string& why) {
    // RTLD_LOCAL: like a host, keep the plug-in's symbols out of the global namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* e = dlerror();
        why = e ? e : "?";
    }
    return handle;
}

void* findSymbol(void* handle, const char* name, std::string& why) {
    // Clears any earlier error so that the dlerror below reports only this lookup.
    dlerror();
    void* sym = dlsym(handle, name);
    if (sym == nullptr) {
        const char* e = dlerror();
        // A null symbol with no pending error leaves why empty, and resolve then leaves the reason
        // out of its message.
        why = e ? e : "";
    }
    return sym;
}

void closeLibrary(void* handle) { dlclose(handle); }
#endif

// Looks up one name and stores it cast to the pointer type of the member it fills; a missing name
// throws with the symbol and, if known, the platform's reason.
template <typename Fn>
void resolve(void* handle, const char* name, Fn& fn) {
    std::string why;
    void* sym = findSymbol(handle, name, why);
    if (sym == nullptr)
        throw std::runtime_error(std::string("plug-in lacks ") + name +
                                 (why.empty() ? "" : ": " + why));
    fn = reinterpret_cast<Fn>(sym);
}

// A null text from the plug-in becomes an empty string.
std::wstring textOrEmpty(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

// The destructor never runs for an object whose constructor threw, so the catch closes the library
// itself before rethrowing.
HostPlugin::HostPlugin(const std::string& libraryPath) : path_(libraryPath) {
    std::string why;
    handle_ = openLibrary(libraryPath, why);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + libraryPath + ": " + why);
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
        closeLibrary(handle_);
        throw;
    }
}

HostPlugin::~HostPlugin() {
    if (handle_ != nullptr) closeLibrary(handle_);
}

// Each getter starts the pointer at null, so a plug-in that leaves it untouched yields an empty
// string.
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

// The plug-in's handle comes back in r.instance just as the call left it, and error text is
// fetched only for a non-zero code, so text stays empty on success.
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

// Treats each wchar_t as one code point and writes it as one to four UTF-8 bytes; values above
// 0x10FFFF become U+FFFD.
std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        // The value passes through the unsigned form of wchar_t so that a signed wchar_t cannot
        // sign-extend into a huge number.
        auto c = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Example: 0x20AC gives 0xE0|0x2 = 0xE2, then 0x80|0x02 = 0x82, then 0x80|0x2C = 0xAC.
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
