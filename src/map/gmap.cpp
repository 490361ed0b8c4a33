#include "gmap.h"

#include <filesystem>
#include <system_error>

namespace {

// Placeholder outcome until the map readers exist: a failed status that says so.
GSTAT notAvailable(const std::string& what, const std::string& filepath) {
    GSTAT s(what + " is not supported yet: " + filepath);
    s.set_success(false);
    return s;
}

}  // namespace

void GMAP::load_json(std::string filepath) {
    filepath_ = std::move(filepath);
    stat_ = notAvailable("Reading the cell map section of a JSON model", filepath_);
}

void GMAP::load_gswm(const std::string& filepath) {
    filepath_ = filepath;
    std::error_code ec;
    if (filepath.empty() || !std::filesystem::exists(std::filesystem::path(filepath), ec)) {
        stat_ = GSTAT(false, 35, std::vector<std::string>{filepath});
        return;
    }
    stat_ = notAvailable("Reading .gmap cell map files", filepath);
}

GSTAT GMAP::check_format_validity() const {
    if (!stat_.is_success()) {
        GSTAT failed = stat_;
        failed.set_success(false);
        return failed;
    }
    return GSTAT();
}

GSTAT GMAP::save(const std::string&) const { return GSTAT(); }
