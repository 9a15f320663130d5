// The file dialog's view of the file system: folders listed by the exact bytes of their names,
// statuses of typed paths, and the model of the shown folder.
#include "qtfolderlist.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace pm {

namespace {

QString ErrorText(int error)
{
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

int Sign(std::strong_ordering order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// By name as a person reads it, ignoring case; equal names by their bytes, so that the order is
// the same in every listing.
int ByName(const FolderEntry& a, const FolderEntry& b)
{
    const int byText = a.shownName.compare(b.shownName, Qt::CaseInsensitive);
    return byText != 0 ? (byText < 0 ? -1 : 1) : Sign(a.name <=> b.name);
}

// Folders first in either order; within each group by the column (an unknown size or date before
// every known one), equal values by name.
bool SortedBefore(const FolderEntry& a, const FolderEntry& b, int column, Qt::SortOrder order)
{
    if (a.folder != b.folder) {
        return a.folder;
    }
    int byColumn = 0;
    if (column == FolderModel::Size) {
        byColumn = Sign(a.size <=> b.size);
    } else if (column == FolderModel::Modified) {
        byColumn = Sign(a.modified <=> b.modified);
    }
    if (byColumn == 0) {
        byColumn = ByName(a, b);
    }
    return order == Qt::AscendingOrder ? byColumn < 0 : byColumn > 0;
}

} // namespace

QString ShownName(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

FolderListing ListFolder(const std::string& folder, bool withHidden)
{
    FolderListing listing;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        FolderEntry entry;
        entry.name = path.filename().native();
        if (!withHidden && entry.name.starts_with('.')) {
            continue;
        }
        entry.shownName = ShownName(entry.name);
        // The status only; an entry whose status cannot be read (a dangling link) is still
        // listed, as a file of unknown size.
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) {
            entry.folder = S_ISDIR(status.st_mode);
            if (!entry.folder) {
                entry.size = status.st_size;
            }
            entry.modified = status.st_mtim.tv_sec;
        }
        listing.entries.push_back(std::move(entry));
    }
    if (error) {
        listing.entries.clear();
        listing.error = QString::fromStdString(error.message());
    }
    std::ranges::sort(listing.entries, [](const FolderEntry& a, const FolderEntry& b) {
        return SortedBefore(a, b, FolderModel::Name, Qt::AscendingOrder);
    });
    return listing;
}

PathStatus StatusOf(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            return {PathStatus::Kind::File, {}, {}};
        }
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
        return {PathStatus::Kind::Folder, {}, resolved != nullptr ? resolved.get() : path};
    }
    const int error = errno;
    if (error == ENOTDIR) {
        return {PathStatus::Kind::NoFolder, {}, {}};
    }
    if (error != ENOENT) {
        return {PathStatus::Kind::Unreadable, ErrorText(error), {}};
    }
    const std::string parent = std::filesystem::path(path).parent_path().native();
    struct stat parentStatus {};
    const bool inFolder = stat(parent.c_str(), &parentStatus) == 0 && S_ISDIR(parentStatus.st_mode);
    return {inFolder ? PathStatus::Kind::Missing : PathStatus::Kind::NoFolder, {}, {}};
}

// access() answers for the user's rights and a read-only mount; the kernel's own file systems
// (proc, sysfs) make no file even for root, whom access() lets write any folder.
PathStatus SaveStatusOf(const std::string& path)
{
    PathStatus status = StatusOf(path);
    if (status.kind != PathStatus::Kind::Missing) {
        return status;
    }
    const std::string folder = std::filesystem::path(path).parent_path().native();
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return {PathStatus::Kind::Unwritable, ErrorText(errno), {}};
    }
    struct statfs system {};
    if (statfs(folder.c_str(), &system) == 0 &&
        (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC)) {
        return {PathStatus::Kind::Unwritable, {}, {}};
    }
    return status;
}

FolderModel::FolderModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The provider's icons for a kind come from the style and the icon theme, never from a file.
    const QFileIconProvider icons;
    folderIcon_ = icons.icon(QAbstractFileIconProvider::Folder);
    fileIcon_ = icons.icon(QAbstractFileIconProvider::File);
}

void FolderModel::List(const std::string& folder)
{
    beginResetModel();
    entries_.clear();
    endResetModel();
    folder_ = folder;
    const std::uint64_t serial = ++serial_;
    const bool started = replies_.Run(
        [folder, hidden = hiddenShown_] { return ListFolder(folder, hidden); },
        [this, serial](FolderListing listing) { Arrived(serial, std::move(listing)); });
    if (!started) {
        emit Listed(tr("the system cannot start the listing"));
    }
}

void FolderModel::Arrived(std::uint64_t serial, FolderListing listing)
{
    if (serial != serial_) {
        return;
    }
    Sort(listing.entries);
    beginResetModel();
    entries_ = std::move(listing.entries);
    endResetModel();
    emit Listed(listing.error);
}

void FolderModel::SetHiddenShown(bool shown)
{
    if (shown == hiddenShown_) {
        return;
    }
    hiddenShown_ = shown;
    if (!folder_.empty()) {
        List(folder_);
    }
}

void FolderModel::Sort(std::vector<FolderEntry>& entries) const
{
    std::ranges::stable_sort(entries, [this](const FolderEntry& a, const FolderEntry& b) {
        return SortedBefore(a, b, sortColumn_, sortOrder_);
    });
}

void FolderModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // A folder's names are unique: each kept index finds its entry again by name.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        names.push_back(entries_[static_cast<std::size_t>(index.row())].name);
    }
    Sort(entries_);
    std::unordered_map<std::string, int> rows;
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        rows.emplace(entries_[row].name, static_cast<int>(row));
    }
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        after.push_back(index(rows.at(names[static_cast<std::size_t>(i)]), before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount({})) {
        return {};
    }
    const FolderEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return entry.shownName;
        case Size:
            return entry.size ? QLocale().formattedDataSize(*entry.size) : QString();
        case Modified:
            return entry.modified
                       ? QLocale().toString(QDateTime::fromSecsSinceEpoch(*entry.modified),
                                            QLocale::ShortFormat)
                       : QString();
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() == Name) {
            return entry.folder ? folderIcon_ : fileIcon_;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Size) {
            return QVariant((Qt::AlignRight | Qt::AlignVCenter).toInt());
        }
        return {};
    default:
        return {};
    }
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A first click on any heading sorts up, the next one down.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole) {
        return Qt::AscendingOrder;
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case Name:
        return tr("Name");
    case Size:
        return tr("Size");
    case Modified:
        return tr("Date Modified");
    default:
        return {};
    }
}

} // namespace pm
