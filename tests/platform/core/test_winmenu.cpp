// The menu bar: its tree from the template, the item attribute messages, and the person's
// choice of an item.
#include "testwin.h"

using namespace testwin;

namespace {

// These tests exercise a frame's menu bar in two ways: by attribute messages sent to the menu
// window, and by choosing items as a person would. Before each test the fixture creates a frame,
// looks up its menu window and empties the log, so a test sees only the messages it causes. The
// helper here packs the item id into the low word of mp1 and the submenu flag into the high word,
// while masks and values travel in mp2. Attribute changes are read back through the headless host,
// and commands from the log once the queue has been run.
MPARAM ItemParam(USHORT id, bool includeSubmenus)
{
    return MPFROM2SHORT(id, includeSubmenus ? TRUE : FALSE);
}

// Each test gets a frame of its own, built anew from the menu template, so attributes changed in
// one test do not reach the next.
class MenuTest : public WindowsTest {
  protected:
    void SetUp() override
    {
        // CreateFrame works only once the window class is registered, so the base set-up has to
        // come first.
        WindowsTest::SetUp();
        w = CreateFrame();
        menu = WinWindowFromID(w.frame, FID_MENU);
        // A fatal failure during set-up makes the framework skip the test body, so the tests can
        // rely on the handle.
        ASSERT_NE(menu, NULLHANDLE);
        Log().clear();
    }

    Frame w;
    HWND menu = NULLHANDLE;
};

TEST_F(MenuTest, TreeFollowsTheTemplateLevels)
{
    // Items of the bar form the first level, and each holds its own submenu. The attributes in the
    // template, one item disabled and one checked, are the starting state the other tests build
    // on.
    const std::vector<pm::MenuItem> bar = pm::QueryWindow(menu).menu;
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].id, kFile);
    EXPECT_EQ(bar[0].text, "~File");
    ASSERT_EQ(bar[0].submenu.size(), 2u);
    EXPECT_EQ(bar[0].submenu[1].id, kSave);
    EXPECT_EQ(bar[0].submenu[1].attribute, MIA_DISABLED);
    ASSERT_EQ(bar[1].submenu.size(), 3u);
    EXPECT_EQ(bar[1].submenu[0].text, "~Move");
    EXPECT_EQ(bar[1].submenu[1].attribute, MIA_CHECKED);
    EXPECT_EQ(bar[2].id, kHelp);
    EXPECT_TRUE(bar[2].submenu.empty());
}

// The new attribute is the old one without the mask bits, plus those value bits that lie in the
// mask. kSave starts disabled: setting MIA_CHECKED under its own mask gives both bits, and then a
// value of 0 under MIA_DISABLED leaves only the check mark.
TEST_F(MenuTest, SetItemAttributeSetsAndClearsOnlyTheMaskedBits)
{
    struct Case {
        const char* what;
        USHORT id;
        bool includeSubmenus;
        USHORT mask;
        USHORT value;
        MRESULT result;
        // The attribute after the message, or nullopt when the menu has no item with this id.
        std::optional<USHORT> after;
    };
    // Applied in order to the same menu.
    const Case cases[] = {
        {"check an unchecked item", kMove, true, MIA_CHECKED, MIA_CHECKED, TRUE, MIA_CHECKED},
        {"checking again keeps it", kMove, true, MIA_CHECKED, MIA_CHECKED, TRUE, MIA_CHECKED},
        {"clear a check mark", kTarget, true, MIA_CHECKED, 0, TRUE, 0},
        {"value bits outside the mask are ignored", kEdit, true, MIA_CHECKED,
         MIA_CHECKED | MIA_DISABLED, TRUE, MIA_CHECKED},
        {"the mask leaves other bits alone", kSave, true, MIA_CHECKED, MIA_CHECKED, TRUE,
         MIA_CHECKED | MIA_DISABLED},
        {"enable a disabled item", kSave, true, MIA_DISABLED, 0, TRUE, MIA_CHECKED},
        {"a submenu item is not found without the flag", kLoad, false, MIA_CHECKED, MIA_CHECKED,
         FALSE, 0},
        {"a bar item is found without the flag", kHelp, false, MIA_CHECKED, MIA_CHECKED, TRUE,
         MIA_CHECKED},
        {"an unknown id", 999, true, MIA_CHECKED, MIA_CHECKED, FALSE, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count runs on across cases, so only the difference matters. A message that finds its
        // item counts as one change even if the attribute stays the same, as in the second row.
        const long changesBefore = pm::headless::MenuItemChangeCount();
        EXPECT_EQ(WinSendMsg(menu, MM_SETITEMATTR, ItemParam(c.id, c.includeSubmenus),
                             MPFROM2SHORT(c.mask, c.value)),
                  c.result);
        EXPECT_EQ(pm::headless::MenuAttribute(menu, c.id), c.after);
        EXPECT_EQ(pm::headless::MenuItemChangeCount() - changesBefore, c.result != 0 ? 1 : 0);
    }
}

TEST_F(MenuTest, QueryItemAttributeAnswersTheMaskedBits)
{
    EXPECT_EQ(
        WinSendMsg(menu, MM_QUERYITEMATTR, ItemParam(kTarget, true), MPFROMSHORT(MIA_CHECKED)),
        MIA_CHECKED);
    EXPECT_EQ(
        WinSendMsg(menu, MM_QUERYITEMATTR, ItemParam(kTarget, true), MPFROMSHORT(MIA_DISABLED)),
        0u);
    EXPECT_EQ(WinSendMsg(menu, MM_QUERYITEMATTR, ItemParam(kSave, true),
                         MPFROMSHORT(MIA_CHECKED | MIA_DISABLED)),
              MIA_DISABLED);
    // An unknown id answers 0, the same as an item with no bits set, so a caller cannot tell the
    // two apart from the result.
    EXPECT_EQ(WinSendMsg(menu, MM_QUERYITEMATTR, ItemParam(999, true), MPFROMSHORT(0xFFFF)), 0u);
}

TEST_F(MenuTest, ChoosingAnItemSendsItsCommandToTheClient)
{
    struct Case {
        USHORT id;
        bool chosen;
    };
    const Case cases[] = {
        {kLoad, true},  {kMove, true}, {kTarget, true}, {kHelp, true}, {kSave, false}, // disabled
        {kFile, false}, // opens a submenu
        {999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.id);
        Log().clear();
        // ChooseMenuItem reports whether the item could be chosen. The call after it returns
        // nothing to check, so a refusal there shows only as a missing WM_COMMAND.
        EXPECT_EQ(pm::headless::ChooseMenuItem(w.frame, c.id), c.chosen);
        pm::InputMenuCommand(w.frame, c.id); // the host's path, unchecked
        RunUntilIdle(true);
        std::vector<Seen> expected;
        if (c.chosen) {
            const Seen command{w.client, WM_COMMAND, MPFROMSHORT(c.id),
                               MPFROM2SHORT(CMDSRC_MENU, 0)};
            // One command comes from each of the two paths, and both must look the same to the
            // client.
            expected = {command, command};
        }
        EXPECT_EQ(LogOf(WM_COMMAND), expected);
    }
}

// Check marks belong to the program. Choosing an item only sends its command, and the mark changes
// when the program sends MM_SETITEMATTR.
TEST_F(MenuTest, ChoosingNeverTogglesACheckMark)
{
    ASSERT_TRUE(pm::headless::ChooseMenuItem(w.frame, kTarget));
    ASSERT_TRUE(pm::headless::ChooseMenuItem(w.frame, kMove));
    RunUntilIdle(true);
    EXPECT_EQ(pm::headless::MenuAttribute(menu, kTarget), MIA_CHECKED);
    EXPECT_EQ(pm::headless::MenuAttribute(menu, kMove), 0);
}

TEST_F(MenuTest, OtherMessagesGetDefaultProcessing)
{
    EXPECT_EQ(WinSendMsg(menu, WM_COMMAND, 1, 0), 0u);
    EXPECT_EQ(pm::headless::MenuAttribute(menu, kTarget), MIA_CHECKED);
}

TEST_F(MenuTest, FrameCreationFailsWithoutAUsableMenu)
{
    for (const ULONG id : {kNoSuchMenu, kBadMenu}) {
        SCOPED_TRACE(testing::Message() << "menu resource " << id);
        ULONG flags = FCF_TITLEBAR | FCF_MENU;
        HWND client = NULLHANDLE;
        EXPECT_EQ(
            WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, "", 0, NULLHANDLE, id, &client),
            NULLHANDLE);
        EXPECT_EQ(client, NULLHANDLE);
    }
    // The log was emptied during set-up, so a WM_CREATE sent before the failure would appear here.
    EXPECT_TRUE(Log().empty()) << "the client is not created";
    EXPECT_EQ(pm::TopLevelWindows(), std::vector<HWND>{w.frame});
}

} // namespace
