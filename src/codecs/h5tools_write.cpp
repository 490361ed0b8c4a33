// HDF5 writers: one double or a list of strings as a dataset at a group path. Each call is
// self-contained (open or create the file, write, close) and runs under the process-wide guard.
// Failures are statuses; file-system errors included, nothing is thrown.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "h5guard.h"
#include "h5tools.h"

namespace {

namespace fs = std::filesystem;

std::string text_or_empty(const char* s) { return s ? s : ""; }

// Backslashes separate groups like slashes; the one normalised form is used to open, delete
// and create, so a path that created its groups also opens them.
std::string normalised_group(const std::string& group) {
    std::string g = group;
    for (char& c : g)
        if (c == '\\') c = '/';
    return g;
}

// Opening a group that does not exist yet is an expected step here, so the library's own error
// report is silenced for the call and the caller's setting put back afterwards.
class QuietErrors {
public:
    QuietErrors() {
        saved_ = H5Eget_auto2(H5E_DEFAULT, &func_, &data_) >= 0;
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietErrors() {
        if (saved_) H5Eset_auto2(H5E_DEFAULT, func_, data_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    bool saved_ = false;
    H5E_auto2_t func_ = nullptr;
    void* data_ = nullptr;
};

// What the two writers share: the file, the target group and the dataset link. `make` creates
// and writes the dataset in the open group and returns its status.
template <typename Make>
GSTAT write_item(const char* filename, const char* groupName, const char* datasetName,
                 const char* label, bool overwriteFile, bool overwriteGroup,
                 bool overwriteDataset, Make make) {
    H5Guard guard;
    QuietErrors quiet;
    const std::string file_s = text_or_empty(filename), group_s = text_or_empty(groupName),
                      name_s = text_or_empty(datasetName);
    const GSTAT open_failed = GSTAT::failed(20, {"dataset", label, name_s, group_s, file_s});

    // The file: replaced on request, else opened read-write when present, created when absent.
    // Only a regular file is opened: a FIFO or device would block the open or the first read.
    std::error_code ec;
    const fs::path path(file_s);
    fs::file_status entry = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return open_failed;
    if (overwriteFile && fs::exists(entry) && !fs::is_directory(entry)) {
        if (!fs::remove(path, ec) || ec) return open_failed;
        entry = fs::status(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return open_failed;
    }
    H5File file;
    if (fs::exists(entry)) {
        if (!fs::is_regular_file(entry)) return open_failed;
        file.reset(H5Fopen(file_s.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    } else {
        file.reset(H5Fcreate(file_s.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    }
    if (!file) return open_failed;

    // The group: the root, or the path created (again, after deleting it, on request).
    const std::string group_n = normalised_group(group_s);
    const bool root = group_n == "/";
    H5Group group;
    if (!root) {
        group.reset(H5Gopen2(file.get(), group_n.c_str(), H5P_DEFAULT));
        std::size_t create_failure = 0;
        if (group && overwriteGroup) {
            group.reset();
            H5Ldelete(file.get(), group_n.c_str(), H5P_DEFAULT);
            create_failure = 22;
        } else if (!group) {
            create_failure = 21;
        }
        if (create_failure != 0) {
            GSTAT st = h5tools::create_groups_recursive(file.get(), groupName ? group_n.c_str() : nullptr);
            if (!st.is_success())
                return st +
                       GSTAT::failed(create_failure, {group_s, "dataset", label, name_s, file_s});
            group.reset(H5Gopen2(file.get(), group_n.c_str(), H5P_DEFAULT));
            if (!group) return GSTAT::failed(23, {group_s, "dataset", label, name_s, file_s});
        }
    }
    const hid_t loc = root ? file.get() : group.get();

    // The dataset link: replaced on request, else left alone.
    if (H5Lexists(loc, name_s.c_str(), H5P_DEFAULT) != 0) {
        if (!overwriteDataset) return GSTAT::failed(24, {name_s, group_s, file_s});
        H5Ldelete(loc, name_s.c_str(), H5P_DEFAULT);
    }

    GSTAT st = make(loc, name_s, group_s, file_s);
    if (!st.is_success()) return st;
    group.reset();
    // Closing the file flushes it: a failure there means the value may not be in the file.
    if (H5Fclose(file.release()) < 0) return GSTAT::failed(27, {name_s, group_s, file_s});
    return st;
}

// Creates the dataset of `type` over `space` and writes `data` (in `type`'s memory form).
GSTAT create_and_write(hid_t loc, hid_t space, hid_t type, const void* data,
                       const std::string& name, const std::string& group,
                       const std::string& file) {
    H5Dataset dset(
        H5Dcreate2(loc, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!dset) return GSTAT::failed(26, {name, group, file});
    if (H5Dwrite(dset.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0)
        return GSTAT::failed(27, {name, group, file});
    return GSTAT();
}

}  // namespace

GSTAT h5tools::w_dset(const double& data, const char* filename, const char* groupName,
                      const char* datasetName, bool overwriteFile, bool overwriteGroup,
                      bool overwriteDataset) {
    return write_item(filename, groupName, datasetName, "double", overwriteFile, overwriteGroup,
                      overwriteDataset,
                      [&data](hid_t loc, const std::string& name, const std::string& group,
                              const std::string& file) {
                          const hsize_t one = 1;
                          H5Space space(H5Screate_simple(1, &one, nullptr));
                          H5Type type(H5Tcopy(H5T_NATIVE_DOUBLE));
                          if (!space || !type) return GSTAT::failed(26, {name, group, file});
                          return create_and_write(loc, space.get(), type.get(), &data, name,
                                                  group, file);
                      });
}

GSTAT h5tools::w_dset(const std::vector<std::string>& data, const char* filename,
                      const char* groupName, const char* datasetName, bool overwriteFile,
                      bool overwriteGroup, bool overwriteDataset) {
    return write_item(filename, groupName, datasetName, "string vector", overwriteFile,
                      overwriteGroup, overwriteDataset,
                      [&data](hid_t loc, const std::string& name, const std::string& group,
                              const std::string& file) {
                          // The library takes one pointer per variable-length string.
                          std::vector<const char*> ptrs;
                          try {
                              ptrs.reserve(data.size());
                          } catch (const std::bad_alloc&) {
                              return GSTAT::failed(27, {name, group, file});
                          }
                          for (const std::string& s : data) ptrs.push_back(s.c_str());
                          const hsize_t count = data.size();
                          H5Space space(H5Screate_simple(1, &count, nullptr));
                          H5Type type(H5Tcopy(H5T_C_S1));
                          if (!space || !type || H5Tset_size(type.get(), H5T_VARIABLE) < 0)
                              return GSTAT::failed(26, {name, group, file});
                          return create_and_write(loc, space.get(), type.get(), ptrs.data(),
                                                  name, group, file);
                      });
}

GSTAT h5tools::create_groups_recursive(hid_t fileId, const char* groupName) {
    if (!groupName) return GSTAT::failed(31);
    std::string path = groupName;
    if (path.empty()) return GSTAT::failed(32);
    path = normalised_group(path);
    if (path == "/") return GSTAT();
    if (path.find("//") != std::string::npos) return GSTAT::failed(33);

    if (path.front() == '/') path.erase(0, 1);
    if (!path.empty() && path.back() == '/') path.pop_back();
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }

    H5Guard guard;
    QuietErrors quiet;
    std::string current;
    for (const std::string& part : parts) {
        current += "/" + part;
        H5Group g(H5Gopen2(fileId, current.c_str(), H5P_DEFAULT));
        if (g) continue;
        g.reset(H5Gcreate2(fileId, current.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        if (!g) return GSTAT::failed(34, {path, current});
    }
    return GSTAT();
}
