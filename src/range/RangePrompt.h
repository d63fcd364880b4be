// SPDX-License-Identifier: GPL-3.0-or-later
// What the two range prompts share: the date entries bound to the program-wide range dates, and a
// window manager that tells OK from Cancel.
#pragma once

#include "framework/WindowManager.h"
#include "gui/WindowDef.h"

#include <functional>
#include <vector>

// The prompts' common controls: the two dates with their prompts, then Cancel and OK.
std::vector<runtime::ControlDef> rangeDateControls();
runtime::ControlDef rangeOkButton();
runtime::ControlDef rangeCancelButton();

class RangePromptManager : public framework::WindowManager {
public:
    // What OK does; it returns true when the window is to close with ResponseCompleted.
    explicit RangePromptManager(std::function<bool()> onOk) : m_onOk(std::move(onOk)) {}

    // Set-up over the prompt's window: Cancel (and so Esc) closes it with ResponseCancelled.
    framework::Level setUp(runtime::Window& window);
    framework::Level takeAccepted() override;

private:
    std::function<bool()> m_onOk;
    int m_ok = 0;
};
