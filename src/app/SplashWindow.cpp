// SPDX-License-Identifier: GPL-3.0-or-later
// The splash window: a welcome inside the frame that closes itself after five seconds, or at once
// when the user clicks it.
#include "app/SplashWindow.h"

#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/Level.h"
#include "framework/ToolbarManager.h"
#include "framework/WindowManager.h"
#include "gui/KeyCodes.h"

namespace {

using namespace runtime;

// Shows a small welcome window on its own thread and ends it by a posted CloseWindow event. The
// timer, a mouse click and the frame, once a menu command is accepted, all close it by that same
// event, so there is one way out through the manager's event loop. SplashWindow has to set the
// timer and the alerted keys, or the manager would have nothing to react to.
WindowDef splashDefinition() {
    WindowDef def;
    def.width = 204;
    def.height = 94;
    def.kind = WindowKind::MdiChild;
    def.titleBar = false;
    def.centered = true;
    def.systemMenu = false;
    def.fontWeight = 400;
    def.controls = {
        text("?STRING2:3", "Questions? Open Help, then Contents.", 13, 32, 182, 10, flags::Centered),
        text("?STRING2:2", "Made for the purchasing office", 13, 22, 182, 10, flags::Centered),
        panel("", 0, 0, 204, 95, 6, 0),
        panel("", 7, 6, 191, 83, -2, 1),
        text("?STRING2", "Welcome to the Tovask Program", 14, 11, 182, 10, flags::Centered),
        image("?IMAGE1", ":/splash.svg", 87, 47, 33, 38),
        text("?STRING4", "Version 1.0", 14, 73),
    };
    return def;
}

class SplashManager final : public framework::WindowManager {
public:
    framework::Level takeWindowEvent() override {
        // The base class handles the event first, and its result is returned unchanged; the
        // closing is only an addition to it.
        const framework::Level result = WindowManager::takeWindowEvent();
        const auto& e = event();
        const bool click = e.kind == runtime::event::AlertKey &&
                           (e.key == keys::MouseLeft || e.key == keys::MouseLeft2 || e.key == keys::MouseRight);
        if (e.kind == runtime::event::Timer || click) {
            // Posted rather than closed on the spot, so this event is finished before the window
            // goes.
            window().post(Event{runtime::event::CloseWindow});
        }
        return result;
    }
};

} // namespace

void SplashWindow() {
    Window window(splashDefinition());
    SplashManager manager;
    framework::ToolbarManager toolbar;
    if (setUpProcedure(manager, window) != framework::level::GoAhead) {
        return;
    }
    manager.addToolbar(&toolbar);
    window.open();
    // The unit is a hundredth of a second: 500 makes the five seconds.
    window.setTimer(500);
    // Only alerted keys arrive as AlertKey events, so these three must match the keys that
    // takeWindowEvent tests.
    window.alert(keys::MouseLeft);
    window.alert(keys::MouseLeft2);
    window.alert(keys::MouseRight);
    LastResponse = static_cast<std::uint8_t>(manager.run());
}
