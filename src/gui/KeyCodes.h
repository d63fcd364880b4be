// SPDX-License-Identifier: GPL-3.0-or-later
// Key codes of alert keys and key events: a key's code plus the modifier bits, and the mouse buttons.
#pragma once

class QKeyEvent;
class QMouseEvent;

namespace runtime::keys {

constexpr int Shift = 0x100;
constexpr int Ctrl = 0x200;
constexpr int Alt = 0x400;

constexpr int MouseLeft = 0x01;
constexpr int MouseRight = 0x02;
constexpr int MouseCenter = 0x04;
constexpr int MouseLeft2 = 0x05; // double click
constexpr int MouseRight2 = 0x06;

constexpr int Backspace = 0x08;
constexpr int Tab = 0x09;
constexpr int Enter = 0x0D;
constexpr int Esc = 0x1B;
constexpr int Space = 0x20;
constexpr int PageUp = 0x21;
constexpr int PageDown = 0x22;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Insert = 0x2D;
constexpr int Delete = 0x2E;
constexpr int Apps = 0x5D; // the Menu key
constexpr int F1 = 0x70;
constexpr int F3 = 0x72;
constexpr int F4 = 0x73;
constexpr int F10 = 0x79;
constexpr int Apostrophe = 0xDE;

constexpr int CtrlApostrophe = Ctrl + Apostrophe; // 734: recall the previous value

// The code of a key press, 0 for keys that have none (modifiers on their own).
int fromKeyEvent(const QKeyEvent& event);
int fromMouseEvent(const QMouseEvent& event, bool doubleClick);

} // namespace runtime::keys
