// The message box: its icon, caption and button, its place on its owner, and a word too wide for
// it broken at its edge.
#include "qtfixture.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <functional>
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
    // On a narrow screen (at a scale of 2) the text takes two lines.
    EXPECT_EQ(text.replace(QLatin1Char('\n'), QLatin1Char(' ')),
              QStringLiteral("Cannot load <b>bitmap</b> 7"));
    EXPECT_EQ(caption, QStringLiteral("Zandrel"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

// A question shows Qt's own Yes, No and Cancel buttons, Yes the default; each answers with its
// result, and Escape or the box's close button with Cancel's.
TEST_F(QtHostTest, QuestionBoxAnswersYesNoOrCancel)
{
    CreateFrame();
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        ULONG result;
    };
    const auto click = [](QMessageBox::StandardButton which) {
        return [which](QMessageBox* box) { box->button(which)->click(); };
    };
    const auto key = [](Qt::Key which) {
        return [which](QMessageBox* box) {
            QKeyEvent press(QEvent::KeyPress, which, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
        };
    };
    const Case acase[] = {
        {"Yes", click(QMessageBox::Yes), MBID_YES},
        {"No", click(QMessageBox::No), MBID_NO},
        {"Cancel", click(QMessageBox::Cancel), MBID_CANCEL},
        {"Enter", key(Qt::Key_Return), MBID_YES},
        {"Escape", key(Qt::Key_Escape), MBID_CANCEL},
        {"close", [](QMessageBox* box) { box->close(); }, MBID_CANCEL},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        QStringList texts;
        QList<QMessageBox::ButtonRole> roles;
        QAbstractButton* defaultButton = nullptr;
        QAbstractButton* yesButton = nullptr;
        QWidget* parent = nullptr;
        AnswerModal<QMessageBox>([&](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) {
                texts << button->text().remove(QLatin1Char('&'));
                roles << box->buttonRole(button);
            }
            defaultButton = box->defaultButton();
            yesButton = box->button(QMessageBox::Yes);
            parent = box->parentWidget();
            cs.answer(box);
        });
        Watchdog watchdog;
        const ULONG result = WinMessageBox(HWND_DESKTOP, frame_, "Save the changes?", "Zandrel", 0,
                                           MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        EXPECT_EQ(result, cs.result);
        texts.sort();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Cancel"), QStringLiteral("No"),
                                      QStringLiteral("Yes")}));
        EXPECT_TRUE(roles.contains(QMessageBox::YesRole));
        EXPECT_TRUE(roles.contains(QMessageBox::NoRole));
        EXPECT_TRUE(roles.contains(QMessageBox::RejectRole));
        EXPECT_NE(yesButton, nullptr);
        EXPECT_EQ(defaultButton, yesButton);
        EXPECT_EQ(parent, Host().Widget(frame_));
    }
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
