// The Qt host's file dialog. Qt's own decodes every name as UTF-8 and leaves out the names that
// are none, so it cannot offer every file; this one keeps each name's exact bytes, and asks the
// file system only from threads of its own, so no folder can freeze it.
#pragma once

#include "host.h"
#include "qtfolderlist.h"
#include "qtoffthread.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <string>

class QKeyEvent;
class QLabel;
class QComboBox;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QToolButton;
class QTreeView;

namespace pm {

// A modal open or save-as dialog, centred on its parent and inside the screen's available area,
// that starts in the folder of the request's initial name when it has a whole one, else in the
// working folder, with the focus in its file name field; a save-as proposes that name. Enter there
// (or OK) takes the typed name, relative to the shown folder or a whole path: a folder is entered,
// a file chosen. The name field completes folder and file names from their listing (Enter in the
// completions takes the one highlighted, with none the typed name). Enter or a double click on a
// listed folder enters it, on a listed file chooses it by its exact bytes; typing in the list goes
// to the first name that starts so. Backspace in the list or the places and Alt+Up go to the
// parent folder, Ctrl+H shows and hides hidden names, a click on a column's heading sorts by it
// (folders first). Open takes existing files only; save-as any name in a folder where a file can
// be made, and asks before it replaces a file. A message names a path shortened in its middle to
// the dialog's width. GUI thread.
class FileChooser final : public QDialog {
    Q_OBJECT

  public:
    FileChooser(const FileDialogRequest& request, QWidget* parent);

    // The chosen file's absolute path in its exact bytes, once the dialog is accepted.
    const std::string& ChosenPath() const { return chosen_; }
    // The kind of file chosen in the list of the request's types; 0 without a list.
    std::size_t ChosenType() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class NameCompleter;

    void AddPlace(const QString& label, const std::string& folder);
    void EnterFolder(const std::string& folder);
    void EnterParent();
    void EnterTypedFolder();
    void FolderListed(const QString& error);
    void CurrentRowChanged(const QModelIndex& current);
    void Activate(const QModelIndex& index);
    void AcceptTypedName();
    void TypedNameChecked(std::uint64_t serial, const std::string& path, const PathStatus& status);
    // Chooses a file that exists; a save over it asks first.
    void ChooseExisting(const std::string& path);
    bool ReplaceConfirmed(const std::string& path);
    void Choose(const std::string& path);
    // Shows text in the message line; its %1, if any, stands for the path.
    void ShowMessage(const QString& text, const std::string& path = {});
    void LayOutMessage();
    // Lists the folder of the typed text's last part for its completion.
    void FollowTypedFolder(const QString& text);
    // The bytes of a typed name: those of the completion it starts with, the listed name it is
    // shown as, or else its UTF-8.
    std::string TypedBytes(const QString& text) const;
    // The absolute path of typed bytes: a whole path, one from the home folder (~/...), or one
    // relative to the shown folder; its links and ".." are left for the system to resolve.
    std::string AbsolutePath(const std::string& typed) const;

    bool save_;
    std::string folder_; // the shown folder's absolute path, in its bytes
    std::string chosen_;
    std::uint64_t checkSerial_ = 0; // of the typed name checked last
    QLineEdit* folderField_;
    QToolButton* upButton_;
    QListWidget* places_;
    FolderModel* model_;
    QTreeView* list_;
    QLabel* message_;
    QLineEdit* nameField_;
    QComboBox* typeList_ = nullptr; // the request's types; null without any
    QPushButton* okButton_;
    QTimer slowListing_;        // shows that a folder is still being read
    bool readingShown_ = false; // the message line says that it is
    QString messageText_;       // the message line's text, with %1 for messagePath_
    std::string messagePath_;
    FolderModel* completions_; // the folder of the typed text's last part
    NameCompleter* completer_;
    std::string completionFolder_;  // which completions_ lists
    bool offerCompletions_ = false; // the name was edited since it was last taken
    QString completedText_;         // the text the last completion left, and its bytes
    std::string completedBytes_;
    OffThreadReplies replies_{this};
};

} // namespace pm
