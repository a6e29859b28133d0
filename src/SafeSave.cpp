#include "SafeSave.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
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

#if !defined(_WIN32)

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

// Here an existing file is always written in place, which keeps its links, owner and access
// rules, with its old content put back on any failure; a new file goes through one beside it.
bool Overwrite(std::FILE* stream, const std::string& bytes) {
    return std::fseek(stream, 0, SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
           std::fflush(stream) == 0 &&
           _chsize_s(_fileno(stream), static_cast<__int64>(bytes.size())) == 0 &&
           _commit(_fileno(stream)) == 0;
}

bool Save(const fs::path& file, const std::string& bytes) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status))
            return false;
        std::FILE* stream = std::fopen(file.string().c_str(), "r+b");
        if (stream == nullptr)
            return false;
        std::string old;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
            old.append(buffer, n);
        bool written = !std::ferror(stream) && Overwrite(stream, bytes);
        if (!written && !std::ferror(stream))
            Overwrite(stream, old);
        written = std::fclose(stream) == 0 && written;
        return written;
    }
    const std::string temporary = TemporaryNameBeside(file);
    std::FILE* stream = std::fopen(temporary.c_str(), "wbx");
    if (stream == nullptr)
        return false;
    bool written = Overwrite(stream, bytes);
    written = std::fclose(stream) == 0 && written;
    if (written) {
        fs::rename(temporary, file, error);
        written = !error;
    }
    if (!written)
        fs::remove(temporary, error);
    return written;
}

#endif

} // namespace

bool SafeSave(const std::string& fileName, const std::string& bytes) {
    const fs::path file = FollowLinks(fileName);
    return !file.empty() && Save(file, bytes);
}
