// The file dialog's view of the file system: a folder's entries by the exact bytes of their
// names, the status of a typed path, and the list model that shows a folder. None of it ever
// opens a file: opening one can block for good (a pipe, a leased file, a device under /proc).
#pragma once

#include "qtoffthread.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm {

struct FolderEntry {
    std::string name;                     // the name's exact bytes
    QString shownName;                    // its UTF-8 decoding, a byte that fits none as U+FFFD
    bool folder = false;                  // a folder or a link to one
    std::optional<std::int64_t> size;     // bytes; nothing for folders and unreadable status
    std::optional<std::int64_t> modified; // seconds since the epoch; nothing when unreadable
};

struct FolderListing {
    std::vector<FolderEntry> entries; // folders first, then the rest, each group by name
    QString error;                    // why the folder could not be read; empty when it was
};

// A name's bytes as shown: their UTF-8 decoding, a byte that fits none as U+FFFD.
QString ShownName(const std::string& bytes);

// Lists the folder's entries, hidden ones (names that start with a dot) only when asked, reading
// the status of each through links. Any thread; blocks as long as the file system does.
FolderListing ListFolder(const std::string& folder, bool withHidden = false);

struct PathStatus {
    enum class Kind {
        Folder,     // a folder, or a link to one
        File,       // anything else that exists
        Missing,    // nothing of that name, in a folder that exists
        NoFolder,   // the folder it would be in does not exist
        Unreadable, // its status cannot be read; error says why
        Unwritable, // missing, in a folder where no file can be made; error says why
    };
    Kind kind = Kind::Missing;
    QString error;
    std::string folder; // Folder: its path as the system resolves it (links, "..")
};

// What is at an absolute path. Any thread; blocks as long as the file system does.
PathStatus StatusOf(const std::string& path);

// What is at an absolute path that a file is to be saved to: as StatusOf, and Unwritable for a
// missing name in a folder where the system makes no file (one the user may not write, a
// read-only file system, or one of the kernel's own such as /proc). Asks the system only; no
// file is made. Any thread; blocks as long as the file system does.
PathStatus SaveStatusOf(const std::string& path);

// The rows of one folder: name, size and date modified, with icons by kind, folders first and
// each group in the order of the column sorted by. The folder is listed on a thread of its own;
// the rows stay empty until its listing arrives, and the listing of a folder asked for before
// the last one is dropped. GUI thread.
class FolderModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Name, Size, Modified, ColumnCount };

    explicit FolderModel(QObject* parent);

    // Empties the rows and starts listing the folder (an absolute path); Listed follows.
    void List(const std::string& folder);
    const std::vector<FolderEntry>& Entries() const { return entries_; }
    // Lists the folder anew with hidden names shown or left out.
    void SetHiddenShown(bool shown);
    bool HiddenShown() const { return hiddenShown_; }

    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Orders the rows by the column, folders first; the current and selected rows keep their
    // entries.
    void sort(int column, Qt::SortOrder order) override;

  signals:
    // The folder asked for last is listed; error is empty, or says why it cannot be read.
    void Listed(const QString& error);

  private:
    void Arrived(std::uint64_t serial, FolderListing listing);
    void Sort(std::vector<FolderEntry>& entries) const;

    std::vector<FolderEntry> entries_;
    std::string folder_; // the folder asked for last
    bool hiddenShown_ = false;
    int sortColumn_ = Name;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::uint64_t serial_ = 0; // of the listing asked for last
    QIcon folderIcon_;
    QIcon fileIcon_;
    OffThreadReplies replies_{this};
};

} // namespace pm
