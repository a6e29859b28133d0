// The Windows branch of the file writing, run under wine. Two ways make a write fail:
// - a full disk: a small one that scripts/windows-tests.sh mounts (as root with the right to
//   mount only) and names, by its wine path, in FOCALITH_FULL_DISK;
// - a limit on the size of a file, which needs neither: ctest starts the program of those rows
//   under it (tests/windows/CMakeLists.txt), and says so in FOCALITH_FILE_SIZE_LIMIT.
#include "Files.h"
#include "SafeSave.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <io.h>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

const char* const kFullDiskVariable = "FOCALITH_FULL_DISK";
const char* const kFileSizeLimitVariable = "FOCALITH_FILE_SIZE_LIMIT";

// Twelve bytes, so that on the full disk the file holds one block and nothing to spare.
const std::string kOld = "old content\n";

// 100,000 bytes that tell every position apart, so that a piece of the new content left over, or
// the old content written at the wrong place, shows.
std::string NewContent() {
    std::string bytes = "%YAML:1.0\n---\n";
    for (int line = 0; bytes.size() < 100000; ++line)
        bytes += "line " + std::to_string(line) + "\n";
    bytes.resize(100000);
    return bytes;
}
const std::string kNew = NewContent();

// Equal bytes, or where they part: the whole of 100,000 bytes is no message.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected, the first "
           << at << " of them equal; it begins \"" << actual.substr(0, 24) << "\"";
}

bool ReadOnly(const fs::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Every name in the folder with its content ("<folder>" for a folder), the read-only ones marked.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string content = item.is_directory() ? "<folder>" : Contents(item.path());
        entries[item.path().filename().string()] =
            (ReadOnly(item.path()) ? "<read-only> " : "") + content;
    }
    return entries;
}

std::string Names(const std::map<std::string, std::string>& entries) {
    std::string names;
    for (const auto& entry : entries)
        names += entry.first + " ";
    return names;
}

void Nothing(const fs::path&) {}

void Shorter(const fs::path& name) {
    WriteFile(name, kOld);
}

// Written over in place, the new content must not keep the old one's tail.
void Longer(const fs::path& name) {
    WriteFile(name, std::string(3 * kNew.size(), 'o'));
}

// Windows refuses to open such a file for writing; wine run by root does not, as it keeps the
// attribute in the Unix write bits, which bind no one but ordinary users.
void ReadOnlyFile(const fs::path& name) {
    WriteFile(name, kOld);
    ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(ReadOnly(name));
}

void FolderAtTheName(const fs::path& name) {
    fs::create_directory(name);
}

// Where the save writes: in the temporary folder, on the small disk filled to its last byte, or
// under a file-size limit far below the new content.
enum class Disk { Ordinary, Full, SizeLimited };

struct SaveCase {
    const char* label;
    std::function<void(const fs::path&)> prepare; // lays out the folder around "camera.yml"
    Disk disk;
    bool saved;
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.label;
}

std::string Label(const testing::TestParamInfo<SaveCase>& info) {
    return info.param.label;
}

class Saves : public testing::TestWithParam<SaveCase> {
protected:
    void SetUp() override {
        const SaveCase& c = GetParam();
        fs::path base = fs::temp_directory_path();
        if (c.disk == Disk::Full) {
            const char* disk = std::getenv(kFullDiskVariable);
            if (disk == nullptr || *disk == '\0')
                GTEST_SKIP() << kFullDiskVariable
                             << " names no disk: scripts/windows-tests.sh mounts a small tmpfs "
                                "for the full-disk rows only as root with the right to mount, "
                                "which root in a container usually lacks";
            base = disk;
        }
        if (c.disk == Disk::SizeLimited && std::getenv(kFileSizeLimitVariable) == nullptr)
            GTEST_SKIP() << kFileSizeLimitVariable
                         << " is not set: this row runs only under the file-size limit that "
                            "ctest starts its program with (tests/windows/LimitFileSize.sh)";
        std::random_device random;
        folder_ = base / ("focalith-save-" + std::to_string(random()));
        ASSERT_TRUE(fs::create_directory(folder_)) << folder_;
        c.prepare(folder_ / "camera.yml");
        if (c.disk == Disk::Full)
            Fill();
    }

    void TearDown() override {
        if (folder_.empty())
            return;
        // Windows removes no read-only file.
        std::error_code error;
        for (const auto& item : fs::recursive_directory_iterator(folder_, error))
            ::SetFileAttributesW(item.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(folder_, error);
        EXPECT_FALSE(error) << folder_ << ": " << error.message();
    }

    // Fills the disk to its last byte, after the layout is in place.
    void Fill() {
        const int fd = ::_wopen((folder_ / "filler").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY,
                                _S_IREAD | _S_IWRITE);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::vector<char> block(512, 'f');
        long long filled = 0;
        int written = 0;
        while ((written = ::_write(fd, block.data(), block.size())) == int(block.size()) &&
               filled < (16 << 20))
            filled += written;
        const int error = errno;
        ::_close(fd);
        ASSERT_EQ(error, ENOSPC) << "after " << filled << " bytes the disk named by "
                                 << kFullDiskVariable << " is not full: " << std::strerror(error);
    }

    fs::path folder_;
};

TEST_P(Saves, WriteTheWholeFileOrLeaveEverythingAsItWas) {
    const SaveCase& c = GetParam();
    const fs::path name = folder_ / "camera.yml";
    const bool existed = fs::exists(name);
    const bool regular = fs::is_regular_file(name);
    const std::string old = regular ? Contents(name) : std::string();
    const bool readOnly = ReadOnly(name);
    auto entries = Snapshot(folder_);

    const bool saved = SafeSave(name.string(), kNew);

    EXPECT_EQ(saved, c.saved);
    if (c.saved) {
        EXPECT_TRUE(SameBytes(Contents(name), kNew)) << "the new content is not whole";
    } else if (!existed) {
        EXPECT_FALSE(fs::exists(name)) << "a failed save left a file";
    } else if (regular) {
        EXPECT_TRUE(SameBytes(Contents(name), old)) << "the old content is not back";
        EXPECT_EQ(ReadOnly(name), readOnly);
    } else {
        EXPECT_TRUE(fs::is_directory(name));
    }

    // Every other name as it was: no temporary file left, nothing lost or changed.
    auto after = Snapshot(folder_);
    entries.erase("camera.yml");
    after.erase("camera.yml");
    EXPECT_EQ(Names(after), Names(entries)) << "a file was left behind or lost";
    for (const auto& [entryName, content] : entries) {
        if (after.count(entryName) == 1) {
            EXPECT_EQ(after.at(entryName), content) << entryName << " changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Saves,
                         testing::Values(
                             // label, layout, where, saved
                             SaveCase{"newFile", Nothing, Disk::Ordinary, true},
                             SaveCase{"shorterFile", Shorter, Disk::Ordinary, true},
                             SaveCase{"longerFile", Longer, Disk::Ordinary, true},
                             SaveCase{"readOnlyFile", ReadOnlyFile, Disk::Ordinary, false},
                             SaveCase{"folderAtTheName", FolderAtTheName, Disk::Ordinary, false},
                             SaveCase{"newFileOnAFullDisk", Nothing, Disk::Full, false},
                             SaveCase{"existingFileOnAFullDisk", Shorter, Disk::Full, false}),
                         Label);

// An instance of their own, which ctest starts under the limit: every other row must be able to
// write the whole new content.
INSTANTIATE_TEST_SUITE_P(
    FileSizeLimit, Saves,
    testing::Values(SaveCase{"newFileOverTheLimit", Nothing, Disk::SizeLimited, false},
                    SaveCase{"existingFileOverTheLimit", Shorter, Disk::SizeLimited, false}),
    Label);

} // namespace
