// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's key presses as the key codes that alerts and procedures compare with: each kind of key, with
// and without modifiers, and the keys that have no code.
#include "gui/KeyCodes.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace runtime;

TEST(KeyCodesTest, EachKindOfKeyHasItsCodeAndTheModifiersAddTheirBits) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int code;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, 0x41},
        {Qt::Key_Z, Qt::NoModifier, 0x5A},
        {Qt::Key_0, Qt::NoModifier, 0x30},
        {Qt::Key_9, Qt::NoModifier, 0x39},
        {Qt::Key_F1, Qt::NoModifier, keys::F1},
        {Qt::Key_F12, Qt::NoModifier, keys::F1 + 11},
        {Qt::Key_F10, Qt::ShiftModifier, keys::Shift + keys::F10},
        {Qt::Key_F4, Qt::ControlModifier, keys::Ctrl + keys::F4},
        {Qt::Key_Backspace, Qt::NoModifier, keys::Backspace},
        {Qt::Key_Tab, Qt::NoModifier, keys::Tab},
        // Shift+Tab comes as Backtab, with or without the Shift modifier: Shift counts once.
        {Qt::Key_Backtab, Qt::NoModifier, keys::Shift + keys::Tab},
        {Qt::Key_Backtab, Qt::ShiftModifier, keys::Shift + keys::Tab},
        {Qt::Key_Return, Qt::NoModifier, keys::Enter},
        {Qt::Key_Enter, Qt::ControlModifier, keys::Ctrl + keys::Enter},
        {Qt::Key_Escape, Qt::NoModifier, keys::Esc},
        {Qt::Key_Space, Qt::NoModifier, keys::Space},
        {Qt::Key_PageUp, Qt::NoModifier, keys::PageUp},
        {Qt::Key_PageDown, Qt::NoModifier, keys::PageDown},
        {Qt::Key_End, Qt::NoModifier, keys::End},
        {Qt::Key_Home, Qt::NoModifier, keys::Home},
        {Qt::Key_Left, Qt::NoModifier, keys::Left},
        {Qt::Key_Up, Qt::NoModifier, keys::Up},
        {Qt::Key_Right, Qt::NoModifier, keys::Right},
        {Qt::Key_Down, Qt::NoModifier, keys::Down},
        {Qt::Key_Insert, Qt::NoModifier, keys::Insert},
        {Qt::Key_Delete, Qt::NoModifier, keys::Delete},
        {Qt::Key_Menu, Qt::NoModifier, keys::Apps},
        {Qt::Key_Apostrophe, Qt::ControlModifier, keys::CtrlApostrophe},
        // The apostrophe's key with Shift held, on a US layout.
        {Qt::Key_QuoteDbl, Qt::ControlModifier | Qt::ShiftModifier, keys::Ctrl + keys::Shift + keys::Apostrophe},
        {Qt::Key_X, Qt::AltModifier, keys::Alt + 0x58},
        {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
         keys::Ctrl + keys::Alt + keys::Shift + 0x43},
        // Keys without a code: none at all, whatever is held with them.
        {Qt::Key_Shift, Qt::ShiftModifier, 0},
        {Qt::Key_Control, Qt::ControlModifier, 0},
        {Qt::Key_F13, Qt::NoModifier, 0},
        {Qt::Key_Comma, Qt::ControlModifier, 0},
    };
    for (const auto& c : cases) {
        const QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(keys::fromKeyEvent(press), c.code) << "key " << std::hex << c.key << " modifiers " << c.modifiers;
    }
}
