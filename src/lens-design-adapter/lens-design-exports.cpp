// The lens-design host's C entry points. Each is a few lines over C++ that never throws.

#include "diffraction.h"
#include "ltx_platform.h"
#include "surface_entry.h"

LTX_EXPORT int UserDiffraction2D(void* record) { return ltx::userDiffraction2D(record); }

LTX_EXPORT int UserParamNames2D(char* data, double* data2) {
    return ltx::userParamNames2D(data, data2);
}

// ---- User-defined surface entry point --------------------------------------------------------

LTX_EXPORT int UserDefinedSurface5(void* rayRecord, void* fixedRecord) {
    return ltx::userDefinedSurface5(rayRecord, fixedRecord);
}

#ifndef _WIN32
// ---- Test controls (Linux test library only) -------------------------------------------------
// Tests that load this library with dlopen reach its own copy of the platform layer here.

LTX_EXPORT void LtxTestSetRegistryString(const char16_t* subKey, const char16_t* valueName,
                                         const char16_t* value) {
    try {
        if (!subKey || !valueName) return;
        if (value)
            ltx::platform::setRegistryStringForTests(subKey, valueName, value);
        else
            ltx::platform::clearRegistryForTests();
    } catch (...) {
    }
}

// A null folder restores "$HOME/Documents".
LTX_EXPORT void LtxTestSetDocumentsFolder(const char16_t* folder) {
    try {
        if (folder)
            ltx::platform::setDocumentsFolderForTests(folder);
        else
            ltx::platform::resetDocumentsFolderForTests();
    } catch (...) {
    }
}
#endif
