// Dialog statics: a text too wide for its box takes the lines the box has.
#include "qtfixture.h"

#include "qtstatic.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

// Box sizes are counted in the widths of the text's own pieces, so the cases hold in any font.
TEST(QtStatics, TextTooWideForItsBoxTakesTheLinesTheBoxHas)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const auto width = [&metrics](const char* text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text));
    };
    const int line = metrics.lineSpacing();
    const struct {
        const char* what;
        const char* text;
        QSize box;
        const char* expected; // null: the text as it stands
    } cases[] = {
        {"fits on one line", "Free software", QSize(width("Free software"), line), nullptr},
        {"broken at spaces", "By the Zandrel developers", QSize(width("developers") + 1, 4 * line),
         "By the\nZandrel\ndevelopers"},
        {"more lines than the box holds", "one two three four", QSize(width("three") + 1, 2 * line),
         nullptr},
        {"a word wider than the box", "Targetting", QSize(width("Target"), 3 * line), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QString::fromUtf8(c.text);
        const QString fitted = pm::FittedText(text, font, c.box);
        const QStringList lines = fitted.split(QLatin1Char('\n'));
        EXPECT_LE(lines.size() * line, std::max(line, c.box.height()));
        for (const QString& l : lines) {
            EXPECT_LE(metrics.horizontalAdvance(l), c.box.width()) << l.toStdString();
        }
        if (c.expected != nullptr) {
            EXPECT_EQ(fitted, QString::fromUtf8(c.expected));
        }
    }
    // Nothing is lost but what the last line elides.
    EXPECT_EQ(pm::FittedText(QStringLiteral("Free software"), font,
                             QSize(width("software") + 1, line * 3)),
              QStringLiteral("Free\nsoftware"));
    const QString elided = pm::FittedText(QStringLiteral("one two three four"), font,
                                          QSize(width("three") + 1, 2 * line));
    EXPECT_TRUE(elided.startsWith(QStringLiteral("one two\n")) ||
                elided.startsWith(QStringLiteral("one\n")))
        << elided.toStdString();
    EXPECT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
    const QString broken =
        pm::FittedText(QStringLiteral("Targetting"), font, QSize(width("Target"), 3 * line));
    EXPECT_EQ(QString(broken).remove(QLatin1Char('\n')), QStringLiteral("Targetting"));
    EXPECT_GT(broken.count(QLatin1Char('\n')), 0);
}

} // namespace
