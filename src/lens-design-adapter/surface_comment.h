#pragma once
// The surface's comment text: it names the grating model file below the models folder. Here
// it is decoded, checked as a path, turned into the cache key, and joined into the model and
// cell-map paths.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ltx_platform.h"

namespace ltx {

// UTF-8 bytes up to the first NUL, read `maxBytes` at most, as UTF-16; invalid sequences are
// skipped. A first byte 0x01 is the empty comment.
HostText decodeSurfaceComment(const unsigned char* bytes, std::size_t maxBytes);

// An empty comment, or exactly "reset", asks to forget the failed surfaces.
bool isResetComment(const HostText& comment) noexcept;

// The comment is a plain relative path below the models folder: sub-folders separated by "\"
// or "/", but no ".." component, no drive or ':' anywhere, no leading separator (and so no
// network prefix) and no control character.
bool isModelsFolderPath(const HostText& comment) noexcept;

// Cache key of a surface: the comment's UTF-16 units, bits 0 to 2 of the interpolation
// setting and the exact map number (so that two numbers naming different map files never
// share a surface; -0 and 0 are one number).
std::uint64_t surfaceInstanceKey(const HostText& comment, int interpSetting,
                                 double mapNumber);

// Bytes of the comment as `decodeSurfaceComment` reads them: up to the first NUL, `maxBytes` at
// most.
std::size_t surfaceCommentLength(const unsigned char* bytes, std::size_t maxBytes) noexcept;

// A key of the comment's raw bytes (`bytesHash`: their FNV-1a) with the same interpolation bits
// and map number as `surfaceInstanceKey`: bytes that decode to one comment name one surface, so
// a thread may remember surfaces by it without decoding.
std::uint64_t surfaceCommentBytesKey(std::uint64_t bytesHash, int interpSetting,
                                     double mapNumber) noexcept;

// Model path: the models folder, its separator, then the comment with every "\" and "/"
// turned into the platform's separator.
HostText surfaceModelPath(const HostText& modelsFolder, const HostText& comment);

// Models folder below a root (the lens-design root or the Documents folder): root + DLL +
// Surfaces, joined with the platform's separator.
HostText surfaceModelsFolder(const HostText& root);

// Cell-map path of a model path and a map number: empty for a path of 5 units or fewer, a
// ".json" model or the number -1; the path without its last 5 units + ".gmap" for 0; and
// + "_" + the number in "%f" form + ".gmap" for any other number.
HostText surfaceMapFilePath(const HostText& modelPath, double mapNumber);

}  // namespace ltx
