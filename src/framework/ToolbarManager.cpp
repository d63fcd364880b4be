// Toolbar targets and the presses forwarded by the frame.
#include "framework/ToolbarManager.h"

#include "framework/WindowManager.h"

namespace framework {

void ToolbarManager::addTarget(ToolbarTarget* target) {
    m_targets.push_back(target);
    if (!m_active) {
        m_active = target;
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
        apply();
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
