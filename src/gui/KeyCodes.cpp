// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's keys and buttons as key codes.
#include "gui/KeyCodes.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace runtime::keys {

namespace {

// The keys that are not letters, digits or function keys, with their codes.
constexpr struct {
    int key;
    // Stays below 0x100, so a modifier bit can be added without touching it.
    int code;
} kNamedKeys[] = {
    {Qt::Key_Backspace, Backspace},
    {Qt::Key_Tab, Tab},
    {Qt::Key_Backtab, Tab},
    {Qt::Key_Return, Enter},
    {Qt::Key_Enter, Enter},
    {Qt::Key_Escape, Esc},
    {Qt::Key_Space, Space},
    {Qt::Key_PageUp, PageUp},
    {Qt::Key_PageDown, PageDown},
    {Qt::Key_End, End},
    {Qt::Key_Home, Home},
    {Qt::Key_Left, Left},
    {Qt::Key_Up, Up},
    {Qt::Key_Right, Right},
    {Qt::Key_Down, Down},
    {Qt::Key_Insert, Insert},
    {Qt::Key_Delete, Delete},
    {Qt::Key_Menu, Apps},
    {Qt::Key_Apostrophe, Apostrophe},
    {Qt::Key_QuoteDbl, Apostrophe},
};

// The code of a key without its modifiers; 0 for a key that has none.
int keyCode(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return 0x41 + (key - Qt::Key_A);
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return 0x30 + (key - Qt::Key_0);
    }
    // F10 gives 0x70 + 9 = 0x79, the same as the F10 constant; F13 and above fall through to 0.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return F1 + (key - Qt::Key_F1);
    }
    for (const auto& named : kNamedKeys) {
        if (named.key == key) {
            return named.code;
        }
    }
    return 0;
}

} // namespace

int fromKeyEvent(const QKeyEvent& event) {
    const int key = event.key();
    int code = keyCode(key);
    // Leaves before the modifiers are added, so Shift pressed on its own gives 0 and not 0x100.
    if (code == 0) {
        return 0;
    }
    const auto modifiers = event.modifiers();
    // Qt reports Shift+Tab as Key_Backtab, which the table turns into plain Tab. The one test for
    // both adds Shift once, giving 0x109, whether or not the modifier is set too.
    if (modifiers & Qt::ShiftModifier || key == Qt::Key_Backtab) {
        code += Shift;
    }
    // Ctrl with the apostrophe gives 0x200 + 0xDE = 0x2DE, which is CtrlApostrophe.
    if (modifiers & Qt::ControlModifier) {
        code += Ctrl;
    }
    if (modifiers & Qt::AltModifier) {
        code += Alt;
    }
    return code;
}

// Keyboard modifiers are not looked at: Ctrl with a left click gives plain MouseLeft.
int fromMouseEvent(const QMouseEvent& event, bool doubleClick) {
    switch (event.button()) {
    case Qt::LeftButton:
        return doubleClick ? MouseLeft2 : MouseLeft;
    case Qt::RightButton:
        return doubleClick ? MouseRight2 : MouseRight;
    // A double click of the middle button has no code of its own.
    case Qt::MiddleButton:
        return MouseCenter;
    default:
        return 0;
    }
}

} // namespace runtime::keys
