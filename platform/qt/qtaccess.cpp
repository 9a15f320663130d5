// The client's accessible table. The table itself is the client's widget; its cells have no
// objects of their own, so each is an interface registered with Qt, made when first asked for,
// that reads its cell from the client by index whenever it is read.
#include "qtaccess.h"

#include "qtclient.h"
#include "qtconvert.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace pm {

namespace {

// Presents a client's table of cells to Qt's accessibility framework and announces what changes in
// it. A factory gives the client widget a table interface, which makes and registers a cell
// interface for an index on first request. Both kinds read the client's current AccessibleTable on
// each call and keep no copy, so an answer reflects whatever table the client holds then. For
// announcements, the old table is compared with the one the client now holds, and each difference
// becomes an event on the table or on one of its cells. The client must therefore store its new
// table before changes are told.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    CellAccessible(ClientWidget* client, int index) : client_(client), index_(index) {}

    // An interface turns invalid when its client is gone or the table has shrunk to index_ cells
    // or fewer; it turns valid again if the table grows back.
    bool isValid() const override { return Cell() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        // The native window belongs to the top-level widget, so the handle is taken from there; it
        // is null until that window has been created.
        return client_ != nullptr ? client_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        // Asking Qt for the client's interface leads back to the ClientAccessible that made this
        // cell, without storing a pointer to it.
        return QAccessible::queryAccessibleInterface(client_.data());
    }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const AccessibleCell* cell = Cell();
        if (cell == nullptr) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return QString::fromStdString(cell->name);
        case QAccessible::Description:
            return QString::fromStdString(cell->description);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text /*t*/, const QString& /*text*/) override {}
    // Screen rectangle of the cell, worked out in three steps: from lower-left surface coordinates
    // to Qt's, then scaled by the zoom, then moved to global coordinates. It is empty when the
    // cell no longer exists.
    QRect rect() const override
    {
        const AccessibleCell* cell = Cell();
        if (cell == nullptr) {
            return {};
        }
        // Cells are in surface pixels, which a zoomed client shows as blocks.
        const QRect inClient =
            client_->Zoomed(QtRectInParent(cell->rect, client_->height() / client_->Zoom()));
        return QRect(client_->mapToGlobal(inClient.topLeft()), inClient.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        // A cell counts as focused only while the client itself has the keyboard; the table's
        // focus index alone keeps its value when the focus goes elsewhere.
        state.focused =
            client_ != nullptr && client_->hasFocus() && client_->Accessible().focus == index_;
        state.invisible = client_ == nullptr || !client_->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the exact base matters: the result travels as a void pointer, and with two
        // base classes the table cell part need not start at the same address as this.
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override
    {
        const AccessibleCell* cell = Cell();
        return cell != nullptr ? static_cast<int>(cell->column) : -1;
    }
    int rowIndex() const override
    {
        const AccessibleCell* cell = Cell();
        return cell != nullptr ? static_cast<int>(cell->row) : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    // Finds the cell afresh on every call, since the client may replace its table at any time. The
    // pointer is meant for immediate use and must not be kept; null means no client or no such
    // index.
    const AccessibleCell* Cell() const
    {
        if (client_ == nullptr) {
            return nullptr;
        }
        const std::vector<AccessibleCell>& cells = client_->Accessible().cells;
        return index_ < static_cast<int>(cells.size()) ? &cells[static_cast<std::size_t>(index_)]
                                                       : nullptr;
    }

    // Becomes null by itself when the widget is destroyed, which is why the methods above test it
    // before use.
    QPointer<ClientWidget> client_;
    int index_;
};

class ClientAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit ClientAccessible(ClientWidget* client)
        : QAccessibleWidget(client, QAccessible::Table), client_(client)
    {
    }
    ClientAccessible(const ClientAccessible&) = delete;
    ClientAccessible& operator=(const ClientAccessible&) = delete;
    // Cells have no QObject whose end would make Qt drop them, so the registered ones are deleted
    // here by their ids; slots still at 0 were never made.
    ~ClientAccessible() override
    {
        for (const QAccessible::Id id : cells_) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            return QString::fromStdString(client_->Accessible().name);
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(Cells().size()); }
    // Returns the same interface for an index each time, so assistive technology sees a stable
    // identity. If index 5 is the first one asked for, cells_ grows to six slots, slots 0 to 4
    // stay 0 and only the cell at 5 is made. Slots are not removed when the table shrinks; the
    // bounds check hides them.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        const auto at = static_cast<std::size_t>(index);
        if (cells_.size() <= at) {
            cells_.resize(at + 1, 0);
        }
        if (cells_[at] == 0) {
            // Registering hands the new interface to Qt's cache, which owns it until
            // deleteAccessibleInterface is called with its id.
            cells_[at] =
                QAccessible::registerAccessibleInterface(new CellAccessible(client_, index));
        }
        return QAccessible::accessibleInterface(cells_[at]);
    }
    // Compares ids rather than table contents, so only cells already made through child() can be
    // found. The const_cast is there because uniqueId takes a non-const pointer.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (std::size_t i = 0; i < cells_.size(); i++) {
            if (cells_[i] == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Takes screen coordinates, as the cells' rect() gives them. The search makes the interface of
    // every cell it passes, and the first match in table order wins.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); i++) {
            QAccessibleInterface* cell = child(i);
            if (cell->rect().contains(x, y)) {
                return cell;
            }
        }
        return nullptr;
    }
    // Null while the client lacks the keyboard or the focus index is negative, the value for no
    // focused cell.
    QAccessibleInterface* focusChild() const override
    {
        const LONG focus = client_->Accessible().focus;
        return client_->hasFocus() && focus >= 0 ? child(static_cast<int>(focus)) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Rows and columns are matched against the cells' own values because a place may have no cell,
    // so the index cannot be computed as row times columns plus column. An empty place gives null.
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        const std::vector<AccessibleCell>& cells = Cells();
        for (std::size_t i = 0; i < cells.size(); i++) {
            if (cells[i].row == row && cells[i].column == column) {
                return child(static_cast<int>(i));
            }
        }
        return nullptr;
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    int columnCount() const override { return static_cast<int>(client_->Accessible().columns); }
    QString columnDescription(int /*column*/) const override { return {}; }
    int rowCount() const override { return static_cast<int>(client_->Accessible().rows); }
    QString rowDescription(int /*row*/) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int /*column*/) const override { return false; }
    bool isRowSelected(int /*row*/) const override { return false; }
    bool selectRow(int /*row*/) override { return false; }
    bool selectColumn(int /*column*/) override { return false; }
    bool unselectRow(int /*row*/) override { return false; }
    bool unselectColumn(int /*column*/) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* /*event*/) override {}

  private:
    const std::vector<AccessibleCell>& Cells() const { return client_->Accessible().cells; }

    ClientWidget* client_;
    mutable std::vector<QAccessible::Id> cells_; // 0 for a cell not asked for yet
};

// Qt offers objects of many kinds to an installed factory; null for anything but a ClientWidget
// leaves the object to other factories.
QAccessibleInterface* ClientFactory(const QString& /*className*/, QObject* object)
{
    auto* client = dynamic_cast<ClientWidget*>(object);
    return client != nullptr ? new ClientAccessible(client) : nullptr;
}

// Accepts null so that callers can pass the result of child() or focusChild() directly; a missing
// cell then sends no event.
void Tell(QAccessibleInterface* cell, QAccessible::Event type)
{
    if (cell != nullptr) {
        QAccessibleEvent event(cell, type);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

void InstallClientAccessibility()
{
    // A static local is initialised once, so repeated calls still install the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(ClientFactory);
        return true;
    }();
    static_cast<void>(installed);
}

// Compares cells by index, not by row and column. Going from two cells to three reports both name
// and description for cell 2, even if they are empty; cells that disappeared are not reported.
std::vector<AccessibleNews> AccessibleChanges(const AccessibleTable& before,
                                              const AccessibleTable& after, bool focused)
{
    std::vector<AccessibleNews> news;
    for (std::size_t i = 0; i < after.cells.size(); i++) {
        const bool known = i < before.cells.size();
        const int cell = static_cast<int>(i);
        if (!known || after.cells[i].name != before.cells[i].name) {
            news.push_back({AccessibleChange::Name, cell});
        }
        if (!known || after.cells[i].description != before.cells[i].description) {
            news.push_back({AccessibleChange::Description, cell});
        }
    }
    // Focus news comes last, after the new names and descriptions. It is left out when the index
    // is unchanged, when no cell has the focus, or when the client lacks the keyboard.
    if (focused && after.focus >= 0 && after.focus != before.focus) {
        news.push_back({AccessibleChange::Focus, static_cast<int>(after.focus)});
    }
    return news;
}

// Qt hands the events on only where assistive technology listens.
void TellAccessibleChanges(ClientWidget* client, const AccessibleTable& before)
{
    // Without an interface for the client there is nothing to attach events to, so the comparison
    // is skipped.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(client);
    if (table == nullptr) {
        return;
    }
    const AccessibleTable& after = client->Accessible();
    if (after.name != before.name) {
        Tell(table, QAccessible::NameChanged);
    }
    for (const AccessibleNews& item : AccessibleChanges(before, after, client->hasFocus())) {
        switch (item.change) {
        case AccessibleChange::Name:
            Tell(table->child(item.cell), QAccessible::NameChanged);
            break;
        case AccessibleChange::Description:
            Tell(table->child(item.cell), QAccessible::DescriptionChanged);
            break;
        case AccessibleChange::Focus:
            Tell(table->child(item.cell), QAccessible::Focus);
            break;
        }
    }
}

// Announces the current cell even though the table is unchanged, a case that AccessibleChanges
// leaves out because it needs a different focus index.
void TellAccessibleFocus(ClientWidget* client)
{
    if (!client->hasFocus()) {
        return;
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(client);
    if (table != nullptr) {
        Tell(table->focusChild(), QAccessible::Focus);
    }
}

} // namespace pm
