// Icons and type names for the file dialog's list, from each file's name and kind alone.
#include "qtfileicons.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeType>
#include <QStyle>

namespace pm {

NameOnlyIconProvider::NameOnlyIconProvider()
    : drive_(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon)),
      folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      file_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      folderLink_(QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon)),
      fileLink_(QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon))
{
}

QIcon NameOnlyIconProvider::icon(IconType kind) const
{
    switch (kind) {
    case Computer:
    case Drive:
    case Network:
        return drive_;
    case Desktop:
    case Trashcan:
    case Folder:
        return folder_;
    case File:
        return file_;
    }
    return file_;
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    if (info.isRoot()) {
        return drive_;
    }
    if (info.isDir()) {
        return info.isSymLink() ? folderLink_ : folder_;
    }
    return info.isSymLink() ? fileLink_ : file_;
}

// A file's type is what its name says, the system's description of the first type its name
// matches; a name that matches none is just a file.
QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isRoot()) {
        return QApplication::translate("NameOnlyIconProvider", "Drive");
    }
    if (info.isDir()) {
        return QApplication::translate("NameOnlyIconProvider", "Folder");
    }
    const QList<QMimeType> types = mimeDatabase_.mimeTypesForFileName(info.fileName());
    if (types.isEmpty()) {
        return QApplication::translate("NameOnlyIconProvider", "File");
    }
    const QMimeType& mime = types.constFirst();
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

} // namespace pm
