// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar manager: connects a window to the frame's toolbar. The target that is active sets which
// toolbar buttons are enabled and their tooltips, and takes the presses the frame forwards.
#pragma once

#include "framework/WindowManager.h"
#include "gui/Window.h"

#include <string>
#include <vector>

namespace framework {

// Toolbar control numbers, shared by the frame and every window that serves the toolbar.
namespace toolbar {
constexpr int Insert = 2000;
constexpr int Change = 2001;
constexpr int Delete = 2002;
constexpr int Select = 2003;
constexpr int Bottom = 2004;
constexpr int Top = 2005;
constexpr int PageDown = 2006;
constexpr int PageUp = 2007;
constexpr int Down = 2008;
constexpr int Up = 2009;
constexpr int Locate = 2010;
constexpr int History = 2011;
constexpr int Help = 2012;
constexpr int First = Insert;
constexpr int Last = Help;
constexpr bool isToolbarControl(int control) {
    return control >= First && control <= Last;
}
} // namespace toolbar

class ToolbarTarget {
public:
    virtual ~ToolbarTarget() = default;
    // Sets the frame toolbar's buttons for this target.
    virtual void showToolbar(runtime::Window& frame) = 0;
    // Takes a press of a toolbar button; false when it does nothing with it.
    virtual bool takeToolbar(int control) = 0;
};

class ToolbarManager : public WindowHandler {
public:
    // A target bound to a control is the active one while that control has focus; elsewhere in the
    // window the first target bound to none is. The first target added is active to begin with.
    void addTarget(ToolbarTarget* target, int control = 0);
    ToolbarTarget* active() const { return m_active; }

    // Takes a toolbar press forwarded to the window's thread, and re-applies the active target when its
    // window gains focus. True when the event is handled.
    bool takeEvent(WindowManager& manager) override;
    // Applies the active target to the frame toolbar; with none, every button is disabled.
    void apply();

    static void disableAll(runtime::Window& frame);

private:
    struct Bound {
        ToolbarTarget* target;
        int control;
    };
    void follow(int focused);

    std::vector<Bound> m_targets;
    ToolbarTarget* m_active = nullptr;
};

} // namespace framework
