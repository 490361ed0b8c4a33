#include "file_session.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "native_path.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

thread_local FileSession* innermost = nullptr;

}  // namespace

FileSession::FileSession(const std::string& path) : path_(path), outer_(innermost) {
    if (FileSession* shared = find(path)) {
        owner_ = shared->owner_ ? shared->owner_ : shared;
        ok_ = owner_->ok_;
        innermost = this;
        return;
    }
#ifdef _WIN32
    // The UTF-8 name reaches the file system in UTF-16. Others may still read, write, rename or
    // delete the file while we hold it, as on Linux; the stamp tells a change. A folder does not
    // open without backup semantics; a pipe or a device opens and is refused by its type.
    HANDLE h = CreateFileW(nativePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ||
        !stamp_of(h, stamp_)) {
        CloseHandle(h);
        return;
    }
    file_ = h;
#else
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || !stamp_of(fd_, stamp_)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
#endif
    ok_ = true;
    innermost = this;
}

FileSession::~FileSession() {
    if (innermost == this) {
        innermost = outer_;
    } else {
        // Sessions end in reverse order of their start; unlink defensively all the same.
        for (FileSession* s = innermost; s; s = s->outer_)
            if (s->outer_ == this) {
                s->outer_ = outer_;
                break;
            }
    }
    h5_.reset();
#ifdef _WIN32
    if (file_) CloseHandle(file_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
}

FileSession* FileSession::find(const std::string& path) {
    for (FileSession* s = innermost; s; s = s->outer_)
        if (s->path_ == path && s->ok()) return s->owner_ ? s->owner_ : s;
    return nullptr;
}

#ifdef _WIN32
bool FileSession::is_regular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(nativePath(path), ec);
}

bool FileSession::stamp_of(void* handle, Stamp& s) {
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return false;
    s.dev = info.dwVolumeSerialNumber;
    s.ino = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // 100 ns ticks; the split keeps the Stamp's meaning of seconds and nanoseconds.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    s.mtime_s = static_cast<std::int64_t>(ticks / 10000000u);
    s.mtime_ns = static_cast<std::int64_t>(ticks % 10000000u) * 100;
    return true;
}
#else
bool FileSession::is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSession::stamp_of(int fd, Stamp& s) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_s = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return true;
}
#endif

bool FileSession::rewind() {
    if (owner_) return owner_->rewind();
    if (!ok_) return false;
#ifdef _WIN32
    LARGE_INTEGER start {};
    return SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) != 0;
#else
    return ::lseek(fd_, 0, SEEK_SET) == 0;
#endif
}

long long FileSession::read_some(char* buf, std::size_t cap) {
    if (owner_) return owner_->read_some(buf, cap);
    if (!ok_) return -1;
#ifdef _WIN32
    DWORD n = 0;
    const DWORD want = cap > (1u << 30) ? DWORD(1u << 30) : static_cast<DWORD>(cap);
    if (!ReadFile(file_, buf, want, &n, nullptr)) return -1;
    return static_cast<long long>(n);
#else
    for (;;) {
        const ssize_t n = ::read(fd_, buf, cap);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long long>(n);
    }
#endif
}

bool FileSession::text(std::string& out) {
    if (!rewind()) return false;
    std::string content;
    char buf[1 << 16];
    for (;;) {
        const long long n = read_some(buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    out = std::move(content);
    return true;
}

hid_t FileSession::reopen_hdf5() {
    if (owner_) return owner_->reopen_hdf5();
    if (!ok_) return H5I_INVALID_HID;
    H5Guard guard;
    if (!h5_) {
        H5File file(H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
        if (!file) return H5I_INVALID_HID;
        // The library opened the file by name again: it must be the very file this session
        // holds, not one that took the name in between.
        void* handle = nullptr;
        Stamp opened;
        if (H5Fget_vfd_handle(file.get(), H5P_DEFAULT, &handle) < 0 || !handle)
            return H5I_INVALID_HID;
#ifdef _WIN32
        // The default driver holds a C run-time descriptor; its system handle names the file.
        const intptr_t os = _get_osfhandle(*static_cast<int*>(handle));
        if (os == -1 || !stamp_of(reinterpret_cast<void*>(os), opened))
            return H5I_INVALID_HID;
#else
        if (!stamp_of(*static_cast<int*>(handle), opened)) return H5I_INVALID_HID;
#endif
        if (opened.dev != stamp_.dev || opened.ino != stamp_.ino) return H5I_INVALID_HID;
        h5_ = std::move(file);
    }
    return H5Freopen(h5_.get());
}

GSTAT FileSession::finish() const {
    if (owner_ || !ok()) return GSTAT();
    Stamp now;
#ifdef _WIN32
    if (stamp_of(file_, now) && now == stamp_) return GSTAT();
#else
    if (stamp_of(fd_, now) && now == stamp_) return GSTAT();
#endif
    return GSTAT::failed(150, {"File " + path_ + " changed while loading; load it again."});
}
