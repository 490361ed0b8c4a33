#pragma once
// Narrow paths in this library are UTF-8 on every platform. The file system wants its own form:
// the same bytes on Linux, UTF-16 on Windows (whose narrow file calls would read the bytes in the
// active code page and could open another file than the one named).

#include <filesystem>
#include <string>

// The file-system form of a narrow UTF-8 path (see text::fileNameToUtf16 for names that are
// not UTF-8); nothing here throws but bad_alloc.
std::filesystem::path nativePath(const std::string& utf8);

// The narrow UTF-8 form of a file-system path (the inverse of nativePath for UTF-8 names).
std::string narrowPath(const std::filesystem::path& path);
