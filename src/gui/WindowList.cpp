// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: their lists, popup menus and geometry.
#include "gui/ListBox.h"
#include "gui/WindowImpl.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <memory>

namespace runtime {

namespace {
// Gives callers access to a window's lists by control number, runs popup menus, and reads or sets
// the geometry of controls. The list calls share one lookup, which yields null when the number has
// no control or its widget is not a ListBox; setters then do nothing and getters return a neutral
// value. The popup holds its caller in the scheduler until a shared number tells that the menu is
// finished.
ListBox* listOf(const ControlState* state) {
    return state ? dynamic_cast<ListBox*>(state->widget.data()) : nullptr;
}
} // namespace

void Window::setRows(int list, const std::vector<std::vector<FieldValue>>& rows) {
    if (auto* box = listOf(m_impl->state(list))) {
        box->setRows(rows);
    }
}

int Window::rowCount(int list) const {
    const auto* box = listOf(m_impl->state(list));
    return box ? box->rowCount() : 0;
}

void Window::setSelection(int list, int row) {
    if (auto* box = listOf(m_impl->state(list))) {
        box->setSelection(row);
    }
}

int Window::selection(int list) const {
    const auto* box = listOf(m_impl->state(list));
    return box ? box->selection() : -1;
}

// Without a list the page counts as one row, not zero, so a caller stepping by pages still moves.
int Window::pageSize(int list) const {
    const auto* box = listOf(m_impl->state(list));
    return box ? box->pageSize() : 1;
}

void Window::setThumb(int list, int percent) {
    if (auto* box = listOf(m_impl->state(list))) {
        box->setThumb(percent);
    }
}

void Window::setColumnOrders(int list, const std::vector<int>& orders) {
    if (auto* box = listOf(m_impl->state(list))) {
        std::vector<ListBox::ColumnOrder> each;
        for (const int order : orders) {
            // 2 means Sorted, 1 means Orders and any other number None, so {0, 2, 1} becomes None,
            // Sorted, Orders, one per column in turn.
            each.push_back(order == 2   ? ListBox::ColumnOrder::Sorted
                           : order == 1 ? ListBox::ColumnOrder::Orders
                                        : ListBox::ColumnOrder::None);
        }
        box->setColumnOrders(std::move(each));
    }
}

std::string Window::cell(int list, int row, int column) const {
    const auto* box = listOf(m_impl->state(list));
    // Only the row is checked here, counted from 0; the column goes to the list as given.
    return box && row >= 0 && row < box->rowCount() ? box->cell(row, column) : std::string();
}

int Window::popup(const std::vector<std::pair<std::string, bool>>& items, int atRowOfList) {
    // A window of its own, without a parent: screen readers find it among the program's windows.
    // It hides rather than closes when a choice is made, so it is deleted here, whatever ends the wait.
    auto* menu = new QMenu;
    // Destruction is left to the event loop, so menu events still under way do not find the object
    // gone.
    const std::unique_ptr<QMenu, void (*)(QMenu*)> owned(menu, [](QMenu* m) { m->deleteLater(); });
    menu->setFont(m_impl->root->font());
    menu->setObjectName("PopupMenu");
    // -1 while the menu is open, 0 when dismissed, otherwise the item's position from 1. It is
    // shared because the callbacks may outlast this call.
    auto chosen = std::make_shared<int>(-1);
    // Taken now, since the callback that wakes this thread runs later from the event loop.
    const int thread = Scheduler::instance().current();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A separator still uses up a position: in {"Cut", "", "Paste"}, choosing Paste returns 3.
        if (items[i].first.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(items[i].first));
        action->setEnabled(items[i].second);
        QObject::connect(action, &QAction::triggered, menu, [chosen, i] { *chosen = static_cast<int>(i) + 1; });
    }
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, thread] {
        // A choice triggers after the menu hides; look once the event loop has delivered it.
        QTimer::singleShot(0, [chosen, thread] {
            // A choice already made is positive and stays; only an untouched -1 becomes 0.
            if (*chosen < 0) {
                *chosen = 0;
            }
            Scheduler::instance().wake(thread);
        });
    });
    QPoint at = QCursor::pos();
    // With no list under that number the menu stays at the mouse pointer.
    if (const auto* box = listOf(m_impl->state(atRowOfList))) {
        at = box->highlightCorner();
    }
    menu->popup(at);
    if (atRowOfList) {
        // Opened from the keyboard, its first item is highlighted for the keys, as a menu's is.
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
        }
    }
    Scheduler::instance().waitUntil([chosen] { return *chosen >= 0; });
    return *chosen;
}

QRect Window::designedRect(int control) const {
    const auto* state = m_impl->state(control);
    return state ? state->designed : QRect();
}

void Window::setRect(int control, const QRect& rect) {
    if (auto* state = m_impl->state(control); state && state->widget) {
        state->widget->setGeometry(rect);
    }
}

QSize Window::designedSize() const {
    return QSize(pixelsX(m_definition.width), pixelsY(m_definition.height));
}

QSize Window::size() const {
    // Before the root widget exists this is an invalid size, -1 by -1, not 0 by 0.
    return m_impl->root ? m_impl->root->size() : QSize();
}

} // namespace runtime
