// SPDX-License-Identifier: GPL-3.0-or-later
// Toolbar targets and the presses forwarded by the frame.
#include "framework/ToolbarManager.h"

#include "framework/WindowManager.h"

namespace framework {

void ToolbarManager::addTarget(ToolbarTarget* target, int control) {
    m_targets.push_back(Bound{target, control});
    if (!m_active) {
        m_active = target;
    }
}

// A window with only bound targets keeps the last one active wherever focus goes.
void ToolbarManager::follow(int focused) {
    ToolbarTarget* chosen = nullptr;
    for (const auto& bound : m_targets) {
        if (bound.control != 0 && bound.control == focused) {
            chosen = bound.target;
            break;
        }
    }
    for (const auto& bound : m_targets) {
        if (!chosen && bound.control == 0) {
            chosen = bound.target;
        }
    }
    if (chosen && chosen != m_active) {
        m_active = chosen;
        apply();
    }
}

void ToolbarManager::disableAll(runtime::Window& frame) {
    for (int control = toolbar::First; control <= toolbar::Last; ++control) {
        frame.disable(control);
    }
}

void ToolbarManager::apply() {
    runtime::Window* frame = runtime::Window::frame();
    if (!frame) {
        return;
    }
    disableAll(*frame);
    if (m_active) {
        m_active->showToolbar(*frame);
    }
}

bool ToolbarManager::takeEvent(WindowManager& manager) {
    const auto& event = manager.event();
    if (event.kind == runtime::event::GainFocus && event.control == 0) {
        follow(manager.window().focus());
        apply();
        return false;
    }
    if (event.kind == runtime::event::Selected && event.control != 0) {
        follow(event.control);
        return false;
    }
    if (event.kind == runtime::event::Accepted && toolbar::isToolbarControl(event.control) && event.window == 0) {
        // Forwarded by the frame: the press belongs to whichever target is active here.
        if (m_active) {
            m_active->takeToolbar(event.control);
        }
        return true;
    }
    return false;
}

} // namespace framework
