// Icons and type names for the file dialog's list, from each file's name and kind alone.
#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>

namespace pm {

// Never opens a file: typing a file by its contents reads it, and a read can block for good (a
// stalled network mount, a device file under /proc), which would freeze the dialog. The file
// dialog's model calls it from its own thread as well as from the window's, so the icons are
// made once, on the window's thread, and only copied after.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
  public:
    NameOnlyIconProvider();

    QIcon icon(IconType kind) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

  private:
    QIcon drive_;
    QIcon folder_;
    QIcon file_;
    QIcon folderLink_;
    QIcon fileLink_;
    QMimeDatabase mimeDatabase_;
};

} // namespace pm
