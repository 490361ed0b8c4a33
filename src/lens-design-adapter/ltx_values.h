#pragma once
// How the adapter reads the host's numbers and builds its cache keys: the one conversion of a
// host double to an integer, the 64-bit FNV-1a hash (over bytes, and over every 16-bit unit of
// a host text) and the combination step that folds further values into a key.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace ltx {

// Every "integer" the host passes as a double: NaN is 0, values beyond the int range are
// clamped to it, everything else is truncated toward zero.
inline int hostInt(double v) noexcept {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// FNV-1a over bytes.
inline std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = kFnvOffsetBasis) noexcept {
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

// FNV-1a over both bytes of every unit (low byte first), so texts that differ only in a high
// byte never share a hash.
inline std::uint64_t fnv1a64Units(std::u16string_view units,
                                  std::uint64_t h = kFnvOffsetBasis) noexcept {
    for (const char16_t u : units) {
        h ^= static_cast<unsigned char>(u & 0xFF);
        h *= kFnvPrime;
        h ^= static_cast<unsigned char>(u >> 8);
        h *= kFnvPrime;
    }
    return h;
}

// Folds v into seed, in the manner of the classic hash_combine step.
inline std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t v) noexcept {
    return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// The exact cell-map number as a key value: numbers that name different map files never share
// a surface. -0 names the same map as 0.
inline std::uint64_t mapNumberKeyBits(double mapNumber) noexcept {
    if (mapNumber == 0.0) mapNumber = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &mapNumber, sizeof bits);
    return bits;
}

}  // namespace ltx
