#pragma once
// The HDF5 library is built without its thread-safe option, so every call into it, by a reader,
// a writer or a test, runs while an H5Guard is alive. The mutex is recursive so that a guarded
// helper may call another guarded helper.
//
// H5Handle owns one HDF5 identifier and closes it with the matching close call, taking the guard
// for the close itself, so a handle may outlive the guard of the scope that opened it.

#include <mutex>
#include <utility>

#include <hdf5.h>

class H5Guard {
public:
    H5Guard() : lock_(mutex()) {}
    H5Guard(const H5Guard&) = delete;
    H5Guard& operator=(const H5Guard&) = delete;

    static std::recursive_mutex& mutex();

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

template <herr_t (*Close)(hid_t)>
class H5Handle {
public:
    H5Handle() = default;
    explicit H5Handle(hid_t id) : id_(id) {}
    H5Handle(const H5Handle&) = delete;
    H5Handle& operator=(const H5Handle&) = delete;
    H5Handle(H5Handle&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}
    H5Handle& operator=(H5Handle&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, H5I_INVALID_HID);
        }
        return *this;
    }
    ~H5Handle() { reset(); }

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    explicit operator bool() const { return valid(); }
    void reset(hid_t id = H5I_INVALID_HID) {
        if (id_ >= 0) {
            std::lock_guard<std::recursive_mutex> lock(H5Guard::mutex());
            Close(id_);
        }
        id_ = id;
    }
    hid_t release() { return std::exchange(id_, H5I_INVALID_HID); }

private:
    hid_t id_ = H5I_INVALID_HID;
};

using H5File = H5Handle<H5Fclose>;
using H5Group = H5Handle<H5Gclose>;
using H5Dataset = H5Handle<H5Dclose>;
using H5Attribute = H5Handle<H5Aclose>;
using H5Space = H5Handle<H5Sclose>;
using H5Type = H5Handle<H5Tclose>;
using H5Plist = H5Handle<H5Pclose>;
