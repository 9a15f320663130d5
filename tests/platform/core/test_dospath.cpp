// Tests of the names as the system resolves them: links followed or not, folders through links
// and "..", long names and loops.
#include "dosfile_test.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dostest;

TEST_F(DosFileTest, LongestNamesSaveToo)
{
    // The temporary file's name must not grow past the limit that the name itself meets.
    const std::string name(255, 'n');
    EXPECT_EQ(Save(Path(name), {"first"}).rcClose, NO_ERROR);
    EXPECT_EQ(Save(Path(name), {"second"}).rcClose, NO_ERROR);
    EXPECT_EQ(RawBytes(Path(name)), "second");
    EXPECT_EQ(Names(), NameList{name});
}

TEST_F(DosKeepTest, SaveThroughALinkReplacesTheFileItLeadsTo)
{
    const std::string old = Pattern(kMapSize, 30);
    const KeepCase cases[] = {
        {"link to a file beside it",
         [&] {
             PutRawBytes(Path("real"), old, 0640);
             fs::create_symlink("real", Path("link"));
         },
         "link", "real", kSelf, kSelf, kSelf, 0640, 1, false},
        {"chain of links, the last by absolute path into another folder",
         [&] {
             fs::create_directory(Path("other"));
             PutRawBytes(Path("other/real"), old, 0604);
             fs::create_symlink(Path("other/real"), Path("b"));
             fs::create_symlink("b", Path("a"));
         },
         "a", "other/real", kSelf, kSelf, kSelf, 0604, 1, false},
        {"relative link from a subfolder",
         [&] {
             fs::create_directory(Path("sub"));
             PutRawBytes(Path("real"), old, 0600);
             fs::create_symlink("../real", Path("sub/link"));
         },
         "sub/link", "real", kSelf, kSelf, kSelf, 0600, 1, false},
        {"dangling link: the file it names is made",
         [&] {
             fs::create_directory(Path("sub"));
             fs::create_symlink("sub/new", Path("link"));
         },
         "link", "sub/new", kSelf, kSelf, kSelf, 0644, 1, false},
        {"file with a second hard link is written in place",
         [&] {
             PutRawBytes(Path("real"), old, 0640);
             fs::create_hard_link(Path("real"), Path("second"));
         },
         "real", "second", kSelf, kSelf, kSelf, 0640, 2, true},
    };
    for (const KeepCase& c : cases) {
        Run(c);
    }
}

// In a sticky folder that anyone may write, a link someone else planted is not followed: the
// save would otherwise replace whatever file of the saver's the link names.
TEST_F(DosKeepTest, PlantedLinkInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a link as another user needs root";
    }
    MakeFolder("shared", 0, 01777);
    const std::string old = Pattern(kMapSize, 34);
    PutRawBytes(Path("precious"), old, 0600);
    fs::create_symlink(Path("precious"), Path("shared/map"));
    ASSERT_EQ(lchown(Path("shared/map").c_str(), kUser, kUserGroup), 0);
    EXPECT_EQ(Save(Path("shared/map"), {"new"}).rcOpen, ERROR_ACCESS_DENIED);
    std::string bytes;
    EXPECT_EQ(Load(Path("shared/map"), &bytes), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(RawBytes(Path("precious")) == old);
    EXPECT_TRUE(fs::is_symlink(Path("shared/map")));

    // The saver's own link there is followed.
    ASSERT_EQ(lchown(Path("shared/map").c_str(), 0, 0), 0);
    EXPECT_EQ(Save(Path("shared/map"), {"new"}).rcClose, NO_ERROR);
    EXPECT_EQ(RawBytes(Path("precious")), "new");
}

// A name whose folders lead through a link and ".." is the file the system finds there, not the
// one its text would suggest.
TEST_F(DosFileTest, NamesAreResolvedAsTheSystemResolvesThem)
{
    fs::create_directories(Path("real/deep/dir"));
    fs::create_symlink("real/deep/dir", Path("ln"));
    const std::string map = Pattern(kMapSize, 62);
    EXPECT_EQ(Save(Path("ln/../x.map"), {map}).rcClose, NO_ERROR);
    EXPECT_TRUE(RawBytes(Path("real/deep/x.map")) == map);
    EXPECT_FALSE(fs::exists(Path("x.map")));
    std::string bytes;
    EXPECT_EQ(Load(Path("ln/../x.map"), &bytes), NO_ERROR);
    EXPECT_TRUE(bytes == map);
    EXPECT_EQ(Save(Path("ln/.."), {map}).rcOpen, ERROR_DIRECTORY);
}

TEST_F(DosFileTest, LinksThatGoRoundInACircleSayWhy)
{
    fs::create_symlink("b", Path("a"));
    fs::create_symlink("a", Path("b"));
    std::string bytes;
    EXPECT_EQ(Load(Path("a"), &bytes), ERROR_TOO_MANY_LINKS);
    EXPECT_EQ(Save(Path("a"), {"new"}).rcOpen, ERROR_TOO_MANY_LINKS);
    EXPECT_EQ(Names(), (NameList{"a", "b"}));
}

} // namespace
