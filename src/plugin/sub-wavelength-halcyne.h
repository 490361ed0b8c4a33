#pragma once
// GratingSurface: one loaded grating surface (a sub-wavelength model plus an optional cell map),
// built from file names and then read-only for the rays that hosts trace through it on many
// threads. Failures reach a host as integer codes: the index of a text in the process-wide
// error registry, thrown as an int inside this subsystem and returned by the exports.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <Eigen/Dense>

#include "gm.h"
#include "gmap.h"
#include "gswm.h"
#include "halcyne-plugin_V2.h"

// Options of one traced ray. The one-argument Interaction_V2 keeps one per thread.
class TraceSettings {
public:
    Eigen::VectorXd params;        // cell parameter values (no map); empty: cell 0
    int check_index = 1;           // 0 none, 1 air pattern, 2 values; others count as 0
    bool accurate_interp = true;   // power-preserving far-field interpolation
    int flip = -1;                 // -1/1 none, 0 automatic, 2 about y, 3 about x
    bool ask_specific_order = false;
    GSWM::RT rt = GSWM::REFLECTION;
    Eigen::MatrixXi order;         // asked order, 1 x 2 (m1, m2)
};

// Texts handed to hosts by pointer. Entries are never changed or removed and live in blocks
// that never move, so a pointer stays valid for the life of the library, and a reader needs no
// lock: the published size is stored (release) only after the entry is complete.
class ErrorRegistry {
public:
    explicit ErrorRegistry(const std::wstring& first);
    ~ErrorRegistry();
    ErrorRegistry(const ErrorRegistry&) = delete;
    ErrorRegistry& operator=(const ErrorRegistry&) = delete;

    // Index of the text, appending it when it is not there yet. Entry 0 is never shared with
    // a later text, so a failure can never come back as the success code. May throw
    // std::bad_alloc; the registry is unchanged then.
    int add(const std::wstring& text);
    // Like `add` for a text that carries one ray's values (indices, positions): a stream of rays
    // could register texts without end, so once the registry holds kRayTextCap entries such a
    // text is not added and `fixed` (the same failure without the values) stands for it.
    int add_ray_text(const std::wstring& text, const std::wstring& fixed);
    static constexpr std::size_t kRayTextCap = 4096;
    // Entry `index`; an index that is negative or not below the size gives the last entry.
    const wchar_t* get(int index) const noexcept;
    std::size_t size() const noexcept { return size_.load(std::memory_order_acquire); }

private:
    // Block k holds kFirstBlock << k entries, so a handful of blocks cover any process.
    static constexpr std::size_t kFirstBlock = 16;
    static constexpr int kMaxBlocks = 40;
    static void locate(std::size_t index, int& block, std::size_t& offset) noexcept;

    std::wstring* blocks_[kMaxBlocks] = {};
    std::atomic<std::size_t> size_{0};
    std::mutex mtx;
    std::unordered_map<std::wstring_view, int> index_of_;  // views into the blocks

    int add_locked(const std::wstring& text);
};

// Registers a failure text (logged whole first when logging is on, stored cut to 200
// characters) and returns its index. Narrow texts are UTF-8; ASCII maps one byte to one
// character. Never lets a logging failure escape; may throw std::bad_alloc.
int addErrorMessage(const std::string& err, bool debuglog = false);
// The same for a per-ray failure: `fixed` names the failure, `values` the ray's values that
// follow it in the text; past the registry's cap only `fixed` is registered (the log still
// gets the whole text).
int addRayErrorMessage(const std::string& fixed, const std::string& values);

// A result computed once per object, also when many threads ask at the same moment: the first
// caller computes it under a lock, every later or concurrent caller gets that same result.
// After the first call the answer costs one atomic load.
class OnceResult {
public:
    template <typename F>
    bool get(F&& compute) {
        if (done_.load(std::memory_order_acquire)) return result_;
        std::lock_guard<std::mutex> lock(mtx_);
        if (!done_.load(std::memory_order_relaxed)) {
            result_ = compute();
            done_.store(true, std::memory_order_release);
        }
        return result_;
    }
    bool done() const { return done_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> done_{false};
    bool result_ = false;
    std::mutex mtx_;
};

class GratingSurface {
public:
    static const std::wstring PluginType;
    static const std::wstring PluginGuid;
    static const std::wstring PluginDescription;
    static ErrorRegistry ErrorDescriptions;
    static constexpr std::size_t MessageMaxLength = 200;

    // Builds the surface or throws an int, the index of its failure text.
    GratingSurface(const wchar_t* filename1, const wchar_t* filename2, bool isLog,
                   bool isVerboseLog, bool lentaracall, int interp_setting);
    GratingSurface(const GratingSurface&) = delete;
    GratingSurface& operator=(const GratingSurface&) = delete;

    // One ray; 0 no outgoing ray, 6 / -6 transmitted / reflected order, 1 / -1 plain
    // refraction / reflection. The one-argument form uses the calling thread's settings.
    int Interaction_V2(BsdfPluginInteraction_V2* ray);
    int Interaction_V2(BsdfPluginInteraction_V2* ray, TraceSettings& tSet);
    // Inert host calls; static because they must never touch the record's instance.
    static double BSDF_V2(BsdfPluginBSDF_V2* param);
    static int DataUpdate_V2(BsdfPluginData_V2* data);

    // Writes the model's verification report at most once per surface, also when many
    // threads ask at once; every call answers the first call's result.
    bool export_verify_data();

    const std::string& get_gswm_filepath() const { return gswm.get_filepath(); }
    double get_n_lower(double wave) const { return indexAt(gswm.get_n_lower(), wave); }
    double get_n_upper(double wave) const { return indexAt(gswm.get_n_upper(), wave); }
    bool is_interp_basis_XY() const { return gswm.is_pol_interp_XY(); }
    bool is_pol_interp_XY() const { return gswm.is_pol_interp_XY(); }
    int get_num_cell_types() const { return gswm.get_num_cell_types(); }
    int get_num_par() const { return static_cast<int>(gswm.get_grid_values().size()); }
    bool is_spatial_variation() const { return gmap.get_stat().is_success(); }
    bool is_lossless() const { return gswm.is_lossless(); }

    // Media checks at the start of a ray; they throw an int on a zero or mismatched index.
    void check_flip(BsdfPluginInteraction_V2* ray, TraceSettings& tSet) const;
    void check_index(BsdfPluginInteraction_V2* ray, TraceSettings& tSet) const;
    void flip_rays(BsdfPluginInteraction_V2* ray, TraceSettings& tSet) const;

    // Tests build surfaces around models made in memory.
    friend struct GratingSurfaceTestAccess;

private:
    // A surface of an in-memory model, without a cell map, files or log set-up (tests only).
    GratingSurface(GSWM model, bool lentaracall)
        : gswm(std::move(model)), isCallByLentara(lentaracall) {
        gmap.load_gswm("");  // an empty name leaves the map unloaded
    }

    // Host-side names converted once: the UTF-8 path the file system and the loaders use.
    void loadJSON(const std::string& filename);
    void loadGSWM(const std::string& filename1, const std::string& filename2);
    void overwriteInterpolation(bool interp_ang, bool interp_wave, bool interp_spatial);

    // Real part of the index at the nearest model wavelength; 0 when the model has none
    // there (a zero index refuses the ray instead of reading outside the vector).
    double indexAt(const Eigen::VectorXcd& n, double wave) const {
        const Eigen::VectorXd& w = gswm.get_wave();
        if (w.size() == 0) return 0.0;
        const int i = GM::findIndex(wave, w);
        return (i >= 0 && i < n.size()) ? n(i).real() : 0.0;
    }

    GSWM gswm;
    GMAP gmap;
    bool isCallByLentara;
    OnceResult mVerifyDataExported;  // the report is requested at most once
};

// Registers "[construct-core] Unexpected failure: " + what and returns its code; when even
// that cannot be registered (memory exhausted), a shorter text or, last, -1.
int unexpectedLoadFailure(const char* what) noexcept;

// Runs `make`, which returns a new surface or throws, and turns every outcome into what a host
// gets: 0 with the handle in `instance`, or a non-zero code whose text says what failed, with
// `instance` untouched. A registered code passes through; anything else thrown is registered.
template <typename Make>
int hostLoadOutcome(Make&& make, void*& instance) noexcept {
    try {
        void* surface = make();
        instance = surface;
        return 0;
    } catch (int code) {
        if (code > 0 && static_cast<std::size_t>(code) < GratingSurface::ErrorDescriptions.size())
            return code;
        char text[48];
        std::snprintf(text, sizeof text, "error code %d", code);
        return unexpectedLoadFailure(text);
    } catch (const std::exception& e) {
        return unexpectedLoadFailure(e.what());
    } catch (...) {
        return unexpectedLoadFailure("unknown exception");
    }
}

// Loads a surface for the optical-simulation host (LoadFile / LoadFiles).
int loadSurfaceForHost(const wchar_t* filename1, const wchar_t* filename2,
                       void*& instance) noexcept;
