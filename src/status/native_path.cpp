/*
 * Converts narrow UTF-8 paths to file-system paths and back, through text's file-name conversions
 * on Windows and as unchanged bytes elsewhere.
 */
#include "native_path.h"

#include "text.h"

#ifdef _WIN32

std::filesystem::path nativePath(const std::string& utf8) {
    return std::filesystem::path(text::fileNameToWide(utf8));
}

std::string narrowPath(const std::filesystem::path& path) {
    // Unpaired surrogates are kept rather than replaced, so the narrow result leads back to the
    // very same file.
    return text::fileNameFromWide(path.native());
}

#else

std::filesystem::path nativePath(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string narrowPath(const std::filesystem::path& path) { return path.native(); }

#endif
