// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: opening and closing, which window keeps which waiting, where they open, and who has the
// keys; the rules are written down in WindowImpl.h.
#include "gui/Events.h"
#include "gui/WindowImpl.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace runtime {

namespace {
// The window the user last worked in: pressed a key or a mouse button in, or chose from the Window menu.
// The frame's area may activate another child on its own (when the frame comes back to the front, the
// one that had been active waits for a form), so its active child alone does not say.
int g_worked = 0;
} // namespace

void Window::Impl::worked() {
    // The frame hears the key that pressed a window's button after that window has gone: only work
    // in a window of a procedure counts.
    if (owner.m_definition.kind != WindowKind::Frame) {
        notice = false;
        g_worked = owner.m_id;
        if (handBackTo != owner.m_id) {
            handBackTo = 0; // the user works in another window now
        }
    }
}

void Window::workedIn(QWidget* widget) {
    if (Window* window = of(widget)) {
        window->m_impl->worked();
    }
}

void Window::Impl::childActivated(QMdiSubWindow* sub) {
    Window* current = find(g_worked);
    if (current && current->isOpen() &&
        (current->m_definition.kind == WindowKind::Own || current->m_impl->keeper() != nullptr ||
         current->m_impl->keptByDialog())) {
        return;
    }
    for (Window* window : openWindows()) {
        if (sub && window->m_impl->sub == sub) {
            g_worked = window->m_id;
        }
    }
}

// A window of its own opens centred over the frame, as a dialog does; over another window of its own
// already there, one title bar down and right of it, as cascaded windows are; always inside the screen.
void Window::Impl::placeOwn() {
    Window* host = Window::frame();
    QWidget* frameWidget = host ? host->m_impl->top.data() : nullptr;
    if (!frameWidget) {
        return;
    }
    const QRect screen = frameWidget->screen()->availableGeometry();
    const QRect over = frameWidget->frameGeometry();
    QPoint at = over.center() - QPoint(top->width() / 2, top->height() / 2);
    const int step = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, top);
    for (bool taken = true; taken;) {
        taken = false;
        for (Window* other : openWindows()) {
            if (other != &owner && other->m_definition.kind == WindowKind::Own && other->m_impl->top &&
                (other->m_impl->top->pos() - at).manhattanLength() < step / 2) {
                at += QPoint(step, step);
                taken = true;
            }
        }
    }
    at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - top->width())));
    at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - top->height())));
    top->move(at);
}

Window* Window::workingWindowOf(int thread) {
    Window* working = nullptr;
    for (Window* window : openWindows()) {
        if (window->m_thread == thread && window->m_definition.kind != WindowKind::Frame && !window->m_impl->keeper()) {
            working = window; // the registry is in the order windows were made
        }
    }
    return working;
}

void Window::bringForward() {
    m_impl->bringForward();
}

Window* Window::Impl::keeper() const {
    for (Window* window : openWindows()) {
        const auto& kept = window->m_impl->disabledWindows;
        if (std::find(kept.begin(), kept.end(), owner.m_id) != kept.end()) {
            return window;
        }
    }
    return nullptr;
}

Window* Window::activeProcedureWindow() {
    QWidget* active = QApplication::activeWindow();
    Window* host = frame();
    for (Window* window : openWindows()) {
        if (window->m_definition.kind == WindowKind::Own && window->m_impl->top == active) {
            return window->m_impl->keptByDialog() ? nullptr : window;
        }
    }
    if (host && host->m_impl->mainWindow == active && host->m_impl->mdi) {
        QMdiSubWindow* sub = host->m_impl->mdi->activeSubWindow();
        Window* working = find(g_worked);
        if (!working || !working->isOpen()) {
            working = nullptr;
            for (Window* window : openWindows()) {
                if (sub && window->m_impl->sub == sub) {
                    working = window;
                }
            }
        }
        // The frame is active (a click on its toolbar makes it so) while a window of its own keeps the
        // active child waiting: the user works in that window.
        while (Window* keeper = working ? working->m_impl->keeper() : nullptr) {
            working = keeper;
        }
        // While the progress of its thread's work shows, nobody works in it.
        return working && working->m_impl->keptByDialog() ? nullptr : working;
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
    m_thread = Scheduler::instance().current();
    m_impl->build();
    m_impl->open = true;
    if (m_definition.kind == WindowKind::Own) {
        m_impl->keepThreadWaiting();
        m_impl->placeOwn();
    }
    m_impl->top->show();
    m_impl->worked(); // a window opens for the user to work in
    m_impl->placeChild();
    if (m_definition.kind != WindowKind::MdiChild) {
        m_impl->top->raise();
        m_impl->top->activateWindow();
    }
    display();
    for (const auto& control : m_impl->controls) {
        if (control.widget && control.def.kind == ControlKind::Sheet) {
            m_impl->tabChanged(m_impl->byNumber[control.number]);
        }
    }
    m_impl->post(event::OpenWindow);
    if (m_definition.kind != WindowKind::Frame) {
        // A window that opens is the one the user works in; activation during the build went unheard.
        m_impl->post(event::GainFocus);
    }
}

void Window::Impl::keepThreadWaiting() {
    // A window of its own keeps the other windows of its thread waiting, and only those.
    const auto kept = keepWaiting(owner.m_thread, &owner);
    disabledWindows.insert(disabledWindows.end(), kept.begin(), kept.end());
}

std::vector<int> Window::Impl::keepWaiting(int thread, const Window* except) {
    std::vector<int> kept;
    for (Window* other : openWindows()) {
        if (other != except && other->m_thread == thread && other->m_impl->top && other->m_impl->top->isEnabled() &&
            other->m_definition.kind != WindowKind::Frame) {
            // Disabling takes the focus away; it comes back to the same control afterwards.
            other->m_impl->resumeFocus = other->m_impl->root->focusWidget();
            other->m_impl->top->setEnabled(false);
            kept.push_back(other->m_id);
        }
    }
    return kept;
}

Window::KeptWaiting::KeptWaiting(int thread) : m_windows(Impl::keepWaiting(thread, nullptr)) {
    Impl::dialogKept.insert(m_windows.begin(), m_windows.end());
}

void Window::KeptWaiting::release(bool bringForward) {
    for (int id : m_windows) {
        Impl::dialogKept.erase(id);
    }
    Window* waiting = Impl::letGo(m_windows);
    if (waiting && bringForward) {
        waiting->m_impl->bringForward();
    }
}

void Window::Impl::placeChild() {
    if (sub && owner.m_definition.centered) {
        const QSize area = sub->mdiArea()->viewport()->size();
        sub->move(std::max(0, (area.width() - sub->width()) / 2), std::max(0, (area.height() - sub->height()) / 2));
    } else if (sub) {
        // Placed by the frame's area, one step down and right of the last: a window that would reach past
        // the area's edge comes back inside it as far as it can, never above or left of its corner.
        const QSize area = sub->mdiArea()->viewport()->size();
        const QRect placed = sub->geometry();
        sub->move(std::max(0, std::min(placed.x(), area.width() - placed.width())),
                  std::max(0, std::min(placed.y(), area.height() - placed.height())));
    }
}

void Window::close() {
    if (!m_impl->open) {
        return;
    }
    m_impl->closing = true;
    m_impl->open = false;
    Window* waiting = m_impl->releaseWaiting();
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
    setTimer(0);
    for (auto& control : m_impl->controls) {
        control.widget = nullptr;
        control.action = nullptr;
    }
    m_impl->closing = false;
    if (waiting) {
        // The user goes back to the window this one kept waiting, to type over the entry there.
        waiting->m_impl->bringForward(true);
    }
}

Window* Window::Impl::releaseWaiting() {
    return letGo(disabledWindows);
}

Window* Window::Impl::letGo(std::vector<int>& kept) {
    Window* waiting = nullptr;
    for (int id : kept) {
        if (Window* other = find(id); other && other->m_impl->top) {
            other->m_impl->top->setEnabled(true);
            waiting = other;
        }
    }
    kept.clear();
    return waiting;
}

void Window::Impl::bringForward(bool wholeEntry) {
    // An open message box keeps the keys until it is answered; it brings its window forward then.
    QWidget* modal = QApplication::activeModalWidget();
    const bool boxOpen = modal && modal != top;
    if (!boxOpen && sub && sub->mdiArea()) {
        if (QWidget* frameWindow = sub->mdiArea()->window()) {
            frameWindow->activateWindow();
        }
        sub->mdiArea()->setActiveSubWindow(sub);
    } else if (!boxOpen && top) {
        top->raise();
        top->activateWindow();
    }
    QWidget* target = resumeFocus ? resumeFocus.data() : root ? root->focusWidget() : nullptr;
    resumeFocus = nullptr;
    if (target && target->isVisible() && target->isEnabled()) {
        target->setFocus(Qt::ActiveWindowFocusReason);
        // What is typed next replaces the entry's text, exactly as after Tab.
        if (auto* edit = qobject_cast<QLineEdit*>(target); wholeEntry && edit && !edit->isReadOnly()) {
            edit->selectAll();
        }
    }
}

namespace {
std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void Window::Impl::handBackAfterPress(Window* working) {
    handBackTo = working ? working->id() : 0;
    handBackUntil = steadyMilliseconds() + 500;
    if (working) {
        working->m_impl->bringForward();
    }
}

void Window::Impl::activated(bool frameActivated) {
    if (frameActivated && mdi && handBackTo && steadyMilliseconds() < handBackUntil) {
        // The window manager made the frame active for the click on its toolbar only after the press.
        if (Window* working = Window::find(handBackTo); working && working->isOpen()) {
            handBackTo = 0;
            QTimer::singleShot(0, working->m_impl->root, [impl = working->m_impl.get()] { impl->bringForward(); });
            return;
        }
    }
    // The frame made active (a click on its toolbar or menu does) is not a window worked in: the window
    // the user works in hears of it, a window of its own that keeps its browse waiting included, so that
    // the toolbar shows that window's buttons and no other's.
    if (mdi) {
        if (Window* working = Window::activeProcedureWindow()) {
            working->m_impl->post(event::GainFocus);
            return;
        }
    }
    post(event::GainFocus);
}

} // namespace runtime
