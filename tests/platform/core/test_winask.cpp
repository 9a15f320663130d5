// Questions put to the person: the message box and the file dialog, with the refusal of a path
// that does not fit the dialog record.
#include "testwin.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace testwin;

namespace {

// Calls WinMessageBox and WinFileDlg on the headless host and checks both what the caller gets
// back and what the host was asked to show. A file dialog's answer, cancel or failure is queued
// before the call that uses it, and the requests are read from the host's recorded lists
// afterwards. The fixture gives each test a frame window and a filled FILEDLG, which the test
// alters for its own case.
class AskTest : public WindowsTest {
  protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        w = CreateFrame();
        // Fields not set below stay zero or null.
        std::memset(&fdg, 0, sizeof fdg);
        fdg.cbSize = sizeof(FILEDLG);
        fdg.fl = FDS_CENTER | FDS_OPEN_DIALOG;
        fdg.pszTitle = title;
        fdg.pszOKButton = ok;
        std::strcpy(fdg.szFullFile, "*");
    }

    Frame w;
    FILEDLG fdg;
    // The record holds only pointers to these texts, so they are members and live as long as fdg.
    char title[16] = "Load map";
    char ok[8] = "Load";
};

TEST_F(AskTest, MessageBoxIsShownWithItsTextsAndAnswered)
{
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, w.client, "Cannot load bitmap 7", nullptr, 0,
                            MB_ENTER | MB_ICONEXCLAMATION),
              MBID_ENTER);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Saved", "Zandrel", 0, MB_OK), MBID_OK);
    // A bad owner handle and a null text do not stop the box: it is still shown and answered, with
    // the text recorded as empty.
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0xDEAD, nullptr, "", 0, MB_OK), MBID_OK);

    // Requests are kept in call order, so index 0 is the first box above.
    const std::vector<pm::MessageBoxRequest> shown = pm::headless::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].owner, w.client);
    EXPECT_EQ(shown[0].text, "Cannot load bitmap 7");
    EXPECT_EQ(shown[0].caption, "Error") << "a null caption";
    EXPECT_EQ(shown[1].owner, NULLHANDLE);
    EXPECT_EQ(shown[1].caption, "Zandrel");
    EXPECT_EQ(shown[2].owner, NULLHANDLE) << "an unknown owner is none";
    EXPECT_EQ(shown[2].text, "");
}

TEST_F(AskTest, MessageBoxStyleIsDecodedForTheHost)
{
    using pm::MessageBoxButton;
    using pm::MessageBoxIcon;
    struct Case {
        ULONG style;
        MessageBoxIcon icon;
        MessageBoxButton button; // the only one, and the default
        ULONG result;
    };
    // Icon and button are decoded independently: MB_ENTER with MB_ICONHAND gives the Error icon
    // and the Enter button, while a style with no icon bit gives None.
    for (const Case& c : {
             Case{MB_OK, MessageBoxIcon::None, MessageBoxButton::Ok, MBID_OK},
             Case{MB_ENTER, MessageBoxIcon::None, MessageBoxButton::Enter, MBID_ENTER},
             Case{MB_ENTER | MB_ICONEXCLAMATION, MessageBoxIcon::Warning, MessageBoxButton::Enter,
                  MBID_ENTER},
             Case{MB_OK | MB_ICONEXCLAMATION, MessageBoxIcon::Warning, MessageBoxButton::Ok,
                  MBID_OK},
             Case{MB_OK | MB_ICONHAND, MessageBoxIcon::Error, MessageBoxButton::Ok, MBID_OK},
             Case{MB_ENTER | MB_ICONHAND, MessageBoxIcon::Error, MessageBoxButton::Enter,
                  MBID_ENTER},
         }) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, w.frame, "text", "caption", 0, c.style), c.result);
        // The list grows with each pass, so the last entry belongs to the call just made.
        const pm::MessageBoxRequest shown = pm::headless::MessageBoxesShown().back();
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(shown.buttons, std::vector{c.button});
        EXPECT_EQ(shown.defaultButton, c.button);
    }
}

TEST_F(AskTest, FileDialogAnsweredGivesThePath)
{
    pm::headless::QueueFileDialogAnswer("/tmp/maps/first.map");
    // A non-null result says only that the dialog ran; lReturn tells how the person answered.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
    EXPECT_EQ(fdg.lReturn, LONG(DID_OK));
    EXPECT_EQ(fdg.lSRC, FDS_SUCCESSFUL);
    EXPECT_STREQ(fdg.szFullFile, "/tmp/maps/first.map");
}

TEST_F(AskTest, FileDialogRequestIsBuiltFromTheRecord)
{
    struct Case {
        const char* name;
        ULONG fl;
        // True passes null for both the title and the button text.
        bool nullTexts;
        bool save;
        bool centred;
    };
    for (const Case& c : {
             Case{"open, centred", FDS_CENTER | FDS_OPEN_DIALOG, false, false, true},
             Case{"save, centred, volumes preloaded",
                  FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_SAVEAS_DIALOG, false, true, true},
             Case{"open, not centred", FDS_OPEN_DIALOG, false, false, false},
             Case{"save, no texts", FDS_SAVEAS_DIALOG, true, true, false},
         }) {
        SCOPED_TRACE(c.name);
        fdg.fl = c.fl;
        fdg.pszTitle = c.nullTexts ? nullptr : title;
        fdg.pszOKButton = c.nullTexts ? nullptr : ok;
        // Nothing is queued, so each dialog ends as cancelled, yet its request is recorded.
        // Cancelling leaves szFullFile alone, which is why the initial name is still "*" on every
        // pass.
        EXPECT_NE(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
        const pm::FileDialogRequest asked = pm::headless::FileDialogsAsked().back();
        EXPECT_EQ(asked.owner, w.frame);
        EXPECT_EQ(asked.save, c.save);
        EXPECT_EQ(asked.centred, c.centred);
        // A null text reaches the host as no value, which is distinct from an empty string.
        EXPECT_EQ(asked.title, c.nullTexts ? std::nullopt : std::optional<std::string>(title));
        EXPECT_EQ(asked.okButton, c.nullTexts ? std::nullopt : std::optional<std::string>(ok));
        EXPECT_EQ(asked.initialName, "*");
    }

    // An unknown owner is none; a name pattern that fills the record without its zero is read
    // no further than the record.
    std::memset(fdg.szFullFile, 'n', sizeof fdg.szFullFile);
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, 0xDEAD, &fdg), NULLHANDLE);
    const pm::FileDialogRequest asked = pm::headless::FileDialogsAsked().back();
    EXPECT_EQ(asked.owner, NULLHANDLE);
    EXPECT_EQ(asked.initialName, std::string(CCHMAXPATH, 'n'));
}

TEST_F(AskTest, FileDialogCancelledLeavesTheName)
{
    pm::headless::QueueFileDialogCancel();
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
    EXPECT_EQ(fdg.lReturn, LONG(DID_CANCEL));
    EXPECT_STREQ(fdg.szFullFile, "*");
    // Nothing queued: cancelled too.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
    EXPECT_EQ(fdg.lReturn, LONG(DID_CANCEL));
    EXPECT_EQ(pm::headless::FileDialogsAsked().size(), 2u);
}

TEST_F(AskTest, FileDialogThatCannotRunReturnsNull)
{
    pm::headless::QueueFileDialogFailure();
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
    // lSRC carries the reason when the call returns null.
    EXPECT_EQ(fdg.lSRC, FDS_ERR_NOT_SHOWN);

    // A size 4 bytes short is refused before the host is asked, so the answer queued next is not
    // used and the single recorded request is the failed one above.
    fdg.cbSize = sizeof(FILEDLG) - 4;
    pm::headless::QueueFileDialogAnswer("/tmp/x");
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
    EXPECT_EQ(fdg.lSRC, FDS_ERR_BAD_SIZE);
    EXPECT_EQ(pm::headless::FileDialogsAsked().size(), 1u) << "a bad record is not shown";
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, w.frame, nullptr), NULLHANDLE);
}

TEST_F(AskTest, PathThatDoesNotFitIsRefusedAndNamedAsCut)
{
    struct Case {
        // Counted without the terminating zero, so CCHMAXPATH - 1 is the longest path that fits.
        std::size_t length;
        bool fits;
    };
    // szFullFile holds CCHMAXPATH characters with the terminating zero: any path the system
    // opens, and names far longer than the old 260 of other systems.
    for (const Case& c :
         {Case{1, true}, Case{260, true}, Case{300, true}, Case{CCHMAXPATH - 1, true},
          Case{CCHMAXPATH, false}, Case{CCHMAXPATH + 1, false}, Case{3 * CCHMAXPATH, false}}) {
        SCOPED_TRACE(testing::Message() << "path of " << c.length << " characters");
        // The pass before left its path, or a cut one, in the buffer.
        std::strcpy(fdg.szFullFile, "*");
        std::string path(c.length, 'p');
        // A distinct last character shows that a path that fits arrives whole, and that a cut name
        // has lost its end.
        path.back() = 'q';
        pm::headless::QueueFileDialogAnswer(path);
        EXPECT_NE(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
        if (c.fits) {
            EXPECT_EQ(fdg.lReturn, LONG(DID_OK));
            EXPECT_EQ(fdg.lSRC, FDS_SUCCESSFUL);
            EXPECT_EQ(std::string(fdg.szFullFile), path);
        } else {
            // A path that is too long is reported as a cancel, so a caller that looks only at
            // lReturn does not go on to open the cut name; lSRC tells it apart from a real cancel.
            EXPECT_EQ(fdg.lReturn, LONG(DID_CANCEL));
            EXPECT_EQ(fdg.lSRC, FDS_ERR_PATH_TOO_LONG);
            // CCHMAXPATH - 4 characters, three dots and the zero fill the buffer exactly.
            EXPECT_EQ(std::string(fdg.szFullFile), std::string(CCHMAXPATH - 4, 'p') + "...");
        }
    }
}

} // namespace
