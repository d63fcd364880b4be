// The date entries of the range prompts and the manager that runs them.
#include "range/RangePrompt.h"

#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/Level.h"

using namespace runtime;

std::vector<ControlDef> rangeDateControls() {
    const auto entry = [](const char* use, DateField& date, int x, int y) {
        auto c = control(use, ControlKind::Entry, "", x, y);
        c.binding = bind(date);
        c.picture = "@D2";
        c.flags = flags::Required;
        return c;
    };
    return {
        control("?STARTING_DATE:PROMPT", ControlKind::Prompt, "Starting Date:", 33, 30),
        entry("?STARTING_DATE", STARTING_DATE, 83, 28),
        control("?ENDING_DATE:PROMPT", ControlKind::Prompt, "Ending Date:", 33, 46),
        entry("?ENDING_DATE", ENDING_DATE, 83, 44),
    };
}

ControlDef rangeOkButton() {
    auto ok = control("?OKBUTTON", ControlKind::Button, "OK", 144, 73, 35, 14);
    ok.flags = flags::Default;
    return ok;
}

ControlDef rangeCancelButton() {
    return control("?CANCELBUTTON", ControlKind::Button, "Cancel", 100, 73, 36, 14);
}

framework::Level RangePromptManager::setUp(Window& window) {
    if (const framework::Level result = setUpProcedure(*this, window); result != framework::level::GoAhead) {
        return result;
    }
    m_ok = window.control("?OKBUTTON");
    setFirstField(window.control("?STARTING_DATE"));
    setCancelButton(window.control("?CANCELBUTTON"), ResponseCancelled);
    return framework::level::GoAhead;
}

framework::Level RangePromptManager::takeAccepted() {
    if (event().control == m_ok) {
        if (storeTypedEntries() && m_onOk()) {
            response = ResponseCompleted;
            close();
        }
        return framework::level::Notice;
    }
    return WindowManager::takeAccepted();
}
