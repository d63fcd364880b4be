// SPDX-License-Identifier: GPL-3.0-or-later
// The default steps of the window manager.
#include "framework/WindowManager.h"

#include "framework/Level.h"
#include "framework/ToolbarManager.h"

#include <QApplication>

namespace framework {

// Drives one window from opening to closing through steps that derived classes can override. init
// binds the window and must come first, since run and setCancelButton use it unchecked. run then
// waits for an event, keeps it in m_event and calls takeEvent, which offers it to the handlers
// before choosing the window, accepted or field step. A step ends the loop through close, which
// only sets a flag, so the current event is still finished.
Level WindowManager::init(runtime::Window& window) {
    m_window = &window;
    m_closing = false;
    response = response::None;
    return level::GoAhead;
}

int WindowManager::run() {
    if (!m_window->isOpen()) {
        m_window->open();
    }
    while (!m_closing && m_window->isOpen()) {
        m_event = m_window->waitEvent();
        takeEvent();
    }
    kill();
    // A refusal clears m_closingDown, so the close-down is passed on only if this window gave way
    // to it.
    if (m_closingDown) {
        // The program is ending: the window this one kept waiting hears of it next.
        runtime::Scheduler::instance().post(runtime::Scheduler::instance().current(),
                                            runtime::Event{runtime::event::CloseDown, 0, 0, m_closeDownAsker});
    }
    if (response == response::None) {
        response = response::Cancelled; // a window closed without a response was cancelled
    }
    return response;
}

namespace {
int g_closeDownRefusals = 0;
bool g_withoutQuestions = false;
} // namespace

void WindowManager::setClosingDownWithoutQuestions(bool withoutQuestions) {
    g_withoutQuestions = withoutQuestions;
}

bool WindowManager::closingDownWithoutQuestions() {
    return g_withoutQuestions;
}

void WindowManager::refuseCloseDown() {
    if (!m_closingDown) {
        return;
    }
    m_closingDown = false;
    // Counted before the wake, so that the asking thread finds the number changed when it runs.
    ++g_closeDownRefusals;
    if (m_closeDownAsker != 0) {
        runtime::Scheduler::instance().wake(m_closeDownAsker);
    }
    m_closeDownAsker = 0;
}

int WindowManager::closeDownRefusals() {
    return g_closeDownRefusals;
}

Level WindowManager::kill() {
    if (m_window && m_window->isOpen()) {
        m_window->close();
    }
    return level::GoAhead;
}

void WindowManager::setCancelButton(int control, int responseCode) {
    m_closers[control] = responseCode;
    m_window->setCancelButton(control);
}

void WindowManager::addToolbar(ToolbarManager* toolbar) {
    m_toolbar = toolbar;
    addHandler(toolbar);
}

void WindowManager::addHandler(WindowHandler* handler, bool first) {
    if (first) {
        // A later first handler goes before an earlier one: adding A, B, then C and D as first
        // gives D, C, A, B.
        m_handlers.insert(m_handlers.begin(), handler);
    } else {
        m_handlers.push_back(handler);
    }
}

Level WindowManager::takeEvent() {
    // A handler must not add another from here, as growing the list would invalidate this
    // iteration.
    for (WindowHandler* handler : m_handlers) {
        if (handler->takeEvent(*this)) {
            return level::Notice;
        }
    }
    if (m_event.control == 0 || !runtime::event::isFieldEvent(m_event.kind)) {
        return takeWindowEvent();
    }
    if (m_event.kind == runtime::event::Accepted) {
        return takeAccepted();
    }
    return takeFieldEvent();
}

Level WindowManager::takeWindowEvent() {
    switch (m_event.kind) {
    case runtime::event::OpenWindow:
        if (m_firstField) {
            m_window->select(m_firstField);
        }
        break;
    case runtime::event::CloseDown:
        closeDown(m_event.key);
        close();
        break;
    case runtime::event::CloseWindow:
        close();
        break;
    default:
        break;
    }
    return level::GoAhead;
}

Level WindowManager::takeAccepted() {
    const auto closer = m_closers.find(m_event.control);
    // With control 7 registered for response 2, accepting it sets response to 2 and ends the loop;
    // an unregistered control leaves the window open.
    if (closer != m_closers.end()) {
        response = closer->second;
        close();
        return level::Notice;
    }
    return level::GoAhead;
}

Level WindowManager::takeFieldEvent() {
    return level::GoAhead;
}

} // namespace framework

namespace framework {

bool WindowManager::storeTypedEntries() {
    auto& w = window();
    for (int control : w.controls()) {
        // Unedited entries are never stored. A refusal stops the pass, but entries stored before
        // it stay stored.
        if (w.edited(control) && !w.store(control)) {
            w.select(control);
            QApplication::beep();
            return false;
        }
    }
    return true;
}

} // namespace framework
