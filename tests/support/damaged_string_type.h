#pragma once
// Damages the stored size of variable-length string datatypes in an HDF5 file written by the
// fixture writer. The library writes such a type with the size it gives it on disk (16 bytes: a
// length and a heap object id), and takes that size again when it opens the object, whatever was
// stored; data kept beside the type (an attribute's value) was sized from the stored one.
//
// A datatype message starts with a byte holding version and class (class 9: variable length),
// three bytes of class flags (the low four bits of the first: 1 for a string) and the size as
// four little-endian bytes.

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

// Sets the stored size of variable-length string types to `size` and answers how many it changed:
// every one in the file, or with `after` the first one within 64 bytes after the text `after`
// followed by a zero byte (an attribute message holds its name just before its datatype).
inline int damageStringTypeSize(const std::string& path, unsigned char size,
                                const std::string& after = "") {
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto is_type_at = [&](std::size_t k) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[k + i]); };
        return k + 8 <= bytes.size() && (b(0) & 0x0f) == 9 && (b(0) >> 4) >= 1 && (b(1) & 0x0f) == 1 &&
               b(4) == 16 && b(5) == 0 && b(6) == 0 && b(7) == 0;
    };
    int changed = 0;
    if (after.empty()) {
        for (std::size_t k = 0; k + 8 <= bytes.size(); ++k)
            if (is_type_at(k)) {
                bytes[k + 4] = static_cast<char>(size);
                ++changed;
            }
    } else {
        const std::string name = after + '\0';
        const auto it = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        if (it == bytes.end()) return 0;
        const std::size_t from = static_cast<std::size_t>(it - bytes.begin()) + name.size();
        for (std::size_t k = from; k < from + 64 && k + 8 <= bytes.size(); ++k)
            if (is_type_at(k)) {
                bytes[k + 4] = static_cast<char>(size);
                changed = 1;
                break;
            }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    return changed;
}

}  // namespace test_support
