// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: Qt's input turned into events for the owning thread, and the wait for them.
#include "core/Fields.h"
#include "core/Picture.h"
#include "gui/Events.h"
#include "gui/KeyCodes.h"
#include "gui/ListBox.h"
#include "gui/WindowImpl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace runtime {

Event Window::waitEvent() {
    const int self = m_id;
    for (;;) {
        const Event event = Scheduler::instance().waitEvent(
            [self](const Event& e) { return e.window == self || e.window == 0 || !find(e.window); });
        if (event.window != 0 && event.window != self) {
            continue; // meant for a window that has gone
        }
        if (event.kind == event::Accepted && !store(event.control)) {
            // The entry keeps the user's text and the focus until it fits.
            QApplication::beep();
            select(event.control);
            continue;
        }
        return event;
    }
}

void Window::post(Event event) {
    event.window = m_id;
    Scheduler::instance().post(m_thread, event);
}

void Window::Impl::post(int kind, int control, int key) {
    if (!open && kind != event::OpenWindow) {
        return;
    }
    Scheduler::instance().post(owner.m_thread, Event{kind, control, owner.m_id, key});
}

void Window::Impl::showStatus(const std::string& message) {
    if (Window* host = Window::frame(); host && host->m_impl->statusBar) {
        host->m_impl->statusBar->showMessage(QString::fromStdString(message));
    }
}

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
    if (code == keys::Esc && owner.m_definition.kind == WindowKind::Own) {
        // Esc presses the window's Cancel or Close button, just as a click would.
        const auto* button = state(cancelButton);
        if (button && button->enabled && !button->hidden) {
            post(event::Accepted, cancelButton);
        }
        return button != nullptr;
    }
    if (code == keys::Ctrl + keys::F4 && owner.m_definition.kind != WindowKind::Own) {
        // The active child window of the frame closes as by its close box: its procedure is asked.
        Window* host = Window::frame();
        QMdiSubWindow* child = host && host->m_impl->mdi ? host->m_impl->mdi->activeSubWindow() : nullptr;
        if (child) {
            child->close();
        }
        return child != nullptr;
    }
    if (!isEnter) {
        return false;
    }
    if (control && control->def.kind == ControlKind::Button) {
        post(event::Accepted, number);
        return true;
    }
    auto* button = state(defaultButton);
    if (button && button->enabled && !button->hidden) {
        if (control && control->def.kind == ControlKind::Entry) {
            post(event::Accepted, number);
        }
        post(event::Accepted, defaultButton);
        return true;
    }
    return false;
}

// Ctrl+Tab and Ctrl+Shift+Tab turn to the next or previous tab of the sheet the focus lies on, else of
// the window's first sheet, as a click on the tab does. They are shortcuts of the window, so that the
// frame does not take them to cycle through its child windows.
void Window::Impl::turnTab(int step) {
    const ControlState* focused = stateOf(QApplication::focusWidget());
    int sheet = 0;
    if (focused && focused->def.kind == ControlKind::Sheet) {
        sheet = focused->number;
    } else if (const auto* tab = focused && focused->tab ? state(focused->tab) : nullptr) {
        sheet = tab->sheet;
    }
    for (std::size_t i = 0; sheet == 0 && i < controls.size(); ++i) {
        if (controls[i].def.kind == ControlKind::Sheet && controls[i].widget) {
            sheet = controls[i].number;
        }
    }
    const auto* found = state(sheet);
    auto* tabs = found ? qobject_cast<QTabWidget*>(found->widget.data()) : nullptr;
    if (!tabs) {
        return;
    }
    for (int index = tabs->currentIndex(), tried = 1; tried < tabs->count(); ++tried) {
        index = (index + step + tabs->count()) % tabs->count();
        if (tabs->isTabEnabled(index) && tabs->isTabVisible(index)) {
            tabs->setCurrentIndex(index);
            break;
        }
    }
    // The focus was on the tab that went: it goes to the first control of the tab that came, as the
    // user's next keys are meant for it, not to whatever follows in the window.
    if (!focused || !focused->tab) {
        return;
    }
    for (const auto& control : controls) {
        const auto* tab = control.tab ? state(control.tab) : nullptr;
        const bool takesFocus = control.def.kind == ControlKind::Entry || control.def.kind == ControlKind::List ||
                                control.def.kind == ControlKind::Button;
        if (tab && tab->sheet == sheet && tab->tabIndex == tabs->currentIndex() && takesFocus && control.enabled &&
            !control.hidden && control.widget) {
            owner.select(control.number);
            return;
        }
    }
}

bool WindowBridge::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Close:
        return closeAsked(watched, *event);
    case QEvent::KeyPress:
        m_impl.worked();
        return keyPressed(watched, *static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        m_impl.worked();
        return mousePressed(watched, *static_cast<QMouseEvent*>(event), false);
    case QEvent::MouseButtonDblClick:
        return mousePressed(watched, *static_cast<QMouseEvent*>(event), true);
    case QEvent::FocusIn:
        focusIn(watched);
        return false;
    case QEvent::FocusOut:
        focusOut(watched, *static_cast<QFocusEvent*>(event));
        return false;
    case QEvent::WindowStateChange:
        stateChanged(watched);
        return false;
    case QEvent::WindowActivate:
        windowActivated(watched);
        return false;
    case QEvent::Resize:
        resized(watched);
        return false;
    default:
        return false;
    }
}

bool WindowBridge::closeAsked(QObject* watched, QEvent& event) {
    if (watched != m_impl.top || m_impl.closing) {
        return false;
    }
    event.ignore();
    m_impl.post(event::CloseWindow);
    return true;
}

bool WindowBridge::keyPressed(QObject* watched, const QKeyEvent& key) {
    // A control character typed as a character (a keyboard layout or another program may send one)
    // is refused wherever it goes, as an entry refuses what its picture does not take. The keys whose
    // text is a control (Esc, Tab, Backspace, Enter, Delete, Ctrl with a letter) keep their meaning.
    const auto typed = key.text().toUcs4();
    const bool characterKey = key.key() < Qt::Key_Escape || key.key() == Qt::Key_unknown;
    if (typed.size() == 1 && utf8::isControl(typed[0]) && characterKey &&
        !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QApplication::beep();
        m_impl.showStatus(NoControls);
        return true;
    }
    const int code = keys::fromKeyEvent(key);
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    return code && m_impl.handleKey(watched, code, enter && key.modifiers() == Qt::NoModifier);
}

bool WindowBridge::mousePressed(QObject* watched, const QMouseEvent& mouse, bool doubleClick) {
    // A click on a list's row highlights that row before anything hears of the click. A double click on
    // a list means its row; off the rows (the header, a scroll bar) it means nothing.
    bool offRow = false;
    for (QObject* o = watched; o; o = o->parent()) {
        if (auto* list = dynamic_cast<ListBox*>(o)) {
            offRow = !(watched == list->table()->viewport() && list->selectAt(mouse.pos()));
            break;
        }
    }
    if (offRow && doubleClick) {
        return false;
    }
    const int code = keys::fromMouseEvent(mouse, doubleClick);
    return code && m_impl.handleKey(watched, code, false);
}

void WindowBridge::focusIn(QObject* watched) {
    auto* control = m_impl.stateOf(watched);
    if (!control || (control->widget != watched && control->widget->focusProxy() != watched)) {
        return;
    }
    if (!control->refusal.empty()) {
        m_impl.showStatus(control->refusal);
    } else if (!Window::Impl::notice) {
        m_impl.showStatus(control->def.message);
    }
    m_impl.post(event::Selected, control->number);
    if (auto* edit = qobject_cast<QLineEdit*>(control->widget.data())) {
        Window::Impl::lastEntry = edit;
    }
    Window::Impl::lastControl = control->widget;
}

void WindowBridge::focusOut(QObject* watched, const QFocusEvent& focus) {
    auto* control = m_impl.stateOf(watched);
    const auto reason = focus.reason();
    if (control && control->widget == watched && control->def.kind == ControlKind::Entry && !m_impl.stateChanging &&
        (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
         reason == Qt::ShortcutFocusReason)) {
        // Focus is already where it goes: a click on a cancel button takes it without completing the
        // entry (Tab completes it, wherever it leads).
        const auto* next = m_impl.stateOf(QApplication::focusWidget());
        if (reason != Qt::MouseFocusReason || !next || next->number != m_impl.cancelButton) {
            m_impl.post(event::Accepted, control->number);
        }
    }
}

void WindowBridge::stateChanged(QObject* watched) {
    auto& impl = m_impl;
    if (watched == impl.top && !impl.sub && impl.owner.definition().kind == WindowKind::Own &&
        !impl.owner.definition().resizable && impl.top->isMinimized()) {
        // A fixed dialog has no minimise box, but some window managers offer one all the same, and
        // minimise the frame with it: both come back, so that the program never vanishes from the
        // screen while its question waits.
        QTimer::singleShot(0, impl.root, [&impl] {
            if (Window* host = Window::frame(); host && host->widget() && host->widget()->isMinimized()) {
                host->widget()->showNormal();
            }
            impl.top->showNormal();
            impl.bringForward();
        });
    }
    if (watched == impl.top && impl.sub && impl.root) {
        // Maximising or restoring a window inside the frame makes the toolkit move the focus on to the
        // next control, as a Tab would: it goes back to the control the user worked in, and the entry it
        // leaves is not completed by it.
        // One change comes as several events; the focus before the first is the user's.
        if (!impl.stateChanging) {
            impl.stateFocus = impl.root->focusWidget();
        }
        impl.stateChanging = true;
        QTimer::singleShot(0, impl.root, [&impl] { // the root, and this timer with it, go before impl
            impl.stateChanging = false;
            QWidget* back = impl.stateFocus;
            if (back && back->isVisible() && back->isEnabled() &&
                impl.root->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != back) {
                back->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

void WindowBridge::windowActivated(QObject* watched) {
    if (watched != m_impl.top) {
        return;
    }
    if (!m_impl.sub) {
        m_impl.worked(); // a window of its own comes to the front only when opened or chosen
    }
    m_impl.activated(true);
}

void WindowBridge::resized(QObject* watched) {
    if (watched == m_impl.root && m_impl.open) {
        m_impl.post(event::Sized);
    }
}

} // namespace runtime
