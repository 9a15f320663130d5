// Running copies counted by locks in the person's runtime folder: the lowest free place is taken,
// a place comes free with its holder, and nothing is held in a folder or through a file that is
// not the person's own.
#include "qtfixture.h"

#include "qtcopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include <sys/stat.h>

namespace {

class QtCopiesTest : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid());
        ASSERT_EQ(chmod(Folder().c_str(), S_IRWXU), 0);
    }

    std::string Folder() const { return QFile::encodeName(runtime_.path()).toStdString(); }

    QTemporaryDir runtime_;
};

TEST_F(QtCopiesTest, EachCopyTakesTheLowestFreePlace)
{
    pm::CopySlot first = pm::CopySlot::TakeIn(Folder(), "zandrel._1");
    pm::CopySlot second = pm::CopySlot::TakeIn(Folder(), "zandrel._1");
    EXPECT_EQ(first.Index(), 0);
    EXPECT_EQ(second.Index(), 1);
    EXPECT_EQ(pm::CopySlot::TakeIn(Folder(), "zandrel._2").Index(), 0) << "another display";

    first = pm::CopySlot();
    pm::CopySlot third = pm::CopySlot::TakeIn(Folder(), "zandrel._1");
    EXPECT_EQ(third.Index(), 0) << "the first place is free again once its copy has gone";
    EXPECT_EQ(pm::CopySlot::TakeIn(Folder(), "zandrel._1").Index(), 2);

    pm::CopySlot moved = std::move(second);
    EXPECT_EQ(moved.Index(), 1);
    EXPECT_EQ(pm::CopySlot::TakeIn(Folder(), "zandrel._1").Index(), 2) << "a move keeps the lock";
}

// Where the folder is not the person's private one, every copy counts as the first and nothing
// is written there.
TEST_F(QtCopiesTest, NoPlaceIsHeldOutsideAPrivateFolder)
{
    const std::string shared = Folder() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), S_IRWXU), 0);
    ASSERT_EQ(chmod(shared.c_str(), S_IRWXU | S_IRWXG | S_IRWXO), 0);
    const struct {
        const char* what;
        std::string folder;
        std::string name;
    } cases[] = {
        {"a folder others may write in", shared, "zandrel._1"},
        {"a missing folder", Folder() + "/missing", "zandrel._1"},
        {"a relative folder", "run", "zandrel._1"},
        {"no display", Folder(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pm::CopySlot first = pm::CopySlot::TakeIn(c.folder, c.name);
        const pm::CopySlot second = pm::CopySlot::TakeIn(c.folder, c.name);
        EXPECT_EQ(first.Index(), 0);
        EXPECT_EQ(second.Index(), 0);
    }
    EXPECT_TRUE(QDir(QFile::decodeName(shared.c_str())).isEmpty());
    EXPECT_EQ(QDir(runtime_.path()).entryList(QDir::Files).size(), 0);
}

// A lock file that is a link to elsewhere is passed over, and what it points at stays as it was.
TEST_F(QtCopiesTest, ALinkInPlaceOfALockFileIsNotFollowed)
{
    const QString target = runtime_.filePath(QStringLiteral("target"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    ASSERT_TRUE(QFile::link(target, runtime_.filePath(QStringLiteral("zandrel._1.copy-0.lock"))));

    const pm::CopySlot slot = pm::CopySlot::TakeIn(Folder(), "zandrel._1");
    EXPECT_EQ(slot.Index(), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("kept"));
}

// Offscreen windows are the process's own: no other copy sees them, so none counts.
TEST(QtCopies, OffscreenWindowsShareNoDisplay)
{
    EXPECT_EQ(pm::DisplayCopyName(), std::string());
}

} // namespace
