// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: their registry, their controls' properties and bound variables.
#include "gui/Window.h"

#include "core/Clock.h"
#include "gui/Events.h"
#include "gui/WindowImpl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <map>
#include <utility>

namespace runtime {
namespace {

// Keeps live windows registered by id and reads, changes and redraws their controls. The
// constructor turns the definition into control states and an index from number to position; most
// later calls look a control up there, change its state and then its widget or action if there is
// one. Values travel from the bound variable through the picture to the widget in display(), and
// back in store(), which ends by calling display() so that the entry shows what was stored. A
// window is registered from construction to destruction, open or not, so openWindows() and frame()
// filter by isOpen().
std::map<int, Window*> g_windows;
// Counts up and is not wound back, so the id of a destroyed window finds nothing in find() rather
// than a newer window.
int g_nextId = 1;
std::function<void(int, const std::string&)> g_help;

// Strips spaces only, not tabs: "  ab " becomes "  ab", or "ab" with leading set. Text of spaces
// alone becomes empty either way, because the second loop runs down to begin.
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
// Does nothing until a handler is installed, or after an empty one has been.
void showHelp(int action, const std::string& key) {
    if (g_help) {
        g_help(action, key);
    }
}

Window::Window(WindowDef definition)
    : m_definition(std::move(definition)), m_id(g_nextId++), m_impl(std::make_unique<Impl>(*this)) {
    // The count advances only for controls numbered by order. An entry, a menu, a button given
    // number 5 and another entry get 1, 0, 5 and 2.
    int next = 1;
    for (const auto& def : m_definition.controls) {
        ControlState control;
        control.def = def;
        const bool numberedByOrder =
            def.kind != ControlKind::Menu && def.kind != ControlKind::Item && def.kind != ControlKind::ToolButton;
        control.number = def.number != 0 ? def.number : (numberedByOrder ? next++ : 0);
        control.hidden = def.flags & flags::Hidden;
        control.enabled = !(def.flags & flags::Disabled);
        control.standard = def.standard;
        if (!def.picture.empty()) {
            control.picture = Picture::parse(def.picture);
        }
        m_impl->controls.push_back(std::move(control));
    }
    // The index holds positions, not pointers, and is built once the vector is complete. Number 0
    // stays out of it, so state(0) is null and 0 can stand for "no control" throughout.
    for (std::size_t i = 0; i < m_impl->controls.size(); ++i) {
        if (m_impl->controls[i].number != 0) {
            m_impl->byNumber[m_impl->controls[i].number] = i;
        }
    }
    // A second pass, because control() and state() need the finished list and index; a parent may
    // therefore come after its children in the definition. Tabs count from 0 on each sheet: three
    // tabs of one sheet get 0, 1 and 2. A parent name that matches nothing gives 0 and leaves the
    // control on no tab.
    std::map<int, int> tabsOnSheet;
    for (auto& control : m_impl->controls) {
        if (!control.def.parent.empty()) {
            const int parent = this->control(control.def.parent);
            const auto* parentState = m_impl->state(parent);
            if (parentState && parentState->def.kind == ControlKind::Sheet) {
                control.sheet = parent;
                control.tabIndex = tabsOnSheet[parent]++;
            } else if (parentState && parentState->def.kind == ControlKind::Tab) {
                control.tab = parent;
            }
        }
        // With several controls flagged as default, the last one wins.
        if (control.def.flags & flags::Default) {
            m_impl->defaultButton = control.number;
        }
    }
    g_windows[m_id] = this;
}

// The window is closed while it is still registered and m_impl still exists.
Window::~Window() {
    close();
    g_windows.erase(m_id);
}

Window* Window::find(int id) {
    const auto found = g_windows.find(id);
    return found == g_windows.end() ? nullptr : found->second;
}

// Climbs from the widget outwards and tries the open windows at each step, so a window nested in
// another one's widgets is found before the outer one. A null widget gives nullptr.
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

// In order of id, which is the order the windows were constructed in, not opened.
std::vector<Window*> Window::openWindows() {
    std::vector<Window*> result;
    for (auto& [id, window] : g_windows) {
        if (window->isOpen()) {
            result.push_back(window);
        }
    }
    return result;
}

// Null while no frame is open, so callers must check before using it.
Window* Window::frame() {
    for (auto& [id, window] : g_windows) {
        if (window->isOpen() && window->m_definition.kind == WindowKind::Frame) {
            return window;
        }
    }
    return nullptr;
}

void Window::showStatus(const std::string& message) {
    Impl::showStatus(message);
}

void Window::showNotice(const std::string& message) {
    Impl::showStatus(message);
    Impl::notice = true;
}

// The first match in definition order. An empty name matches nothing, although many controls may
// have none; 0 also comes back for a control that has no number.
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

// Points into the window's live state: setText() and setTip() write to this copy, so it can differ
// from definition().
const ControlDef* Window::controlDef(int control) const {
    const auto* state = m_impl->state(control);
    return state ? &state->def : nullptr;
}

std::vector<int> Window::controls() const {
    std::vector<int> numbers;
    for (const auto& control : m_impl->controls) {
        // Leaves out controls without a number and those numbered 2000 or above.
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
    // Recorded even when there is no widget or action yet, so isEnabled() answers from the state
    // and not from the screen.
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
    // Only the wish is recorded here. applyVisibility() combines it with the tab in front, so a
    // control on a tab at the back is out of sight while isHidden() still says false.
    state->hidden = hidden;
    m_impl->applyVisibility(*state);
}

bool Window::isHidden(int control) const {
    const auto* state = m_impl->state(control);
    // An unknown control counts as hidden, just as isEnabled() counts it as not enabled.
    return !state || state->hidden;
}

void Window::select(int control) {
    auto* state = m_impl->state(control);
    if (state && state->def.kind == ControlKind::Prompt) {
        // A prompt hands focus to the control it labels, the one after it.
        const auto at = m_impl->byNumber[control] + 1;
        // Goes by position, since the next control's number need not be one higher. A prompt at
        // the end of the list leaves nothing to focus.
        state = at < m_impl->controls.size() ? &m_impl->controls[at] : nullptr;
    }
    if (state && state->widget) {
        if (state->tab) {
            // Focus on a control of another tab brings its tab forward.
            const auto* tab = m_impl->state(state->tab);
            if (tab && tab->sheet) {
                // selectTab() counts from 1 and tabIndex from 0.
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
    // The focused widget may be an inner part of a control, such as the table of a list; stateOf()
    // climbs to the control around it.
    const auto* state = m_impl->stateOf(focused ? focused : QApplication::focusWidget());
    return state ? state->number : 0;
}

void Window::setText(int control, const std::string& text) {
    auto* state = m_impl->state(control);
    if (!state) {
        return;
    }
    state->def.text = text;
    const QString value = QString::fromStdString(text);
    if (auto* button = qobject_cast<QAbstractButton*>(state->widget.data())) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(state->widget.data())) {
        label->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(state->widget.data())) {
        // QLineEdit::setText() clears the modified flag, so text set by the program does not count
        // as an edit, and a display() of all controls may replace it. The bound variable is not
        // touched.
        edit->setText(value);
    } else if (auto* action = qobject_cast<QAction*>(state->action)) {
        action->setText(value);
    } else if (state->def.kind == ControlKind::Tab && state->sheet) {
        // A tab's caption belongs to the tab widget of its sheet, so it is changed there.
        const auto* sheet = m_impl->state(state->sheet);
        if (auto* tabs = sheet ? qobject_cast<QTabWidget*>(sheet->widget.data()) : nullptr) {
            tabs->setTabText(state->tabIndex, value);
        }
    }
    m_impl->describe(); // it may be another control's caption
}

std::string Window::text(int control) const {
    const auto* state = m_impl->state(control);
    if (!state) {
        return {};
    }
    // The widget is asked first because an entry may hold typed text that neither def.text nor the
    // variable has yet.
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
    // Kept before describe() runs, which reads the title from the definition.
    m_definition.title = title;
    if (m_impl->top) {
        m_impl->top->setWindowTitle(QString::fromStdString(title));
    }
    if (m_impl->root) {
        m_impl->root->setWindowTitle(QString::fromStdString(title));
    }
    m_impl->describe(); // a list without caption is named by it
}

std::string Window::title() const {
    return m_definition.title;
}

void Window::setDefaultButton(int control) {
    if (auto* old = m_impl->state(m_impl->defaultButton)) {
        if (auto* button = qobject_cast<QPushButton*>(old->widget.data())) {
            button->setDefault(false);
        }
    }
    // Kept even if the number is no push button; 0 leaves the window without a default button.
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

void Window::setCancelButton(int control) {
    m_impl->cancelButton = control;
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
    // An empty tab widget has index -1, which also comes out as 0.
    return tabs ? tabs->currentIndex() + 1 : 0;
}

void Window::setTip(int control, const std::string& tip) {
    auto* state = m_impl->state(control);
    if (!state) {
        return;
    }
    state->def.tip = tip;
    // While an entry is refused its tooltip holds the reason, so the new tip is only kept; store()
    // or display() shows it once the refusal is over.
    if (state->widget && state->refusal.empty()) {
        state->widget->setToolTip(QString::fromStdString(tip));
    }
    m_impl->describe(control);
}

void Window::display(int control) {
    for (auto& state : m_impl->controls) {
        if ((control != 0 && state.number != control) || !state.def.binding || !state.widget) {
            continue;
        }
        const FieldValue value = state.def.binding.get();
        std::string shown;
        if (state.picture) {
            shown = state.picture->format(value);
            // Padding on the left goes for pictures other than text, so "   42" shows as "42"; a
            // text keeps its leading spaces, which may be part of the value.
            shown = trimmed(shown, state.picture->kind() != Picture::Kind::Text);
        } else if (std::holds_alternative<std::string>(value)) {
            shown = std::get<std::string>(value);
        } else {
            shown = std::to_string(std::get<std::int64_t>(value));
        }
        if (auto* edit = qobject_cast<QLineEdit*>(state.widget.data())) {
            // Only a redraw of all controls spares typed text. A call for one control replaces it,
            // which store() relies on.
            if (control == 0 && edit->isModified()) {
                continue;
            }
            // Text already shown stays as it is, with its selection: an entry that Tab has just
            // selected whole is typed over, even when the form shows its values again meanwhile.
            const QString text = QString::fromStdString(shown);
            if (edit->text() != text) {
                edit->setText(text);
            } else {
                // setText() would have cleared the flag. Without this, an entry typed as "42" and
                // stored as "42" would go on counting as edited.
                edit->setModified(false);
            }
            // The entry now shows the variable's value again, so the reason for refusing the
            // earlier text no longer applies.
            if (!state.refusal.empty()) {
                state.refusal.clear();
                edit->setToolTip(QString::fromStdString(state.def.tip));
            }
        } else if (auto* label = qobject_cast<QLabel*>(state.widget.data())) {
            label->setText(QString::fromStdString(shown));
            // The accessible name of a displayed value contains the value, so it has to follow
            // each change.
            m_impl->describe(state.number);
        }
    }
}

bool Window::store(int control) {
    m_storeError.clear();
    auto* state = m_impl->state(control);
    auto* edit = state ? qobject_cast<QLineEdit*>(state->widget.data()) : nullptr;
    // Nothing to store counts as success, so callers can pass any control.
    if (!edit || !state->def.binding || (state->def.flags & flags::ReadOnly)) {
        return true;
    }
    const std::string typed = edit->text().toStdString();
    if (!edit->isModified() && state->picture && !typed.empty() && typed.find_first_not_of('#') == std::string::npos) {
        return true; // a stored number too wide to show, left as it is
    }
    FieldValue value = typed;
    if (state->picture) {
        const auto input = state->picture->read(typed);
        m_storeError = input.ok ? "" : input.error;
        value = input.value;
    }
    // The variable is set only when the picture has accepted the text; the binding can still
    // refuse the value.
    if (m_storeError.empty() && !state->def.binding.set(value)) {
        m_storeError = "The value does not fit.";
    }
    // A refused entry says what it takes, in the status bar and in its tooltip, until it is stored.
    state->refusal = m_storeError;
    edit->setToolTip(QString::fromStdString(m_storeError.empty() ? state->def.tip : m_storeError));
    if (!m_storeError.empty()) {
        Impl::showStatus(m_storeError);
        // The entry keeps its text and its modified flag, so the user can correct what was typed.
        return false;
    }
    // Shows the stored value in the form its picture gives it and clears the modified flag, so
    // edited() turns false.
    display(control);
    return true;
}

bool Window::edited(int control) const {
    const auto* state = m_impl->state(control);
    const auto* edit = state && state->def.kind == ControlKind::Entry && !(state->def.flags & flags::ReadOnly)
                           ? qobject_cast<const QLineEdit*>(state->widget.data())
                           : nullptr;
    return edit && edit->isModified();
}

bool Window::hasEdits() const {
    return std::any_of(m_impl->controls.begin(), m_impl->controls.end(),
                       [this](const ControlState& state) { return edited(state.number); });
}

// Looks at the variable, not the widget, so typed text counts only after store(). Spaces alone are
// blank and the integer 0 is zero, but the text "0" is neither. A control without a variable gives
// false.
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

void Window::setTimer(int hundredths) {
    if (m_impl->timer) {
        // The old timer goes first, so a window has at most one; this also happens when the window
        // is closed or the new time is 0.
        clock().removeTimer(std::exchange(m_impl->timer, 0));
    }
    if (hundredths > 0 && m_impl->open) {
        // Hundredths become milliseconds: 150 gives 1500. The callback holds a bare pointer to the
        // Impl, so the timer must be removed before the Impl is destroyed.
        m_impl->timer = clock().addTimer(hundredths * 10, [impl = m_impl.get()] { impl->post(event::Timer); });
    }
}

void Window::alert(int key) {
    m_impl->windowAlerts.insert(key);
}
void Window::alert(int control, int key) {
    m_impl->controlAlerts[control].insert(key);
}

void Window::setMinimumSize(int width, int height) {
    // Without a root widget the call has no effect and is not remembered.
    if (m_impl->root) {
        m_impl->root->setMinimumSize(pixelsX(width), pixelsY(height));
    }
}

QWidget* Window::widget() const {
    return m_impl->top;
}

QWidget* Window::widget(int control) const {
    const auto* state = m_impl->state(control);
    return state ? state->widget.data() : nullptr;
}

int Window::pixelsX(int units) const {
    // Adding 0.5 before the cut rounds to the nearest pixel: 3 units of 1.5 pixels are 4.5 and
    // give 5.
    return static_cast<int>(units * m_impl->unitX + 0.5);
}
int Window::pixelsY(int units) const {
    return static_cast<int>(units * m_impl->unitY + 0.5);
}

// The pointer leads into the controls vector and holds only as long as the vector does not grow.
// Unknown numbers give null, which callers must check.
ControlState* Window::Impl::state(int number) {
    const auto found = byNumber.find(number);
    return found == byNumber.end() ? nullptr : &controls[found->second];
}

const ControlState* Window::Impl::state(int number) const {
    const auto found = byNumber.find(number);
    return found == byNumber.end() ? nullptr : &controls[found->second];
}

// The nearest enclosing control wins. The climb ends at this window's root, so controls are not
// looked for beyond it.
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

void Window::Impl::applyVisibility(ControlState& control) {
    if (!control.widget) {
        // A control shown as an action, without a widget of its own, follows only its hidden flag.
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
        // With the first tab in front (index 0), a control of the tab with tabIndex 1 is hidden
        // whatever its own flag says. It is also hidden when its tab or sheet cannot be found.
        visible = visible && tabs && tabs->currentIndex() == tab->tabIndex;
    }
    control.widget->setVisible(visible);
}

// Takes the sheet's position in the controls vector, not its number. It must run after the tab
// widget has switched, because applyVisibility() reads the current index. The tabs themselves have
// no tab of their own and are passed over.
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

} // namespace runtime
