// SPDX-License-Identifier: GPL-3.0-or-later
// The common set-up of procedures.
#include "data/Procedure.h"

#include "data/Globals.h"
#include "framework/Level.h"

// Hands the waiting request to the window manager before its init runs; PendingRequest and
// LastResponse are cleared only after init answers GoAhead, so an early return skips that.
framework::Level setUpProcedure(framework::WindowManager& manager, runtime::Window& window) {
    manager.request = PendingRequest;
    if (const framework::Level level = manager.init(window); level != framework::level::GoAhead) {
        return level;
    }
    manager.setNavigation(&NavigationRequest);
    manager.setErrors(&ErrorManager);
    PendingRequest = 0;
    LastResponse = 0;
    return framework::level::GoAhead;
}
