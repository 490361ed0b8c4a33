#include "sub-wavelength-halcyne.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "logger.h"
#include "native_path.h"
#include "text.h"

namespace fs = std::filesystem;

// ---- Process-wide texts ---------------------------------------------------------------------

const std::wstring GratingSurface::PluginType = L"BSDF";
const std::wstring GratingSurface::PluginGuid = L"{5E3A9C21-7B4D-4F18-9A62-C0D7E1B3F845}";
const std::wstring GratingSurface::PluginDescription = L"Diffraction Grating Surface Plugin";

// ---- Error registry -------------------------------------------------------------------------

ErrorRegistry::ErrorRegistry(const std::wstring& first) {
    blocks_[0] = new std::wstring[kFirstBlock];
    blocks_[0][0] = first;
    size_.store(1, std::memory_order_release);
}

ErrorRegistry::~ErrorRegistry() {
    for (std::wstring*& block : blocks_) {
        delete[] block;
        block = nullptr;
    }
}

void ErrorRegistry::locate(std::size_t index, int& block, std::size_t& offset) noexcept {
    // Blocks 0..k-1 hold kFirstBlock * (2^k - 1) entries.
    const std::uint64_t j = index / kFirstBlock + 1;
    int k = 0;
    while ((j >> (k + 1)) != 0) ++k;
    block = k;
    offset = index - kFirstBlock * ((std::size_t(1) << k) - 1);
}

int ErrorRegistry::add(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(mtx);
    return add_locked(text);
}

int ErrorRegistry::add_ray_text(const std::wstring& text, const std::wstring& fixed) {
    std::lock_guard<std::mutex> lock(mtx);
    if (auto it = index_of_.find(text); it != index_of_.end()) return it->second;
    return add_locked(size_.load(std::memory_order_relaxed) < kRayTextCap ? text : fixed);
}

int ErrorRegistry::add_locked(const std::wstring& text) {
    if (auto it = index_of_.find(text); it != index_of_.end()) return it->second;
    const std::size_t n = size_.load(std::memory_order_relaxed);
    int block = 0;
    std::size_t offset = 0;
    locate(n, block, offset);
    if (block >= kMaxBlocks || n >= static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
    if (!blocks_[block]) blocks_[block] = new std::wstring[kFirstBlock << block];
    std::wstring& slot = blocks_[block][offset];
    slot = text;
    // Not published yet: if this throws, the next add simply overwrites the slot.
    index_of_.emplace(std::wstring_view(slot), static_cast<int>(n));
    size_.store(n + 1, std::memory_order_release);
    return static_cast<int>(n);
}

const wchar_t* ErrorRegistry::get(int index) const noexcept {
    const std::size_t n = size_.load(std::memory_order_acquire);
    const std::size_t i =
        (index < 0 || static_cast<std::size_t>(index) >= n) ? n - 1 : static_cast<std::size_t>(index);
    int block = 0;
    std::size_t offset = 0;
    locate(i, block, offset);
    return blocks_[block][offset].c_str();
}

ErrorRegistry GratingSurface::ErrorDescriptions(L"Success");

namespace {

// The log must never turn a failure into another failure: the logger throws when it cannot
// open its file, and that is only worth a lost line here.
template <typename... Pieces>
void logNoThrow(const Pieces&... parts) noexcept {
    try {
        Log(parts...);
    } catch (...) {
    }
}

}  // namespace

namespace {

std::wstring registeredForm(const std::string& err) {
    std::wstring wide = text::utf8ToWide(err);
    if (wide.size() > GratingSurface::MessageMaxLength) {
        wide.resize(GratingSurface::MessageMaxLength);
        wide += L"...\nTurn on debugging and see the logfile for more information";
    }
    return wide;
}

}  // namespace

int addErrorMessage(const std::string& err, bool /*debuglog*/) {
    logNoThrow(text::utf8ToWide(err));  // the whole text, before any cut
    return GratingSurface::ErrorDescriptions.add(registeredForm(err));
}

int addRayErrorMessage(const std::string& fixed, const std::string& values) {
    const std::string err = fixed + values;
    logNoThrow(text::utf8ToWide(err));
    return GratingSurface::ErrorDescriptions.add_ray_text(registeredForm(err), registeredForm(fixed));
}

// ---- Reload cache of failed loads -----------------------------------------------------------

namespace {

struct FileMetadata {
    bool exists = false;
    std::uintmax_t size = 0;
    fs::file_time_type last_write_time{};
};

struct FailedFileEntry {
    FileMetadata meta1;
    FileMetadata meta2;
};

using FileKey = std::pair<std::wstring, std::wstring>;

// Only the error_code forms: a folder given as a file name, or an entry whose size or time
// cannot be read, gives zeros here instead of an exception.
FileMetadata getFileMetadata(const fs::path& path) {
    FileMetadata meta;
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    meta.exists = type != fs::file_type::not_found && type != fs::file_type::none;
    if (meta.exists) {
        const std::uintmax_t size = fs::file_size(path, ec);
        meta.size = ec ? 0 : size;
        const fs::file_time_type time = fs::last_write_time(path, ec);
        meta.last_write_time = ec ? fs::file_time_type{} : time;
    }
    return meta;
}

bool isMetadataUnchanged(const FileMetadata& saved, const fs::path& path) {
    const FileMetadata now = getFileMetadata(path);
    if (!now.exists) return !saved.exists;
    return saved.exists && saved.size == now.size && saved.last_write_time == now.last_write_time;
}

// Constructions run on several threads at once (hosts loading in parallel, the adapter's two
// caches), so the cache has a lock of its own.
class FailedFiles {
public:
    // True when the pair failed before and neither file changed since; a changed pair loses
    // its entry so that it is tried again.
    bool refuseUnchanged(const FileKey& key, const fs::path& p1, const fs::path& p2) {
        std::lock_guard<std::mutex> lock(mtx_);
        const auto it = s_failedFiles.find(key);
        if (it == s_failedFiles.end()) return false;
        if (isMetadataUnchanged(it->second.meta1, p1) && isMetadataUnchanged(it->second.meta2, p2))
            return true;
        s_failedFiles.erase(it);
        return false;
    }

    void remember(const FileKey& key, const fs::path& p1, const fs::path& p2) {
        const FailedFileEntry entry{getFileMetadata(p1), getFileMetadata(p2)};
        std::lock_guard<std::mutex> lock(mtx_);
        s_failedFiles[key] = entry;
    }

private:
    std::mutex mtx_;
    std::map<FileKey, FailedFileEntry> s_failedFiles;
};

FailedFiles failedFiles;

// ---- Names and paths ------------------------------------------------------------------------

#ifdef _WIN32
// Wide names are native here. The loaders take the UTF-8 form, which they turn back into this
// same path for every file call, so a non-ASCII name opens the file that was checked (an ASCII
// name is the same as its low bytes).
fs::path toPath(const std::wstring& name) { return fs::path(name); }
std::wstring pathToWide(const fs::path& p) { return p.native(); }
std::string pathToLoaderName(const fs::path& p) { return narrowPath(p); }
#else
// On Linux a wide name becomes UTF-8, and every use - extension, existence, reload cache and
// the loaders themselves - works on that same path, so a non-ASCII name can never make the
// loader open a different file from the one that was checked.
fs::path toPath(const std::wstring& name) { return fs::path(text::fileNameFromWide(name)); }
std::wstring pathToWide(const fs::path& p) { return text::fileNameToWide(p.native()); }
std::string pathToLoaderName(const fs::path& p) { return p.native(); }
#endif

// Refuses a name the load opens when it holds a value that is no character: no file can have
// such a name, and its converted form would be shared with other such names (in the reload cache
// too), so it gets a text of its own and is never remembered.
void refuseUnconvertibleName(const char* what, const std::wstring& name) {
    const std::size_t at = text::fileNameUnconvertible(name);
    if (at == std::wstring::npos) return;
    const auto value = static_cast<std::uint32_t>(name[at]);
    std::string hex = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xFu;
        if (hex.size() > 2 || digit != 0 || shift == 0) hex += "0123456789ABCDEF"[digit];
    }
    throw addErrorMessage("[construct-core] " +
                          GSTAT::failed(150, {std::string(what) + " name " + text::wideToUtf8(name) +
                                              " cannot name a file: its character " +
                                              text::decimal(at + 1) + " has the value " + hex +
                                              ", which is no Unicode character."})
                              .get_message());
}

// Folder of the model's absolute path; a bare file name therefore logs into the current
// folder, never into the root.
std::string logFolderOf(const fs::path& model) {
    std::error_code ec;
    fs::path folder = fs::absolute(model, ec);
    folder = ec ? fs::path() : folder.parent_path();
    if (folder.empty()) {
        folder = fs::current_path(ec);
        if (ec) folder = ".";
    }
    return narrowPath(folder);
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

GratingSurface::GratingSurface(const wchar_t* filename1, const wchar_t* filename2, bool isLog,
                               bool isVerboseLog, bool lentaracall, int interp_setting)
    : isCallByLentara(lentaracall) {
    const fs::path P1 = toPath(filename1 ? filename1 : L"");
    fs::path P2 = toPath(filename2 ? filename2 : L"");

    Logger& logger = getLogger();
    if (lentaracall) {
        logger.setLogPath(logFolderOf(P1), "gorvane-sub-wavelength.log");
        logger.setEnabled(isLog);
        logger.setVerbose(isVerboseLog);
        logger.setLineCount(99999);
    } else if (!logger.isLogPathDefined()) {
        logger.setLogPath(logFolderOf(P1), "");
    }

    // The optical-simulation host always pairs a .gswm model with its own .gmap name.
    if (!lentaracall && P1.extension().native() == fs::path(".gswm").native()) {
        P2 = P1;
        P2.replace_extension(".gmap");
    }

    refuseUnconvertibleName("Model file", filename1 ? filename1 : L"");
    // The second name is opened only as the lens-design host's map of a .gswm model; otherwise
    // it is replaced by the model's own map name or not used at all.
    if (lentaracall && P1.extension().native() == fs::path(".gswm").native())
        refuseUnconvertibleName("Map file", filename2 ? filename2 : L"");

    const FileKey key{pathToWide(P1), pathToWide(P2)};
    if (failedFiles.refuseUnchanged(key, P1, P2))
        throw addErrorMessage(
            "[construct-core] The given files failed to load in a previous attempt and have not "
            "changed. Skipping reload.");

    try {
        const auto ext1 = P1.extension().native();
        const auto ext2 = P2.extension().native();
        if (ext1 == fs::path(".json").native()) {
            loadJSON(pathToLoaderName(P1));
        } else if (ext1 == fs::path(".gswm").native() &&
                   (ext2 == fs::path(".gmap").native() || ext2.empty())) {
            loadGSWM(pathToLoaderName(P1), pathToLoaderName(P2));
        } else {
            throw addErrorMessage("[construct-core] File extension is not json, gswm, or gswm + gmap");
        }
    } catch (...) {
        try {
            failedFiles.remember(key, P1, P2);
        } catch (...) {
            // Not remembering only costs a retry next time; the load's own failure matters.
        }
        throw;
    }

    if (lentaracall && interp_setting != 0)
        overwriteInterpolation((interp_setting & 1) == 0, (interp_setting & 2) != 0,
                               (interp_setting & 4) == 0);
}

void GratingSurface::loadGSWM(const std::string& name1, const std::string& name2) {
    gswm.load_gswm(name1);
    GSTAT result = gswm.get_stat();
    if (!result.is_success())
        throw addErrorMessage("[loadGSWM] Error: Cannot load GSWM data from " + name1 +
                              "\n      The reason: " + result.get_message());

    result += gswm.check_format_validity();
    if (!result.is_success())
        throw addErrorMessage("[loadGSWM] Error: GSWM data is not valid.\nThe reason: " +
                              result.get_message());

    std::error_code ec;
    const fs::file_type mapType =
        name2.empty() ? fs::file_type::not_found : fs::status(nativePath(name2), ec).type();
    if (mapType == fs::file_type::not_found || mapType == fs::file_type::none) {
        gmap.load_gswm("");  // leaves the map unloaded: a surface without a map
        return;
    }

    gmap.load_gswm(name2);
    result = gmap.get_stat();
    if (!result.is_success())
        throw addErrorMessage("[loadGSWM] Error: Cannot load GMAP data from " + name2 +
                              "\n      The reason: " + result.get_message());
    result += gmap.check_format_validity();
    result += GM::check_format_validity_general(gswm, gmap);
    if (!result.is_success())
        throw addErrorMessage("[loadGSWM] Error: GMAP data validity check failed.\nThe reason: " +
                              result.get_message());
}

void GratingSurface::loadJSON(const std::string& name) {
    // The model and its map section come from one parse of one version of the file.
    nlohmann::json map_part;
    gswm.load_json(name, &map_part);
    if (!gswm.get_stat().is_success())
        throw addErrorMessage("[loadJSON] Error: Cannot load response data from json file " + name +
                              "\n      The reason: " + gswm.get_stat().get_message());

    GSTAT result = gswm.check_format_validity();
    if (!result.is_success())
        throw addErrorMessage("[loadJSON] Error: GSWM data is not valid.\nThe reason: " +
                              result.get_message());

    gmap.load_json(name, map_part);
    if (!gmap.get_stat().is_success()) return;  // no usable map section: a surface without a map

    result += gmap.check_format_validity();
    result += GM::check_format_validity_general(gswm, gmap);
    if (!result.is_success())
        throw addErrorMessage("[loadJSON] Error: GMAP data validity check failed.\nThe reason: " +
                              result.get_message());
}

void GratingSurface::overwriteInterpolation(bool interp_ang, bool interp_wave,
                                            bool interp_spatial) {
    gswm.set_interp_ang(interp_ang);
    gswm.set_interp_wave(interp_wave);
    gmap.set_interp_spatial(interp_spatial);
}

bool GratingSurface::export_verify_data() {
    return mVerifyDataExported.get([this]() noexcept {
        bool ok = false;
        try {
            ok = GM::export_verify_data(gswm).is_success();
        } catch (...) {
            ok = false;
        }
        if (!ok) logNoThrow("[export_verify_data] Export JSON verify data failed.");
        return ok;
    });
}

// ---- Host loading ---------------------------------------------------------------------------

int unexpectedLoadFailure(const char* what) noexcept {
    try {
        return addErrorMessage(std::string("[construct-core] Unexpected failure: ") +
                               (what ? what : ""));
    } catch (...) {
    }
    try {
        return GratingSurface::ErrorDescriptions.add(L"[construct-core] Unexpected failure");
    } catch (...) {
        return -1;  // still a failure code; the host then reads the latest text
    }
}

int loadSurfaceForHost(const wchar_t* filename1, const wchar_t* filename2,
                       void*& instance) noexcept {
    return hostLoadOutcome(
        [&] { return new GratingSurface(filename1, filename2, false, false, false, 0); },
        instance);
}
