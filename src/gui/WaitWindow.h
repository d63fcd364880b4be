// SPDX-License-Identifier: GPL-3.0-or-later
// How a wait that lasts is shown: after half a second the busy pointer over the waiting thread's
// windows; after two seconds a window of its own that names what is waited for, with Cancel, which
// keeps the thread's other windows waiting while it shows. The frame and other threads' windows stay
// usable throughout.
#pragma once

namespace runtime {

// Installs the window system's way of showing waits (core/Wait.h); nullptr-safe to call again.
void installWaitWindow();
void removeWaitWindow();

} // namespace runtime
