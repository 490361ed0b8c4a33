#pragma once
// What one host thread keeps between calls of the entry points, so that a call on a surface
// that exists takes no process-wide lock, writes nothing other threads read and allocates
// nothing: the surfaces the thread has found, by key, the last surface names it hashed, and the
// trace settings it fills for every ray (their small matrices keep their storage from one call
// to the next).
//
// A remembered surface never goes stale: the caches only grow (nothing is ever removed or
// replaced, a failed key is never stored here) and a surface lives until the process ends.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sub-wavelength-halcyne.h"
#include "surface_record.h"

namespace ltx {

class DiffractionInstance;
class SurfaceInstance;

// The last few surfaces one thread has used, by key (a host traces a handful of grating
// surfaces at a time); the oldest entry makes room for a new one.
template <typename T>
class SurfaceMemo {
public:
    T* find(std::uint64_t key) const noexcept {
        for (int i = 0; i < used_; ++i)
            if (keys_[i] == key) return items_[i];
        return nullptr;
    }
    void remember(std::uint64_t key, T* item) noexcept {
        keys_[next_] = key;
        items_[next_] = item;
        next_ = (next_ + 1) % kEntries;
        if (used_ < kEntries) ++used_;
    }

private:
    static constexpr int kEntries = 8;
    std::uint64_t keys_[kEntries] = {};
    T* items_[kEntries] = {};
    int used_ = 0;
    int next_ = 0;
};

// The bytes of the last text (or pair of texts) one thread hashed into a key, with the hash: a
// host names the same surface on every ray, and comparing bytes costs far less than hashing
// them one by one. A span holds a text's bytes and its terminator (or the whole field when the
// text fills it), so equal spans mean equal texts; a span of 0 never matches.
template <std::size_t kFirstBytes, std::size_t kSecondBytes>
class TextHashMemo {
public:
    bool find(const unsigned char* first, const unsigned char* second,
              std::uint64_t& hash) const noexcept {
        if (firstSpan_ == 0 || std::memcmp(first, first_, firstSpan_) != 0) return false;
        if (kSecondBytes != 0 && std::memcmp(second, second_, secondSpan_) != 0) return false;
        hash = hash_;
        return true;
    }
    void remember(const unsigned char* first, std::size_t firstSpan, const unsigned char* second,
                  std::size_t secondSpan, std::uint64_t hash) noexcept {
        firstSpan_ = 0;
        if (firstSpan == 0 || firstSpan > kFirstBytes || secondSpan > kSecondBytes) return;
        std::memcpy(first_, first, firstSpan);
        if (secondSpan != 0) std::memcpy(second_, second, secondSpan);
        secondSpan_ = secondSpan;
        hash_ = hash;
        firstSpan_ = firstSpan;
    }

private:
    unsigned char first_[kFirstBytes];
    unsigned char second_[kSecondBytes == 0 ? 1 : kSecondBytes];
    std::size_t firstSpan_ = 0, secondSpan_ = 0;
    std::uint64_t hash_ = 0;
};

// One per thread, on cache lines of its own, released when the thread ends (thread_state.h).
struct CallScratch {
    SurfaceMemo<DiffractionInstance> diffraction;
    SurfaceMemo<SurfaceInstance> surfaces;
    // The diffraction record's model folder and file name (UTF-16), and their path's hash.
    static constexpr std::size_t kModelFolderBytes = 2 * 265, kModelNameBytes = 2 * 65;
    TextHashMemo<kModelFolderBytes, kModelNameBytes> modelPath;
    // The surface comment's bytes and their hash.
    TextHashMemo<surface_record::kCommentMaxBytes, 0> comment;
    TraceSettings plain;       // surfaces of one cell type: no parameter values
    TraceSettings withParams;  // parameter values of as many cells as the surface has
};

// The calling thread's scratch, made on its first call; null only when it cannot be made
// (no memory), and callers then work without it.
CallScratch* callScratch() noexcept;

}  // namespace ltx
