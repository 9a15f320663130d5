// Dialog statics. Every text is drawn in the dialog's font and keeps its box: a text too wide for
// it takes the lines the box has.
#include "qtstatic.h"

#include "qtconvert.h"

#include "pm/pmwin.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace pm {

namespace {

// A static's kind (SS_TEXT, SS_ICON, SS_FGNDFRAME) is its style's low byte; DT_ bits lie above.
constexpr ULONG kStaticKind = 0x00FF;

QLabel* CreateStaticText(const WindowInfo& info, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (info.style & DT_CENTER) {
        horizontal = Qt::AlignHCenter;
    } else if (info.style & DT_RIGHT) {
        horizontal = Qt::AlignRight;
    }
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

} // namespace

int WholeAdvance(const QString& text, const QFont& font)
{
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString FittedText(const QString& text, const QFont& font, const QSize& box)
{
    const QFontMetrics metrics(font);
    if (box.width() <= 0 || WholeAdvance(text, font) <= box.width()) {
        return text;
    }
    const int maxLines = std::max(1, box.height() / metrics.lineSpacing());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        if (lines.size() + 1 == maxLines) {
            const QString rest = text.mid(line.textStart()).trimmed();
            lines << metrics.elidedText(rest, Qt::ElideRight, box.width());
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Broken into lines of which the last holds a single word.
bool EndsInLoneWord(const QString& lines)
{
    const qsizetype lastBreak = lines.lastIndexOf(QLatin1Char('\n'));
    return lastBreak >= 0 && !lines.mid(lastBreak + 1).contains(QLatin1Char(' '));
}

} // namespace

QString FittedMessage(const QString& text, const QFont& font, int usualWidth, int widestWidth)
{
    const QFontMetrics metrics(font);
    // The widest word, and the widest of those that fit a line whole (wider ones are broken).
    int longestWord = 1;
    int longestWholeWord = 1;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int advance = WholeAdvance(word, font);
        longestWord = std::max(longestWord, std::min(advance, widestWidth));
        if (advance <= widestWidth) {
            longestWholeWord = std::max(longestWholeWord, advance);
        }
    }
    const int width = std::max(usualWidth, longestWord);
    const auto fitted = [&text, &font](int lineWidth) {
        return FittedText(text, font, QSize(lineWidth, QWIDGETSIZE_MAX));
    };
    QString lines = fitted(width);
    if (!EndsInLoneWord(lines)) {
        return lines;
    }
    // Steps of about a letter find the first width that takes up the lone word: wider where the
    // screen allows, else narrower, which takes a word down to it, as long as no word is broken.
    const int step = std::max(1, metrics.averageCharWidth());
    for (int wider = width + step; wider < widestWidth + step; wider += step) {
        QString widerLines = fitted(std::min(wider, widestWidth));
        if (!EndsInLoneWord(widerLines)) {
            return widerLines;
        }
    }
    for (int narrower = width - step; narrower >= longestWholeWord; narrower -= step) {
        QString narrowerLines = fitted(narrower);
        if (!EndsInLoneWord(narrowerLines)) {
            return narrowerLines;
        }
    }
    return lines;
}

QString LinesShortenedInTheMiddle(const QString& lines, int maxLines)
{
    const QStringList all = lines.split(QLatin1Char('\n'));
    const qsizetype kept = std::max(3, maxLines) - 1;
    if (all.size() <= kept + 1) {
        return lines;
    }
    const qsizetype tail = kept / 2;
    QStringList shown = all.mid(0, kept - tail);
    shown << QString(QChar(0x2026));
    shown << all.mid(all.size() - tail);
    return shown.join(QLatin1Char('\n'));
}

QWidget* CreateStatic(const WindowInfo& info, QWidget* parent)
{
    switch (info.style & kStaticKind) {
    case SS_TEXT:
        return CreateStaticText(info, parent);
    case SS_ICON: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setPixmap(IconPixmap(info.iconId));
        return label;
    }
    case SS_FGNDFRAME: {
        auto* frame = new QFrame(parent);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
        return frame;
    }
    default:
        assert(false && "static of an unsupported kind");
        return nullptr;
    }
}

void SyncStatic(QWidget* widget, const WindowInfo& info, const QRect& geometry)
{
    widget->setGeometry(geometry);
    if ((info.style & kStaticKind) == SS_TEXT) {
        auto* label = static_cast<QLabel*>(widget);
        label->setText(FittedText(QString::fromUtf8(info.text), label->font(), geometry.size()));
    }
}

} // namespace pm
