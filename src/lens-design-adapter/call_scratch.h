#pragma once
// What one host thread keeps between calls of the entry points, so that a call on a surface
// that exists takes no process-wide lock, writes nothing other threads read and allocates
// nothing: the surfaces the thread has found, by key, and the trace settings it fills for
// every ray (their small matrices keep their storage from one call to the next).
//
// A remembered surface never goes stale: the caches only grow (nothing is ever removed or
// replaced, a failed key is never stored here) and a surface lives until the process ends.

#include <cstdint>

#include "ltx_platform.h"
#include "sub-wavelength-halcyne.h"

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

// Aligned to a cache line: blocks of different threads never share one.
struct alignas(64) CallScratch final : platform::ThreadBlock {
    SurfaceMemo<DiffractionInstance> diffraction;
    SurfaceMemo<SurfaceInstance> surfaces;
    TraceSettings plain;       // surfaces of one cell type: no parameter values
    TraceSettings withParams;  // parameter values of as many cells as the surface has
};

// The calling thread's scratch, made on its first call; null only when it cannot be made
// (no memory, no slot), and callers then work without it.
CallScratch* callScratch() noexcept;

}  // namespace ltx
