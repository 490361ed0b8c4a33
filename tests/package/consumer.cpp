// A host of the installed library: loads the model named on the command line through the ten
// declared functions, traces one ray, and checks what a host relies on. Built twice: linked to the
// library, and (GORVANE_DLOPEN) resolving the same names with dlopen/dlsym into pointers of the
// declared types.
#include <gorvane/halcyne-plugin_V2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef GORVANE_DLOPEN
#include <dlfcn.h>
#endif

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// The ten functions as pointers of the header's types.
struct Plugin {
    decltype(&::GetPluginType) getType = nullptr;
    decltype(&::GetPluginGUID) getGuid = nullptr;
    decltype(&::GetPluginDescription) getDescription = nullptr;
    decltype(&::GetErrorDescription) getErrorDescription = nullptr;
    decltype(&::LoadFile) loadFile = nullptr;
    decltype(&::LoadFiles) loadFiles = nullptr;
    decltype(&::Interaction_V2) interaction = nullptr;
    decltype(&::BSDF_V2) bsdf = nullptr;
    decltype(&::DataUpdate_V2) dataUpdate = nullptr;
    decltype(&::Release) release = nullptr;
};

#ifdef GORVANE_DLOPEN
template <class F>
void resolve(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(handle, name));
    if (!fn) {
        std::fprintf(stderr, "FAILED: %s not found in %s\n", name, GORVANE_DLOPEN);
        std::exit(1);
    }
}

Plugin open_plugin() {
    void* handle = ::dlopen(GORVANE_DLOPEN, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "FAILED: dlopen: %s\n", ::dlerror());
        std::exit(1);
    }
    Plugin p;
    resolve(handle, "GetPluginType", p.getType);
    resolve(handle, "GetPluginGUID", p.getGuid);
    resolve(handle, "GetPluginDescription", p.getDescription);
    resolve(handle, "GetErrorDescription", p.getErrorDescription);
    resolve(handle, "LoadFile", p.loadFile);
    resolve(handle, "LoadFiles", p.loadFiles);
    resolve(handle, "Interaction_V2", p.interaction);
    resolve(handle, "BSDF_V2", p.bsdf);
    resolve(handle, "DataUpdate_V2", p.dataUpdate);
    resolve(handle, "Release", p.release);
    return p;  // the library stays loaded until the process ends, as a host keeps it
}
#else
Plugin open_plugin() {
    return Plugin{&::GetPluginType, &::GetPluginGUID,  &::GetPluginDescription,
                  &::GetErrorDescription, &::LoadFile, &::LoadFiles, &::Interaction_V2,
                  &::BSDF_V2, &::DataUpdate_V2, &::Release};
}
#endif

bool has_text(const wchar_t* s) { return s != nullptr && s[0] != L'\0'; }

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
        return 2;
    }
    const Plugin p = open_plugin();

    const wchar_t* text = nullptr;
    check(p.getType(text) == 0 && has_text(text), "GetPluginType gives a text");
    text = nullptr;
    check(p.getGuid(text) == 0 && has_text(text), "GetPluginGUID gives a text");
    text = nullptr;
    check(p.getDescription(text) == 0 && has_text(text), "GetPluginDescription gives a text");

    // A file that does not exist: an error code with a text, and no handle.
    void* missing = nullptr;
    const int code = p.loadFile(wide(std::string(argv[1]) + ".absent.gswm").c_str(), missing);
    check(code != 0 && missing == nullptr, "LoadFile refuses a missing file");
    text = nullptr;
    check(p.getErrorDescription(code, text) == 0 && has_text(text), "the refusal has a text");

    void* instance = nullptr;
    const int loaded = p.loadFile(wide(argv[1]).c_str(), instance);
    check(loaded == 0 && instance != nullptr, "LoadFile loads the model");
    if (loaded != 0 || instance == nullptr) return 1;

    // One ray at normal incidence from air into glass: some ray leaves, with a unit direction,
    // a positive energy, and the answer's sign telling the side it leaves on.
    double direction[3] = {0.0, 0.0, 1.0};
    BsdfPluginInteraction_V2 ray{};
    ray.instance = instance;
    ray.direction = direction;
    ray.lambda = 550.0;
    ray.esr = 1.0;
    ray.n1 = 1.0;
    ray.n2 = 1.5;
    const int result = p.interaction(&ray);
    const double norm = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                  direction[2] * direction[2]);
    check(result != 0, "Interaction_V2 answers an outgoing ray");
    check(std::abs(norm - 1.0) < 1e-9, "the outgoing direction is a unit vector");
    check(std::isfinite(ray.energy) && ray.energy > 0.0, "the energy is positive");
    check((result > 0) == (direction[2] > 0.0), "the sign of the answer follows the direction");

    BsdfPluginBSDF_V2 bsdf{};
    bsdf.instance = instance;
    check(p.bsdf(&bsdf) == 0.0, "BSDF_V2 answers 0");
    BsdfPluginData_V2 data{};
    data.instance = instance;
    check(p.dataUpdate(&data) == 0, "DataUpdate_V2 answers 0");
    check(p.release(instance) == 0, "Release");

    if (failures == 0) std::printf("package consumer: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
