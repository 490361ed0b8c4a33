#pragma once
// Narrow paths in this library are UTF-8 on every platform. The file system wants its own form:
// the same bytes on Linux, UTF-16 on Windows (whose narrow file calls would read the bytes in the
// active code page and could open another file than the one named).

#include <filesystem>
#include <string>
#include <string_view>

// The file-system form of a narrow UTF-8 path. Bytes that are not UTF-8 are kept, one
// character each, so every narrow name converts; nothing here throws but bad_alloc.
std::filesystem::path nativePath(const std::string& utf8);

// The narrow UTF-8 form of a file-system path (the inverse of nativePath for UTF-8 names).
std::string narrowPath(const std::filesystem::path& path);

namespace native_path_detail {
// UTF-8 to UTF-16 code units; a byte that starts no valid sequence becomes the unit of its own
// value. Three-byte forms of surrogates are decoded too, so a lone surrogate of a wide host name
// survives the trip through UTF-8.
std::u16string utf8ToUtf16(std::string_view bytes);
// UTF-16 code units to UTF-8; a lone surrogate is written in its three-byte form.
std::string utf16ToUtf8(std::u16string_view units);
}  // namespace native_path_detail
