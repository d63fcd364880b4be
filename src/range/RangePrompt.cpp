// SPDX-License-Identifier: GPL-3.0-or-later
// The date entries of the range prompts and the manager that runs them.
#include "range/RangePrompt.h"

#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/Level.h"

using namespace runtime;

std::vector<ControlDef> rangeDateControls() {
    return {
        prompt("?STARTING_DATE:PROMPT", "Starting Date:", 33, 30),
        entry("?STARTING_DATE", bind(STARTING_DATE), "@D2", 83, 28, Auto, Auto, flags::Required),
        prompt("?ENDING_DATE:PROMPT", "Ending Date:", 33, 46),
        entry("?ENDING_DATE", bind(ENDING_DATE), "@D2", 83, 44, Auto, Auto, flags::Required),
    };
}

// The name is the one setUp looks up to recognise OK, so the two must change together; the same
// holds for Cancel below.
ControlDef rangeOkButton() {
    return button("?OKBUTTON", "OK", 144, 73, 35, 14, flags::Default);
}

ControlDef rangeCancelButton() {
    return button("?CANCELBUTTON", "Cancel", 100, 73, 36, 14);
}

framework::Level RangePromptManager::setUp(Window& window) {
    if (const framework::Level result = setUpProcedure(*this, window); result != framework::level::GoAhead) {
        return result;
    }
    // Looked up once the procedure is set up, for takeAccepted to compare with the control of the
    // event.
    m_ok = window.control("?OKBUTTON");
    setFirstField(window.control("?STARTING_DATE"));
    setCancelButton(window.control("?CANCELBUTTON"), ResponseCancelled);
    return framework::level::GoAhead;
}

// The typed text is stored first, since what OK does reads the range dates. If either step returns
// false, the window stays open with its response unchanged, so the user can correct the dates or
// cancel.
framework::Level RangePromptManager::takeAccepted() {
    if (event().control == m_ok) {
        if (storeTypedEntries() && m_onOk()) {
            response = ResponseCompleted;
            close();
        }
        // Returned whether OK succeeded or not, so the base class does not handle the button a
        // second time.
        return framework::level::Notice;
    }
    return WindowManager::takeAccepted();
}
