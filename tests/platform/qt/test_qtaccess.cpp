// The client through Qt's accessibility: a table of the cells the core describes, their names,
// places and rectangles, the focused cell, and what each change tells; and the client's keys and
// focus outline.
#include "qtfixture.h"

#include "qtaccess.h"
#include "qtfocus.h"

#include <QAccessible>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

// A table of 2 rows and 3 columns with no cell at row 1, column 2, each cell 10 x 10 pixels from
// the client's bottom left, the rows from the top.
std::vector<std::string> names = {"a1", "b1", "c1", "a2", "b2"};
std::vector<std::string> descriptions(5);

void Describe(HWND client, LONG focus)
{
    std::vector<ACCESSCELL> cells;
    for (LONG i = 0; i < 5; i++) {
        const LONG row = i / 3;
        const LONG column = i % 3;
        const LONG top = 20 - 10 * row;
        cells.push_back(ACCESSCELL{row, column, RECTL{10 * column, top - 10, 10 * column + 10, top},
                                   names[static_cast<std::size_t>(i)].c_str(),
                                   descriptions[static_cast<std::size_t>(i)].c_str()});
    }
    ASSERT_TRUE(WinSetAccessibleTable(client, "Board", 2, 3, cells.data(), 5, focus));
}

class QtAccessTest : public QtHostTest {
  protected:
    void SetUp() override
    {
        QtHostTest::SetUp();
        names = {"a1", "b1", "c1", "a2", "b2"};
        descriptions.assign(5, "");
        CreateFrame(60, 50);
        Client()->window()->activateWindow();
        Client()->setFocus();
        ASSERT_TRUE(ProcessUntil([this] { return Client()->hasFocus(); }, "the client's focus"));
    }
    QAccessibleInterface* Table() { return QAccessible::queryAccessibleInterface(Client()); }
};

TEST_F(QtAccessTest, TheClientIsATableOfTheCellsItDescribes)
{
    Describe(client_, 4);
    QAccessibleInterface* table = Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), "Board");
    EXPECT_EQ(table->childCount(), 5);
    QAccessibleTableInterface* grid = table->tableInterface();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->cellAt(1, 2), nullptr);
    QAccessibleInterface* cell = grid->cellAt(1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "b2");
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->parent(), table);
    EXPECT_EQ(table->indexOfChild(cell), 4);
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->rowIndex(), 1);
    EXPECT_EQ(place->columnIndex(), 1);
    // The core's rectangle, lower left origin, on the screen.
    EXPECT_EQ(cell->rect(),
              QRect(Client()->mapToGlobal(QPoint(10, Client()->height() - 10)), QSize(10, 10)));
    EXPECT_EQ(table->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    // The focused cell is the one the core names, while the client has the focus.
    EXPECT_EQ(table->focusChild(), cell);
    EXPECT_TRUE(cell->state().focused);
    EXPECT_FALSE(grid->cellAt(0, 0)->state().focused);
}

// What a change of the table tells: each renamed or newly described cell once, then a move of the
// focus while the client has it, and nothing for what stayed.
TEST(QtAccessChanges, EachChangeIsToldOnceAndNothingElse)
{
    using pm::AccessibleChange;
    using News = std::vector<pm::AccessibleNews>;
    pm::AccessibleTable before;
    before.rows = 1;
    before.columns = 3;
    for (LONG i = 0; i < 3; i++) {
        before.cells.push_back(pm::AccessibleCell{0, i, RECTL{}, "cell", ""});
    }
    before.focus = 0;
    struct Case {
        const char* what;
        std::function<void(pm::AccessibleTable&)> change;
        bool focused;
        News expected;
    };
    const Case acase[] = {
        {"the same", [](pm::AccessibleTable&) {}, true, {}},
        {"a renamed cell",
         [](pm::AccessibleTable& t) { t.cells[2].name = "water"; },
         true,
         {{AccessibleChange::Name, 2}}},
        {"a described cell",
         [](pm::AccessibleTable& t) { t.cells[0].description = "range 2"; },
         true,
         {{AccessibleChange::Description, 0}}},
        {"the focus moved",
         [](pm::AccessibleTable& t) { t.focus = 1; },
         true,
         {{AccessibleChange::Focus, 1}}},
        {"the focus moved, the client without it",
         [](pm::AccessibleTable& t) { t.focus = 1; },
         false,
         {}},
        {"the focus taken away", [](pm::AccessibleTable& t) { t.focus = -1; }, true, {}},
        {"the focus moved onto a renamed and described cell",
         [](pm::AccessibleTable& t) {
             t.focus = 2;
             t.cells[2].name = "unit";
             t.cells[2].description = "range 1";
         },
         true,
         {{AccessibleChange::Name, 2},
          {AccessibleChange::Description, 2},
          {AccessibleChange::Focus, 2}}},
        {"a cell more",
         [](pm::AccessibleTable& t) { t.cells.push_back(t.cells[0]); },
         true,
         {{AccessibleChange::Name, 3}, {AccessibleChange::Description, 3}}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.what);
        pm::AccessibleTable after = before;
        cs.change(after);
        EXPECT_TRUE(pm::AccessibleChanges(before, after, cs.focused) == cs.expected);
    }
}

TEST_F(QtAccessTest, TheClientSendsTheMapsKeysAndKeepsTheRest)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        USHORT vk;
        bool shift;
    };
    const Case acase[] = {
        {Qt::Key_Left, Qt::NoModifier, VK_LEFT, false},
        {Qt::Key_Right, Qt::NoModifier, VK_RIGHT, false},
        {Qt::Key_Up, Qt::NoModifier, VK_UP, false},
        {Qt::Key_Down, Qt::NoModifier, VK_DOWN, false},
        {Qt::Key_Home, Qt::NoModifier, VK_HOME, false},
        {Qt::Key_Space, Qt::ShiftModifier, VK_SPACE, true},
        {Qt::Key_Return, Qt::NoModifier, VK_NEWLINE, false},
        {Qt::Key_Enter, Qt::KeypadModifier, VK_NEWLINE, false},
        {Qt::Key_Escape, Qt::NoModifier, VK_ESC, false},
        // Not the map's: nothing reaches the client.
        {Qt::Key_Left, Qt::ControlModifier, 0, false},
        {Qt::Key_Up, Qt::AltModifier, 0, false},
        {Qt::Key_A, Qt::NoModifier, 0, false},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(testing::Message() << "key " << cs.key << " modifiers " << cs.modifiers);
        received.clear();
        QTest::keyClick(Client(), cs.key, cs.modifiers);
        DispatchPending();
        const std::vector<Received> got = ReceivedExceptSentinels();
        if (cs.vk == 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].hwnd, client_);
        EXPECT_EQ(got[0].msg, WM_CHAR);
        EXPECT_EQ(SHORT2FROMMP(got[0].mp2), cs.vk);
        EXPECT_EQ((SHORT1FROMMP(got[0].mp1) & KC_SHIFT) != 0, cs.shift);
    }
}

TEST_F(QtAccessTest, TheOutlineShowsAboveTheClientWhileItHasTheFocus)
{
    // The class has no meta-object of its own, so Qt's search by type would take any widget.
    pm::FocusOutlineWidget* outline = nullptr;
    for (QObject* child : Client()->parentWidget()->children()) {
        if (auto* found = dynamic_cast<pm::FocusOutlineWidget*>(child)) {
            outline = found;
        }
    }
    ASSERT_NE(outline, nullptr);
    EXPECT_FALSE(outline->isVisible());
    const POINTL aptl[] = {{4, 4}, {16, 4}, {16, 16}, {4, 16}};
    ASSERT_TRUE(WinSetFocusOutline(client_, aptl, 4));
    ASSERT_TRUE(ProcessUntil([outline] { return outline->isVisible(); }, "the outline"));
    // Around the square, in the frame's coordinates: the client's y runs up from its bottom row.
    const QRect square(Client()->mapTo(Client()->window(), QPoint(4, Client()->height() - 17)),
                       QSize(13, 13));
    EXPECT_TRUE(outline->geometry().contains(square));
    // Its window is the ring alone: the square's middle shows the client.
    EXPECT_FALSE(outline->mask().contains(outline->mapFromParent(square.center())));
    EXPECT_TRUE(outline->mask().contains(outline->mapFromParent(square.topLeft())));
    Client()->clearFocus();
    ASSERT_TRUE(ProcessUntil([outline] { return !outline->isVisible(); }, "the outline to go"));
    Client()->setFocus();
    ASSERT_TRUE(ProcessUntil([outline] { return outline->isVisible(); }, "the outline back"));
    ASSERT_TRUE(WinSetFocusOutline(client_, nullptr, 0));
    ASSERT_TRUE(ProcessUntil([outline] { return !outline->isVisible(); }, "no outline"));
    EXPECT_FALSE(WinSetFocusOutline(frame_, aptl, 4));
    EXPECT_FALSE(WinSetFocusOutline(client_, aptl, -1));
}

} // namespace
