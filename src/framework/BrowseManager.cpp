// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager: its orders and view, filling, moving and showing the list, selecting, and the update cycle.
#include "framework/BrowseManager.h"

#include "framework/Level.h"
#include "gui/Events.h"
#include "gui/KeyCodes.h"
#include "storage/Database.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace framework {

namespace msg {
constexpr int RetrievalError = 31;
constexpr int FileLoadError = 12;
} // namespace msg

namespace ev = runtime::event;
using runtime::FieldValue;
using runtime::Seek;

BrowseManager::~BrowseManager() = default;

void BrowseManager::init(WindowManager& manager, int list, FileManager& primary) {
    m_manager = &manager;
    m_list = list;
    m_primary = &primary;
    manager.addHandler(this);
    auto& w = manager.window();
    for (int key : {runtime::keys::Insert, runtime::keys::Delete, runtime::keys::Ctrl + runtime::keys::Enter,
                    runtime::keys::MouseLeft2, runtime::keys::MouseRight, runtime::keys::Apps,
                    runtime::keys::Shift + runtime::keys::F10, runtime::keys::Ctrl + 'F', runtime::keys::F3,
                    runtime::keys::Shift + runtime::keys::F3, runtime::keys::Ctrl + 'L',
                    runtime::keys::Ctrl + runtime::keys::Shift + 'L'}) {
        w.alert(list, key);
    }
}

void BrowseManager::setChart(std::function<void()> open) {
    m_chart = std::move(open);
    if (m_chart && m_manager) {
        window().alert(m_list, ChartKey);
    }
}

void BrowseManager::join(FileManager& file, int key, std::vector<int> linkFields) {
    m_joins.push_back(Joined{&file, key, std::move(linkFields)});
}

void BrowseManager::addOrder(Order order) {
    m_orders.push_back(std::move(order));
}
void BrowseManager::addPair(Pair pair) {
    m_pairs.push_back(pair);
}

void BrowseManager::setSelectButton(int control, bool hideWhenNotSelecting) {
    m_selectButton = control;
    m_hideSelect = hideWhenNotSelecting;
}

void BrowseManager::setUpdateButtons(int insert, int change, int remove) {
    m_insert = insert;
    m_change = change;
    m_delete = remove;
}

int BrowseManager::chooseOrder(bool) {
    return m_order == 0 ? 1 : m_order;
}

void BrowseManager::primeRecord() {
    // A new record has no related records yet: what the view joined to the last row read goes too.
    runtime::clearRecord(m_primary->layout(), m_primary->buffer());
    for (const auto& joined : m_joins) {
        runtime::clearRecord(joined.file->layout(), joined.file->buffer());
    }
}

int BrowseManager::askUpdate(int requestCode) {
    return m_update ? m_update(requestCode) : response::Cancelled;
}

int BrowseManager::firstKeyField() const {
    const auto& key = m_primary->layout().keys.at(static_cast<std::size_t>(currentOrder().key));
    return key.fields.at(0);
}

void BrowseManager::buildView() {
    m_keptScale = {};
    m_endsSent.reset();
    const Order& order = currentOrder();
    m_primary->use();
    m_view = std::make_unique<runtime::View>(m_primary->file(), order.key);
    for (const auto& joined : m_joins) {
        joined.file->use();
        m_view->join(joined.file->file(), joined.key, joined.link);
    }
    if (order.range) {
        if (const auto range = order.range()) {
            m_view->setRange(range->first, range->second);
        }
    }
    applyFilter();
    m_page = BrowsePage(*m_view);
    // The figures a page's read is shown with go in its round trip.
    // A filter's ends are sent after the page: the engine answers in turn, and the page comes first.
    m_page.setBeforeRead([this] {
        if (m_sentWithCommit) {
            return;
        }
        figuresAhead();
        if (!m_filter) {
            endsAhead();
        }
    });
}

void BrowseManager::open() {
    m_order = std::clamp(chooseOrder(true), 1, static_cast<int>(m_orders.size()));
    buildView();
    m_page.setSize(window().pageSize(m_list));
    if (m_toolbarTarget && m_manager->toolbar()) {
        m_manager->toolbar()->addTarget(this, m_list);
    }
    resetFromView();
    display();
    refreshControls();
    showColumnOrders();
}

void BrowseManager::reset() {
    const int wanted = std::clamp(chooseOrder(false), 1, static_cast<int>(m_orders.size()));
    m_keptScale = {};
    // The range is read afresh each time the view is reset.
    if (wanted != m_order) {
        m_order = wanted;
        buildView();
    } else if (currentOrder().range) {
        if (const auto range = currentOrder().range()) {
            m_view->setRange(range->first, range->second);
        } else {
            m_view->clearRange();
        }
    }
    applyFilter(); // today's date may have moved on
    m_page.setSize(window().pageSize(m_list));
    resetFromView();
    display();
    refreshControls();
    showColumnOrders();
}

int BrowseManager::orderOf(int column, bool tabbed) const {
    if (column < 0 || static_cast<std::size_t>(column) >= m_pairs.size() ||
        m_pairs[static_cast<std::size_t>(column)].file != 0) {
        return 0;
    }
    const int field = m_pairs[static_cast<std::size_t>(column)].field;
    for (std::size_t i = 0; i < m_orders.size(); ++i) {
        const auto& key = m_primary->layout().keys.at(static_cast<std::size_t>(m_orders[i].key));
        if (key.fields.at(0) == field && (!tabbed || (m_orders[i].tab > 0 && m_orderSheet))) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Each column's header tells whether the list is in its order, or a click would put it there.
void BrowseManager::showColumnOrders() {
    std::vector<int> orders;
    for (std::size_t column = 0; column < columns().size() && column < m_pairs.size(); ++column) {
        const bool sorted =
            m_pairs[column].file == 0 && currentOrder().key >= 0 && m_pairs[column].field == firstKeyField();
        orders.push_back(sorted ? 2 : orderOf(static_cast<int>(column), true) ? 1 : 0);
    }
    window().setColumnOrders(m_list, orders);
}

void BrowseManager::resetFromView() {
    // The page the update read around its record just now, in the same pass, is not read again.
    if (m_freshlyRead) {
        return;
    }
    if (m_page.empty()) {
        m_page.first();
    } else {
        m_page.reload();
    }
}

std::vector<FieldValue> BrowseManager::rowValues(const runtime::View::Row& row) const {
    std::vector<FieldValue> values;
    for (const auto& pair : m_pairs) {
        const auto& layout =
            pair.file == 0 ? m_primary->layout() : m_joins.at(static_cast<std::size_t>(pair.file - 1)).file->layout();
        values.push_back(runtime::fieldValue(layout.fields.at(static_cast<std::size_t>(pair.field)),
                                             row.records.at(static_cast<std::size_t>(pair.file))));
    }
    return values;
}

std::uint64_t BrowseManager::changes() const {
    std::uint64_t count = m_primary->changes();
    for (const auto& joined : m_joins) {
        count += joined.file->changes();
    }
    return count;
}

// What the list shows is the page as last read, with figures read with it: a page that could not be
// read is told, once, and the rows shown stay as they were.
void BrowseManager::display() {
    if (const auto failure = m_page.takeFailure()) {
        tellReadFailure(failure);
    }
    m_changesSeen = changes();
    std::vector<std::vector<FieldValue>> rows;
    for (const auto& row : m_page.rows()) {
        rows.push_back(rowValues(row));
    }
    auto& w = window();
    w.setRows(m_list, rows);
    w.setSelection(m_list, m_page.highlight());
    // The page is in the list before its figures and the thumb's scale are read: a filter's are counted
    // over what passes, and the list is painted meanwhile (a long count lets the event loop run).
    if (m_filter) {
        endsAhead();
    }
    if (m_page.lastRead() != m_figuresRead) {
        m_figuresRead = m_page.lastRead();
        readFigures();
    }
    w.setThumb(m_list, thumb());
    const Order& order = currentOrder();
    if (order.locator == Locator::Entry && order.entry) {
        // Each redraw leaves the locator entry blank again.
        const int field = order.field >= 0 ? order.field : firstKeyField();
        runtime::setFieldValue(m_primary->layout().fields.at(static_cast<std::size_t>(field)), m_primary->buffer(),
                               m_primary->layout().fields.at(static_cast<std::size_t>(field)).kind ==
                                       runtime::FieldKind::Text
                                   ? FieldValue(std::string())
                                   : FieldValue(std::int64_t{0}));
        w.setText(order.entry, "");
    }
}

void BrowseManager::tellReadFailure(runtime::StorageResult failure) {
    if (failure == runtime::errors::FileReplaced) {
        (void)m_primary->tellGone(1, true);
    } else {
        m_primary->errors().setFile(m_primary->name());
        m_primary->errors().raise(msg::FileLoadError);
    }
}

void BrowseManager::refreshControls() {
    auto& w = window();
    const bool rows = !m_page.empty();
    if (m_change) {
        w.enable(m_change, rows);
    }
    if (m_delete) {
        w.enable(m_delete, rows);
    }
    if (m_selectButton) {
        if (!m_selecting) {
            if (m_hideSelect) {
                w.hide(m_selectButton);
            }
        } else if (rows) {
            w.enable(m_selectButton);
            w.setDefaultButton(m_selectButton);
        } else {
            w.disable(m_selectButton);
        }
    }
    if (m_toolbarTarget && m_manager->toolbar() && m_manager->toolbar()->active() == this) {
        m_manager->toolbar()->apply();
    }
}

void BrowseManager::rowToRecord() {
    const auto* row = m_page.highlighted();
    if (!row) {
        return;
    }
    for (const auto& pair : m_pairs) {
        FileManager* file = pair.file == 0 ? m_primary : m_joins.at(static_cast<std::size_t>(pair.file - 1)).file;
        const auto& described = file->layout().fields.at(static_cast<std::size_t>(pair.field));
        std::memcpy(file->buffer().data() + described.offset,
                    row->records.at(static_cast<std::size_t>(pair.file)).data() + described.offset, described.width);
    }
}

void BrowseManager::select() {
    if (!m_selecting) {
        return;
    }
    if (m_page.empty()) {
        for (const auto& pair : m_pairs) {
            FileManager* file = pair.file == 0 ? m_primary : m_joins.at(static_cast<std::size_t>(pair.file - 1)).file;
            const auto& described = file->layout().fields.at(static_cast<std::size_t>(pair.field));
            runtime::setFieldValue(described, file->buffer(),
                                   described.kind == runtime::FieldKind::Text ? FieldValue(std::string())
                                                                              : FieldValue(std::int64_t{0}));
        }
    } else {
        rowToRecord();
    }
    m_manager->response = response::Completed;
    m_manager->close();
}

void BrowseManager::move(int kind) {
    switch (kind) {
    case ev::ScrollUp:
        m_page.up();
        break;
    case ev::ScrollDown:
        m_page.down();
        break;
    case ev::PageUp:
        m_page.pageUp();
        break;
    case ev::PageDown:
        m_page.pageDown();
        break;
    case ev::ScrollTop:
        m_page.first();
        break;
    case ev::ScrollBottom:
        m_page.last();
        break;
    default:
        break;
    }
    display();
    refreshControls();
}

void BrowseManager::update(int requestCode) {
    if (requestCode != request::Insert && !m_page.highlighted()) {
        return;
    }
    m_updating = true;
    std::int32_t* navigation = m_manager->navigation();
    int line = std::max(0, m_page.highlight());
    bool told = false;    // the user has been told that the entry could not be read
    bool freshly = false; // the page has just been read after the update, and nothing has moved since
    for (;;) {
        if (requestCode == request::Insert) {
            primeRecord();
        } else if (!reread()) {
            told = true;
            break;
        }
        if (navigation) {
            *navigation = 0;
        }
        // The reads that show the record written go to the server with the change's commit, so that
        // the form's OK costs the list no round trip of its own: the page around the record and the one
        // before it, as fillAround reads them, the figures and the thumb's ends.
        auto& db = runtime::Database::instance();
        struct Forget { // however the form ends, an unwinding thread's too
            ~Forget() { runtime::Database::instance().setAheadOfCommit(nullptr, nullptr); }
        } forget;
        if (requestCode != request::Delete && db.driver().answersWithCommit()) {
            db.setAheadOfCommit(&m_primary->file(), [this, line](std::int64_t row) {
                figuresAhead();
                sendEnds();
                m_page.sendAheadAround(m_view->positionOf(m_primary->buffer(), row), line);
                m_sentWithCommit = true;
            });
        }
        const int answer = askUpdate(requestCode);
        db.setAheadOfCommit(nullptr, nullptr);
        if (m_sentWithCommit) {
            // The thumb's ends went with the commit, read after it, as the figures and the page did.
            m_endsSent = changes();
            m_sentWithCommit = answer == response::Completed;
        }
        if (answer == response::Completed && requestCode == request::Delete) {
            m_page.removeHighlighted();
        } else if (answer == response::Completed) {
            const auto saved = m_view->positionOf(m_primary->buffer(), m_primary->file().position().row);
            m_page.fillAround(Seek::atOrAfter(saved), line);
        } else {
            m_page.reload();
        }
        m_sentWithCommit = false;
        const int next = navigation ? *navigation : 0;
        if (next == 0) {
            freshly = true;
            break;
        }
        if (next == toolbar::Insert || (requestCode == request::Insert && next == toolbar::Down)) {
            requestCode = request::Insert;
        } else {
            switch (next) {
            case toolbar::Down:
                m_page.down();
                break;
            case toolbar::Up:
                m_page.up();
                break;
            case toolbar::PageDown:
                m_page.pageDown();
                break;
            case toolbar::PageUp:
                m_page.pageUp();
                break;
            case toolbar::Top:
                m_page.first();
                break;
            case toolbar::Bottom:
                m_page.last();
                break;
            default:
                break;
            }
            if (!m_page.highlighted()) {
                break;
            }
        }
        line = std::max(0, m_page.highlight());
        display();
    }
    if (navigation) {
        *navigation = 0;
    }
    m_updating = false;
    m_freshlyRead = freshly;
    resetFromView();
    m_freshlyRead = false;
    if (told) {
        (void)m_page.takeFailure(); // a list that cannot be read either is the same failure, told once
    }
    display();
    refreshControls();
    window().select(m_list);
}

// The highlighted entry is read again from its file for the update procedure, with change detection
// armed. It must still be where the list shows it, the same row with the same key values: a row id
// freed by a delete elsewhere can be given to a new record. When it is not, the user is told, and
// nothing acts on what the buffer holds.
bool BrowseManager::reread() {
    rowToRecord();
    auto& file = m_primary->file();
    const runtime::View::Row& row = *m_page.highlighted();
    file.watch();
    runtime::StorageResult result = file.getAt(row.position);
    if (!result && m_view->positionOf(m_primary->buffer(), row.position.row) !=
                       m_view->positionOf(row.records.front(), row.position.row)) {
        result = runtime::Database::instance().fail(runtime::errors::RecordNotAvailable);
    }
    if (!result) {
        return true;
    }
    m_primary->errors().setFile(m_primary->name());
    m_primary->errors().raise(msg::RetrievalError);
    return false;
}

} // namespace framework
