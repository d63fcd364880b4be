// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of events a window's procedure receives.
#pragma once

namespace runtime::event {

// Events of a control.
constexpr int Accepted = 1;     // a button pressed, a menu item chosen, an entry completed
constexpr int NewSelection = 2; // a list's highlight or a sheet's tab changed
constexpr int Selected = 3;     // a control received focus
constexpr int AlertKey = 4;     // an alerted key or mouse button (Event::key)
constexpr int ScrollUp = 5;
constexpr int ScrollDown = 6;
constexpr int PageUp = 7;
constexpr int PageDown = 8;
constexpr int ScrollTop = 9;
constexpr int ScrollBottom = 10;
constexpr int ScrollDrag = 11;
constexpr int Locate = 12;
constexpr int Character = 13;   // a printable character typed in a list (Event::key: its code)
constexpr int HeaderClick = 14; // a click on a column's header in a list (Event::key: the column, from 0)

// Events of a window.
constexpr int OpenWindow = 101;  // the window has opened
constexpr int CloseWindow = 102; // someone asks the window to close
constexpr int CloseDown = 103;   // the program is ending
constexpr int Timer = 104;
constexpr int Sized = 105;
constexpr int GainFocus = 106;
constexpr int LoseFocus = 107;
constexpr int Refresh = 108; // the program changed its files: a window that shows them reads them again

constexpr bool isFieldEvent(int kind) {
    return kind > 0 && kind < 100;
}

} // namespace runtime::event
