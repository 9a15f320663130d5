// The file dialog's file system queries: a folder's entries by the bytes of their names, and
// the status of a path.
#include "qtfixture.h"

#include "qtfolderlist.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class QtFolderListTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(directory_.isValid()); }

    std::string PathOf(const std::string& name) const
    {
        return QFile::encodeName(directory_.path()).toStdString() + "/" + name;
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        const int fd = open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    void Folder(const std::string& name) const { ASSERT_EQ(mkdir(PathOf(name).c_str(), 0700), 0); }
    void Link(const std::string& name, const std::string& target) const
    {
        ASSERT_EQ(symlink(target.c_str(), PathOf(name).c_str()), 0);
    }

    QTemporaryDir directory_;
};

// Folders (and links to them) come first, then everything else, each by name whatever its case;
// hidden names are left out; a dangling link is a file of unknown size.
TEST_F(QtFolderListTest, ListsFoldersFirstThenFilesByNameWithoutHiddenOnes)
{
    Write("b.map", "abc");
    Write("A.map", "");
    Write(".hidden", "");
    Write("z\xFF", "");
    Folder("zdir");
    Folder("Cdir");
    Folder(".hiddendir");
    Link("link", "zdir");
    Link("dangling", "nowhere");
    struct Expected {
        std::string name;
        bool folder;
        std::optional<std::int64_t> size;
    };
    const Expected expected[] = {
        {"Cdir", true, std::nullopt}, {"link", true, std::nullopt},
        {"zdir", true, std::nullopt}, {"A.map", false, 0},
        {"b.map", false, 3},          {"dangling", false, std::nullopt},
        {"z\xFF", false, 0},
    };
    const pm::FolderListing listing =
        pm::ListFolder(QFile::encodeName(directory_.path()).toStdString());
    EXPECT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
    ASSERT_EQ(listing.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const pm::FolderEntry& entry = listing.entries[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.shownName, QString::fromUtf8(expected[i].name.c_str()));
        EXPECT_EQ(entry.folder, expected[i].folder);
        EXPECT_EQ(entry.size, expected[i].size);
        EXPECT_EQ(entry.modified.has_value(), expected[i].name != "dangling");
    }
    EXPECT_EQ(listing.entries.back().shownName, QStringLiteral("z\uFFFD"));
    // Asked for, the hidden ones join their groups.
    const pm::FolderListing all =
        pm::ListFolder(QFile::encodeName(directory_.path()).toStdString(), true);
    ASSERT_EQ(all.entries.size(), std::size(expected) + 2);
    EXPECT_EQ(all.entries.front().name, ".hiddendir");
    EXPECT_EQ(all.entries[std::size_t{4}].name, ".hidden");
}

TEST_F(QtFolderListTest, FolderThatCannotBeReadSaysWhy)
{
    Write("file", "");
    for (const char* name : {"missing", "file"}) {
        const pm::FolderListing listing = pm::ListFolder(PathOf(name));
        EXPECT_TRUE(listing.entries.empty()) << name;
        EXPECT_FALSE(listing.error.isEmpty()) << name;
    }
}

TEST_F(QtFolderListTest, StatusOfAPathTellsWhatIsThere)
{
    Write("file", "");
    Folder("folder");
    Link("link", "folder");
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0); // no writer: an open would block
    using Kind = pm::PathStatus::Kind;
    const std::pair<const char*, Kind> cases[] = {
        {"file", Kind::File},
        {"folder", Kind::Folder},
        {"link", Kind::Folder},
        {"pipe", Kind::File},
        {"new", Kind::Missing},
        {"folder/new", Kind::Missing},
        {"nowhere/new", Kind::NoFolder},
        {"file/new", Kind::NoFolder},
    };
    Watchdog watchdog;
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(pm::StatusOf(PathOf(name)).kind, kind) << name;
    }
}

// A result reaches its receiver on the receiver's thread; once the receiver is gone, a result

} // namespace
