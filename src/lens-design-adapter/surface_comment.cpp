// Comment decoding, its path rules, the cache key and the paths built from a comment.
#include "surface_comment.h"

#include <cstdio>
#include <cstring>

#include "ltx_values.h"
#include "text.h"

namespace ltx {

namespace {

#ifdef _WIN32
// Turns a surface's comment bytes into UTF-16, accepts it only as a relative path below the models
// folder, and derives both cache keys and the model and cell-map paths from it. Both keys fold in
// the same three interpolation bits and the map number's bits after one seeded hash: the UTF-16
// units for the instance key, the raw bytes for the bytes key. The separator written into paths is
// fixed at compile time.
constexpr char16_t kSeparator = u'\\';
#else
constexpr char16_t kSeparator = u'/';
#endif

// Both slashes count as separators on every platform, so a comment written with either one is read
// the same way.
bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

HostText decodeSurfaceComment(const unsigned char* bytes, std::size_t maxBytes) {
    if (bytes == nullptr || maxBytes == 0) return {};
    const std::size_t n = surfaceCommentLength(bytes, maxBytes);
    // A leading 0x01 byte gives the empty comment, which isResetComment treats as a reset request.
    if (n == 0 || bytes[0] == 0x01) return {};
    // Invalid sequences are dropped; a valid character right after a cut one is kept.
    return text::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), n),
                             text::Invalid::skip);
}

bool isResetComment(const HostText& comment) noexcept {
    return comment.empty() || comment == u"reset";
}

bool isModelsFolderPath(const HostText& comment) noexcept {
    if (comment.empty() || isSeparator(comment.front())) return false;
    std::size_t start = 0;
    // The loop runs one step past the end, so the last component is checked as if a separator
    // closed it; for "a/.." at i = 4, start = 2, the two-unit ".." is refused.
    for (std::size_t i = 0; i <= comment.size(); ++i) {
        if (i < comment.size()) {
            const char16_t c = comment[i];
            // This rejects C0 controls, DEL and the C1 range 0x80 to 0x9f.
            if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return false;
            if (c == u':') return false;  // a drive, or a stream name on Windows
            if (!isSeparator(c)) continue;
        }
        // One component ends here: only ".." could climb out of the folder.
        if (i - start == 2 && comment[start] == u'.' && comment[start + 1] == u'.') return false;
        start = i + 1;
    }
    return true;
}

std::uint64_t surfaceInstanceKey(const HostText& comment, int interpSetting,
                                 double mapNumber) {
    std::uint64_t key = hashCombine(123, fnv1a64Units(comment));
    // Only bits 0 to 2 enter the key, so settings that differ only in higher bits share one
    // surface.
    for (int bit = 0; bit < 3; ++bit)
        key = hashCombine(key, static_cast<std::uint64_t>((interpSetting >> bit) & 1));
    return hashCombine(key, mapNumberKeyBits(mapNumber));
}

std::size_t surfaceCommentLength(const unsigned char* bytes, std::size_t maxBytes) noexcept {
    if (bytes == nullptr || maxBytes == 0) return 0;
    const void* nul = std::memchr(bytes, 0, maxBytes);
    // With no NUL within the limit, all maxBytes bytes count as the comment.
    return nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) : maxBytes;
}

std::uint64_t surfaceCommentBytesKey(std::uint64_t bytesHash, int interpSetting,
                                     double mapNumber) noexcept {
    std::uint64_t key = hashCombine(321, bytesHash);
    for (int bit = 0; bit < 3; ++bit)
        key = hashCombine(key, static_cast<std::uint64_t>((interpSetting >> bit) & 1));
    return hashCombine(key, mapNumberKeyBits(mapNumber));
}

HostText surfaceModelsFolder(const HostText& root) {
    HostText folder = root;
    // A separator is added only when the root lacks one, so "C:\x" and "C:\x\" both give
    // "C:\x\DLL\Surfaces".
    if (!folder.empty() && !isSeparator(folder.back())) folder += kSeparator;
    folder += u"DLL";
    folder += kSeparator;
    folder += u"Surfaces";
    return folder;
}

HostText surfaceModelPath(const HostText& modelsFolder, const HostText& comment) {
    HostText path = modelsFolder;
    path += kSeparator;
    for (char16_t c : comment) path += isSeparator(c) ? kSeparator : c;
    return path;
}

HostText surfaceMapFilePath(const HostText& modelPath, double mapNumber) {
    const std::size_t L = modelPath.size();
    if (L <= 5) return {};
    if (modelPath.compare(L - 5, 5, u".json") == 0) return {};
    if (mapNumber == -1.0) return {};
    HostText map = modelPath.substr(0, L - 5);
    // For map number 2.5 the path loses its last 5 units and gains "_2.500000.gmap"; for 0 it
    // gains only ".gmap".
    if (mapNumber != 0.0) {
        // "%f" as the "C" locale writes it: a host's locale must not change the file name.
        map += u'_';
        for (const char c : text::fixed6(mapNumber)) map += static_cast<char16_t>(c);
    }
    map += u".gmap";
    return map;
}

}  // namespace ltx
