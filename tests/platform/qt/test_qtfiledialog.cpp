// The file dialog: the chosen path in its exact bytes, names refused with a reason, folders
// entered from the list, the name field and the folder line, and a folder listed without reading
// any file.
#include "holding_child.h"
#include "qtfixture.h"

#include "qtfiledialog.h"
#include "qtfolderlist.h"
#include "qtplace.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class QtFileDialogTest : public QtHostTest {
  protected:
    void SetUp() override
    {
        QtHostTest::SetUp();
        ASSERT_TRUE(directory_.isValid());
        previous_ = QDir::currentPath();
        QDir::setCurrent(directory_.path());
        QFile file(directory_.filePath(QStringLiteral("map.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        CreateFrame();
    }
    void TearDown() override
    {
        QDir::setCurrent(previous_);
        // Qt's own removal skips the names that are no UTF-8, and could not remove the folder.
        std::error_code error;
        std::filesystem::remove_all(QFile::encodeName(directory_.path()).toStdString(), error);
        EXPECT_FALSE(error) << error.message();
        QtHostTest::TearDown();
    }

    // Runs the dialog as a program would and answers it with answer.
    FILEDLG Run(ULONG fl, const std::function<void(pm::FileChooser*)>& answer,
                const std::string& initial = "*", PAPSZ papszTypes = nullptr, PSZ pszType = nullptr)
    {
        FILEDLG fild{};
        fild.cbSize = sizeof fild;
        fild.fl = fl;
        fild.papszITypeList = papszTypes;
        fild.pszIType = pszType;
        fild.pszTitle = title_;
        fild.pszOKButton = okButton_;
        std::snprintf(fild.szFullFile, sizeof fild.szFullFile, "%s", initial.c_str());
        AnswerModal<pm::FileChooser>([this, answer](pm::FileChooser* dialog) {
            directorySeen_ = FolderLine(dialog)->text();
            answer(dialog);
        });
        Watchdog watchdog;
        handle_ = WinFileDlg(HWND_DESKTOP, frame_, &fild);
        return fild;
    }

    static QLineEdit* FolderLine(pm::FileChooser* dialog)
    {
        return dialog->findChild<QLineEdit*>(QStringLiteral("folder"));
    }

    static void CreateEmptyFile(const std::string& path)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    }

    // The path of a name in the test's folder, in bytes.
    std::string PathOf(const QByteArray& name) const
    {
        return (QFile::encodeName(directory_.path()) + "/" + name).toStdString();
    }

    QTemporaryDir directory_;
    QString previous_;
    char title_[9] = "Load Map";
    char okButton_[5] = "Load";
    QString directorySeen_;
    HWND handle_ = NULLHANDLE;
};

// Answers a file dialog as a person does: types the name into the focused name field and
// presses Enter, which presses the dialog's default button.
void TypeNameAndAccept(QWidget* dialog, const QString& name)
{
    auto* field = qobject_cast<QLineEdit*>(dialog->focusWidget());
    ASSERT_NE(field, nullptr) << "the file dialog's name field does not have the focus";
    field->clear();
    QTest::keyClicks(field, name);
    QTest::keyClick(field, Qt::Key_Return);
}

pm::FolderModel* ListModel(pm::FileChooser* dialog)
{
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
    return list != nullptr ? dynamic_cast<pm::FolderModel*>(list->model()) : nullptr;
}

// Waits until the dialog shows the folder (in bytes) and has listed an entry of that name, and
// returns its row; -1 when the folder was listed without it. The folders of these tests are
// never empty.
int ListedRow(pm::FileChooser* dialog, const std::string& folder, const std::string& name)
{
    pm::FolderModel* model = ListModel(dialog);
    if (model == nullptr) {
        ADD_FAILURE() << "the file dialog has no list of its folder";
        return -1;
    }
    const QLineEdit* folderLine = dialog->findChild<QLineEdit*>(QStringLiteral("folder"));
    const QString shownFolder =
        QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()));
    if (!ProcessUntil(
            [&] { return folderLine->text() == shownFolder && !model->Entries().empty(); },
            "the folder's listing")) {
        return -1;
    }
    const std::vector<pm::FolderEntry>& entries = model->Entries();
    const auto found = std::ranges::find(entries, name, &pm::FolderEntry::name);
    return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

// Makes the listed entry the list's current one, as a person's click does.
void SelectListed(pm::FileChooser* dialog, const std::string& folder, const std::string& name)
{
    const int row = ListedRow(dialog, folder, name);
    ASSERT_GE(row, 0) << name << " is not listed";
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
    list->setFocus();
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
}

// Chooses a listed entry as a person does: selects it and presses Enter in the list.
void ChooseListed(pm::FileChooser* dialog, const std::string& folder, const std::string& name)
{
    SelectListed(dialog, folder, name);
    QTest::keyClick(dialog->findChild<QTreeView*>(QStringLiteral("list")), Qt::Key_Return);
}

TEST_F(QtFileDialogTest, OpenDialogReturnsTheChosenAbsolutePath)
{
    QString title, accept, focused;
    QWidget* parent = nullptr;
    const FILEDLG fild =
        Run(FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
            title = dialog->windowTitle();
            accept = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text();
            parent = dialog->parentWidget();
            focused = dialog->focusWidget()->objectName();
            TypeNameAndAccept(dialog, QStringLiteral("map.bin"));
        });
    EXPECT_NE(handle_, NULLHANDLE);
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(fild.lSRC, FDS_SUCCESSFUL);
    EXPECT_EQ(std::string(fild.szFullFile), PathOf("map.bin"));
    EXPECT_EQ(directorySeen_, QDir(directory_.path()).absolutePath());
    EXPECT_EQ(title, QStringLiteral("Load Map"));
    EXPECT_EQ(accept, QStringLiteral("Load"));
    EXPECT_EQ(focused, QStringLiteral("fileName"));
    EXPECT_EQ(parent, Host().Widget(frame_));
}

// A list of kinds of file shows beside the name with the one asked for chosen, and the kind the
// person chooses comes back; without a list there is none.
TEST_F(QtFileDialogTest, KindsOfFileAreOfferedInAListBesideTheName)
{
    char szFirst[] = "Actual size";
    char szSecond[] = "Zoom 3";
    PSZ apsz[] = {szFirst, szSecond, nullptr};
    QStringList shown;
    QString current;
    const FILEDLG fild = Run(
        FDS_CENTER | FDS_SAVEAS_DIALOG,
        [&](pm::FileChooser* dialog) {
            auto* list = dialog->findChild<QComboBox*>(QStringLiteral("fileType"));
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i) {
                shown << list->itemText(i);
            }
            current = list->currentText();
            list->setCurrentIndex(0);
            TypeNameAndAccept(dialog, QStringLiteral("map.png"));
        },
        "*", apsz, szSecond);
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Actual size"), QStringLiteral("Zoom 3")}));
    EXPECT_EQ(current, QStringLiteral("Zoom 3"));
    EXPECT_EQ(fild.pszIType, szFirst);

    bool fList = true;
    Run(FDS_CENTER | FDS_SAVEAS_DIALOG, [&](pm::FileChooser* dialog) {
        fList = dialog->findChild<QComboBox*>(QStringLiteral("fileType")) != nullptr;
        TypeNameAndAccept(dialog, QStringLiteral("map.png"));
    });
    EXPECT_FALSE(fList);
}

// A whole folder in the initial name is where the dialog starts; a save-as proposes the name,
// which is taken by its exact bytes, and a pattern proposes nothing.
TEST_F(QtFileDialogTest, InitialNameGivesTheStartFolderAndTheProposedName)
{
    ASSERT_TRUE(QDir(directory_.path()).mkdir(QStringLiteral("maps")));
    const std::string folder = PathOf("maps");
    const struct {
        ULONG fl;
        std::string initial;
        QString proposed;
    } cases[] = {
        {FDS_SAVEAS_DIALOG, folder + "/new\xff.map", QString::fromUtf8("new\xff.map")},
        {FDS_OPEN_DIALOG, folder + "/*", QString()},
        {FDS_SAVEAS_DIALOG, folder + "/*", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        QString proposed;
        const FILEDLG fild = Run(
            FDS_CENTER | c.fl,
            [&](pm::FileChooser* dialog) {
                proposed = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"))->text();
                dialog->reject();
            },
            c.initial);
        EXPECT_EQ(directorySeen_, QString::fromUtf8(folder));
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_CANCEL));
    }
    // Accepted as proposed, the name keeps its bytes.
    const FILEDLG fild = Run(
        FDS_CENTER | FDS_SAVEAS_DIALOG,
        [](pm::FileChooser* dialog) {
            QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("fileName")),
                            Qt::Key_Return);
        },
        folder + "/new\xff.map");
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(std::string(fild.szFullFile), folder + "/new\xff.map");
}

// Centred on its owner, as a dialog is, when that puts it inside the screen.
TEST_F(QtFileDialogTest, DialogComesUpCentredOnItsOwner)
{
    const SIZEL desktop = Host().DesktopSize();
    WinSetWindowPos(frame_, NULLHANDLE, (desktop.cx - 160) / 2, (desktop.cy - 120) / 2, 0, 0,
                    SWP_MOVE);
    const QWidget* owner = Host().Widget(frame_);
    QPoint offset;
    bool fits = true;
    Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        offset = dialog->frameGeometry().center() - owner->frameGeometry().center();
        fits = dialog->frameGeometry().width() < pm::AvailableArea(dialog).width() &&
               dialog->frameGeometry().height() < pm::AvailableArea(dialog).height();
        dialog->reject();
    });
    if (!fits) {
        GTEST_SKIP() << "the dialog is larger than the screen at this scale";
    }
    // Qt's placement allows for a window manager's decoration it guesses.
    EXPECT_LE(offset.manhattanLength(), 60) << offset.x() << ", " << offset.y();
}

// Open takes only a file that exists; save-as any name in a folder that exists, as it stands
// (no suffix added). A name refused keeps the dialog open and says why.
TEST_F(QtFileDialogTest, OpenTakesExistingFilesAndSaveAsNewNamesInExistingFolders)
{
    struct Case {
        ULONG fl;
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {
        {FDS_OPEN_DIALOG, "new", false},           {FDS_SAVEAS_DIALOG, "new", true},
        {FDS_OPEN_DIALOG, "map.bin", true},        {FDS_OPEN_DIALOG, "nowhere/new", false},
        {FDS_SAVEAS_DIALOG, "nowhere/new", false}, {FDS_SAVEAS_DIALOG, "map.bin/new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.fl == FDS_OPEN_DIALOG ? "open " : "save ") << c.typed);
        QString message;
        const FILEDLG fild = Run(FDS_CENTER | c.fl, [&](pm::FileChooser* dialog) {
            TypeNameAndAccept(dialog, QString::fromLatin1(c.typed));
            if (!c.accepted) {
                const auto* line = dialog->findChild<QLabel*>(QStringLiteral("message"));
                // The refusal stays, whenever the folder's listing arrives.
                const QString typed = QString::fromLatin1(c.typed);
                ProcessUntil([&] { return line->text().contains(typed); }, "the refusal's message");
                ListedRow(dialog, QFile::encodeName(directory_.path()).toStdString(), "map.bin");
                message = line->text();
                EXPECT_TRUE(dialog->isVisible()) << "a refused name closed the dialog";
                dialog->reject();
            }
        });
        if (c.accepted) {
            EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
            EXPECT_EQ(std::string(fild.szFullFile), PathOf(c.typed));
        } else {
            EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_CANCEL));
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.typed))) << message.toStdString();
        }
    }
}

TEST_F(QtFileDialogTest, CancelAndEscapeLeaveThePathAlone)
{
    const std::function<void(pm::FileChooser*)> answers[] = {
        [](pm::FileChooser* dialog) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        },
        [](pm::FileChooser* dialog) { QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape); },
    };
    for (const auto& answer : answers) {
        const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, answer);
        EXPECT_NE(handle_, NULLHANDLE);
        EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_CANCEL));
        EXPECT_EQ(fild.lSRC, FDS_SUCCESSFUL);
        EXPECT_STREQ(fild.szFullFile, "*");
    }
}

// Names beyond ASCII and names that are no valid UTF-8 at all are listed, shown with their
// invalid bytes visible, and handed back in the bytes they have on the disk: chosen in the list,
// or typed as they are shown once a click put them in the name field. Two names that show alike
// stay two files.
TEST_F(QtFileDialogTest, ListedFileIsChosenByItsExactBytes)
{
    const QByteArray names[] = {"caf\xC3\xA9-\xC3\xBF \xE2\x82\xAC.map", "a\xFF.map", "a\xFE.map",
                                "caf\xE9-\xFF.map"};
    for (const QByteArray& name : names) {
        CreateEmptyFile(PathOf(name));
    }
    const std::string folder = QFile::encodeName(directory_.path()).toStdString();
    for (const QByteArray& name : names) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << name.toHex().toStdString() << (typed ? " typed" : " listed"));
            QString shown;
            const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
                if (!typed) {
                    const int row = ListedRow(dialog, folder, name.toStdString());
                    shown = ListModel(dialog)->index(row, 0).data().toString();
                    ChooseListed(dialog, folder, name.toStdString());
                    return;
                }
                SelectListed(dialog, folder, name.toStdString());
                auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
                shown = field->text();
                field->setFocus();
                QTest::keyClick(field, Qt::Key_Return);
            });
            EXPECT_EQ(shown, QString::fromUtf8(name));
            EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
            EXPECT_EQ(std::string(fild.szFullFile), PathOf(name));
        }
    }
}

TEST_F(QtFileDialogTest, PathLongerThanOtherSystemsAllowIsChosenWhole)
{
    // Three folders of 100 characters each: the path passes 260 bytes.
    QString deep = directory_.path();
    for (const char letter : {'a', 'b', 'c'}) {
        deep += QLatin1Char('/') + QString(100, QLatin1Char(letter));
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString path = deep + QStringLiteral("/map");
    const FILEDLG fild = Run(FDS_CENTER | FDS_SAVEAS_DIALOG,
                             [&path](pm::FileChooser* dialog) { TypeNameAndAccept(dialog, path); });
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(fild.lSRC, FDS_SUCCESSFUL);
    EXPECT_EQ(std::string(fild.szFullFile), QFile::encodeName(path).toStdString());
}

// A typed path through a link to a folder and then ".." means what the system makes of it: the
// folder that holds the link's target, not the one that holds the link. Both as a file to save
// and as a folder to enter.
TEST_F(QtFileDialogTest, TypedPathsThroughLinksAreResolvedAsTheSystemResolvesThem)
{
    const std::filesystem::path top = QFile::encodeName(directory_.path()).toStdString();
    std::filesystem::create_directories(top / "real" / "deep" / "dir");
    std::filesystem::create_directory_symlink(top / "real" / "deep" / "dir", top / "ln");
    const FILEDLG saved = Run(FDS_SAVEAS_DIALOG, [](pm::FileChooser* dialog) {
        TypeNameAndAccept(dialog, QStringLiteral("ln/../x.map"));
    });
    ASSERT_EQ(saved.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(std::filesystem::weakly_canonical(saved.szFullFile), top / "real" / "deep" / "x.map");

    const FILEDLG opened = Run(FDS_OPEN_DIALOG, [&top](pm::FileChooser* dialog) {
        TypeNameAndAccept(dialog, QStringLiteral("ln/.."));
        EXPECT_GE(ListedRow(dialog, (top / "real" / "deep").native(), "dir"), 0);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(opened.lReturn, static_cast<LONG>(DID_CANCEL));
}

// A folder is entered by Enter on its row, by its name typed in the name field and by its path
// typed in the folder line; Up goes back. A name typed then is the entered folder's.
TEST_F(QtFileDialogTest, FoldersAreEnteredFromTheListTheNameFieldAndTheFolderLine)
{
    const std::string top = QFile::encodeName(directory_.path()).toStdString();
    const std::string invalid = PathOf("sub\xFF");
    const std::string plain = PathOf("plain");
    for (const std::string& folder : {invalid, plain}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        CreateEmptyFile(folder + "/inner.map");
    }
    const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* up = dialog->findChild<QToolButton*>(QStringLiteral("up"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        ChooseListed(dialog, top, "sub\xFF");
        ASSERT_GE(ListedRow(dialog, invalid, "inner.map"), 0);
        up->click();
        ASSERT_GE(ListedRow(dialog, top, "sub\xFF"), 0);
        // As a name shows, which keys cannot type: the invalid byte is U+FFFD.
        name->setFocus();
        name->setText(QString::fromUtf8("sub\xFF"));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_GE(ListedRow(dialog, invalid, "inner.map"), 0);
        EXPECT_TRUE(name->text().isEmpty());
        QLineEdit* folderLine = FolderLine(dialog);
        folderLine->setFocus();
        folderLine->setText(QString::fromStdString(top) + QStringLiteral("/./plain/"));
        QTest::keyClick(folderLine, Qt::Key_Return);
        ASSERT_GE(ListedRow(dialog, plain, "inner.map"), 0);
        name->setFocus();
        TypeNameAndAccept(dialog, QStringLiteral("inner.map"));
    });
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(std::string(fild.szFullFile), plain + "/inner.map");
}

// Backspace in the list and Alt+Up anywhere go up a folder, as the Up button does.
TEST_F(QtFileDialogTest, BackspaceAndAltUpGoToTheParentFolder)
{
    const std::string top = QFile::encodeName(directory_.path()).toStdString();
    const std::string sub = PathOf("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    CreateEmptyFile(sub + "/inner.map");
    Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        const std::pair<QWidget*, QKeyCombination> keys[] = {
            {list, QKeyCombination(Qt::Key_Backspace)},
            {name, QKeyCombination(Qt::AltModifier, Qt::Key_Up)},
        };
        for (const auto& [widget, key] : keys) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            ChooseListed(dialog, top, "sub");
            EXPECT_GE(ListedRow(dialog, sub, "inner.map"), 0);
            widget->setFocus();
            QTest::keyClick(widget, key.key(), key.keyboardModifiers());
            EXPECT_GE(ListedRow(dialog, top, "sub"), 0);
        }
        dialog->reject();
    });
}

// A click on a place, or Enter on it, enters its folder.
TEST_F(QtFileDialogTest, PlacesEnterTheirFoldersByAClickAndByEnter)
{
    const std::string top = QFile::encodeName(directory_.path()).toStdString();
    const std::string sub = PathOf("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    CreateEmptyFile(sub + "/inner.map");
    Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* places = dialog->findChild<QListWidget*>(QStringLiteral("places"));
        const auto place = [places](const char* label) {
            const QList<QListWidgetItem*> found =
                places->findItems(QString::fromLatin1(label), Qt::MatchExactly);
            return found.isEmpty() ? nullptr : found.constFirst();
        };
        ASSERT_NE(place("Start folder"), nullptr);
        ASSERT_NE(place("File system"), nullptr);
        ChooseListed(dialog, top, "sub");
        EXPECT_GE(ListedRow(dialog, sub, "inner.map"), 0);
        QTest::mouseClick(places->viewport(), Qt::LeftButton, {},
                          places->visualItemRect(place("Start folder")).center());
        EXPECT_GE(ListedRow(dialog, top, "sub"), 0);
        places->setFocus();
        places->setCurrentItem(place("File system"));
        QTest::keyClick(places, Qt::Key_Return);
        EXPECT_GE(ListedRow(dialog, "/", "proc"), 0);
        dialog->reject();
    });
}

// A click on a heading sorts by its column, up; the next click down. Folders stay first, equal
// values go by name, and the current entry stays current.
TEST_F(QtFileDialogTest, ColumnsSortByAClickOnTheirHeadingFoldersFirst)
{
    const struct {
        const char* name;
        int size; // -1 for a folder
        std::int64_t modified;
    } files[] = {
        {"map.bin", 0, 4000}, {"a", 3, 1000},     {"B", 1, 3000},
        {"c", 2, 2000},       {"dir1", -1, 5000}, {"Dir2", -1, 500},
    };
    for (const auto& file : files) {
        const std::string path = PathOf(file.name);
        if (file.size < 0) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            if (file.name != std::string("map.bin")) {
                CreateEmptyFile(path);
            }
            std::filesystem::resize_file(path, static_cast<std::uintmax_t>(file.size));
        }
        const timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << file.name;
    }
    const struct {
        int column;
        std::vector<std::string> order;
    } clicks[] = {
        {pm::FolderModel::Size, {"dir1", "Dir2", "map.bin", "B", "c", "a"}},
        {pm::FolderModel::Size, {"Dir2", "dir1", "a", "c", "B", "map.bin"}},
        {pm::FolderModel::Modified, {"Dir2", "dir1", "a", "c", "B", "map.bin"}},
        {pm::FolderModel::Name, {"dir1", "Dir2", "a", "B", "c", "map.bin"}},
    };
    const std::string top = QFile::encodeName(directory_.path()).toStdString();
    Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        SelectListed(dialog, top, "c");
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
        QHeaderView* header = list->header();
        for (const auto& click : clicks) {
            SCOPED_TRACE(click.column);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(click.column) +
                                         header->sectionSize(click.column) / 2,
                                     header->height() / 2));
            std::vector<std::string> order;
            for (const pm::FolderEntry& entry : ListModel(dialog)->Entries()) {
                order.push_back(entry.name);
            }
            EXPECT_EQ(order, click.order);
            const QModelIndex current = list->currentIndex();
            ASSERT_TRUE(current.isValid());
            EXPECT_EQ(ListModel(dialog)->Entries()[static_cast<std::size_t>(current.row())].name,
                      "c");
        }
        dialog->reject();
    });
}

TEST_F(QtFileDialogTest, CtrlHShowsAndHidesHiddenNames)
{
    CreateEmptyFile(PathOf(".hidden.map"));
    const std::string top = QFile::encodeName(directory_.path()).toStdString();
    Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
        EXPECT_LT(ListedRow(dialog, top, ".hidden.map"), 0);
        for (QWidget* widget : {dialog->focusWidget(), static_cast<QWidget*>(list)}) {
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_H, Qt::ControlModifier);
            ListedRow(dialog, top, "map.bin");
        }
        // Shown after the first press, hidden again after the second.
        EXPECT_LT(ListedRow(dialog, top, ".hidden.map"), 0);
        QTest::keyClick(list, Qt::Key_H, Qt::ControlModifier);
        EXPECT_GE(ListedRow(dialog, top, ".hidden.map"), 0);
        dialog->reject();
    });
}

// Typing in the list goes to the first name, in the list's order, that starts with what was
// typed, whatever its case; the name field takes a file's name.
TEST_F(QtFileDialogTest, TypingInTheListGoesToTheFirstMatchingName)
{
    for (const char* name : {"beta.map", "brown.map", "Bravo.map"}) {
        CreateEmptyFile(PathOf(name));
    }
    const std::string top = QFile::encodeName(directory_.path()).toStdString();
    QString named;
    Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
        ASSERT_GE(ListedRow(dialog, top, "map.bin"), 0);
        list->setFocus();
        QTest::keyClicks(list, QStringLiteral("br"));
        const QModelIndex current = list->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(ListModel(dialog)->Entries()[static_cast<std::size_t>(current.row())].name,
                  "Bravo.map");
        named = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"))->text();
        dialog->reject();
    });
    EXPECT_EQ(named, QStringLiteral("Bravo.map"));
}

// The name field completes a folder's name with a slash, then the names inside it, from their
// listings; what is chosen so keeps the names' exact bytes, which no key can type. Enter in the
// completions takes the one highlighted; the next Enter, or one with none highlighted, the name.
TEST_F(QtFileDialogTest, NameFieldCompletesFolderAndFileNamesByTheirBytes)
{
    const std::string sub = PathOf("sub\xFF");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    CreateEmptyFile(sub + "/inner\xFE.map");
    CreateEmptyFile(PathOf("plain.map"));
    const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        QCompleter* completer = name->completer();
        ASSERT_NE(completer, nullptr);
        QAbstractItemView* popup = completer->popup();
        // Typed into the popup while it shows, which hands the keys to the field.
        const auto type = [&](const char* text) {
            QTest::keyClicks(popup->isVisible() ? static_cast<QWidget*>(popup) : name,
                             QString::fromLatin1(text));
        };
        const auto completesTo = [&](const char* shown) {
            return ProcessUntil(
                [&] {
                    return popup->isVisible() &&
                           completer->currentCompletion() == QString::fromUtf8(shown);
                },
                shown);
        };
        type("su");
        ASSERT_TRUE(completesTo("sub\xFF/"));
        QTest::keyClick(popup, Qt::Key_Down);
        EXPECT_EQ(name->text(), QString::fromUtf8("sub\xFF/"));
        type("in");
        ASSERT_TRUE(completesTo("sub\xFF/inner\xFE.map"));
        QTest::keyClick(popup, Qt::Key_Down);
        EXPECT_EQ(name->text(), QString::fromUtf8("sub\xFF/inner\xFE.map"));
        // Enter takes the completion, the next one the name.
        QTest::keyClick(popup, Qt::Key_Return);
        EXPECT_FALSE(popup->isVisible());
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(std::string(fild.szFullFile), sub + "/inner\xFE.map");

    // A name typed whole while its completion shows is taken by the first Enter.
    const FILEDLG typed = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        QAbstractItemView* popup = name->completer()->popup();
        QTest::keyClicks(name, QStringLiteral("plain.map"));
        ASSERT_TRUE(ProcessUntil([&] { return popup->isVisible(); }, "the completions"));
        QTest::keyClick(popup, Qt::Key_Return);
    });
    EXPECT_EQ(typed.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(std::string(typed.szFullFile), PathOf("plain.map"));
}

// Save-as over a file that exists asks, naming it, in a box of the dialog's own: Yes takes the
// file, No goes back to the dialog, which then takes another name.
TEST_F(QtFileDialogTest, SaveAsOverAnExistingFileAsksBeforeReplacingIt)
{
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "yes" : "no");
        QString question;
        QWidget* owner = nullptr;
        bool asked = false;
        const FILEDLG fild = Run(FDS_CENTER | FDS_SAVEAS_DIALOG, [&](pm::FileChooser* dialog) {
            AnswerModal<QMessageBox>([&](QMessageBox* box) {
                asked = true;
                question = box->text();
                owner = box->parentWidget();
                EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            TypeNameAndAccept(dialog, QStringLiteral("map.bin"));
            if (!replace) {
                ASSERT_TRUE(ProcessUntil(
                    [&] { return asked && QApplication::activeModalWidget() == dialog; },
                    "the dialog back after No"));
                EXPECT_TRUE(dialog->isVisible());
                TypeNameAndAccept(dialog, QStringLiteral("other.map"));
            }
        });
        EXPECT_TRUE(asked);
        EXPECT_TRUE(question.contains(QStringLiteral("\"map.bin\""))) << question.toStdString();
        EXPECT_NE(owner, nullptr);
        EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
        EXPECT_EQ(std::string(fild.szFullFile), PathOf(replace ? "map.bin" : "other.map"));
    }
}

// A new name in a folder where no file can be made (the kernel's own, which even root cannot
// write) is refused for that reason, not as a folder that does not exist.
TEST_F(QtFileDialogTest, SavingWhereNoFileCanBeMadeSaysItCannotBeWrittenThere)
{
    for (const char* path : {"/proc/new.map", "/sys/new.map"}) {
        SCOPED_TRACE(path);
        QString message;
        const FILEDLG fild = Run(FDS_CENTER | FDS_SAVEAS_DIALOG, [&](pm::FileChooser* dialog) {
            TypeNameAndAccept(dialog, QString::fromLatin1(path));
            const auto* line = dialog->findChild<QLabel*>(QStringLiteral("message"));
            ProcessUntil([&] { return line->text().contains(QLatin1String(path)); },
                         "the refusal's message");
            message = line->text();
            dialog->reject();
        });
        EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_CANCEL));
        EXPECT_TRUE(message.contains(QStringLiteral("cannot be written there")))
            << message.toStdString();
    }
}

// A refused path of 4,096 bytes is shortened in its middle: the message keeps its cause, and it,
// the dialog and its buttons stay on the screen.
TEST_F(QtFileDialogTest, MessageAboutALongPathFitsTheScreen)
{
    QString typed;
    for (int part = 0; part < 20; ++part) {
        typed += QLatin1Char('/') + QString(200, QLatin1Char(static_cast<char>('a' + part)));
    }
    typed += QStringLiteral("/x.map");
    typed = typed.left(4096);
    bool fits = false;
    Run(FDS_CENTER | FDS_SAVEAS_DIALOG, [&](pm::FileChooser* dialog) {
        const QRect area = pm::AvailableArea(dialog);
        const QRect before = dialog->frameGeometry();
        fits = area.contains(before);
        TypeNameAndAccept(dialog, typed);
        const auto* line = dialog->findChild<QLabel*>(QStringLiteral("message"));
        ProcessUntil([&] { return line->text().contains(QStringLiteral("does not exist")); },
                     "the refusal's message");
        EXPECT_EQ(dialog->frameGeometry().width(), before.width()) << "the message widened it";
        for (const QString& row : line->text().split(QLatin1Char('\n'))) {
            EXPECT_LE(line->fontMetrics().horizontalAdvance(row), line->contentsRect().width());
        }
        EXPECT_TRUE(line->text().contains(QChar(0x2026))) << "the path is not shortened";
        EXPECT_TRUE(line->text().startsWith(QStringLiteral("The folder of \"/aaa")));
        if (fits) {
            const QRect shown(line->mapToGlobal(QPoint(0, 0)), line->size());
            EXPECT_LE(shown.right(), area.right());
            for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                    << button->text().toStdString();
            }
        }
        dialog->reject();
    });
    if (!fits) {
        GTEST_SKIP() << "the dialog is larger than the screen at this scale";
    }
}

// A file held by a lease of another process: any open of it waits until the lease is given up
// or the system breaks it, long after the test's limit, as a read of a stalled network mount or
// of a device file under /proc waits.
class StalledFile {
  public:
    explicit StalledFile(const QString& path) : name_(QFile::encodeName(path))
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("not a map, and no name type") < 0) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
            return;
        }
        file.close();
        holder_.emplace([this] {
            // Only calls that are safe in the child of a process with threads.
            signal(SIGIO, SIG_IGN);
            const int fd = open(name_.constData(), O_WRONLY | O_CLOEXEC);
            return fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
        });
        EXPECT_TRUE(holder_->Held()) << "the file could not be leased";
    }

  private:
    QByteArray name_;
    std::optional<HoldingChild> holder_;
};

// Listing and typing files never reads one: a folder holding a file whose open blocks (and a pipe
// with a writer that sends nothing) is listed, and the dialog answers at once.
TEST_F(QtFileDialogTest, ListingAFolderReadsNoFile)
{
    const std::string pipePath = PathOf("pipe");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    // Reading and writing: the open does not wait for a reader, and the pipe has a writer.
    const int pipeWriter = open(pipePath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipeWriter, 0);
    {
        const StalledFile stalled(directory_.filePath(QStringLiteral("stalled")));
        // Far less than the system waits before it breaks the lease.
        Watchdog watchdog(std::chrono::seconds(20), "the file dialog over a stalled file");
        const std::string folder = QFile::encodeName(directory_.path()).toStdString();
        const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
            for (const char* name : {"stalled", "pipe"}) {
                EXPECT_GE(ListedRow(dialog, folder, name), 0) << name << " is not listed";
            }
            TypeNameAndAccept(dialog, QStringLiteral("map.bin"));
        });
        EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
        EXPECT_EQ(std::string(fild.szFullFile), PathOf("map.bin"));
    }
    close(pipeWriter);
}

} // namespace
