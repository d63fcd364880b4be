// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up every procedure with a window starts with.
#pragma once

#include "framework/WindowManager.h"
#include "gui/Window.h"

// Takes the request from PendingRequest, runs the manager's own set-up, attaches NavigationRequest and
// ErrorManager, and clears PendingRequest and LastResponse. Returns the set-up's level; on anything but
// GoAhead the procedure returns at once.
framework::Level setUpProcedure(framework::WindowManager& manager, runtime::Window& window);
