// The frame's menu bar: items, mnemonics, check marks and disabled items as the core has them,
// and a chosen item's command handed to the core.
#include "qtfixture.h"
#include "qtfolderlist.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QWidget>

#include <vector>

namespace {

TEST_F(QtHostTest, MenuBarShowsItemsMnemonicsCheckMarksAndDisabledItems)
{
    CreateFrame();
    auto* bar = qobject_cast<QMenuBar*>(Host().Widget(menu_));
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> top = bar->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("&Mode"));
    ASSERT_NE(top[1]->menu(), nullptr);
    EXPECT_EQ(top[1]->menu()->actions().size(), 3);

    // The texts are in Qt's form: a single & marks the mnemonic and a doubled one shows as one &,
    // so the text of 104 reads "Fish & Chips" with C as its key. Of these items only 202 starts
    // checked and only 102 disabled, which the tests below build on.
    const struct {
        USHORT id;
        const char* text;
        bool checked;
        bool enabled;
    } cases[] = {
        {101, "&Load...", false, true},       {102, "&Save", false, false},
        {104, "Fish && &Chips", false, true}, {201, "&Move", false, true},
        {202, "&Target", true, true},         {203, "&Edit", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QAction* action = Host().MenuAction(menu_, c.id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(action->isChecked(), c.checked);
        EXPECT_EQ(action->isEnabled(), c.enabled);
    }
}

TEST_F(QtHostTest, MenuItemAttributesFollowTheCore)
{
    CreateFrame();
    // The first parameter holds the item's id and TRUE to search the submenus; the second holds a
    // mask and the new value of the bits in it. A value of 0 thus clears the check mark of 202,
    // and MIA_CHECKED under the same mask sets that of 201.
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(202, TRUE), MPFROM2SHORT(MIA_CHECKED, 0));
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(201, TRUE),
               MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(101, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    EXPECT_TRUE(Host().MenuAction(menu_, 201)->isChecked());
    EXPECT_FALSE(Host().MenuAction(menu_, 202)->isChecked());
    EXPECT_FALSE(Host().MenuAction(menu_, 101)->isEnabled());
}

// An item's text follows the core, with its mnemonic, in the submenus too.
TEST_F(QtHostTest, MenuItemTextFollowsTheCore)
{
    CreateFrame();
    EXPECT_EQ(WinSendMsg(menu_, MM_SETITEMTEXT, MPFROMSHORT(203), MPFROMP("~Edit Paint")),
              MRFROMLONG(TRUE));
    EXPECT_EQ(Host().MenuAction(menu_, 203)->text(), QStringLiteral("&Edit Paint"));
    EXPECT_EQ(WinSendMsg(menu_, MM_SETITEMTEXT, MPFROMSHORT(999), MPFROMP("~None")),
              MRFROMLONG(FALSE));
}

TEST_F(QtHostTest, TriggeredActionKeepsTheCoresCheckMarkAndSendsItsCommand)
{
    CreateFrame();
    QAction* target = Host().MenuAction(menu_, 202);
    QAction* move = Host().MenuAction(menu_, 201);
    // Qt toggles a checkable action when it is triggered, which would clear the mark of 202. The
    // marks must come out as before, since they follow the core's state.
    target->trigger();
    move->trigger();
    EXPECT_TRUE(target->isChecked());
    EXPECT_FALSE(move->isChecked());

    // The commands reach the client only once dispatched, in the order of the triggers.
    DispatchPending();
    const std::vector<Received> got = ReceivedExceptSentinels();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, client_);
    EXPECT_EQ(got[0].msg, WM_COMMAND);
    EXPECT_EQ(SHORT1FROMMP(got[0].mp1), 202);
    EXPECT_EQ(SHORT1FROMMP(got[1].mp1), 201);
}

// A shortcut shows beside its item and chooses it from anywhere in the window: a key press on
// the frame sends the item's command, and none while the item is disabled.
TEST_F(QtHostTest, ShortcutsShowBesideTheirItemsAndSendTheirCommands)
{
    CreateFrame();
    const struct {
        USHORT id;
        QKeySequence keys;
    } cases[] = {
        {101, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {104, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {102, QKeySequence()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Host().MenuAction(menu_, c.id)->shortcut(), c.keys);
    }
    // Several keys: the first is shown, each one chooses the item.
    const QList<QKeySequence> both = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                      QKeySequence(Qt::CTRL | Qt::Key_Y)};
    EXPECT_EQ(Host().MenuAction(menu_, 203)->shortcuts(), both);
    QWidget* top = Host().Widget(frame_);
    ASSERT_NE(top, nullptr);
    top->show();
    top->activateWindow();
    QShortcutEvent event(QKeySequence(Qt::CTRL | Qt::Key_O), 0);
    QCoreApplication::sendEvent(Host().MenuAction(menu_, 101), &event);
    DispatchPending();
    const std::vector<Received> got = ReceivedExceptSentinels();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, WM_COMMAND);
    EXPECT_EQ(SHORT1FROMMP(got[0].mp1), 101);
}

// The edited mark takes the place of "[*]" in the frame's title while the core sets it.
TEST_F(QtHostTest, EditedMarkFollowsTheCore)
{
    CreateFrame();
    WinSetWindowText(frame_, "t1.map[*] \u2014 Zandrel");
    QWidget* top = Host().Widget(frame_);
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->isWindowModified());
    EXPECT_TRUE(WinSetWindowEdited(frame_, TRUE));
    EXPECT_TRUE(top->isWindowModified());
    EXPECT_EQ(top->windowTitle(), QStringLiteral("t1.map[*] \u2014 Zandrel"));
    EXPECT_TRUE(WinSetWindowEdited(frame_, FALSE));
    EXPECT_FALSE(top->isWindowModified());
    EXPECT_FALSE(WinSetWindowEdited(NULLHANDLE, TRUE));
    // A name in no valid encoding shows as the file dialog shows it.
    WinSetWindowText(frame_, "caf\xe9.map[*] \u2014 Zandrel");
    EXPECT_EQ(top->windowTitle(),
              pm::ShownName("caf\xe9.map") + QString::fromUtf8("[*] \u2014 Zandrel"));
}

} // namespace
