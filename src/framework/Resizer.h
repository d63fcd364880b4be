// SPDX-License-Identifier: GPL-3.0-or-later
// The resizer: when a window's size changes, every control is placed afresh from its designed
// rectangle by its kind, never from the place it has now. Lists and sheets stretch; buttons keep their
// distance to the nearer edge; entries, prompts, texts and displays scale across, so that a label or a
// display beside an entry stays beside it. Whatever lies below a list or a sheet keeps its distance to
// the bottom edge. Controls on a tab are placed against the window, as the sheet that holds them
// stretches with the window and keeps its margins to it.
#pragma once

#include "framework/WindowManager.h"

namespace framework {

class Resizer : public WindowHandler {
public:
    // Registers with the window manager, ahead of the other handlers, with the designed size as the
    // window's minimum and no maximum.
    void init(WindowManager& manager);
    bool takeEvent(WindowManager& manager) override;
    void place(runtime::Window& window);
};

} // namespace framework
