// The ten functions the optical-simulation host calls. This is the only C interface of the
// library; each entry catches everything, because an exception that reached the host would
// take its whole process down.
#include "halcyne-plugin_V2.h"
#include "sub-wavelength-halcyne.h"

#ifdef _WIN32
#define GORVANE_EXPORT  // exported by the DLL's module-definition file
#else
#define GORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

GORVANE_EXPORT int GetPluginType(const wchar_t*& pluginType) {
    pluginType = GratingSurface::PluginType.c_str();
    return 0;
}

GORVANE_EXPORT int GetPluginGUID(const wchar_t*& pluginGuid) {
    pluginGuid = GratingSurface::PluginGuid.c_str();
    return 0;
}

GORVANE_EXPORT int GetPluginDescription(const wchar_t*& pluginDesc) {
    pluginDesc = GratingSurface::PluginDescription.c_str();
    return 0;
}

GORVANE_EXPORT int GetErrorDescription(int error, const wchar_t*& description) {
    description = GratingSurface::ErrorDescriptions.get(error);
    return 0;
}

GORVANE_EXPORT int LoadFile(const wchar_t* filename, void*& instance) {
    return loadSurfaceForHost(filename, L"", instance);
}

GORVANE_EXPORT int LoadFiles(const wchar_t* filename1, const wchar_t* filename2,
                             void*& instance) {
    return loadSurfaceForHost(filename1, filename2, instance);
}

// A ray whose interaction failed leaves with nothing: result 0 and energy 0.
GORVANE_EXPORT int Interaction_V2(BsdfPluginInteraction_V2* ray) {
    if (ray == nullptr) return 0;
    int result = 0;
    if (ray->instance != nullptr && ray->direction != nullptr) {
        try {
            result = static_cast<GratingSurface*>(ray->instance)->Interaction_V2(ray);
        } catch (...) {
            result = 0;
        }
    }
    if (result == 0) ray->energy = 0.0;
    return result;
}

GORVANE_EXPORT double BSDF_V2(BsdfPluginBSDF_V2* param) {
    try {
        return GratingSurface::BSDF_V2(param);
    } catch (...) {
        return 0.0;
    }
}

GORVANE_EXPORT int DataUpdate_V2(BsdfPluginData_V2* data) {
    try {
        return GratingSurface::DataUpdate_V2(data);
    } catch (...) {
        return 0;
    }
}

GORVANE_EXPORT int Release(void* instance) {
    delete static_cast<GratingSurface*>(instance);  // destroys the map, then the model
    return 0;
}

}  // extern "C"
