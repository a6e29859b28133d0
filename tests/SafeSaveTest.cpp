#include "SafeSave.h"
#include "BoundSocket.h"
#include "Files.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// This program is linked with --wrap for the calls below, so that every sync, write and rename
// that the code under test makes comes here first: a test can make a sync or a rename fail as a
// device would, and see the permissions of every file while content goes into it.
namespace {
std::atomic<int> syncError{0};
std::atomic<int> syncs{0};
std::atomic<int> renameError{0};
// The permission bits of every file that content went into, or that was synced, merged.
std::atomic<unsigned> modesWritten{0};

void NoteMode(int fd) {
    struct stat s {};
    if (::fstat(fd, &s) == 0)
        modesWritten |= static_cast<unsigned>(s.st_mode & 07777);
}
} // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __real_fdatasync(int fd);
extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t at);
extern "C" int __real_rename(const char* from, const char* to);

namespace {
int Synced(int (*sync)(int), int fd) {
    ++syncs;
    NoteMode(fd);
    if (const int error = syncError) {
        errno = error;
        return -1;
    }
    return sync(fd);
}
} // namespace

extern "C" int __wrap_fsync(int fd) {
    return Synced(&__real_fsync, fd);
}

extern "C" int __wrap_fdatasync(int fd) {
    return Synced(&__real_fdatasync, fd);
}

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
    NoteMode(fd);
    return __real_write(fd, data, size);
}

extern "C" ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t at) {
    NoteMode(fd);
    return __real_pwrite(fd, data, size, at);
}

// An injected failure leaves both names as they were, as a refused rename does.
extern "C" int __wrap_rename(const char* from, const char* to) {
    if (const int error = renameError) {
        errno = error;
        return -1;
    }
    return __real_rename(from, to);
}

namespace {

// The ordinary user that saves in the cases that need one: nobody, nogroup.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

const std::string kOld = "%YAML:1.0\n---\nIntrinsicMat: the result of an earlier day\n";
// Longer than the old content, and than a page, so that it needs blocks the old file had not.
const std::string kNew = "%YAML:1.0\n---\n" + std::string(10000, 'n') + "\n";

void Own(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

std::string Attributes(const fs::path& file) {
    char names[1024] = {};
    const ssize_t size = ::listxattr(file.c_str(), names, sizeof names);
    return size > 0 ? std::string(names, static_cast<size_t>(size)) : std::string();
}

// What a save must keep of a file: everything but the content (the inode is kept only in place,
// and then the hard links show it).
struct Metadata {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    nlink_t links;
    std::string attributes;
    bool operator==(const Metadata& o) const {
        return uid == o.uid && gid == o.gid && mode == o.mode && links == o.links &&
               attributes == o.attributes;
    }
};

std::ostream& operator<<(std::ostream& out, const Metadata& m) {
    return out << m.uid << ":" << m.gid << " " << std::oct << m.mode << std::dec << " links "
               << m.links << " xattrs '" << m.attributes << "'";
}

Metadata MetadataOf(const fs::path& file) {
    struct stat s {};
    EXPECT_EQ(::stat(file.c_str(), &s), 0) << file;
    return Metadata{s.st_uid, s.st_gid, s.st_mode, s.st_nlink, Attributes(file)};
}

ino_t InodeOf(const fs::path& file) {
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 ? s.st_ino : 0;
}

// One entry of the folder as the save found it.
struct Entry {
    bool link;
    fs::path linkText;
    ino_t inode;
    std::string content;
};

std::map<std::string, Entry> Snapshot(const fs::path& folder) {
    std::map<std::string, Entry> entries;
    for (const auto& item : fs::directory_iterator(folder)) {
        Entry entry{item.is_symlink(), {}, InodeOf(item.path()), Contents(item.path())};
        if (entry.link)
            entry.linkText = fs::read_symlink(item.path());
        entries[item.path().filename().string()] = entry;
    }
    return entries;
}

// The folder the save writes in: a plain folder below the system's temporary one, or a small
// tmpfs mounted there, another file system than the temporary folder's.
enum class Disk { Ordinary, Tmpfs, FullTmpfs };

struct Place {
    fs::path folder;
    std::vector<fs::path> mounts; // unmounted in reverse order when the test ends
};

struct SaveCase {
    const char* label;
    std::function<void(Place&)> prepare; // lays out the folder; the save is to "camera.yml"
    int syncError;                       // what a sync answers: 0 when it works
    bool asUser;                         // the save is made by an ordinary user
    bool needsRoot;                      // the layout needs root (another owner, a mount)
    Disk disk;
    bool saved;
    int renameError = 0; // what a rename answers: 0 when it is left to the file system
    int syncs = 1;       // what a successful save pays; a refused rename costs one more
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.label;
}

void Existing(Place& place) {
    WriteFile(place.folder / "camera.yml", kOld);
    ::chmod((place.folder / "camera.yml").c_str(), 0640);
}

void HardLinked(Place& place) {
    Existing(place);
    fs::create_hard_link(place.folder / "camera.yml", place.folder / "other-name.yml");
}

// Written in place, the new content must not keep the old one's tail.
void HardLinkedLonger(Place& place) {
    HardLinked(place);
    WriteFile(place.folder / "camera.yml", std::string(3 * kNew.size(), 'o'));
}

void Linked(Place& place) {
    WriteFile(place.folder / "real.yml", kOld);
    fs::create_symlink("real.yml", place.folder / "camera.yml");
}

// Nobody but the owner may read it, so no one else may read its new content either.
void PrivateFile(Place& place) {
    Existing(place);
    ::chmod((place.folder / "camera.yml").c_str(), 0600);
}

void WithAttribute(Place& place) {
    Existing(place);
    if (::setxattr((place.folder / "camera.yml").c_str(), "user.focalith", "kept", 4, 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes: " << std::strerror(errno);
}

void AnotherUsersFile(Place& place) {
    Existing(place);
    Own(place.folder / "camera.yml", kUser, kGroup, 0640);
}

// The user may write the file but not the folder it is in: nothing can be made beside it.
void WritableFileInLockedFolder(Place& place) {
    Existing(place);
    Own(place.folder / "camera.yml", kUser, kGroup, 0644);
    Own(place.folder, 0, 0, 0755);
}

// The user may write both the file and the folder, but a new file could not be given the old
// one's owner.
void AnotherUsersFileWritableForUser(Place& place) {
    Existing(place);
    Own(place.folder / "camera.yml", 0, kGroup, 0664);
    Own(place.folder, 0, 0, 0777);
}

// The user may write the folder but not the file: a rename would replace it all the same.
void ReadOnlyForUser(Place& place) {
    Existing(place);
    Own(place.folder / "camera.yml", 0, 0, 0644);
    Own(place.folder, 0, 0, 0777);
}

// A file mounted over the name: it can be written, but nothing can be renamed over it.
void BindMounted(Place& place) {
    Existing(place);
    WriteFile(place.folder / "mounted.yml", kOld);
    const fs::path target = place.folder / "camera.yml";
    if (::mount((place.folder / "mounted.yml").c_str(), target.c_str(), nullptr, MS_BIND,
                nullptr) != 0)
        GTEST_SKIP() << "a bind mount is not permitted here: " << std::strerror(errno);
    place.mounts.push_back(target);
}

// Without the old content a failure half-way could not be undone, so such a file is refused
// where it could only be written in place.
void WriteOnlyFileInLockedFolder(Place& place) {
    WritableFileInLockedFolder(place);
    Own(place.folder / "camera.yml", kUser, kGroup, 0200);
}

// A file its owner may write but not read, in the owner's own folder: the rename replaces it, so
// its old content is never needed.
void WriteOnlyFileInOwnFolder(Place& place) {
    Existing(place);
    Own(place.folder / "camera.yml", kUser, kGroup, 0200);
    Own(place.folder, kUser, kGroup, 0755);
}

void Nothing(Place&) {}

class Saves : public testing::TestWithParam<SaveCase> {
protected:
    void SetUp() override {
        const SaveCase& c = GetParam();
        if ((c.asUser || c.needsRoot || c.disk != Disk::Ordinary) && ::geteuid() != 0)
            GTEST_SKIP() << "this case needs root (to mount, to own files for another user or to "
                            "drop to an ordinary user), and the tests do not run as root";
        // An ordinary user must be able to reach the folder.
        ASSERT_EQ(::chmod(temp_.Path().c_str(), 0755), 0);
        place_.folder = temp_.Path() / "work";
        fs::create_directory(place_.folder);
        if (c.disk != Disk::Ordinary) {
            if (::mount("tmpfs", place_.folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                GTEST_SKIP() << "mounting a small tmpfs is not permitted here: "
                             << std::strerror(errno);
            place_.mounts.push_back(place_.folder);
        }
        c.prepare(place_);
    }

    void TearDown() override {
        syncError = 0;
        std::error_code ignored;
        fs::permissions(place_.folder, fs::perms::all, ignored);
        for (auto mount = place_.mounts.rbegin(); mount != place_.mounts.rend(); ++mount)
            EXPECT_EQ(::umount(mount->c_str()), 0) << *mount << ": " << std::strerror(errno);
    }

    // Fills the disk to its last byte, after the layout is in place.
    void Fill() {
        std::FILE* filler = std::fopen((place_.folder / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::vector<char> block(512, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }

    // The save, in a child process that has become the ordinary user where the case asks.
    bool Save(const SaveCase& c, const std::string& name) {
        if (!c.asUser)
            return SafeSave(name, kNew);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0)
                ::_exit(3);
            ::_exit(SafeSave(name, kNew) ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1)
            << "the child could not become the ordinary user, or crashed";
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempFolder temp_;
    Place place_;
};

TEST_P(Saves, WriteTheWholeFileOrLeaveEverythingAsItWas) {
    const SaveCase& c = GetParam();
    if (c.disk == Disk::FullTmpfs)
        Fill();
    const fs::path name = place_.folder / "camera.yml";
    // The file that the name leads to.
    const fs::path file = fs::is_symlink(name) ? place_.folder / fs::read_symlink(name) : name;
    const bool existed = fs::exists(file);
    const std::string old = Contents(file);
    const Metadata before = existed ? MetadataOf(file) : Metadata{};
    const ino_t inode = InodeOf(file);
    const auto entries = Snapshot(place_.folder);

    syncError = c.syncError;
    renameError = c.renameError;
    syncs = 0;
    modesWritten = 0;
    const bool saved = Save(c, name.string());
    syncError = 0;
    renameError = 0;

    EXPECT_EQ(saved, c.saved);
    const std::string expected = c.saved ? kNew : old;
    if (existed || c.saved) {
        EXPECT_EQ(Contents(file), expected)
            << (c.saved ? "the new content is not whole" : "the old content is not back");
    } else {
        EXPECT_FALSE(fs::exists(name)) << "a failed save left a file";
    }
    if (existed) {
        EXPECT_EQ(MetadataOf(file), before) << "the file's owner, mode, links or attributes";
    }
    if (c.saved && !c.asUser) {
        EXPECT_EQ(syncs, c.syncs) << "one sync of the file is what a save pays for";
    }
    if (existed && !c.asUser) {
        EXPECT_EQ(modesWritten & ~before.mode & 0777, 0u)
            << "content stood in a file with permissions the old one had not: " << std::oct
            << modesWritten << " against " << before.mode;
    }

    // Every other name as it was: no temporary file left, a link still a link, and a hard link
    // still the same file as the name saved to.
    auto after = Snapshot(place_.folder);
    if (!existed && c.saved)
        after.erase("camera.yml");
    ASSERT_EQ(after.size(), entries.size()) << "a file was left behind or lost";
    for (const auto& [entryName, entry] : entries) {
        SCOPED_TRACE(entryName);
        ASSERT_EQ(after.count(entryName), 1u) << "gone";
        const Entry& now = after.at(entryName);
        EXPECT_EQ(now.link, entry.link);
        EXPECT_EQ(now.linkText, entry.linkText);
        if (entry.inode == inode && !entry.link && entryName != file.filename()) {
            EXPECT_EQ(now.inode, InodeOf(file)) << "the hard link was split";
            EXPECT_EQ(now.content, expected);
        } else if (entryName != file.filename() && !entry.link) {
            EXPECT_EQ(now.content, entry.content);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Saves,
    testing::Values(
        // label, layout, sync's answer, as a user, needs root, disk, saved
        SaveCase{"newFile", Nothing, 0, false, false, Disk::Ordinary, true},
        SaveCase{"newFileSyncEinval", Nothing, EINVAL, false, false, Disk::Ordinary, true},
        SaveCase{"newFileSyncEio", Nothing, EIO, false, false, Disk::Ordinary, false},
        SaveCase{"existingFile", Existing, 0, false, false, Disk::Ordinary, true},
        SaveCase{"existingFileSyncEinval", Existing, EINVAL, false, false, Disk::Ordinary, true},
        SaveCase{"existingFileSyncEnotsup", Existing, ENOTSUP, false, false, Disk::Ordinary, true},
        SaveCase{"existingFileSyncEnosys", Existing, ENOSYS, false, false, Disk::Ordinary, true},
        SaveCase{"existingFileSyncEio", Existing, EIO, false, false, Disk::Ordinary, false},
        SaveCase{"existingFileSyncEdquot", Existing, EDQUOT, false, false, Disk::Ordinary, false},
        SaveCase{"symbolicLink", Linked, 0, false, false, Disk::Ordinary, true},
        SaveCase{"hardLinked", HardLinked, 0, false, false, Disk::Ordinary, true},
        SaveCase{"hardLinkedSyncEio", HardLinked, EIO, false, false, Disk::Ordinary, false},
        SaveCase{"hardLinkedSyncEinval", HardLinked, EINVAL, false, false, Disk::Ordinary, true},
        SaveCase{"hardLinkedLonger", HardLinkedLonger, 0, false, false, Disk::Ordinary, true},
        SaveCase{"hardLinkedLongerSyncEio", HardLinkedLonger, EIO, false, false, Disk::Ordinary,
                 false},
        SaveCase{"extendedAttribute", WithAttribute, 0, false, false, Disk::Ordinary, true},
        SaveCase{"anotherUsersFile", AnotherUsersFile, 0, false, true, Disk::Ordinary, true},
        SaveCase{"writableFileInLockedFolder", WritableFileInLockedFolder, 0, true, true,
                 Disk::Ordinary, true},
        SaveCase{"writableFileInLockedFolderSyncEio", WritableFileInLockedFolder, EIO, true, true,
                 Disk::Ordinary, false},
        SaveCase{"anotherUsersFileWritableForUser", AnotherUsersFileWritableForUser, 0, true, true,
                 Disk::Ordinary, true},
        SaveCase{"readOnlyForUser", ReadOnlyForUser, 0, true, true, Disk::Ordinary, false},
        SaveCase{"writeOnlyFileInLockedFolder", WriteOnlyFileInLockedFolder, 0, true, true,
                 Disk::Ordinary, false},
        SaveCase{"writeOnlyFileInOwnFolder", WriteOnlyFileInOwnFolder, 0, true, true,
                 Disk::Ordinary, true},
        SaveCase{"privateFile", PrivateFile, 0, false, false, Disk::Ordinary, true},
        SaveCase{"privateFileSyncEio", PrivateFile, EIO, false, false, Disk::Ordinary, false},
        // The rename replaces nothing: the file is written in place.
        SaveCase{"bindMountedOverTheName", BindMounted, 0, false, true, Disk::Ordinary, true, 0, 2},
        SaveCase{"renameAcrossDisks", Existing, 0, false, false, Disk::Ordinary, true, EXDEV, 2},
        // What a name mounted over answers, for a run that may not mount.
        SaveCase{"renameBusy", Existing, 0, false, false, Disk::Ordinary, true, EBUSY, 2},
        SaveCase{"newFileRenameAcrossDisks", Nothing, 0, false, false, Disk::Ordinary, false,
                 EXDEV},
        SaveCase{"existingFileRenameEio", Existing, 0, false, false, Disk::Ordinary, false, EIO},
        SaveCase{"newFileRenameEio", Nothing, 0, false, false, Disk::Ordinary, false, EIO},
        SaveCase{"newFileOnAnotherDisk", Nothing, 0, false, true, Disk::Tmpfs, true},
        SaveCase{"existingFileOnAnotherDisk", Existing, 0, false, true, Disk::Tmpfs, true},
        SaveCase{"newFileOnAFullDisk", Nothing, 0, false, true, Disk::FullTmpfs, false},
        SaveCase{"existingFileOnAFullDisk", Existing, 0, false, true, Disk::FullTmpfs, false},
        SaveCase{"hardLinkedOnAFullDisk", HardLinked, 0, false, true, Disk::FullTmpfs, false}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.label); });

// A name that holds anything but a regular file is refused before anything opens it: opening a
// FIFO to write waits for a reader, and opening a device can act on it.
TEST(SavesOverNoRegularFile, AreRefusedWithoutOpeningIt) {
    TempFolder temp;
    const fs::path folder = temp.Path();
    ASSERT_EQ(::mkfifo((folder / "pipe.yml").c_str(), 0600), 0) << std::strerror(errno);
    fs::create_directory(folder / "folder.yml");
    const BoundSocket server(folder / "socket.yml");
    ASSERT_TRUE(server.Bound()) << std::strerror(errno);
    fs::create_symlink("pipe.yml", folder / "link-to-pipe.yml");

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_CREATE), 0);
    for (const char* name : {"pipe.yml", "folder.yml", "socket.yml", "link-to-pipe.yml"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SafeSave((folder / name).string(), kNew));
    }
    char events[4096];
    const ssize_t size = ::read(watch, events, sizeof events);
    std::string seen;
    for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        seen += std::string(event->len > 0 ? event->name : "the folder") + " ";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    EXPECT_EQ(seen, "") << "opened or created: " << seen;
    ::close(watch);
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.yml"));
    EXPECT_TRUE(fs::is_directory(folder / "folder.yml"));
    EXPECT_TRUE(fs::is_socket(folder / "socket.yml"));
}

} // namespace
