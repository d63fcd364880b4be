// The resizer: when a window's size changes, every control is placed afresh from its designed
// rectangle by its kind. Lists and sheets stretch; buttons keep their distance to the nearer edge;
// entries and prompts scale across. Controls on a tab are placed against the window, as the sheet
// that holds them stretches with the window and keeps its margins to it.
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
