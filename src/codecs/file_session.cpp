#include "file_session.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || !stamp_of(fd_, stamp_)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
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
    if (fd_ >= 0) ::close(fd_);
}

FileSession* FileSession::find(const std::string& path) {
    for (FileSession* s = innermost; s; s = s->outer_)
        if (s->path_ == path && s->ok()) return s->owner_ ? s->owner_ : s;
    return nullptr;
}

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

bool FileSession::text(std::string& out) {
    if (owner_) return owner_->text(out);
    if (fd_ < 0) return false;
    if (!text_read_) {
        std::string content;
        char buf[1 << 16];
        if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            content.append(buf, static_cast<std::size_t>(n));
        }
        text_ = std::move(content);
        text_read_ = true;
    }
    out = text_;
    return true;
}

hid_t FileSession::reopen_hdf5() {
    if (owner_) return owner_->reopen_hdf5();
    if (fd_ < 0) return H5I_INVALID_HID;
    H5Guard guard;
    if (!h5_) {
        H5File file(H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
        if (!file) return H5I_INVALID_HID;
        // The library opened the file by name again: it must be the very file this session
        // holds, not one that took the name in between.
        void* handle = nullptr;
        Stamp opened;
        if (H5Fget_vfd_handle(file.get(), H5P_DEFAULT, &handle) < 0 || !handle ||
            !stamp_of(*static_cast<int*>(handle), opened) || opened.dev != stamp_.dev ||
            opened.ino != stamp_.ino)
            return H5I_INVALID_HID;
        h5_ = std::move(file);
    }
    return H5Freopen(h5_.get());
}

GSTAT FileSession::finish() const {
    if (owner_ || !ok()) return GSTAT();
    Stamp now;
    if (stamp_of(fd_, now) && now == stamp_) return GSTAT();
    return GSTAT(false, 150,
                 std::vector<std::string>{"File " + path_ + " changed while loading; load it again."});
}
