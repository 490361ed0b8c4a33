// The diffraction entry points: record fields, paths, key, parameter names, the cache of
// surfaces and its lock protocol.

#include "diffraction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "call_scratch.h"
#include "ltx_trace.h"
#include "text.h"

namespace fs = std::filesystem;

namespace ltx {

// ---- Record ---------------------------------------------------------------------------------

HostText DiffractionRay::text(std::size_t offset, std::size_t maxUnits) const {
    HostText out;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        char16_t u;
        std::memcpy(&u, p_ + offset + 2 * i, sizeof u);
        if (u == u'\0') break;
        out.push_back(u);
    }
    return out;
}

std::uint64_t DiffractionRay::hashText(std::size_t offset, std::size_t maxUnits,
                                       std::uint64_t h) const noexcept {
    for (std::size_t i = 0; i < maxUnits; ++i) {
        char16_t u;
        std::memcpy(&u, p_ + offset + 2 * i, sizeof u);
        if (u == u'\0') break;
        h = fnv1a64Units(std::u16string_view(&u, 1), h);
    }
    return h;
}

double DiffractionRay::pairValue(int k, int which) const noexcept {
    if (k < 1 || k > rec::kMaxPairs) return 0.0;
    if (pairCount() < 2 * k) return 0.0;
    const std::size_t at = rec::kPairs + 16 * static_cast<std::size_t>(k - 1) + (which == 1 ? 0 : 8);
    return get(at);
}

// ---- Paths, key and names -------------------------------------------------------------------

HostText makeModelPath(const DiffractionRay& ray) {
    return ray.text(rec::kModelFolder, rec::kModelFolderUnits) + u"\\" +
           ray.text(rec::kModelName, rec::kModelNameUnits);
}

std::string narrowPath(const HostText& path) {
    std::string out(path.size(), '\0');
    for (std::size_t i = 0; i < path.size(); ++i) out[i] = static_cast<char>(path[i] & 0xFF);
    return out;
}

HostText makeMapFilePath(const DiffractionRay& ray) {
    const HostText model = makeModelPath(ray);
    if (model.size() <= 5) return HostText();
    if (model.compare(model.size() - 5, 5, u".json") == 0) return HostText();
    const bool numbered = ray.pairCount() >= 12;
    const double g = ray.pairValue(6, 1);
    HostText map = model.substr(0, model.size() - 5);
    if (numbered && g == -1.0) return HostText();
    if (numbered && g != 0.0) {
        // "%f" as the "C" locale writes it: a host's locale must not change the file name.
        map += u"_" + asciiToHost(text::fixed6(g));
    }
    return map + u".gmap";
}

namespace {

// The same value as hashing makeModelPath(ray): folder, one backslash, name.
std::uint64_t modelPathHash(const DiffractionRay& ray) noexcept {
    std::uint64_t h = ray.hashText(rec::kModelFolder, rec::kModelFolderUnits, kFnvOffsetBasis);
    h = fnv1a64Units(u"\\", h);
    return ray.hashText(rec::kModelName, rec::kModelNameUnits, h);
}

std::uint64_t withSettings(std::uint64_t h, const DiffractionRay& ray) noexcept {
    const int interp = hostInt(ray.pairValue(5, 1));
    for (int bit = 0; bit < 3; ++bit) h = hashCombine(h, (interp >> bit) & 1);
    // A record with fewer than twelve values uses the map of number 0.
    const double mapNumber = ray.pairCount() >= 12 ? ray.pairValue(6, 1) : 0.0;
    return hashCombine(h, mapNumberKeyBits(mapNumber));
}

// Bytes of a text field's text with its NUL, or of the whole field when the text fills it.
std::size_t textSpan(const DiffractionRay& ray, std::size_t offset, std::size_t maxUnits) noexcept {
    const std::size_t units = ray.textUnits(offset, maxUnits);
    return 2 * (units < maxUnits ? units + 1 : maxUnits);
}

}  // namespace

std::uint64_t diffractionInstanceKey(const DiffractionRay& ray) noexcept {
    return withSettings(modelPathHash(ray), ray);
}

static_assert(CallScratch::kModelFolderBytes == 2 * rec::kModelFolderUnits &&
                  CallScratch::kModelNameBytes == 2 * rec::kModelNameUnits,
              "the scratch holds the record's whole text fields");

std::uint64_t diffractionInstanceKey(const DiffractionRay& ray, CallScratch* scratch) noexcept {
    if (scratch == nullptr) return diffractionInstanceKey(ray);
    const unsigned char* folder = ray.bytes() + rec::kModelFolder;
    const unsigned char* name = ray.bytes() + rec::kModelName;
    std::uint64_t h;
    if (!scratch->modelPath.find(folder, name, h)) {
        h = modelPathHash(ray);
        scratch->modelPath.remember(folder, textSpan(ray, rec::kModelFolder, rec::kModelFolderUnits),
                                    name, textSpan(ray, rec::kModelName, rec::kModelNameUnits), h);
    }
    return withSettings(h, ray);
}

bool namesModelFile(const DiffractionRay& ray) noexcept {
    return ray.hasText(rec::kModelFolder) && ray.hasText(rec::kModelName);
}

const char* diffractionParamName(unsigned char n, const double* data2) noexcept {
    static const char* const kFirst[] = {"",
                                         "Stochastic mode",
                                         "Test Mode",
                                         "Rotate Grating (degrees)",
                                         "Check environment index",
                                         "Interpolation Setting",
                                         "GMAP#"};
    static const char* const kSecond[] = {"",     "Par1", "Par2", "Par3", "Par4", "Par5",
                                          "Par6", "Par7", "Par8", "Par9", "Par10"};
    if (n == 0) return "*.*";
    if (data2 && hostInt(data2[29]) == 1) return n <= 6 ? kFirst[n] : "";
    return n <= 10 ? kSecond[n] : "";
}

void rotateInPlaneDegrees(double& x, double& y, double degrees) noexcept {
    const double a = degrees * 0.017453292519943295;
    const double c = std::cos(a), s = std::sin(a);
    const double x0 = x, y0 = y;
    x = c * x0 + s * y0;
    y = c * y0 - s * x0;
}

void rotateInPlaneDegrees(std::complex<double>& x, std::complex<double>& y,
                          double degrees) noexcept {
    double xr = x.real(), yr = y.real(), xi = x.imag(), yi = y.imag();
    rotateInPlaneDegrees(xr, yr, degrees);
    rotateInPlaneDegrees(xi, yi, degrees);
    x = {xr, xi};
    y = {yr, yi};
}

// ---- Surface --------------------------------------------------------------------------------

DiffractionInstance::DiffractionInstance(const DiffractionRay& ray) {
    const int testMode = ray.pairCount() >= 4 ? hostInt(ray.pairValue(2, 1)) : 0;
    const int interp = ray.pairCount() >= 10 ? hostInt(ray.pairValue(5, 1)) : 0;
    const std::wstring model = toWide(makeModelPath(ray));
    const std::wstring map = toWide(makeMapFilePath(ray));
    surface_ = std::make_unique<GratingSurface>(model.c_str(), map.c_str(), (testMode & 1) != 0,
                                                (testMode & 16) != 0, true, interp);
    traceConstructLoaded();
    if ((testMode & 64) != 0 && !surface_->export_verify_data()) traceConstructExportFailed();
    traceConstructEnd();
}

// ---- Cache ----------------------------------------------------------------------------------

namespace {

// Keys whose construction failed, with what their files looked like then: a broken model
// costs one failure text and no exclusive lock per ray, and is tried again once it changes.
class FailedKeys {
public:
    // True when the key failed before and neither of its files has changed since.
    bool refuse(std::uint64_t key) {
        std::lock_guard<std::mutex> lock(mtx_);
        const auto it = failed_.find(key);
        if (it == failed_.end()) return false;
        if (it->second.model == stamp(it->second.modelPath) &&
            it->second.map == stamp(it->second.mapPath))
            return true;
        failed_.erase(it);
        return false;
    }

    void remember(std::uint64_t key, const HostText& model, const HostText& map) {
        Entry e;
        e.modelPath = toPath(model);
        e.mapPath = map.empty() ? fs::path() : toPath(map);
        e.model = stamp(e.modelPath);
        e.map = stamp(e.mapPath);
        std::lock_guard<std::mutex> lock(mtx_);
        failed_[key] = std::move(e);
    }

private:
    struct Stamp {
        bool exists = false;
        std::uintmax_t size = 0;
        fs::file_time_type time{};
        bool operator==(const Stamp& o) const {
            return exists == o.exists && size == o.size && time == o.time;
        }
    };
    struct Entry {
        fs::path modelPath, mapPath;
        Stamp model, map;
    };

    static fs::path toPath(const HostText& text) {
#ifdef _WIN32
        return fs::path(std::wstring(text.begin(), text.end()));
#else
        return fs::path(text::fileNameFromUtf16(text));
#endif
    }

    static Stamp stamp(const fs::path& p) {
        Stamp s;
        if (p.empty()) return s;
        std::error_code ec;
        const fs::file_type type = fs::status(p, ec).type();
        s.exists = type != fs::file_type::not_found && type != fs::file_type::none;
        if (s.exists) {
            const std::uintmax_t size = fs::file_size(p, ec);
            s.size = ec ? 0 : size;
            const fs::file_time_type time = fs::last_write_time(p, ec);
            s.time = ec ? fs::file_time_type{} : time;
        }
        return s;
    }

    std::mutex mtx_;
    std::map<std::uint64_t, Entry> failed_;
};

// Surfaces are only ever added and live until the process ends. Shared ownership of the lock
// covers a look-up, exclusive ownership the creation of an entry; a ray is traced outside the
// lock, and a thread remembers the surfaces it found (call_scratch.h).
std::map<std::uint64_t, std::unique_ptr<DiffractionInstance>> s_diffractionInstances;
platform::SlimLock s_diffractionLock;
// Calls waiting for (or just granted) exclusive ownership. New readers hold back while it is
// above 0, so that a call creating a surface is not starved by rays on other surfaces.
std::atomic<int> s_writerPending{0};
std::mutex s_writerPendingMutex;
std::condition_variable s_writerPendingCondition;
FailedKeys s_failedKeys;

std::shared_lock<platform::SlimLock> lockSharedAfterWriters() {
    while (s_writerPending.load() > 0) {
        std::unique_lock<std::mutex> lock(s_writerPendingMutex);
        while (s_writerPending.load() > 0)
            s_writerPendingCondition.wait_for(lock, std::chrono::milliseconds(500));
    }
    return std::shared_lock<platform::SlimLock>(s_diffractionLock);
}

// Counts one pending creator from construction until done() (or destruction).
class PendingWriter {
public:
    PendingWriter() { s_writerPending.fetch_add(1); }
    ~PendingWriter() { done(); }
    PendingWriter(const PendingWriter&) = delete;
    PendingWriter& operator=(const PendingWriter&) = delete;
    void done() noexcept {
        if (done_) return;
        done_ = true;
        {
            // Taking the mutex orders the decrement before a waiter's next test of the count,
            // so no waiter sleeps through the wake-up.
            std::lock_guard<std::mutex> lock(s_writerPendingMutex);
            s_writerPending.fetch_sub(1);
        }
        s_writerPendingCondition.notify_all();
    }

private:
    bool done_ = false;
};

// Builds the key's surface unless it is there already or failed with unchanged files.
// False when the key is refused.
bool createInstance(std::uint64_t key, const DiffractionRay& ray) {
    PendingWriter pending;
    std::unique_lock<platform::SlimLock> exclusive(s_diffractionLock);
    pending.done();
    if (s_diffractionInstances.count(key) != 0) return true;
    // A concurrent call may have failed on this key while this one waited.
    if (s_failedKeys.refuse(key)) return false;
    std::unique_ptr<DiffractionInstance> instance;
    try {
        instance = std::make_unique<DiffractionInstance>(ray);
    } catch (...) {
        try {
            s_failedKeys.remember(key, makeModelPath(ray), makeMapFilePath(ray));
        } catch (...) {
            // Not remembering only costs another attempt on the next ray.
        }
        throw;
    }
    s_diffractionInstances.emplace(key, std::move(instance));
    return true;
}

DiffractionInstance* findShared(std::uint64_t key) {
    std::shared_lock<platform::SlimLock> shared = lockSharedAfterWriters();
    const auto it = s_diffractionInstances.find(key);
    return it == s_diffractionInstances.end() ? nullptr : it->second.get();
}

// The key's surface from the shared cache, built when it is missing; null when the key is
// refused. Surfaces are never removed, so the pointer stays valid after the lock is left.
DiffractionInstance* sharedInstance(std::uint64_t key, const DiffractionRay& ray) {
    if (DiffractionInstance* found = findShared(key)) return found;
    if (s_failedKeys.refuse(key)) return nullptr;
    if (!createInstance(key, ray)) return nullptr;
    DiffractionInstance* made = findShared(key);
    if (made == nullptr) throw std::out_of_range("invalid map<K, T> key");
    return made;
}

}  // namespace

int userDiffraction2D(void* record) noexcept {
    if (!record) return -1;
    try {
        const DiffractionRay ray(record);
        if (!namesModelFile(ray)) return -1;
        // A surface this thread has used before is traced without the shared cache's lock.
        CallScratch* scratch = callScratch();
        const std::uint64_t key = diffractionInstanceKey(ray, scratch);
        DiffractionInstance* instance = scratch ? scratch->diffraction.find(key) : nullptr;
        if (instance == nullptr) {
            instance = sharedInstance(key, ray);
            if (instance == nullptr) return -1;
            if (scratch) scratch->diffraction.remember(key, instance);
        }
        LtxInteract(*instance, ray);
        return 0;
    } catch (...) {
        return -1;
    }
}

int userParamNames2D(char* data, const double* data2) noexcept {
    if (!data) return -1;
    const char* name = diffractionParamName(static_cast<unsigned char>(data[0]), data2);
    std::strncpy(data, name, 100);
    return 0;
}

}  // namespace ltx
