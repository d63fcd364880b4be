// Windows: their registry, control properties, bound variables and the event wait.
#include "runtime/Window.h"

#include "runtime/Clock.h"
#include "runtime/Events.h"
#include "runtime/KeyCodes.h"
#include "runtime/ListBox.h"
#include "runtime/WindowImpl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace runtime {
namespace {

// Ties window definitions to live Qt widgets. The state of the controls is made with the window
// and lasts as long as it does, while the widgets are there only between open and close, so the
// methods check for a widget before they touch it. What the user does passes through the event
// filter into the queue of the thread that opened the window, and waitEvent takes it out there,
// storing an entry's text before the program hears of it. This registry holds plain pointers by id
// and owns no window.
std::map<int, Window*> g_windows;
// Ids start at 1 and are not reused, so 0 can mark an event without a window, and the id of a
// destroyed window finds nothing.
int g_nextId = 1;
std::function<void(int, const std::string&)> g_help;

// Strips spaces only, at the end and, if asked, at the start: "  12 " becomes "12" with leading
// set and "  12" without. Text of nothing but spaces becomes empty either way.
std::string trimmed(const std::string& text, bool leading) {
    std::size_t begin = 0, end = text.size();
    while (leading && begin < end && text[begin] == ' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == ' ') {
        --end;
    }
    return text.substr(begin, end - begin);
}

} // namespace

void setHelpHandler(std::function<void(int, const std::string&)> handler) {
    g_help = std::move(handler);
}
void showHelp(int action, const std::string& key) {
    if (g_help) {
        g_help(action, key);
    }
}

Window::Window(WindowDef definition)
    : m_definition(std::move(definition)), m_id(g_nextId++), m_impl(std::make_unique<Impl>(*this)) {
    int next = 1;
    for (const auto& def : m_definition.controls) {
        ControlState control;
        control.def = def;
        const bool numberedByOrder =
            def.kind != ControlKind::Menu && def.kind != ControlKind::Item && def.kind != ControlKind::ToolButton;
        // A number in the definition wins and does not move the counter: an entry, a button
        // numbered 50 and another entry become 1, 50 and 2. Menus, items and tool buttons without
        // a number stay at 0.
        control.number = def.number != 0 ? def.number : (numberedByOrder ? next++ : 0);
        control.hidden = def.flags & flags::Hidden;
        control.enabled = !(def.flags & flags::Disabled);
        control.standard = def.standard;
        if (!def.picture.empty()) {
            control.picture = Picture::parse(def.picture);
        }
        m_impl->controls.push_back(std::move(control));
    }
    // Filled before the parents are resolved below, because state() looks controls up here.
    // Controls numbered 0 are left out, so state(0) finds nothing; of two controls with the same
    // number the later one is found.
    for (std::size_t i = 0; i < m_impl->controls.size(); ++i) {
        if (m_impl->controls[i].number != 0) {
            m_impl->byNumber[m_impl->controls[i].number] = i;
        }
    }
    std::map<int, int> tabsOnSheet;
    for (auto& control : m_impl->controls) {
        if (!control.def.parent.empty()) {
            const int parent = this->control(control.def.parent);
            const auto* parentState = m_impl->state(parent);
            if (parentState && parentState->def.kind == ControlKind::Sheet) {
                control.sheet = parent;
                // Tabs count from 0 on each sheet in the order of the definition, as QTabWidget
                // counts them.
                control.tabIndex = tabsOnSheet[parent]++;
            } else if (parentState && parentState->def.kind == ControlKind::Tab) {
                control.tab = parent;
            }
        }
        // If several controls carry the flag, the last one becomes the default button.
        if (control.def.flags & flags::Default) {
            m_impl->defaultButton = control.number;
        }
    }
    g_windows[m_id] = this;
}

// After the erase, find() returns null for this id, which is how waitEvent recognises events still
// queued for the window.
Window::~Window() {
    close();
    g_windows.erase(m_id);
}

Window* Window::find(int id) {
    const auto found = g_windows.find(id);
    return found == g_windows.end() ? nullptr : found->second;
}

// Climbs from the widget towards its ancestors and stops at the nearest open window, so a widget
// inside a child window belongs to that child and not to the frame around it.
Window* Window::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        for (auto& [id, window] : g_windows) {
            if (window->m_impl->open && (window->m_impl->root == w || window->m_impl->top == w)) {
                return window;
            }
        }
    }
    return nullptr;
}

std::vector<Window*> Window::openWindows() {
    std::vector<Window*> result;
    for (auto& [id, window] : g_windows) {
        if (window->isOpen()) {
            result.push_back(window);
        }
    }
    return result;
}

Window* Window::frame() {
    for (auto& [id, window] : g_windows) {
        if (window->isOpen() && window->m_definition.kind == WindowKind::Frame) {
            return window;
        }
    }
    return nullptr;
}

// Windows of their own are matched by the active top-level widget. For a window inside the frame
// Qt reports the main window as active, so the MDI area is asked for its active subwindow; with
// none active the result is null.
Window* Window::activeProcedureWindow() {
    QWidget* active = QApplication::activeWindow();
    Window* host = frame();
    for (auto& [id, window] : g_windows) {
        if (window->isOpen() && window->m_definition.kind == WindowKind::Own && window->m_impl->top == active) {
            return window;
        }
    }
    if (host && host->m_impl->mainWindow == active && host->m_impl->mdi) {
        QMdiSubWindow* sub = host->m_impl->mdi->activeSubWindow();
        for (auto& [id, window] : g_windows) {
            if (sub && window->isOpen() && window->m_impl->sub == sub) {
                return window;
            }
        }
    }
    return nullptr;
}

bool Window::isOpen() const {
    return m_impl->open;
}

void Window::open() {
    if (m_impl->open) {
        return;
    }
    // Recorded before anything can be posted, since both post() methods queue events for this
    // thread.
    m_thread = Scheduler::instance().current();
    m_impl->build();
    // Set only after build(), so Impl::post drops the events that creating the widgets gives rise
    // to.
    m_impl->open = true;
    if (m_definition.kind == WindowKind::Own) {
        // A window of its own keeps the other windows of its thread waiting, and only those.
        for (Window* other : openWindows()) {
            // Windows already disabled are passed over, so each is enabled again by the window
            // that disabled it. If A opens B and B opens C, B disables A and C disables only B;
            // closing C frees B while A goes on waiting.
            if (other != this && other->m_thread == m_thread && other->m_impl->top && other->m_impl->top->isEnabled() &&
                other->m_definition.kind != WindowKind::Frame) {
                other->m_impl->top->setEnabled(false);
                m_impl->disabledWindows.push_back(other->m_id);
            }
        }
    }
    m_impl->top->show();
    if (m_impl->sub && m_definition.centered) {
        const QSize area = m_impl->sub->mdiArea()->viewport()->size();
        // Not below 0, or a window larger than the area would start outside it: 900 wide in 800
        // would give -50.
        m_impl->sub->move(std::max(0, (area.width() - m_impl->sub->width()) / 2),
                          std::max(0, (area.height() - m_impl->sub->height()) / 2));
    }
    if (m_definition.kind != WindowKind::MdiChild) {
        m_impl->top->raise();
        m_impl->top->activateWindow();
    }
    display();
    for (const auto& control : m_impl->controls) {
        if (control.widget && control.def.kind == ControlKind::Sheet) {
            // Hides the controls that belong to tabs not in front, going by each sheet's current
            // index.
            m_impl->tabChanged(m_impl->byNumber[control.number]);
        }
    }
    m_impl->post(event::OpenWindow);
    if (m_definition.kind != WindowKind::Frame) {
        // A window that opens is the one the user works in; activation during the build went unheard.
        m_impl->post(event::GainFocus);
    }
}

void Window::close() {
    if (!m_impl->open) {
        return;
    }
    // While closing is set the event filter lets a Close event pass instead of turning it into
    // CloseWindow, and with open false Impl::post drops what the teardown stirs up.
    m_impl->closing = true;
    m_impl->open = false;
    Window* waiting = nullptr;
    // Ids are kept rather than pointers because a disabled window may have been destroyed
    // meanwhile; find() then gives null and it is skipped. The last one still there gets the user
    // back.
    for (int id : m_impl->disabledWindows) {
        if (Window* other = find(id); other && other->m_impl->top) {
            other->m_impl->top->setEnabled(true);
            waiting = other;
        }
    }
    m_impl->disabledWindows.clear();
    // A window inside the frame may already have gone with the frame.
    if (QWidget* top = m_impl->top) {
        top->removeEventFilter(&m_impl->bridge);
        delete top;
    }
    m_impl->root = nullptr;
    m_impl->top = nullptr;
    m_impl->mainWindow = nullptr;
    m_impl->mdi = nullptr;
    m_impl->sub = nullptr;
    m_impl->statusBar = nullptr;
    // The timer's callback holds a plain pointer to m_impl, so it must not outlive the window.
    setTimer(0);
    for (auto& control : m_impl->controls) {
        // Only the links to Qt go; texts, flags and numbers stay and can still be read and set
        // while the window is closed.
        control.widget = nullptr;
        control.action = nullptr;
    }
    m_impl->closing = false;
    if (waiting) {
        // The user goes back to the window this one kept waiting.
        waiting->m_impl->bringForward();
    }
}

// Gives 0 for a name that no control has, and controls without a name are not matched by an empty
// one. The first match in the definition counts.
int Window::control(std::string_view use) const {
    for (const auto& control : m_impl->controls) {
        if (!control.def.use.empty() && control.def.use == use) {
            return control.number;
        }
    }
    return 0;
}

std::string Window::use(int control) const {
    const auto* state = m_impl->state(control);
    return state ? state->def.use : std::string();
}

const ControlDef* Window::controlDef(int control) const {
    const auto* state = m_impl->state(control);
    return state ? &state->def : nullptr;
}

// Lists the numbers 1 to 1999 in the order of the definition, so menus and tool buttons left at 0
// do not appear.
std::vector<int> Window::controls() const {
    std::vector<int> numbers;
    for (const auto& control : m_impl->controls) {
        if (control.number > 0 && control.number < 2000) {
            numbers.push_back(control.number);
        }
    }
    return numbers;
}

void Window::enable(int control, bool enabled) {
    auto* state = m_impl->state(control);
    if (!state) {
        return;
    }
    // Remembered even without a widget, so isEnabled() answers for a closed window too. Menu items
    // have an action in place of a widget and are handled below.
    state->enabled = enabled;
    if (state->widget) {
        state->widget->setEnabled(enabled);
    }
    if (auto* action = qobject_cast<QAction*>(state->action)) {
        action->setEnabled(enabled);
    }
}

bool Window::isEnabled(int control) const {
    const auto* state = m_impl->state(control);
    return state && state->enabled;
}

void Window::hide(int control, bool hidden) {
    auto* state = m_impl->state(control);
    if (!state) {
        return;
    }
    state->hidden = hidden;
    m_impl->applyVisibility(*state);
}

// Tells the flag, not what is on screen: a control on a tab behind is not hidden in this sense. An
// unknown control counts as hidden.
bool Window::isHidden(int control) const {
    const auto* state = m_impl->state(control);
    return !state || state->hidden;
}

void Window::select(int control) {
    auto* state = m_impl->state(control);
    if (state && state->def.kind == ControlKind::Prompt) {
        // A prompt hands focus to the control it labels, the one after it.
        const auto at = m_impl->byNumber[control] + 1;
        // The next control by position in the definition, not by number; a prompt at the very end
        // has none and the call does nothing.
        state = at < m_impl->controls.size() ? &m_impl->controls[at] : nullptr;
    }
    if (state && state->widget) {
        if (state->tab) {
            // Focus on a control of another tab brings its tab forward.
            const auto* tab = m_impl->state(state->tab);
            if (tab && tab->sheet) {
                // selectTab counts from 1 and tabIndex from 0. The tab comes forward before the
                // focus is set, because controls on a tab behind are invisible.
                selectTab(tab->sheet, tab->tabIndex + 1);
            }
        }
        state->widget->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(state->widget.data())) {
            edit->selectAll();
        }
    }
}

int Window::focus() const {
    // The control that has the focus within this window, whether or not the window is active.
    QWidget* focused = m_impl->root ? m_impl->root->focusWidget() : nullptr;
    // Inner widgets count for the control around them, as stateOf climbs the parents. If this
    // window remembers no focus, the application's is tried, which gives 0 when it lies elsewhere.
    const auto* state = m_impl->stateOf(focused ? focused : QApplication::focusWidget());
    return state ? state->number : 0;
}

void Window::setText(int control, const std::string& text) {
    auto* state = m_impl->state(control);
    if (!state) {
        return;
    }
    // Kept beside the widget's own text because text() falls back on it for controls without an
    // edit, label or button, and for closed windows.
    state->def.text = text;
    const QString value = QString::fromStdString(text);
    if (auto* button = qobject_cast<QAbstractButton*>(state->widget.data())) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(state->widget.data())) {
        label->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(state->widget.data())) {
        edit->setText(value);
    } else if (auto* action = qobject_cast<QAction*>(state->action)) {
        action->setText(value);
    } else if (state->def.kind == ControlKind::Tab && state->sheet) {
        // A tab's caption is drawn by its sheet, so the change goes to the sheet's QTabWidget.
        const auto* sheet = m_impl->state(state->sheet);
        if (auto* tabs = sheet ? qobject_cast<QTabWidget*>(sheet->widget.data()) : nullptr) {
            tabs->setTabText(state->tabIndex, value);
        }
    }
}

std::string Window::text(int control) const {
    const auto* state = m_impl->state(control);
    if (!state) {
        return {};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(state->widget.data())) {
        return edit->text().toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(state->widget.data())) {
        return label->text().toStdString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(state->widget.data())) {
        return button->text().toStdString();
    }
    return state->def.text;
}

void Window::setTitle(const std::string& title) {
    m_definition.title = title;
    if (m_impl->top) {
        m_impl->top->setWindowTitle(QString::fromStdString(title));
    }
    if (m_impl->root) {
        m_impl->root->setWindowTitle(QString::fromStdString(title));
    }
}

std::string Window::title() const {
    return m_definition.title;
}

// The old button loses its mark before the new one gets it. A number without a control, such as 0,
// leaves no default, and Enter in an entry is then left to Qt unless it is an alert key.
void Window::setDefaultButton(int control) {
    if (auto* old = m_impl->state(m_impl->defaultButton)) {
        if (auto* button = qobject_cast<QPushButton*>(old->widget.data())) {
            button->setDefault(false);
        }
    }
    m_impl->defaultButton = control;
    if (auto* state = m_impl->state(control)) {
        if (auto* button = qobject_cast<QPushButton*>(state->widget.data())) {
            button->setDefault(true);
        }
    }
}

int Window::defaultButton() const {
    return m_impl->defaultButton;
}

void Window::selectTab(int sheet, int tab) {
    auto* state = m_impl->state(sheet);
    if (auto* tabs = state ? qobject_cast<QTabWidget*>(state->widget.data()) : nullptr) {
        tabs->setCurrentIndex(tab - 1);
    }
}

int Window::selectedTab(int sheet) const {
    const auto* state = m_impl->state(sheet);
    const auto* tabs = state ? qobject_cast<QTabWidget*>(state->widget.data()) : nullptr;
    // Qt reports -1 for a sheet without tabs, which becomes 0, the same answer as for an unknown
    // sheet.
    return tabs ? tabs->currentIndex() + 1 : 0;
}

void Window::setTip(int control, const std::string& tip) {
    auto* state = m_impl->state(control);
    if (!state) {
        return;
    }
    state->def.tip = tip;
    if (state->widget) {
        state->widget->setToolTip(QString::fromStdString(tip));
    }
}

// Copies bound variables to the screen, for one control or, with 0, for all of them. Controls
// without a binding or a widget are passed over.
void Window::display(int control) {
    for (auto& state : m_impl->controls) {
        if ((control != 0 && state.number != control) || !state.def.binding || !state.widget) {
            continue;
        }
        const FieldValue value = state.def.binding.get();
        std::string shown;
        if (state.picture) {
            shown = state.picture->format(value);
            // Numbers and other padded values lose the blanks on both sides, so "   42" shows as
            // "42". In text, leading blanks are part of the value and stay.
            shown = trimmed(shown, state.picture->kind() != Picture::Kind::Text);
        } else if (std::holds_alternative<std::string>(value)) {
            shown = std::get<std::string>(value);
        } else {
            shown = std::to_string(std::get<std::int64_t>(value));
        }
        if (auto* edit = qobject_cast<QLineEdit*>(state.widget.data())) {
            edit->setText(QString::fromStdString(shown));
        } else if (auto* label = qobject_cast<QLabel*>(state.widget.data())) {
            label->setText(QString::fromStdString(shown));
        }
    }
}

// Moves an entry's text into its variable: first the picture reads it, then the binding takes it,
// and either can refuse. A refusal leaves the reason in m_storeError and the text on screen
// untouched. Controls with nothing to store, among them read-only ones, count as success.
bool Window::store(int control) {
    m_storeError.clear();
    auto* state = m_impl->state(control);
    auto* edit = state ? qobject_cast<QLineEdit*>(state->widget.data()) : nullptr;
    if (!edit || !state->def.binding || (state->def.flags & flags::ReadOnly)) {
        return true;
    }
    const std::string typed = edit->text().toStdString();
    FieldValue value = typed;
    if (state->picture) {
        const auto input = state->picture->read(typed);
        if (!input.ok) {
            m_storeError = input.error;
            return false;
        }
        value = input.value;
    }
    if (!state->def.binding.set(value)) {
        m_storeError = "The value does not fit.";
        return false;
    }
    // Shows the stored value in the picture's form, which may differ from what was typed.
    display(control);
    return true;
}

// Looks at the variable and not at the screen, so text typed but not yet stored does not count. A
// control without a binding is never blank.
bool Window::isBlankOrZero(int control) const {
    const auto* state = m_impl->state(control);
    if (!state || !state->def.binding) {
        return false;
    }
    const FieldValue value = state->def.binding.get();
    if (std::holds_alternative<std::string>(value)) {
        return trimmed(std::get<std::string>(value), true).empty();
    }
    return std::get<std::int64_t>(value) == 0;
}

// The running timer goes first, so a window has at most one, and 0 only stops it. Hundredths times
// 10 are milliseconds: 150 becomes 1500. A window that is not open gets no timer.
void Window::setTimer(int hundredths) {
    if (m_impl->timer) {
        clock().removeTimer(std::exchange(m_impl->timer, 0));
    }
    if (hundredths > 0 && m_impl->open) {
        m_impl->timer = clock().addTimer(hundredths * 10, [impl = m_impl.get()] { impl->post(event::Timer); });
    }
}

// These keys count anywhere in the window, those of the overload below only in one control;
// handleKey tries the control's first.
void Window::alert(int key) {
    m_impl->windowAlerts.insert(key);
}
void Window::alert(int control, int key) {
    m_impl->controlAlerts[control].insert(key);
}

void Window::setMinimumSize(int width, int height) {
    if (m_impl->root) {
        m_impl->root->setMinimumSize(pixelsX(width), pixelsY(height));
    }
}

Event Window::waitEvent() {
    const int self = m_id;
    for (;;) {
        // Takes this window's events, those without a window and those of destroyed windows, which
        // are dropped below so they do not stay queued. Events of other living windows are left
        // for whoever waits on them.
        const Event event = Scheduler::instance().waitEvent(
            [self](const Event& e) { return e.window == self || e.window == 0 || !find(e.window); });
        if (event.window != 0 && event.window != self) {
            continue; // meant for a window that has gone
        }
        // Stored here, before the program sees Accepted, so its code finds the variable up to
        // date. A refused entry's event is swallowed.
        if (event.kind == event::Accepted && !store(event.control)) {
            // The entry keeps the user's text and the focus until it fits.
            QApplication::beep();
            m_impl->showStatus(m_storeError);
            select(event.control);
            continue;
        }
        return event;
    }
}

// Replaces whatever window the caller put in the event and, unlike Impl::post, does not ask
// whether the window is open.
void Window::post(Event event) {
    event.window = m_id;
    Scheduler::instance().post(m_thread, event);
}

namespace {
// Null for an unknown control, one that is no list, or a closed window. The setters below then do
// nothing, and the getters answer 0 rows, selection -1, a page of 1 or empty text.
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

int Window::pageSize(int list) const {
    const auto* box = listOf(m_impl->state(list));
    return box ? box->pageSize() : 1;
}

void Window::setThumb(int list, int percent) {
    if (auto* box = listOf(m_impl->state(list))) {
        box->setThumb(percent);
    }
}

std::string Window::cell(int list, int row, int column) const {
    const auto* box = listOf(m_impl->state(list));
    return box && row >= 0 && row < box->rowCount() ? box->cell(row, column) : std::string();
}

int Window::popup(const std::vector<std::pair<std::string, bool>>& items) {
    auto* menu = new QMenu(m_impl->root);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("PopupMenu");
    // -1 while the menu is open, 0 when dismissed, otherwise the item counted from 1. It is shared
    // because the menu deletes itself on closing and the delayed check runs after that.
    auto chosen = std::make_shared<int>(-1);
    const int thread = Scheduler::instance().current();
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = menu->addAction(QString::fromStdString(items[i].first));
        action->setEnabled(items[i].second);
        QObject::connect(action, &QAction::triggered, menu, [chosen, i] { *chosen = static_cast<int>(i) + 1; });
    }
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, thread] {
        // A choice triggers after the menu hides; look once the event loop has delivered it.
        QTimer::singleShot(0, [chosen, thread] {
            // Still -1 means that nothing was chosen; without the 0 the wait below would not end.
            if (*chosen < 0) {
                *chosen = 0;
            }
            Scheduler::instance().wake(thread);
        });
    });
    menu->popup(QCursor::pos());
    Scheduler::instance().waitUntil([chosen] { return *chosen >= 0; });
    return *chosen;
}

QRect Window::designedRect(int control) const {
    const auto* state = m_impl->state(control);
    if (!state) {
        return {};
    }
    const auto& def = state->def;
    const QWidget* widget = state->widget;
    // An automatic size is known only to the widget, so its current width stands in for the
    // designed one.
    const int width = def.width == Auto && widget ? widget->width() : pixelsX(def.width);
    const int height = def.height == Auto && widget ? widget->height() : pixelsY(def.height);
    return QRect(pixelsX(def.x), pixelsY(def.y), width, height);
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
    // While the window is closed this is Qt's invalid size, -1 by -1, not 0 by 0.
    return m_impl->root ? m_impl->root->size() : QSize();
}

QWidget* Window::widget() const {
    return m_impl->top;
}

QWidget* Window::widget(int control) const {
    const auto* state = m_impl->state(control);
    return state ? state->widget.data() : nullptr;
}

int Window::pixelsX(int units) const {
    // Adding a half rounds to the nearest pixel for units from 0 up: at 1.75 pixels a unit, 10
    // units are 17.5 and become 18, and 7 are 12.25 and become 12.
    return static_cast<int>(units * m_impl->unitX + 0.5);
}
int Window::pixelsY(int units) const {
    return static_cast<int>(units * m_impl->unitY + 0.5);
}

// The pointer leads into the controls vector, so it holds only as long as nothing is added to or
// removed from it.
ControlState* Window::Impl::state(int number) {
    const auto found = byNumber.find(number);
    return found == byNumber.end() ? nullptr : &controls[found->second];
}

const ControlState* Window::Impl::state(int number) const {
    const auto found = byNumber.find(number);
    return found == byNumber.end() ? nullptr : &controls[found->second];
}

// Events often reach an inner widget, such as a list's viewport, so the parents are climbed until
// one is a control's widget. The climb ends at this window's root and does not run on into the
// frame.
ControlState* Window::Impl::stateOf(QObject* widget) {
    for (QObject* o = widget; o; o = o->parent()) {
        for (auto& control : controls) {
            if (control.widget && control.widget.data() == o) {
                return &control;
            }
        }
        if (o == root) {
            break;
        }
    }
    return nullptr;
}

// Events of a closed window are dropped, apart from OpenWindow.
void Window::Impl::post(int kind, int control, int key) {
    if (!open && kind != event::OpenWindow) {
        return;
    }
    Scheduler::instance().post(owner.m_thread, Event{kind, control, owner.m_id, key});
}

void Window::Impl::bringForward() {
    if (sub && sub->mdiArea()) {
        // The frame is activated first and the subwindow within it second; a window of its own
        // needs only the one step.
        if (QWidget* frameWindow = sub->mdiArea()->window()) {
            frameWindow->activateWindow();
        }
        sub->mdiArea()->setActiveSubWindow(sub);
    } else if (top) {
        top->activateWindow();
    }
    // Qt remembers which widget last had the focus inside root, so the user goes on at the control
    // they left.
    if (root && root->focusWidget()) {
        root->focusWidget()->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void Window::Impl::activated() {
    // Inside the frame, the window the user works in is the active subwindow, if there is one.
    if (mdi && mdi->activeSubWindow()) {
        for (Window* window : Window::openWindows()) {
            if (window->m_impl->sub == mdi->activeSubWindow()) {
                // The child hears of it in place of the frame. A subwindow that belongs to no open
                // window falls through, and the event goes to this window.
                window->m_impl->post(event::GainFocus);
                return;
            }
        }
    }
    post(event::GainFocus);
}

// Messages of all windows go to the frame's status bar and are dropped if there is none. An empty
// message clears the previous one.
void Window::Impl::showStatus(const std::string& message) {
    if (Window* host = Window::frame(); host && host->m_impl->statusBar) {
        host->m_impl->statusBar->showMessage(QString::fromStdString(message));
    }
}

void Window::Impl::applyVisibility(ControlState& control) {
    if (!control.widget) {
        if (auto* action = qobject_cast<QAction*>(control.action)) {
            action->setVisible(!control.hidden);
        }
        return;
    }
    bool visible = !control.hidden;
    if (control.tab) {
        const auto* tab = state(control.tab);
        const auto* sheet = tab ? state(tab->sheet) : nullptr;
        const auto* tabs = sheet ? qobject_cast<QTabWidget*>(sheet->widget.data()) : nullptr;
        // Shown only if not hidden and its tab is in front. The hidden flag is left alone, so the
        // control returns with its tab.
        visible = visible && tabs && tabs->currentIndex() == tab->tabIndex;
    }
    control.widget->setVisible(visible);
}

// Takes the sheet's position in controls, whereas the links between controls, tabs and sheets are
// numbers, hence the conversion.
void Window::Impl::tabChanged(std::size_t sheet) {
    const int sheetNumber = controls[sheet].number;
    for (auto& control : controls) {
        if (control.tab) {
            const auto* tab = state(control.tab);
            if (tab && tab->sheet == sheetNumber) {
                applyVisibility(control);
            }
        }
    }
}

// Tries the control's alert keys, then the window's, then the meaning of Enter, and the first
// match ends the search. True tells the event filter to keep the key from Qt.
bool Window::Impl::handleKey(QObject* watched, int code, bool isEnter) {
    ControlState* control = stateOf(watched);
    const int number = control ? control->number : 0;
    if (number && controlAlerts.count(number) && controlAlerts[number].count(code)) {
        post(event::AlertKey, number, code);
        return true;
    }
    if (windowAlerts.count(code)) {
        post(event::AlertKey, 0, code);
        return true;
    }
    if (!isEnter) {
        return false;
    }
    // Enter on a focused button presses that button, even if another one is the default.
    if (control && control->def.kind == ControlKind::Button) {
        post(event::Accepted, number);
        return true;
    }
    auto* button = state(defaultButton);
    if (button && button->enabled && !button->hidden) {
        if (control && control->def.kind == ControlKind::Entry) {
            // Posted ahead of the button, so that waitEvent stores the text being typed before the
            // program acts on the button.
            post(event::Accepted, number);
        }
        post(event::Accepted, defaultButton);
        return true;
    }
    return false;
}

bool WindowBridge::eventFilter(QObject* watched, QEvent* event) {
    auto& impl = m_impl;
    switch (event->type()) {
    case QEvent::Close:
        // The user's wish to close becomes an event and the window stays; it goes when the program
        // calls close().
        if (watched == impl.top && !impl.closing) {
            event->ignore();
            impl.post(event::CloseWindow);
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = keys::fromKeyEvent(*key);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // With a modifier, as in Ctrl+Enter, the key can still be an alert but presses no button.
        if (code && impl.handleKey(watched, code, enter && key->modifiers() == Qt::NoModifier)) {
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A click on a list's row highlights that row before anything hears of the click.
        for (QObject* o = watched; o; o = o->parent()) {
            if (auto* list = dynamic_cast<ListBox*>(o)) {
                // The position is relative to the viewport, so clicks on other parts of the list,
                // such as its header, select nothing.
                if (watched == list->table()->viewport()) {
                    list->selectAt(static_cast<QMouseEvent*>(event)->pos());
                }
                break;
            }
        }
        const int code =
            keys::fromMouseEvent(*static_cast<QMouseEvent*>(event), event->type() == QEvent::MouseButtonDblClick);
        if (code && impl.handleKey(watched, code, false)) {
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        // Only the control's own widget or its focus proxy counts; focus on another inner widget
        // is not reported as a selection.
        if (auto* control = impl.stateOf(watched);
            control && (control->widget == watched || control->widget->focusProxy() == watched)) {
            impl.showStatus(control->def.message);
            impl.post(event::Selected, control->number);
        }
        break;
    case QEvent::FocusOut: {
        auto* control = impl.stateOf(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Only leaving by Tab, mouse or shortcut completes an entry. Switching windows or opening
        // a menu does not, nor does select(), which uses OtherFocusReason; so sending the user
        // back to a refused entry does not complete the one they had moved to.
        if (control && control->widget == watched && control->def.kind == ControlKind::Entry &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
             reason == Qt::ShortcutFocusReason)) {
            impl.post(event::Accepted, control->number);
        }
        break;
    }
    case QEvent::WindowActivate:
        if (watched == impl.top) {
            impl.activated();
        }
        break;
    case QEvent::Resize:
        // Size changes while build() lays out the window are not reported.
        if (watched == impl.root && impl.open) {
            impl.post(event::Sized);
        }
        break;
    default:
        break;
    }
    // False lets Qt handle the event as usual, including those that were only observed here.
    return false;
}

} // namespace runtime
