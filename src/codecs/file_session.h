#pragma once
// One version of a file for a whole load.
//
// Readers are called with a file name, one read at a time, so a file replaced under its name
// while it loads (an editor or a solver saving meanwhile) could be read half from each version.
// A FileSession opens the file once, checks that it is a regular file (a FIFO or a device would
// block the open or the reads), and keeps that one open file for the session's life: while it
// lives, every h5tools read and every text read of the same name on this thread goes through it
// and never through the name again. `finish()` then tells whether that version was itself
// written to meanwhile ("changed while loading").
//
// Sessions nest: a session for a name that already has one on this thread shares it, so a caller
// can hold the file for several loaders (a JSON model and its map section) while each loader
// still opens its own.

#include <cstddef>
#include <cstdint>
#include <string>

#include <hdf5.h>

#include "gstat.h"
#include "h5guard.h"

class FileSession {
public:
    explicit FileSession(const std::string& path);
    ~FileSession();
    FileSession(const FileSession&) = delete;
    FileSession& operator=(const FileSession&) = delete;

    // Whether the file is open: it exists, can be read and is a regular file. Without a
    // session, readers open the file by name as usual and refuse what is not a regular file.
    bool ok() const { return ok_; }

    // Reading from the first byte, a block at a time, through the session's descriptor, so a
    // reader holds no more of the file than it keeps: `rewind` goes back to the first byte,
    // `read_some` gives the next bytes (at most `cap`): their count, 0 at the end of the file,
    // -1 when the file cannot be read. Sessions sharing one file share its position.
    bool rewind();
    long long read_some(char* buf, std::size_t cap);
    // The whole content, read through the session's descriptor. False when it cannot be read.
    bool text(std::string& out);
    // A new HDF5 identifier of the session's file (opened on first use, with external links
    // refused), or a negative value. The caller closes it.
    hid_t reopen_hdf5();
    // Failed with "changed while loading" when the file's size or modification time differ
    // from when the session opened it.
    GSTAT finish() const;

    // The session of `path` on this thread, or null.
    static FileSession* find(const std::string& path);

    // Whether `path` names a regular file (following symbolic links). Without a session, readers
    // check this before opening.
    static bool is_regular(const std::string& path);

private:
    struct Stamp {
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtime_s = 0, mtime_ns = 0;
        bool operator==(const Stamp& o) const {
            return dev == o.dev && ino == o.ino && size == o.size && mtime_s == o.mtime_s &&
                   mtime_ns == o.mtime_ns;
        }
    };
#ifdef _WIN32
    // Volume serial, file index, size and last write time of an open file handle.
    static bool stamp_of(void* handle, Stamp& s);
#else
    static bool stamp_of(int fd, Stamp& s);
#endif

    std::string path_;
    FileSession* owner_ = nullptr;  // the session this one shares, if any
    FileSession* outer_ = nullptr;  // previous innermost session of this thread
    bool ok_ = false;
#ifdef _WIN32
    void* file_ = nullptr;  // the Windows HANDLE, null when not open
#else
    int fd_ = -1;
#endif
    Stamp stamp_;
    H5File h5_;
};
