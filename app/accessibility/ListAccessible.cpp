/*
 * Answers accessibility queries about a list widget and its lines from the live widget.
 * UseListAccessible marks the list, and the factory behind GiveOwnInterface then makes a
 * ListAccessible when Qt asks for its interface. That object makes a LineAccessible for a row when
 * the row is first asked for, and keeps only its id, since Qt's accessibility cache holds the
 * object. Lines are known by row number, so a change of rows or layout discards them all.
 */
#include "app/accessibility/ListAccessible.h"

#include <QListWidget>

#include "app/accessibility/OwnInterface.h"
#include "app/accessibility/Workarounds.h"

#if VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QVariant>

#include <vector>
#endif

namespace vellomir {

#if VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS
namespace {

// One line of the list, as Qt's own line interface presents it: a list item named by the
// line's spoken text, which a screen reader can select.
class LineAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps the row and not the item, so the interface is right only while the rows stay as they
    // were; ListAccessible discards it when they change.
    LineAccessible(QListWidget& list, int row) : list_(&list), row_(row) {}

    bool isValid() const override { return Item() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return list_ != nullptr ? list_->window()->windowHandle() : nullptr;
    }
    // Asks Qt for the list's registered interface, so that parent and child lead back to the same
    // objects.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(list_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const QListWidgetItem* item = Item();
        if (item == nullptr) {
            return {};
        }
        if (t == QAccessible::Name) {
            // MainWindowSpeech::Generated sets this role on level headers only; a spell name has
            // none and is spoken as shown.
            const QString spoken = item->data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? item->text() : spoken;
        }
        if (t == QAccessible::Description) {
            return item->data(Qt::AccessibleDescriptionRole).toString();
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QListWidgetItem* item = Item();
        if (item == nullptr) {
            return {};
        }
        // The item's rectangle is in viewport coordinates, so only its corner needs mapping to the
        // screen; the size stays the same.
        const QRect line = list_->visualItemRect(item);
        return {list_->viewport()->mapToGlobal(line.topLeft()), line.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QListWidgetItem* item = Item();
        if (item == nullptr) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = item->isSelected();
        // The current line counts as focused only while the list itself has the focus, unlike
        // focusChild, which gives it either way.
        state.focused = list_->hasFocus() && list_->currentRow() == row_;
        state.offscreen = !list_->viewport()->rect().intersects(list_->visualItemRect(item));
        return state;
    }

    // The cast matters: the action interface is the second base, at another address than the
    // object's start, and a void pointer can't correct that later.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    // Selecting a line, as a screen reader's select command does.
    QStringList actionNames() const override { return {toggleAction()}; }
    // Toggles, so a second call deselects the line again. A line that is gone or another action
    // name changes nothing.
    void doAction(const QString& name) override {
        if (QListWidgetItem* item = Item(); item != nullptr && name == toggleAction()) {
            item->setSelected(!item->isSelected());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Null once the list is destroyed or the row is out of range; the methods that read the item
    // check for this first.
    QListWidgetItem* Item() const { return list_ != nullptr ? list_->item(row_) : nullptr; }

    QPointer<QListWidget> list_;
    int row_;
};

// The list as a widget, whose children are its lines; the interface of a line lives until the
// lines change.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {
        const QAbstractItemModel* model = list->model();
        auto forget = [this] { ForgetLines(); };
        // The lambda captures this and has no context object, so Qt would not drop these
        // connections by itself; they are kept for the destructor to cut. A change of an item's
        // data needs no signal here, because a line reads its texts anew each time.
        connections_ = {
            QObject::connect(model, &QAbstractItemModel::modelReset, forget),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, forget),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, forget),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, forget),
            QObject::connect(model, &QAbstractItemModel::rowsMoved, forget),
        };
    }
    // Disconnects first, so that no model signal can reach a destroyed object, then takes the
    // lines out of Qt's cache.
    ~ListAccessible() override {
        for (const QMetaObject::Connection& connection : connections_) {
            QObject::disconnect(connection);
        }
        ForgetLines();
    }

    int childCount() const override { return List().count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= List().count()) {
            return nullptr;
        }
        // Slots are added on demand, and growing keeps the ids already made. In a list of 13
        // lines, a first call with index 4 makes 13 slots and registers one interface, for the
        // fifth line.
        if (lines_.size() < static_cast<std::size_t>(List().count())) {
            lines_.resize(static_cast<std::size_t>(List().count()), 0);
        }
        QAccessible::Id& id = lines_[static_cast<std::size_t>(index)];
        if (id == 0) {
            id = QAccessible::registerAccessibleInterface(new LineAccessible(List(), index));
        }
        return QAccessible::accessibleInterface(id);
    }
    // Searches only the lines already made, since a line never handed out can't be the one asked
    // about; -1 for null or a stranger.
    int indexOfChild(const QAccessibleInterface* line) const override {
        for (std::size_t row = 0; line != nullptr && row < lines_.size(); ++row) {
            if (lines_[row] != 0 && QAccessible::accessibleInterface(lines_[row]) == line) {
                return static_cast<int>(row);
            }
        }
        return -1;
    }
    // Takes screen coordinates; a point on no line, such as the space below the last one, gives
    // null.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint point = List().viewport()->mapFromGlobal(QPoint(x, y));
        const QListWidgetItem* item = List().itemAt(point);
        return item != nullptr ? child(List().row(item)) : nullptr;
    }
    // The current line, with the focus or not, as Qt's own interface has it.
    QAccessibleInterface* focusChild() const override { return child(List().currentRow()); }

private:
    QListWidget& List() const { return *static_cast<QListWidget*>(widget()); }

    // Deleting by id also destroys the interface. The emptied vector makes the next call of child
    // start afresh with the new row count.
    void ForgetLines() {
        for (const QAccessible::Id id : lines_) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
        lines_.clear();
    }

    mutable std::vector<QAccessible::Id> lines_;  // by row; 0 where none is made yet
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace
#endif

void UseListAccessible(QListWidget& list) {
#if VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS
    GiveOwnInterface<ListAccessible>(list);
#else
    (void)list;
#endif
}

}  // namespace vellomir
