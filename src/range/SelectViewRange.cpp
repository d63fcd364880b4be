// SPDX-License-Identifier: GPL-3.0-or-later
// The view-range prompt: two dates, taken as they are, empty ones and a reversed range included.
#include "range/SelectViewRange.h"

#include "data/Globals.h"
#include "framework/Level.h"
#include "range/RangePrompt.h"

using namespace runtime;

void SelectViewRange() {
    WindowDef def;
    def.title = "Select Date Range to View";
    def.help = "SelectViewRange";
    def.width = 185;
    def.height = 92;
    def.systemMenu = false;
    def.controls = rangeDateControls();
    def.controls.push_back(rangeOkButton());
    def.controls.push_back(rangeCancelButton());
    Window window(std::move(def));
    RangePromptManager manager([] { return true; });
    if (manager.setUp(window) != framework::level::GoAhead) {
        LastResponse = ResponseCancelled;
        return;
    }
    LastResponse = static_cast<std::uint8_t>(manager.run());
}
