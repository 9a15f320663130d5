// Tests of texts that must fit where the Qt host shows them, offscreen and with the program's own
// resources: a message's lines break only where the text does not fit, with no word alone on the
// last line where a wider box fits on screen; the message box shows the lines as they were
// fitted and stays on screen, a text taller than the screen losing lines in its middle; every line
// of the About box fits its box whole in the host's font.
#include "privatehome.h"
#include "qtplace.h"
#include "qtstatic.h"
#include "qttoplevel.h"
#include "watchdog.h"

#include "dialog.h"
#include "pm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

int Widest(const QStringList& lines, const QFontMetrics& metrics)
{
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

bool EndsInLoneWord(const QStringList& lines)
{
    return lines.size() > 1 && !lines.constLast().contains(QLatin1Char(' '));
}

// Calls answer with the modal widget of type T once it is the active window. The answer must
// close it.
template <typename T>
void AnswerModal(const std::function<void(T*)>& answer)
{
    // Owned by the application, so that a timer still waiting when the test ends is freed.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* modal = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (modal != nullptr && QApplication::activeWindow() == modal) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Widths are counted in the widths of the text's own pieces, so the cases hold in any font.
TEST(QtMessageText, BreaksOnlyWhereTheTextDoesNotFitAndLeavesNoWordAlone)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const auto width = [&metrics](const char* text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text));
    };
    const int wide = width("one two three four five six seven") * 2;
    const struct {
        const char* what;
        const char* text;
        int usual;
        int widest;
        const char* expected;
    } cases[] = {
        {"fits as it is", "one two three", width("one two three"), wide, "one two three"},
        {"broken at spaces", "one two three four", width("one two") + 1, wide,
         "one two\nthree four"},
        {"a lone last word is taken up by a wider box", "one two three", width("one two") + 1, wide,
         "one two three"},
        {"no wider box fits: the word stays alone", "one two three", width("one two") + 1,
         width("one two") + 1, "one two\nthree"},
        {"no wider box fits: a word is taken down to it", "alpha be go", width("alpha be") + 1,
         width("alpha be") + 1, "alpha\nbe go"},
        {"a word wider than usual is kept whole", "one aVeryLongWordIndeed two three", width("one"),
         width("aVeryLongWordIndeed two") + 1, "one\naVeryLongWordIndeed\ntwo three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString fitted =
            pm::FittedMessage(QString::fromUtf8(c.text), font, c.usual, c.widest);
        EXPECT_EQ(fitted.toStdString(), c.expected);
        EXPECT_LE(Widest(Lines(fitted), metrics), std::max(c.usual, c.widest));
    }

    // A word wider than the widest box is broken at its edge, and nothing of it is lost.
    const QString path =
        QStringLiteral("/") + QString(200, QLatin1Char('a')) + QStringLiteral(".map");
    const QString broken = pm::FittedMessage(QStringLiteral("Cannot open ") + path, font,
                                             width("Cannot"), width("aaaaaaaaaaaaaaaaaaaa"));
    EXPECT_GT(Lines(broken).size(), 5);
    EXPECT_LE(Widest(Lines(broken), metrics), width("aaaaaaaaaaaaaaaaaaaa"));
    EXPECT_EQ(QString(broken).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
              (QStringLiteral("Cannotopen") + path));
}

TEST(QtMessageText, LinesPastTheScreenAreLeftOutInTheMiddle)
{
    const struct {
        const char* lines;
        int maxLines;
        const char* expected;
    } cases[] = {
        {"a\nb\nc\nd\ne", 5, "a\nb\nc\nd\ne"}, {"a\nb\nc\nd\ne", 4, "a\nb\n\u2026\ne"},
        {"a\nb\nc\nd\ne", 3, "a\n\u2026\ne"},  {"a\nb\nc\nd\ne", 0, "a\n\u2026\ne"},
        {"one line", 0, "one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " in " << c.maxLines);
        EXPECT_EQ(
            pm::LinesShortenedInTheMiddle(QString::fromUtf8(c.lines), c.maxLines).toStdString(),
            c.expected);
    }
}

class QtMessageBoxTest : public testing::Test {
  protected:
    void SetUp() override
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
    }

    void TearDown() override
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
};

// Messages of every length around the ones that came up with "to." alone on the last line: each
// shows its lines as fitted (Qt wraps none of them once more), ends in more than one word where
// it has several lines, and lies on screen whole.
TEST_F(QtMessageBoxTest, ShowsItsLinesAsFittedWithNoLoneLastWord)
{
    for (int length = 0; length <= 120; length += 4) {
        const std::string message = "Cannot save the map to /home/person/" +
                                    std::string(static_cast<std::size_t>(length), 'm') +
                                    ".map: the folder cannot be written to.";
        SCOPED_TRACE(message);
        QStringList lines;
        int widest = 0;
        int labelHeight = 0;
        int labelWidth = 0;
        int lineSpacing = 0;
        QRect frame;
        QRect area;
        AnswerModal<QMessageBox>([&](QMessageBox* box) {
            lines = Lines(box->text());
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label != nullptr) {
                widest = Widest(lines, label->fontMetrics());
                labelWidth = label->contentsRect().width() - std::max(0, label->indent());
                labelHeight = label->contentsRect().height();
                lineSpacing = label->fontMetrics().lineSpacing();
            }
            frame = box->frameGeometry();
            area = pm::AvailableArea(box);
            box->buttons().constFirst()->click();
        });
        Watchdog watchdog;
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, message.c_str(), "Zandrel", 0,
                      MB_ENTER | MB_ICONEXCLAMATION);
        ASSERT_GT(lineSpacing, 0) << "no message label";
        EXPECT_LE(widest, labelWidth) << "a line is wrapped again";
        EXPECT_LT(labelHeight, (lines.size() + 1) * lineSpacing) << "a line is wrapped again";
        EXPECT_FALSE(EndsInLoneWord(lines)) << lines.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(area.contains(frame));
        EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')).toStdString(),
                  QString::fromStdString(message).remove(QLatin1Char(' ')).toStdString());
    }
}

// A text too long for the screen keeps its beginning, its end (the cause) and the button on
// screen; lines in the middle are left out. Where the lines break depends on the font, so the
// lines after the gap are read as one text.
TEST_F(QtMessageBoxTest, TextTallerThanTheScreenLosesLinesInTheMiddle)
{
    std::string message = "Cannot load the map";
    for (int i = 0; i < 3000; ++i) {
        message += " word" + std::to_string(i);
    }
    message += ": the cause.";
    QStringList lines;
    QRect frame;
    QRect label;
    QRect button;
    QRect area;
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
        lines = Lines(box->text());
        frame = box->frameGeometry();
        const auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (text != nullptr) {
            label = QRect(text->mapToGlobal(QPoint(0, 0)), text->size());
        }
        QAbstractButton* ok = box->buttons().constFirst();
        button = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        area = pm::AvailableArea(box);
        ok->click();
    });
    Watchdog watchdog;
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, message.c_str(), "Zandrel", 0,
                  MB_ENTER | MB_ICONEXCLAMATION);
    const qsizetype gap = lines.indexOf(QString(QChar(0x2026)));
    ASSERT_GT(gap, 0) << "no lines left out";
    EXPECT_TRUE(lines.constFirst().startsWith(QStringLiteral("Cannot load the map")));
    EXPECT_TRUE(
        lines.mid(gap + 1).join(QLatin1Char(' ')).endsWith(QStringLiteral(" word2999: the cause.")))
        << lines.mid(gap + 1).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(area.contains(frame));
    EXPECT_TRUE(area.contains(label));
    EXPECT_TRUE(area.contains(button));
}

// Every line of the About box shows whole in its box at the host's font: broken only at spaces,
// nothing elided, no more lines than the box holds.
TEST_F(QtMessageBoxTest, AboutBoxShowsEveryLineWhole)
{
    const RESOURCE* resource = PmFindResource(RT_DIALOG, IDD_ABOUT);
    ASSERT_NE(resource, nullptr);
    const auto& dialog = *static_cast<const DLGTEMPLATE*>(resource->data);
    QStringList texts;
    for (std::size_t i = 1; i < dialog.count; ++i) {
        const DLGITEMTEMPLATE& item = dialog.items[i];
        if (item.windowClass == WC_STATIC && (item.style & 0xFF) == SS_TEXT) {
            texts << QString::fromUtf8(item.text);
        }
    }
    ASSERT_FALSE(texts.isEmpty());

    QStringList shown;
    AnswerModal<pm::TopLevelWidget>([&](pm::TopLevelWidget* about) {
        for (const QLabel* label : about->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) {
                continue; // the icon
            }
            const QStringList lines = Lines(label->text());
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_LE(Widest(lines, label->fontMetrics()), label->width());
            EXPECT_LE(lines.size() * label->fontMetrics().lineSpacing(),
                      std::max(label->height(), label->fontMetrics().lineSpacing()));
            shown << lines.join(QLatin1Char(' '));
        }
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(about, &escape);
    });
    Watchdog watchdog;
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, IDD_ABOUT, nullptr);
    texts.sort();
    shown.sort();
    EXPECT_EQ(shown.join(QStringLiteral(" | ")).toStdString(),
              texts.join(QStringLiteral(" | ")).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    return RunQtTests(argc, argv, nullptr);
}
