#include "SafeSave.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// The file a name leads to: a symbolic link is followed, so that the link stays a link and the
// file behind it is what gets written. Empty when the links go round in a circle.
fs::path FollowLinks(const fs::path& name) {
    std::error_code error;
    fs::path file = name;
    for (int hops = 0; fs::is_symlink(file, error); ++hops) {
        const fs::path link = fs::read_symlink(file, error);
        if (error || hops == 40)
            return fs::path();
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    return file.filename().empty() ? fs::path() : file;
}

// A name beside `file` that nothing else uses: the file is created exclusively under it.
std::string TemporaryNameBeside(const fs::path& file) {
    std::random_device random;
    char name[40];
    std::snprintf(name, sizeof name, ".focalith-%08x%08x.tmp", random(), random());
    return (file.parent_path() / name).string();
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    // Some file systems report a failed write only here.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

#if !defined(_WIN32)

bool ReadAll(int fd, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Some FUSE and network file systems cannot sync and answer so; their data is as written as it
// will ever be. Every other failure (EIO, ENOSPC, EDQUOT...) may have lost data.
bool Sync(int fd) {
    if (::fsync(fd) == 0)
        return true;
    return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
}

// The whole content, with any longer old content cut off, on the disk.
bool Overwrite(int fd, const std::string& bytes) {
    return WriteAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           Sync(fd);
}

bool HasExtendedAttributes(int fd) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    // A file system without extended attributes has none to lose.
    return size > 0 || (size < 0 && errno != ENOTSUP);
}

enum class Outcome { Replaced, Failed, Unfaithful };

// Writes the content into a new file beside `file` and renames it over `file`. Given the stat of
// an existing file, the new one first takes its owner, group and permissions; where it cannot
// become indistinguishable from the old one (no file can be made in the folder, the owner cannot
// be given, the folder hands it attributes) or cannot take its place (the rename replaced
// nothing), nothing has happened and the answer is Unfaithful.
Outcome WriteBesideAndRename(const fs::path& file, const std::string& bytes,
                             const struct stat* existing) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryNameBeside(file);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    existing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return Outcome::Unfaithful;
    }
    Descriptor stream(fd);
    if (!stream.IsOpen())
        return Outcome::Unfaithful;
    auto removeTemporary = [&] { ::unlink(temporary.c_str()); };

    // Before the content goes in: a private file must not be readable by others, not even for a
    // moment. The owner goes first, since a change of owner clears the set-id bits.
    if (existing != nullptr) {
        if (::fchown(stream.Get(), existing->st_uid, existing->st_gid) != 0 ||
            ::fchmod(stream.Get(), existing->st_mode & 07777) != 0 ||
            HasExtendedAttributes(stream.Get())) {
            removeTemporary();
            return Outcome::Unfaithful;
        }
    }

    bool written = WriteAll(stream.Get(), bytes) && Sync(stream.Get());
    written = stream.Close() && written;
    if (!written) {
        removeTemporary();
        return Outcome::Failed;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        // A file mounted over the name (a container's single-file volume) answers EBUSY, one
        // across file systems EXDEV: the name still holds the old file, untouched, and it can
        // still be written in place.
        const bool untouched = errno == EBUSY || errno == EXDEV;
        removeTemporary();
        return untouched && existing != nullptr ? Outcome::Unfaithful : Outcome::Failed;
    }
    return Outcome::Replaced;
}

// Writes over the open file itself, keeping what it held so that any failure can put it back. A
// file open for writing only cannot be read, and is refused: without its old content a failure
// half-way could not be undone.
bool WriteInPlace(Descriptor& stream, const fs::path& file, const struct stat& existing,
                  const std::string& bytes) {
    std::string old;
    if (!ReadAll(stream.Get(), old))
        return false;
    if (!Overwrite(stream.Get(), bytes)) {
        Overwrite(stream.Get(), old);
        return false;
    }
    if (stream.Close())
        return true;
    // The descriptor is gone; put the old content back through a new one, if it still leads to
    // the same file.
    Descriptor again(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (again.IsOpen() && ::fstat(again.Get(), &now) == 0 && now.st_dev == existing.st_dev &&
        now.st_ino == existing.st_ino)
        Overwrite(again.Get(), old);
    return false;
}

bool Save(const fs::path& file, const std::string& bytes) {
    struct stat existing {};
    if (::stat(file.c_str(), &existing) != 0)
        return errno == ENOENT && WriteBesideAndRename(file, bytes, nullptr) == Outcome::Replaced;
    // Merely opening a FIFO waits for a reader that may never come, and a rename would put a
    // plain file where a device was.
    if (!S_ISREG(existing.st_mode))
        return false;

    // O_NONBLOCK: should the name have become a FIFO since, the open fails instead of waiting.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(file.c_str(), O_RDWR | flags);
    // A file that may be written but not read can still be replaced.
    if (fd < 0 && errno == EACCES)
        fd = ::open(file.c_str(), O_WRONLY | flags);
    // Opening it to write is the test of whether the caller may: a file that may not be written
    // must not be replaced by a rename that only the folder's permissions allow.
    Descriptor stream(fd);
    if (!stream.IsOpen() || ::fstat(stream.Get(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return false;

    if (existing.st_nlink == 1 && !HasExtendedAttributes(stream.Get())) {
        const Outcome outcome = WriteBesideAndRename(file, bytes, &existing);
        if (outcome != Outcome::Unfaithful)
            return outcome == Outcome::Replaced;
    }
    return WriteInPlace(stream, file, existing, bytes);
}

#else // _WIN32

// The C library's low-level calls: unlike a stream, they keep no buffer whose error state could
// hide a failure, or put off a write until after the check. Every name is the path's native wide
// form, so that opening, status and rename see the same file.
bool ReadAll(int fd, std::string& bytes) {
    bytes.clear();
    if (::_lseeki64(fd, 0, SEEK_SET) != 0)
        return false;
    char buffer[65536];
    for (;;) {
        const int n = ::_read(fd, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// The whole content from the start, any longer old content cut off, committed to the disk.
bool Overwrite(int fd, const std::string& bytes) {
    if (::_lseeki64(fd, 0, SEEK_SET) != 0)
        return false;
    for (size_t done = 0; done < bytes.size();) {
        const size_t left = bytes.size() - done;
        const unsigned int chunk = left < (1u << 30) ? static_cast<unsigned int>(left) : 1u << 30;
        const int n = ::_write(fd, bytes.data() + done, chunk);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return ::_chsize_s(fd, static_cast<__int64>(bytes.size())) == 0 && ::_commit(fd) == 0;
}

// Volume and index: what tells a file from another one that took its name.
bool SameFile(int fd, const BY_HANDLE_FILE_INFORMATION& known) {
    BY_HANDLE_FILE_INFORMATION now{};
    return ::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &now) &&
           now.dwVolumeSerialNumber == known.dwVolumeSerialNumber &&
           now.nFileIndexHigh == known.nFileIndexHigh && now.nFileIndexLow == known.nFileIndexLow;
}

// A new file: written beside the name and renamed into place, which fails, rather than replace
// it, should a file have come to the name meanwhile.
bool WriteBesideAndRename(const fs::path& file, const std::string& bytes) {
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Only the name part is made narrow: the folder keeps its native wide form.
        temporary = file.parent_path() / TemporaryNameBeside(file.filename());
        // _O_EXCL, not fopen's "x": msvcrt, the C library mingw-w64 links, may ignore that letter
        // (wine's does) and empty a file that happened to have the name.
        fd = ::_wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    Descriptor stream(fd);
    if (!stream.IsOpen())
        return false;
    bool written = Overwrite(stream.Get(), bytes);
    written = stream.Close() && written;
    if (!written || ::_wrename(temporary.c_str(), file.c_str()) != 0) {
        ::_wunlink(temporary.c_str());
        return false;
    }
    return true;
}

// An existing file is written in place, which keeps its links, owner, access rules and streams;
// its old content is kept in memory and put back on any failure.
bool WriteInPlace(const fs::path& file, const std::string& bytes) {
    Descriptor stream(::_wopen(file.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT));
    BY_HANDLE_FILE_INFORMATION identity{};
    if (!stream.IsOpen() ||
        !::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(stream.Get())),
                                      &identity))
        return false;
    std::string old;
    if (!ReadAll(stream.Get(), old))
        return false;
    if (Overwrite(stream.Get(), bytes) && stream.Close())
        return true;
    if (stream.IsOpen()) {
        Overwrite(stream.Get(), old);
        return false;
    }
    // The descriptor is gone; put the old content back through a new one, if it still leads to
    // the same file.
    Descriptor again(::_wopen(file.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT));
    if (again.IsOpen() && SameFile(again.Get(), identity))
        Overwrite(again.Get(), old);
    return false;
}

bool Save(const fs::path& file, const std::string& bytes) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found)
        return WriteBesideAndRename(file, bytes);
    if (!fs::is_regular_file(status))
        return false;
    // Windows itself refuses to open a read-only file for writing; wine run by root keeps the
    // attribute in the Unix write bits, which do not bind root, and would let it be written.
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return false;
    return WriteInPlace(file, bytes);
}

#endif

} // namespace

bool SafeSave(const std::string& fileName, const std::string& bytes) {
    const fs::path file = FollowLinks(fileName);
    return !file.empty() && Save(file, bytes);
}
