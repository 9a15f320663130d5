// The Qt host's file dialog: a folder line with an Up button, a few places, the shown folder's
// list, a message line, the file name field and the OK and Cancel buttons.
#include "qtfiledialog.h"

#include "qtplace.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pm {

namespace {

constexpr int kPlaceFolderRole = Qt::UserRole; // a place's folder, in its bytes
constexpr std::chrono::milliseconds kSlowListing(300);

std::string Utf8Bytes(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return {utf8.constData(), static_cast<std::size_t>(utf8.size())};
}

// The lexically normal form of an absolute path, without a trailing slash but for the root.
std::string Normal(const std::string& path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().native();
    while (normal.size() > 1 && normal.ends_with('/')) {
        normal.pop_back();
    }
    return normal;
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

std::string HomeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? Normal(home.toStdString()) : std::string("/");
}

std::string WorkingFolder()
{
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    return error ? std::string("/") : working.native();
}

} // namespace

// Completes the last part of a typed path from the listing of the folder before it; a folder
// completes with a slash, so that its own names follow.
class FileChooser::NameCompleter final : public QCompleter {
  public:
    NameCompleter(FolderModel* model, QObject* parent) : QCompleter(model, parent), model_(model)
    {
        setCompletionColumn(FolderModel::Name);
        setCompletionRole(Qt::DisplayRole);
        setCaseSensitivity(Qt::CaseInsensitive);
    }

    // The typed text before its last part, and its bytes.
    void SetPrefix(const QString& text, const std::string& bytes)
    {
        prefix_ = text;
        prefixBytes_ = bytes;
    }

    QStringList splitPath(const QString& path) const override
    {
        return {path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)};
    }

    QString pathFromIndex(const QModelIndex& index) const override
    {
        const FolderEntry& entry = model_->Entries()[static_cast<std::size_t>(index.row())];
        return prefix_ + entry.shownName + (entry.folder ? QStringLiteral("/") : QString());
    }

    // The bytes of the text a completion leaves, from an index of the completion model.
    std::string BytesOf(const QModelIndex& completion) const
    {
        const QModelIndex index =
            static_cast<QAbstractProxyModel*>(completionModel())->mapToSource(completion);
        const FolderEntry& entry = model_->Entries()[static_cast<std::size_t>(index.row())];
        return prefixBytes_ + entry.name + (entry.folder ? "/" : "");
    }
    QString TextOf(const QModelIndex& completion) const
    {
        return pathFromIndex(
            static_cast<QAbstractProxyModel*>(completionModel())->mapToSource(completion));
    }

  private:
    FolderModel* model_;
    QString prefix_;
    std::string prefixBytes_;
};

FileChooser::FileChooser(const FileDialogRequest& request, QWidget* parent)
    : QDialog(parent), save_(request.save), folderField_(new QLineEdit(this)),
      upButton_(new QToolButton(this)), places_(new QListWidget(this)),
      model_(new FolderModel(this)), list_(new QTreeView(this)), message_(new QLabel(this)),
      nameField_(new QLineEdit(this)), okButton_(nullptr), completions_(new FolderModel(this)),
      completer_(new NameCompleter(completions_, this))
{
    setWindowTitle(request.title ? QString::fromUtf8(*request.title)
                                 : (save_ ? tr("Save As") : tr("Open")));
    setSizeGripEnabled(true);

    auto* folderLabel = new QLabel(tr("&Look in:"), this);
    folderLabel->setBuddy(folderField_);
    folderField_->setObjectName(QStringLiteral("folder"));
    upButton_->setObjectName(QStringLiteral("up"));
    upButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent, nullptr, this));
    upButton_->setToolTip(tr("Up one folder (Alt+Up)"));
    upButton_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    upButton_->setAutoRaise(true);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(folderField_, 1);
    folderRow->addWidget(upButton_);

    places_->setObjectName(QStringLiteral("places"));
    places_->setIconSize(QSize(16, 16));
    AddPlace(tr("Home"), HomeFolder());
    AddPlace(tr("Start folder"), WorkingFolder());
    AddPlace(tr("File system"), "/");
    list_->setObjectName(QStringLiteral("list"));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(FolderModel::Name, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(FolderModel::Size, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(FolderModel::Modified, QHeaderView::ResizeToContents);
    list_->header()->setSortIndicator(FolderModel::Name, Qt::AscendingOrder);
    list_->setSortingEnabled(true);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(places_);
    splitter->addWidget(list_);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    // The places wide enough for their names, the list taking the rest.
    const int charWidth = fontMetrics().averageCharWidth();
    places_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int placesWidth =
        places_->sizeHintForColumn(0) + 2 * places_->frameWidth() + charWidth * 2;
    places_->setMinimumWidth(placesWidth);
    splitter->setSizes({placesWidth, charWidth * 80});

    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->setMinimumHeight(fontMetrics().height());
    // The dialog's width is the message's, never the other way round: a long path is shortened.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* nameLabel = new QLabel(tr("File &name:"), this);
    nameLabel->setBuddy(nameField_);
    nameField_->setObjectName(QStringLiteral("fileName"));
    nameField_->setCompleter(completer_);
    // Seen before the completer's own filter, which the popup got when it was made.
    completer_->popup()->installEventFilter(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(nameField_, 1);
    if (!request.types.empty()) {
        typeList_ = new QComboBox(this);
        typeList_->setObjectName(QStringLiteral("fileType"));
        for (const std::string& type : request.types) {
            typeList_->addItem(QString::fromStdString(type));
        }
        typeList_->setCurrentIndex(static_cast<int>(request.initialType));
        auto* typeLabel = new QLabel(tr("&Type:"), this);
        typeLabel->setBuddy(typeList_);
        nameRow->addWidget(typeLabel);
        nameRow->addWidget(typeList_);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton_ = buttons->button(QDialogButtonBox::Ok);
    okButton_->setText(request.okButton ? QString::fromUtf8(*request.okButton)
                                        : (save_ ? tr("Save") : tr("Open")));
    okButton_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folderRow);
    layout->addWidget(splitter, 1);
    layout->addWidget(message_);
    layout->addLayout(nameRow);
    layout->addWidget(buttons);
    // No larger than the screen leaves room for, so that the buttons show on a small screen too.
    const QRect area = AvailableArea(this).marginsRemoved(DecorationMargins(this));
    resize(
        std::max(std::min(charWidth * 96, area.width()), minimumSizeHint().width()),
        std::max(std::min(fontMetrics().height() * 28, area.height()), minimumSizeHint().height()));

    connect(folderField_, &QLineEdit::returnPressed, this, &FileChooser::EnterTypedFolder);
    connect(upButton_, &QToolButton::clicked, this, &FileChooser::EnterParent);
    for (QWidget* widget : {static_cast<QWidget*>(list_), static_cast<QWidget*>(places_)}) {
        connect(new QShortcut(QKeySequence(Qt::Key_Backspace), widget, nullptr, nullptr,
                              Qt::WidgetShortcut),
                &QShortcut::activated, this, &FileChooser::EnterParent);
    }
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this), &QShortcut::activated, this,
            [this] { model_->SetHiddenShown(!model_->HiddenShown()); });
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        offerCompletions_ = true;
        FollowTypedFolder(text);
    });
    // Completions that arrive once the name is taken are not shown over what follows.
    connect(completions_, &FolderModel::Listed, this, [this] {
        if (offerCompletions_ && nameField_->hasFocus() && !nameField_->text().isEmpty()) {
            completer_->complete();
        }
    });
    const auto completed = [this](const QModelIndex& completion) {
        completedText_ = completer_->TextOf(completion);
        completedBytes_ = completer_->BytesOf(completion);
    };
    connect(completer_, qOverload<const QModelIndex&>(&QCompleter::highlighted), this, completed);
    connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this, completed);
    connect(places_, &QListWidget::itemClicked, this, [this](const QListWidgetItem* place) {
        EnterFolder(place->data(kPlaceFolderRole).toByteArray().toStdString());
    });
    connect(model_, &FolderModel::Listed, this, &FileChooser::FolderListed);
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FileChooser::CurrentRowChanged);
    connect(list_, &QTreeView::doubleClicked, this, &FileChooser::Activate);
    connect(okButton_, &QPushButton::clicked, this, &FileChooser::AcceptTypedName);
    connect(buttons, &QDialogButtonBox::rejected, this, &FileChooser::reject);
    slowListing_.setSingleShot(true);
    slowListing_.setInterval(kSlowListing);
    // The note gives way to anything else the message line says, and never hides it.
    connect(&slowListing_, &QTimer::timeout, this, [this] {
        if (message_->text().isEmpty()) {
            ShowMessage(tr("Reading the folder..."));
            readingShown_ = true;
        }
    });

    nameField_->setFocus();
    // An initial name with a whole folder starts there, and a save-as proposes its file's name by
    // its exact bytes; a pattern such as "*" is no name.
    const std::string& initial = request.initialName;
    const std::size_t slash = initial.rfind('/');
    const std::string name = slash == std::string::npos ? initial : initial.substr(slash + 1);
    EnterFolder(slash != std::string::npos && initial.starts_with('/')
                    ? initial.substr(0, std::max<std::size_t>(slash, 1))
                    : WorkingFolder());
    if (save_ && !name.empty() && name.find_first_of("*?") == std::string::npos) {
        nameField_->setText(ShownName(name));
        nameField_->selectAll();
        completedText_ = nameField_->text();
        completedBytes_ = name;
    }
}

void FileChooser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOutMessage();
}

// Centred on the owner as any dialog is, then moved inside the available area. Moving it before
// the dialog's own placement would keep that from centring it.
void FileChooser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        MoveInsideAvailableArea(this);
    }
}

// Enter acts on what has the focus: the folder line goes to its folder, the list opens its
// current entry, the places enter theirs, anything else takes the typed name. A focused push
// button takes Enter itself, as in every dialog.
void FileChooser::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (folderField_->hasFocus()) {
        EnterTypedFolder();
    } else if (list_->hasFocus()) {
        Activate(list_->currentIndex());
    } else if (places_->hasFocus()) {
        if (const QListWidgetItem* place = places_->currentItem()) {
            EnterFolder(place->data(kPlaceFolderRole).toByteArray().toStdString());
        }
    } else {
        AcceptTypedName();
    }
}

// The completer hands Enter to the name field itself, where no dialog sees it: with no completion
// highlighted, Enter takes the typed name here, as it does when no completions are shown.
bool FileChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == completer_->popup() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !completer_->popup()->currentIndex().isValid()) {
            completer_->popup()->hide();
            AcceptTypedName();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FileChooser::AddPlace(const QString& label, const std::string& folder)
{
    auto* place = new QListWidgetItem(
        style()->standardIcon(folder == "/" ? QStyle::SP_DriveHDIcon : QStyle::SP_DirIcon), label,
        places_);
    place->setData(kPlaceFolderRole, QByteArray::fromStdString(folder));
    place->setToolTip(ShownName(folder));
}

// Shows the folder at once and lists it on a thread of its own; a folder that cannot be read
// says so in the message line.
void FileChooser::EnterFolder(const std::string& folder)
{
    folder_ = Normal(folder);
    folderField_->setText(ShownName(folder_));
    upButton_->setEnabled(folder_ != "/");
    ShowMessage({});
    slowListing_.start();
    model_->List(folder_);
    completedText_.clear();
    FollowTypedFolder(nameField_->text());
}

void FileChooser::EnterParent()
{
    if (folder_ != "/") {
        EnterFolder(std::filesystem::path(folder_).parent_path().native());
    }
}

void FileChooser::EnterTypedFolder()
{
    const QString text = folderField_->text();
    // The shown folder's text stands for its bytes, which may not be UTF-8.
    EnterFolder(text == ShownName(folder_) ? folder_ : AbsolutePath(Utf8Bytes(text)));
}

// A listing that arrives after a typed name was refused leaves the refusal shown.
void FileChooser::FolderListed(const QString& error)
{
    slowListing_.stop();
    if (!error.isEmpty()) {
        ShowMessage(tr("This folder cannot be read: %1").arg(error));
    } else if (readingShown_) {
        ShowMessage({});
    }
}

void FileChooser::CurrentRowChanged(const QModelIndex& current)
{
    if (!current.isValid()) {
        return;
    }
    const FolderEntry& entry = model_->Entries()[static_cast<std::size_t>(current.row())];
    if (!entry.folder) {
        nameField_->setText(entry.shownName);
    }
}

void FileChooser::Activate(const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    const FolderEntry& entry = model_->Entries()[static_cast<std::size_t>(index.row())];
    const std::string path = Joined(folder_, entry.name);
    if (entry.folder) {
        nameField_->clear();
        EnterFolder(path);
    } else {
        ChooseExisting(path);
    }
}

// What the typed name is is asked on a thread of its own, as the folder's listing is: a path on a
// stalled mount leaves the dialog answering, and Cancel still works.
void FileChooser::AcceptTypedName()
{
    offerCompletions_ = false;
    completer_->popup()->hide();
    const QString text = nameField_->text();
    if (text.isEmpty()) {
        Activate(list_->currentIndex());
        return;
    }
    const std::string path = AbsolutePath(TypedBytes(text));
    const std::uint64_t serial = ++checkSerial_;
    const bool started = replies_.Run(
        [path, save = save_] { return save ? SaveStatusOf(path) : StatusOf(path); },
        [this, serial, path](const PathStatus& status) { TypedNameChecked(serial, path, status); });
    if (!started) {
        ShowMessage(tr("The system cannot check \"%1\" now."), path);
    }
}

void FileChooser::TypedNameChecked(std::uint64_t serial, const std::string& path,
                                   const PathStatus& status)
{
    if (serial != checkSerial_) {
        return;
    }
    switch (status.kind) {
    case PathStatus::Kind::Folder:
        nameField_->clear();
        EnterFolder(status.folder);
        return;
    case PathStatus::Kind::File:
        ChooseExisting(path);
        return;
    case PathStatus::Kind::Missing:
        if (save_) {
            Choose(path);
        } else {
            ShowMessage(tr("There is no file \"%1\"."), path);
        }
        return;
    case PathStatus::Kind::NoFolder:
        ShowMessage(tr("The folder of \"%1\" does not exist."), path);
        return;
    case PathStatus::Kind::Unreadable:
        ShowMessage(tr("\"%1\" cannot be used: %2").arg(QStringLiteral("%1"), status.error), path);
        return;
    case PathStatus::Kind::Unwritable:
        ShowMessage(status.error.isEmpty()
                        ? tr("\"%1\" cannot be saved: files cannot be written there.")
                        : tr("\"%1\" cannot be saved: files cannot be written there (%2).")
                              .arg(QStringLiteral("%1"), status.error),
                    path);
        return;
    }
}

void FileChooser::ChooseExisting(const std::string& path)
{
    if (!save_ || ReplaceConfirmed(path)) {
        Choose(path);
    }
}

// Asked as desktop dialogs ask, in a box of the dialog's own; No and Escape keep the file.
bool FileChooser::ReplaceConfirmed(const std::string& path)
{
    const QString name = ShownName(std::filesystem::path(path).filename().native());
    const int width =
        std::min(screen()->availableGeometry().width() / 2, fontMetrics().averageCharWidth() * 60);
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    tr("\"%1\" already exists.\nDo you want to replace it?")
                        .arg(fontMetrics().elidedText(name, Qt::ElideMiddle, width)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void FileChooser::Choose(const std::string& path)
{
    chosen_ = path;
    accept();
}

void FileChooser::ShowMessage(const QString& text, const std::string& path)
{
    readingShown_ = false;
    messageText_ = text;
    messagePath_ = path;
    LayOutMessage();
}

// The path takes what the line's width leaves beside the rest of the text, and at least a few
// characters at each end.
void FileChooser::LayOutMessage()
{
    if (messagePath_.empty()) {
        message_->setText(messageText_);
        return;
    }
    const QFontMetrics metrics(message_->font());
    const int rest = metrics.horizontalAdvance(QString(messageText_).arg(QString()));
    const int room =
        std::max(message_->contentsRect().width() - rest, metrics.averageCharWidth() * 16);
    message_->setText(
        messageText_.arg(metrics.elidedText(ShownName(messagePath_), Qt::ElideMiddle, room)));
}

void FileChooser::FollowTypedFolder(const QString& text)
{
    const QString prefix = text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
    const std::string bytes = TypedBytes(prefix);
    completer_->SetPrefix(prefix, bytes);
    const std::string folder = AbsolutePath(bytes);
    if (folder != completionFolder_) {
        completionFolder_ = folder;
        completions_->List(folder);
    }
}

// A name shown for several listed ones (their invalid bytes all show as U+FFFD) is the current
// entry's when that is one of them, else the one that is that name's UTF-8, else the first.
std::string FileChooser::TypedBytes(const QString& text) const
{
    if (!completedText_.isEmpty() && text.startsWith(completedText_)) {
        return completedBytes_ + Utf8Bytes(text.mid(completedText_.size()));
    }
    const std::vector<FolderEntry>& entries = model_->Entries();
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && entries[static_cast<std::size_t>(current.row())].shownName == text) {
        return entries[static_cast<std::size_t>(current.row())].name;
    }
    std::string utf8 = Utf8Bytes(text);
    const FolderEntry* shownSo = nullptr;
    for (const FolderEntry& entry : entries) {
        if (entry.name == utf8) {
            return utf8;
        }
        if (shownSo == nullptr && entry.shownName == text) {
            shownSo = &entry;
        }
    }
    return shownSo != nullptr ? shownSo->name : utf8;
}

// Kept as typed but for the home folder and the current one put in front: the system resolves
// its links and ".." (a link to a folder, then "..", is not the folder the link is in).
std::string FileChooser::AbsolutePath(const std::string& typed) const
{
    if (typed.starts_with('/')) {
        return typed;
    }
    if (typed == "~" || typed.starts_with("~/")) {
        return HomeFolder() + typed.substr(1);
    }
    return Joined(folder_, typed);
}

std::size_t FileChooser::ChosenType() const
{
    return typeList_ != nullptr ? static_cast<std::size_t>(std::max(typeList_->currentIndex(), 0))
                                : 0;
}

} // namespace pm
