// Dispatch of the user-defined surface's requests and its cache of grating surfaces.
//
// The cache is process-wide and shared by every host thread. Surfaces are never removed, so a
// thread remembers the ones it found (call_scratch.h) and its later requests on them take no
// lock at all. A first request on a surface that is already built takes shared ownership; a
// surface that is missing is built under exclusive ownership, reached through upgrade
// ownership so that two requests missing the same surface build it once. Keys whose
// construction failed are remembered under a lock of their own and refused at once until a
// reset (a failed key is never remembered by a thread).
#include "surface_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "call_scratch.h"
#include "ltx_platform.h"
#include "ltx_trace.h"
#include "surface_comment.h"
#include "surface_instance.h"
#include "surface_lock.h"
#include "surface_record.h"

namespace ltx {

namespace {

namespace rec = surface_record;

class SurfaceCache {
public:
    SurfaceUpgradeLock lock;
    // Looked up and changed only under `lock`.
    std::map<std::uint64_t, std::unique_ptr<SurfaceInstance>> instances;

    SurfaceInstance* find(std::uint64_t key) const {
        const auto it = instances.find(key);
        return it == instances.end() ? nullptr : it->second.get();
    }
};

SurfaceCache& surfaceCache() {
    static SurfaceCache cache;
    return cache;
}

class FailedKeys {
public:
    bool has(std::uint64_t key) {
        std::lock_guard<std::mutex> lk(mtx_);
        return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
    }
    void add(std::uint64_t key) noexcept {
        std::lock_guard<std::mutex> lk(mtx_);
        try {
            keys_.push_back(key);
        } catch (...) {
            // Not remembering only costs another attempt at the next request.
        }
    }
    void clear() {
        std::lock_guard<std::mutex> lk(mtx_);
        keys_.clear();
    }

private:
    std::mutex mtx_;
    std::vector<std::uint64_t> keys_;
};

FailedKeys& failedKeys() {
    static FailedKeys keys;
    return keys;
}

constexpr char kCommentRefused[] =
    "Error: The comment is not a file path below the models folder: ";

// Shared ownership of the cache, released when it goes out of scope.
class SharedOwnership {
public:
    explicit SharedOwnership(SurfaceUpgradeLock& lock) : lock_(lock) {}
    SharedOwnership(const SharedOwnership&) = delete;
    SharedOwnership& operator=(const SharedOwnership&) = delete;
    ~SharedOwnership() { lock_.unlock_shared(); }

private:
    SurfaceUpgradeLock& lock_;
};

HostText modelPathOf(const HostText& comment) {
    HostText root = platform::readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\Lentara",
                                                 u"LentaraRoot");
    if (root.empty()) root = platform::documentsFolder();
    // Without a root the folder would hang from the file system's root: nothing is opened.
    if (root.empty()) throw std::runtime_error("No lens-design root and no Documents folder.");
    return surfaceModelPath(surfaceModelsFolder(root), comment);
}

// Builds the surface of `key` under exclusive ownership. True with the instance stored;
// false when the construction failed (traced, key remembered).
bool construct(SurfaceCache& cache, std::uint64_t key, const HostText& comment,
               const SurfaceRay& ray) noexcept {
    HostText modelPath;
    try {
        modelPath = modelPathOf(comment);
        auto instance = std::make_unique<SurfaceInstance>(modelPath, ray);
        cache.instances.emplace(key, std::move(instance));
        return true;
    } catch (const std::exception& e) {
        failedKeys().add(key);
        traceCannotLoad(modelPath, e.what());
    } catch (...) {
        failedKeys().add(key);
        traceCannotLoad(modelPath, nullptr);
    }
    return false;
}

// The surface of `key`, with shared ownership of the cache held; null (and nothing held)
// when it cannot be built.
SurfaceInstance* acquire(std::uint64_t key, const HostText& comment, const SurfaceRay& ray) {
    SurfaceCache& cache = surfaceCache();
    for (;;) {
        cache.lock.lock_shared();
        if (SurfaceInstance* found = cache.find(key)) return found;
        if (!cache.lock.try_unlock_shared_and_lock_upgrade()) {
            // Another request is building a surface: let it finish, then look again.
            cache.lock.unlock_shared();
            platform::sleepMilliseconds(100);
            continue;
        }
        cache.lock.unlock_upgrade_and_lock();
        SurfaceInstance* found = cache.find(key);
        if (!found && failedKeys().has(key)) {
            // A request that held the lock before us tried this key and failed.
            cache.lock.unlock();
            traceFailedForComment();
            return nullptr;
        }
        if (!found) {
            if (!construct(cache, key, comment, ray)) {
                cache.lock.unlock();
                return nullptr;
            }
            found = cache.find(key);
        }
        cache.lock.unlock_and_lock_shared();
        return found;
    }
}

void paraxialTrace(const SurfaceRay& ray) {
    ray.setRayDouble(rec::kNormal, 0.0);
    ray.setRayDouble(rec::kNormal + 8, 0.0);
    ray.setRayDouble(rec::kNormal + 16, -1.0);
    const double nBefore = ray.approachIndex();
    const double nAfter = ray.exitIndex();
    const double P = (2.0 * ray.param(rec::kFirstAsphere) + ray.curvature()) * (nAfter - nBefore);
    const auto d = ray.cosine();
    if (d[2] == 0.0) return;
    const auto p = ray.position();
    const double l = (d[0] / d[2] * nBefore - P * p[0]) / nAfter;
    const double m = (d[1] / d[2] * nBefore - P * p[1]) / nAfter;
    const double s = std::sqrt(1.0 / (1.0 + l * l + m * m));
    if (!std::isfinite(l * s) || !std::isfinite(m * s) || !std::isfinite(s))
        throw std::domain_error("The paraxial direction is not finite.");
    const double sign = ray.mirrorSpaceAfterSurface() ? -1.0 : 1.0;
    ray.setRayDouble(rec::kDirection, sign * l * s);
    ray.setRayDouble(rec::kDirection + 8, sign * m * s);
    ray.setRayDouble(rec::kDirection + 16, sign * s);
    ray.setRayDouble(rec::kTraceMarker, 1.0);
    ray.setRayDouble(rec::kPath, 0.0);
}

void traceRequestFailure(int type, const char* what) noexcept {
    switch (type) {
        case 3: traceCannotSag(what); break;
        case 4: traceCannotParaxial(what); break;
        case 5: traceCannotReal(what); break;
        case 6: traceCannotGradient(what); break;
        default: break;
    }
}

// The request itself, under shared ownership.
int request(SurfaceInstance& instance, const SurfaceRay& ray, int type) noexcept {
    try {
        switch (type) {
            case 3: {
                const auto p = ray.position();
                ray.setRayDouble(rec::kSag, instance.evenAsphereSag(p[0], p[1], ray.curvature(),
                                                                    ray.conic(), ray));
                ray.setRayDouble(rec::kSag2, 0.0);
                return 0;
            }
            case 4:
                paraxialTrace(ray);
                return 0;
            case 5: {
                const int r = instance.interactionReal(ray);
                if (r != 0) traceSurfReturn(r);
                return r;
            }
            case 6:
                for (int i = 0; i < 4; ++i) ray.setRayDouble(rec::kGradient + 8 * i, 0.0);
                return 0;
            default:
                return 0;
        }
    } catch (const std::exception& e) {
        traceRequestFailure(type, e.what());
    } catch (...) {
        traceRequestFailure(type, nullptr);
    }
    return -1;
}

// FNV-1a of the comment's raw bytes; from the thread's scratch when they are the bytes it
// hashed last (a host names the same surface on every ray).
std::uint64_t commentHash(const unsigned char* bytes, CallScratch* scratch) noexcept {
    std::uint64_t h;
    if (scratch && scratch->comment.find(bytes, nullptr, h)) return h;
    const std::size_t n = surfaceCommentLength(bytes, rec::kCommentMaxBytes);
    h = fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes), n));
    // The bytes with their NUL, or all of them when no NUL ends them within the limit.
    if (scratch)
        scratch->comment.remember(bytes, n < rec::kCommentMaxBytes ? n + 1 : n, nullptr, 0, h);
    return h;
}

int cachedSurfaceRequest(const SurfaceRay& ray, int type) {
    const unsigned char* commentBytes = ray.fixedBytes() + rec::kComment;
    const int interp = ray.intParam(rec::kInterpSetting);
    const double mapNumber = ray.param(rec::kMapNumber);
    // A surface this thread has used before: no decoding, no lock. Only surfaces that exist
    // are remembered, so the comment was a valid path and its key had not failed.
    CallScratch* scratch = callScratch();
    const std::uint64_t bytesKey =
        surfaceCommentBytesKey(commentHash(commentBytes, scratch), interp, mapNumber);
    if (SurfaceInstance* known = scratch ? scratch->surfaces.find(bytesKey) : nullptr) {
        if (verboseOn()) traceComment(decodeSurfaceComment(commentBytes, rec::kCommentMaxBytes));
        return request(*known, ray, type);
    }

    const HostText comment = decodeSurfaceComment(commentBytes, rec::kCommentMaxBytes);
    traceComment(comment);
    if (isResetComment(comment)) {
        traceResettingFailedList();
        failedKeys().clear();
        return -1;
    }
    if (!isModelsFolderPath(comment)) {
        logError(kCommentRefused, comment);
        return -1;
    }
    const std::uint64_t key = surfaceInstanceKey(comment, interp, mapNumber);
    if (failedKeys().has(key)) {
        traceFailedForComment();
        return -1;
    }
    SurfaceInstance* instance = acquire(key, comment, ray);
    if (instance == nullptr) return -1;
    SharedOwnership held(surfaceCache().lock);
    if (scratch) scratch->surfaces.remember(bytesKey, instance);
    return request(*instance, ray, type);
}

void writeText(const SurfaceRay& ray, const char* text) noexcept {
    std::memcpy(ray.rayBytes() + rec::kText, text, std::strlen(text) + 1);
}

}  // namespace

SurfaceInstance::SurfaceInstance(const HostText& modelPath, const SurfaceRay& ray) {
    const int T = ray.intParam(rec::kTestMode);
    const std::wstring model = toWide(modelPath);
    const std::wstring map = toWide(surfaceMapFilePath(modelPath, ray.param(rec::kMapNumber)));
    surface_ = std::make_unique<GratingSurface>(model.c_str(), map.c_str(), (T & 1) != 0,
                                                (T & 16) != 0, true,
                                                ray.intParam(rec::kInterpSetting));
    traceConstructStart();
}

SurfaceInstance::SurfaceInstance(std::unique_ptr<GratingSurface> surface)
    : surface_(std::move(surface)) {}

int userDefinedSurface5(void* rayRecord, void* fixedRecord) noexcept {
    if (rayRecord == nullptr || fixedRecord == nullptr) return -1;
    try {
        const SurfaceRay ray(rayRecord, fixedRecord);
        const int type = ray.callType();
        switch (type) {
            case 0: {
                const int numb = ray.numb();
                if (numb == 0) writeText(ray, "---");
                else if (numb == 1 || numb == 2) writeText(ray, "");
                return 0;
            }
            case 1:
                writeText(ray, surfaceParamName(ray.numb()));
                return 0;
            case 7:
                ray.clearParams();
                return 0;
            default:
                return cachedSurfaceRequest(ray, type);
        }
    } catch (...) {
        return -1;
    }
}

}  // namespace ltx
