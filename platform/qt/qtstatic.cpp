// Dialog statics. A word-wrapped text keeps its box; a word too long for it shrinks the font.
#include "qtstatic.h"

#include "qtconvert.h"

#include "pm/pmwin.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

#include <algorithm>
#include <cassert>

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
    label->setWordWrap((info.style & DT_WORDBREAK) != 0);
    return label;
}

// A word-wrapped text whose longest word is wider than its box would be cut off: it is shown in
// a font just small enough for that word instead, never below 6 points.
void FitLongestWord(QLabel* label)
{
    QFont font = label->parentWidget()->font();
    const QStringList words = label->text().simplified().split(QChar(' '), Qt::SkipEmptyParts);
    while (font.pointSizeF() > 6.0) {
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString& word : words) {
            widest = std::max(widest, metrics.horizontalAdvance(word));
        }
        if (widest <= label->width()) {
            break;
        }
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    label->setFont(font);
}

} // namespace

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
        assert(!"static of an unsupported kind");
        return nullptr;
    }
}

// The text is set before the place, and fitted after it, to the width it ends up with.
void SyncStatic(QWidget* widget, const WindowInfo& info, const QRect& geometry)
{
    const bool text = (info.style & kStaticKind) == SS_TEXT;
    if (text) {
        static_cast<QLabel*>(widget)->setText(QString::fromUtf8(info.text));
    }
    widget->setGeometry(geometry);
    if (text && (info.style & DT_WORDBREAK) != 0) {
        FitLongestWord(static_cast<QLabel*>(widget));
    }
}

} // namespace pm
