// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager's events: the list's scrolling, highlight, typed characters and alerted keys, its
// buttons and their popup menu, its locator entry, and the frame toolbar's presses.
#include "framework/BrowseManager.h"
#include "gui/Events.h"
#include "gui/KeyCodes.h"

namespace framework {

namespace ev = runtime::event;

// The keys of the popup menu's filter items; no window of the program alerts either.
constexpr int kFilterKey = runtime::keys::Ctrl + 'L';
constexpr int kClearFilterKey = runtime::keys::Ctrl + runtime::keys::Shift + 'L';

// The one way to the browse's buttons for the popup menu, the alerted keys, accepted buttons and
// the frame's toolbar. True means that the button could be pressed, not that the update or
// selection was completed.
bool BrowseManager::pressButton(int control) {
    auto& w = window();
    // A button the browse lacks is held as 0, so 0 has to be turned away first: it would otherwise
    // match the first empty slot below. A key or toolbar press can come while the button is
    // disabled or hidden, hence the other two tests.
    if (control == 0 || !w.isEnabled(control) || w.isHidden(control)) {
        return false;
    }
    if (control == m_selectButton) {
        select();
    } else if (control == m_insert) {
        update(request::Insert);
    } else if (control == m_change) {
        update(request::Change);
    } else if (control == m_delete) {
        update(request::Delete);
    }
    return true;
}

// Builds the menu from the buttons present and the optional services, then finds the chosen item
// by its position counted from 1. The positions are noted while the menu is built, because they
// shift with what is left out.
void BrowseManager::popup(bool atHighlight) {
    auto& w = window();
    std::vector<int> buttons;
    if (m_selectButton && m_selecting) {
        buttons.push_back(m_selectButton);
    }
    for (int button : {m_insert, m_change, m_delete}) {
        if (button) {
            buttons.push_back(button);
        }
    }
    std::vector<std::pair<std::string, bool>> items;
    for (int button : buttons) {
        items.emplace_back(w.text(button), w.isEnabled(button));
    }
    if (!items.empty()) {
        items.emplace_back("", false); // a separator
    }
    // With Insert, Change and Delete but no Select, the buttons are 1 to 3, the separator is 4 and
    // Export is 5, so Print is 6 and Find 7. Without buttons there is no separator either, and
    // Export is 1.
    const std::size_t exportItem = items.size() + 1;
    items.emplace_back("Export to CSV\u2026", true);
    items.emplace_back("Print\u2026", true);
    const std::size_t findItem = items.size() + 1;
    items.emplace_back("Find\u2026", true);
    const std::size_t filterItem = items.size() + 1;
    if (m_filterDialog) {
        items.emplace_back("Filter\u2026", true);
        items.emplace_back("Clear Filter", filtered());
    }
    // An absent item has position 0, and the tests below check for that first, so a choice of 0
    // never starts the import or the chart.
    const std::size_t importItem = m_import ? items.size() + 1 : 0;
    if (m_import) {
        items.emplace_back("Import from CSV\u2026", true);
    }
    const std::size_t chartItem = m_chart ? items.size() + 1 : 0;
    if (m_chart) {
        items.emplace_back("Chart\u2026", true);
    }
    const int chosen = w.popup(items, atHighlight ? m_list : 0);
    // The buttons come first in the menu and in the same order as in the vector, so item n is
    // buttons[n - 1].
    if (chosen > 0 && static_cast<std::size_t>(chosen) <= buttons.size()) {
        pressButton(buttons[static_cast<std::size_t>(chosen - 1)]);
    } else if (static_cast<std::size_t>(chosen) == exportItem) {
        exportList();
    } else if (static_cast<std::size_t>(chosen) == exportItem + 1) {
        printList();
    } else if (static_cast<std::size_t>(chosen) == findItem) {
        // filterItem is counted even without a filter dialog, and then equals the position of the
        // next item added, such as the import. That is why the filter branches below test
        // m_filterDialog as well.
        openFind();
    } else if (m_filterDialog && static_cast<std::size_t>(chosen) == filterItem) {
        m_filterDialog(*this);
    } else if (m_filterDialog && static_cast<std::size_t>(chosen) == filterItem + 1) {
        clearFilter();
    } else if (importItem && static_cast<std::size_t>(chosen) == importItem) {
        m_import();
    } else if (chartItem && static_cast<std::size_t>(chosen) == chartItem) {
        m_chart();
    }
}

// Returns true when the browse has dealt with the event itself. Opening, resizing and a change of
// tab return false although they are acted on here. The order of the tests matters: opening comes
// before the check for a view, and the reload before anything that works on the rows.
bool BrowseManager::takeEvent(WindowManager& manager) {
    const auto& e = manager.event();
    if (e.kind == ev::OpenWindow && e.control == 0 && e.window == window().id()) {
        open();
        return false;
    }
    if (!m_view) {
        return false;
    }
    // Another window of this program changed the files (a purge, a form of another list): the list
    // is read again the next time anything happens in it, when it gets the focus back at the latest.
    if (!m_updating && changes() != m_changesSeen) {
        // The page is read again before the event is handled, so that a key or a button acts on
        // the current rows and not on stale ones. While m_updating is set, this waits.
        m_page.reload();
        display();
        refreshControls();
    }
    if (e.kind == ev::Sized) {
        takeSized();
        return false;
    }
    if (e.kind == ev::NewSelection && e.control != m_list && e.control != 0) {
        reset(); // a tab of the sheet was chosen: perhaps another order
        return false;
    }
    if (e.control == m_list) {
        return takeListEvent(e);
    }
    if (e.kind == ev::Accepted && e.control != 0) {
        return takeAccepted(e.control);
    }
    return false;
}

void BrowseManager::takeSized() {
    // The size is set before the reload, so that the page is filled for the new number of rows.
    m_page.setSize(window().pageSize(m_list));
    m_page.reload();
    display();
}

// The meaning of e.key depends on the kind of event: the thumb's place for a drag, the character
// typed, the key alerted or the column of the header clicked.
bool BrowseManager::takeListEvent(const runtime::Event& e) {
    auto& w = window();
    switch (e.kind) {
    case ev::ScrollUp:
    case ev::ScrollDown:
    case ev::PageUp:
    case ev::PageDown:
    case ev::ScrollTop:
    case ev::ScrollBottom:
        move(e.kind);
        return true;
    case ev::NewSelection:
        // The list has already moved its own selection; the page takes it over before the thumb
        // and the buttons are brought into line with the new row.
        m_page.setHighlight(w.selection(m_list));
        w.setThumb(m_list, thumb());
        refreshControls();
        return true;
    case ev::ScrollDrag:
        thumbTo(e.key);
        return true;
    case ev::Character:
        takeCharacter(static_cast<char32_t>(e.key));
        return true;
    case ev::AlertKey:
        takeAlertKey(e.key);
        return true;
    case ev::Locate:
        return true;
    case ev::HeaderClick:
        takeHeaderClick(e.key);
        return true;
    default:
        return false;
    }
}

// With a step locator the character goes to stepLocate; with an entry locator it starts a new
// entry. An order with neither, or with no entry control, ignores it.
void BrowseManager::takeCharacter(char32_t character) {
    const Order& order = currentOrder();
    if (order.locator == Locator::Step) {
        stepLocate(character);
    } else if (order.locator == Locator::Entry && order.entry) {
        // The character goes to the entry, and the user goes on typing there.
        window().select(order.entry);
        // The text is replaced, not added to: typing S in the list leaves the entry holding just
        // S. The search itself waits until the entry is accepted, in takeAccepted.
        window().setText(order.entry, runtime::utf8::encode(character));
    }
}

void BrowseManager::takeAlertKey(int key) {
    namespace keys = runtime::keys;
    if (key == keys::Insert) {
        pressButton(m_insert);
    } else if (key == keys::Delete) {
        pressButton(m_delete);
    } else if (key == keys::Ctrl + keys::Enter) {
        pressButton(m_change);
    } else if (key == keys::MouseLeft2) {
        // A double click on an empty list does nothing. Otherwise it selects the row when the
        // browse was opened for selecting, and changes it when not.
        if (!m_page.empty()) {
            pressButton(m_selecting ? m_selectButton : m_change);
        }
    } else if (key == keys::MouseRight) {
        popup(false);
    } else if (key == keys::Apps || key == keys::Shift + keys::F10) {
        popup(true); // from the keyboard: at the highlighted row
    } else if (key == keys::Ctrl + 'F') {
        openFind();
    } else if (key == keys::F3 || key == keys::Shift + keys::F3) {
        // F3 passes true and Shift+F3 false, which is how findAgain tells the two apart.
        findAgain(key == keys::F3);
    } else if (key == kFilterKey && m_filterDialog) {
        m_filterDialog(*this);
    } else if (key == kClearFilterKey) {
        clearFilter();
    } else if (key == ChartKey && m_chart) {
        m_chart();
    }
}

// The tabs stay the one source of orders: a header that one of them orders by chooses it, and the
// sheet's change of tab reorders the list as the user's own click on the tab does.
void BrowseManager::takeHeaderClick(int column) {
    // Orders count from 1 and 0 stands for none, so order 3 is m_orders[2]. m_order is not set
    // here: the new tab comes back as a NewSelection of the sheet, for which takeEvent calls
    // reset.
    const int order = orderOf(column, true);
    if (order == 0 || order == m_order) {
        return;
    }
    window().selectTab(m_orderSheet, m_orders.at(static_cast<std::size_t>(order - 1)).tab);
}

// Takes the browse's own buttons and the current order's locator entry; anything else is left to
// others by returning false. A press of a button counts as handled even when pressButton refuses
// it.
bool BrowseManager::takeAccepted(int control) {
    if (control == m_selectButton || control == m_insert || control == m_change || control == m_delete) {
        pressButton(control);
        return true;
    }
    const Order& order = currentOrder();
    if (order.locator != Locator::Entry || control != order.entry) {
        return false;
    }
    auto& w = window();
    // An empty entry locates nothing and keeps the focus, but the event still counts as handled.
    if (!w.text(order.entry).empty()) {
        // An order without a field of its own (a negative number) searches by the first field of
        // its key. The value is read from the record buffer, not from the entry's text, so it has
        // the field's own type.
        const int field = order.field >= 0 ? order.field : firstKeyField();
        locate(
            {runtime::fieldValue(m_primary->layout().fields.at(static_cast<std::size_t>(field)), m_primary->buffer())});
        // Back in the list, the next character typed starts a new search through takeCharacter.
        w.select(m_list);
    }
    return true;
}

// Scrolling and locating are enabled whatever the list holds, while Insert, Change, Delete and
// Select follow the browse's own buttons, so this has to run again after those change state.
void BrowseManager::showToolbar(runtime::Window& frame) {
    auto& w = window();
    for (int control : {toolbar::Top, toolbar::PageUp, toolbar::Up, toolbar::Down, toolbar::PageDown, toolbar::Bottom,
                        toolbar::Locate}) {
        frame.enable(control);
    }
    const std::pair<int, int> buttons[] = {
        {toolbar::Insert, m_insert}, {toolbar::Change, m_change}, {toolbar::Delete, m_delete}};
    for (const auto& [control, button] : buttons) {
        frame.enable(control, button != 0 && w.isEnabled(button));
    }
    frame.enable(toolbar::Select, m_selecting && m_selectButton && w.isEnabled(m_selectButton));
    frame.setTip(frame.control("?TOOLBAR:TOP"), "Go to the First Page");
    frame.setTip(frame.control("?TOOLBAR:PAGEUP"), "Go to the Prior Page");
    frame.setTip(frame.control("?TOOLBAR:UP"), "Go to the Prior Record");
    frame.setTip(frame.control("?TOOLBAR:DOWN"), "Go to the Next Record");
    frame.setTip(frame.control("?TOOLBAR:PAGEDOWN"), "Go to the Next Page");
    frame.setTip(frame.control("?TOOLBAR:BOTTOM"), "Go to the Last Page");
    frame.setTip(frame.control("?TOOLBAR:INSERT"), "Insert a new Record");
}

// Scrolling goes through the same move as the list's own events, and the update buttons through
// pressButton. False means an unknown control or a button that cannot be pressed now.
bool BrowseManager::takeToolbar(int control) {
    switch (control) {
    case toolbar::Top:
        move(ev::ScrollTop);
        return true;
    case toolbar::PageUp:
        move(ev::PageUp);
        return true;
    case toolbar::Up:
        move(ev::ScrollUp);
        return true;
    case toolbar::Down:
        move(ev::ScrollDown);
        return true;
    case toolbar::PageDown:
        move(ev::PageDown);
        return true;
    case toolbar::Bottom:
        move(ev::ScrollBottom);
        return true;
    case toolbar::Locate:
        window().post(runtime::Event{ev::Locate, m_list});
        return true;
    case toolbar::Insert:
        return pressButton(m_insert);
    case toolbar::Change:
        return pressButton(m_change);
    case toolbar::Delete:
        return pressButton(m_delete);
    case toolbar::Select:
        return pressButton(m_selectButton);
    default:
        return false;
    }
}

} // namespace framework
