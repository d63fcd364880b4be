// SPDX-License-Identifier: GPL-3.0-or-later
// The window manager: a procedure's window from set-up to shut-down. Its event loop hands window
// events, accepted controls and the other field events to separate steps that procedures replace.
#pragma once

#include "framework/ErrorManager.h"
#include "gui/Events.h"
#include "gui/Window.h"

#include <cstdint>
#include <map>
#include <vector>

namespace framework {

namespace request {
constexpr int Insert = 1;
constexpr int Change = 2;
constexpr int Delete = 3;
constexpr int Select = 4;
} // namespace request

namespace response {
constexpr int None = 0;
constexpr int Completed = 1;
constexpr int Cancelled = 2;
} // namespace response

class ToolbarManager;
class WindowManager;

// Something that takes part in a window's events besides the window manager's own steps: the toolbar
// manager, a browse, the resizer. It sees each event before the steps do.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    // True when the event is handled and goes no further.
    virtual bool takeEvent(WindowManager& manager) = 0;
};

class WindowManager {
public:
    virtual ~WindowManager() = default;

    // Set-up over a declared window; returns a level (0 go ahead).
    virtual Level init(runtime::Window& window);
    void setErrors(ErrorManager* errors) { m_errors = errors; }
    void setNavigation(std::int32_t* slot) { m_navigation = slot; }
    void addToolbar(ToolbarManager* toolbar);
    // Handlers see events in the order they were added; first ones go before all others.
    void addHandler(WindowHandler* handler, bool first = false);
    void setFirstField(int control) { m_firstField = control; }
    // A button that closes the window with the response.
    void setCancelButton(int control, int responseCode);

    // Runs the window's event loop until the window closes, then the shut-down; returns the response.
    virtual int run();
    // Shut-down; returns a level.
    virtual Level kill();

    // The steps of the loop. Each returns a level; 5 means the event is handled, go no further.
    virtual Level takeEvent();
    virtual Level takeWindowEvent();
    virtual Level takeAccepted();
    virtual Level takeFieldEvent();

    // Ends the loop once the current event is handled.
    void close() { m_closing = true; }
    // The program is ending, as the thread `asker` asked (a CloseDown event carries it as its key): once
    // this window has closed, the next window of the thread is told.
    void closeDown(int asker) {
        m_closingDown = true;
        m_closeDownAsker = asker;
    }
    // The window stays open although the program was to end (its user chose to go on working): the
    // thread that asked is woken and sees closeDownRefusals() change.
    void refuseCloseDown();
    static int closeDownRefusals();
    // The program ends without asking anything (the system ends it): no window refuses the close-down,
    // and a form hands its unsaved entry over instead of asking whether to save it.
    static void setClosingDownWithoutQuestions(bool withoutQuestions);
    static bool closingDownWithoutQuestions();
    bool closing() const { return m_closing; }

    runtime::Window& window() { return *m_window; }
    // Stores the text typed, and not yet stored, into each entry of the window, in tab order, as
    // leaving the entry would: a button that acts on the window's values (a default button pressed
    // with Enter takes no focus from the entry) acts on what the user sees. False, with focus on it
    // and a beep, at the first entry whose picture refuses its text.
    bool storeTypedEntries();
    const runtime::Event& event() const { return m_event; }
    ErrorManager* errors() const { return m_errors; }
    std::int32_t* navigation() const { return m_navigation; }
    ToolbarManager* toolbar() const { return m_toolbar; }
    int firstField() const { return m_firstField; }

    int request = 0;
    int response = response::None;

protected:
    void setEvent(const runtime::Event& event) { m_event = event; }

private:
    runtime::Window* m_window = nullptr;
    ErrorManager* m_errors = nullptr;
    std::int32_t* m_navigation = nullptr;
    ToolbarManager* m_toolbar = nullptr;
    std::vector<WindowHandler*> m_handlers;
    int m_firstField = 0;
    std::map<int, int> m_closers;
    runtime::Event m_event;
    bool m_closing = false;
    bool m_closingDown = false;
    int m_closeDownAsker = 0;
};

} // namespace framework
