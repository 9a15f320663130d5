// The message box: its icon, caption and button, its place on its owner, and a word too wide for
// it broken at its edge.
#include "qtfixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <string>

namespace {

TEST_F(QtHostTest, MessageBoxWarnsWithOneOkButton)
{
    CreateFrame();
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
        }
        box->buttons().constFirst()->click();
    });
    Watchdog watchdog;
    const ULONG result = WinMessageBox(HWND_DESKTOP, client_, "Cannot load <b>bitmap</b> 7",
                                       "Zandrel", 0, MB_ENTER | MB_ICONEXCLAMATION);
    EXPECT_EQ(result, MBID_ENTER);
    EXPECT_EQ(text, QStringLiteral("Cannot load <b>bitmap</b> 7"));
    EXPECT_EQ(caption, QStringLiteral("Zandrel"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

// Centred on its owner, as a dialog is, when that puts it inside the screen.
TEST_F(QtHostTest, MessageBoxComesUpCentredOnItsOwner)
{
    CreateFrame();
    const SIZEL desktop = Host().DesktopSize();
    WinSetWindowPos(frame_, NULLHANDLE, (desktop.cx - 160) / 2, (desktop.cy - 120) / 2, 0, 0,
                    SWP_MOVE);
    const QWidget* owner = Host().Widget(frame_);
    QPoint offset;
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
        offset = box->frameGeometry().center() - owner->frameGeometry().center();
        box->buttons().constFirst()->click();
    });
    Watchdog watchdog;
    WinMessageBox(HWND_DESKTOP, client_, "Cannot load bitmap 7", nullptr, 0,
                  MB_ENTER | MB_ICONEXCLAMATION);
    // Qt's placement allows for a window manager's decoration it guesses.
    EXPECT_LE(offset.manhattanLength(), 60) << offset.x() << ", " << offset.y();
}

// A word wider than the message, such as a long path, is broken at the message's edge instead of
// running past it; the text is all there, and short lines stay as they are.
TEST_F(QtHostTest, MessageBoxBreaksAWordTooWideForIt)
{
    CreateFrame();
    const std::string path = "/" + std::string(300, 'a') + "/" + std::string(300, 'b') + ".map";
    const std::string message = "Cannot save the map to " + path + ": the name is too long.";
    QStringList lines;
    int widest = 0;
    int labelWidth = 0;
    int boxRight = 0;
    int screenRight = 0;
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
        lines = box->text().split(QLatin1Char('\n'));
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        for (const QString& line : lines) {
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        }
        labelWidth = label->contentsRect().width();
        boxRight = box->frameGeometry().right();
        screenRight = box->screen()->availableGeometry().right();
        box->buttons().constFirst()->click();
    });
    Watchdog watchdog;
    WinMessageBox(HWND_DESKTOP, client_, message.c_str(), "Zandrel", 0,
                  MB_ENTER | MB_ICONEXCLAMATION);
    EXPECT_GT(lines.size(), 2);
    EXPECT_LE(widest, labelWidth);
    EXPECT_LE(boxRight, screenRight);
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')).toStdString(),
              QString::fromStdString(message).remove(QLatin1Char(' ')).toStdString());
}

} // namespace
