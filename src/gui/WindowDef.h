// SPDX-License-Identifier: GPL-3.0-or-later
// Window definitions: a window and its controls as a table, with geometry in dialog units. One
// builder (Window) turns a definition into widgets.
#pragma once

#include "core/Fields.h"
#include "core/Picture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runtime {

enum class ControlKind {
    Text,    // fixed text
    Prompt,  // the label of the entry after it; "&" marks its access key
    Entry,   // edits a bound variable through its picture
    Display, // shows a bound variable through its picture
    Button,
    List,
    Sheet,     // a set of tabs
    Tab,       // one tab of a sheet (parent: the sheet)
    Panel,     // a bevelled rectangle
    Image,     // a picture from the program's resources (icon)
    Menu,      // a menu of the menu bar
    Item,      // a menu item (parent: its menu)
    Separator, // a line between menu items (parent: its menu)
    ToolButton // a button of the frame's toolbar, with an icon and a tooltip
};

namespace flags {
constexpr int Default = 1 << 0;  // the window's default button
constexpr int Required = 1 << 1; // an entry that may not be left blank or zero by a completion
constexpr int ReadOnly = 1 << 2;
constexpr int Right = 1 << 3; // right-aligned text
constexpr int Centered = 1 << 4;
constexpr int Bold = 1 << 5;
constexpr int Italic = 1 << 6;
constexpr int Hidden = 1 << 7;
constexpr int Disabled = 1 << 8;
constexpr int VScroll = 1 << 9;
// A text that a screen reader reads as the window's description as it opens (a warning of the window's),
// with the other such texts in definition order.
constexpr int Describes = 1 << 10;
} // namespace flags

constexpr int Auto = -1; // the control's natural size

// The platform's own actions of menu items and buttons, carried out without the procedure.
namespace standard {
constexpr int WindowList = 1;
constexpr int Tile = 2;
constexpr int Cascade = 3;
constexpr int ArrangeIcons = 4;
constexpr int HelpContents = 5;
constexpr int HelpOnHelp = 6;
constexpr int HelpSearch = 7;
constexpr int Cut = 10;
constexpr int Copy = 11;
constexpr int Paste = 12;
constexpr int CloseFrame = 15;
constexpr int PrintSetup = 16;
constexpr int Help = 17; // the help topic of the window's help key
} // namespace standard

// A program variable that a control shows and, for an entry, stores back.
struct Binding {
    std::function<FieldValue()> get;
    std::function<bool(const FieldValue&)> set; // false when the value does not fit the variable
    explicit operator bool() const { return static_cast<bool>(get); }
};

template <std::size_t N> Binding bind(FixedString<N>& field) {
    return {[&field] { return FieldValue(field.text()); },
            [&field](const FieldValue& v) {
                return std::holds_alternative<std::string>(v) && field.set(std::get<std::string>(v));
            }};
}
template <int D> Binding bind(Decimal<D>& field) {
    return {[&field] { return FieldValue(field.value()); },
            [&field](const FieldValue& v) {
                return std::holds_alternative<std::int64_t>(v) && field.set(std::get<std::int64_t>(v));
            }};
}
Binding bind(DateField& field);
Binding bind(std::int32_t& number);

struct ControlDef {
    std::string use; // "?LOG:BUYER"; may be empty for controls nobody refers to
    ControlKind kind = ControlKind::Text;
    std::string text;
    int x = 0, y = 0, width = Auto, height = Auto;
    std::string picture; // "@N03"
    int flags = 0;
    Binding binding;
    std::string parent;            // a tab's sheet, a control's tab, an item's menu (use names)
    int number = 0;                // the control number; 0 numbers it from 1 in order (menus and toolbar give theirs)
    std::string message;           // the status-bar text while it has focus or is highlighted
    std::string tip;               // tooltip
    std::string icon;              // a resource path for images and toolbar buttons
    int bevel = 0, innerBevel = 0; // panels: raised (positive) or sunken (negative) edges
    int standard = 0;              // one of the platform's own actions, carried out without the procedure
};

// A control of a definition table; the other fields are set on the result where a control needs them.
inline ControlDef control(std::string use, ControlKind kind, std::string text, int x = 0, int y = 0, int width = Auto,
                          int height = Auto) {
    ControlDef def;
    def.use = std::move(use);
    def.kind = kind;
    def.text = std::move(text);
    def.x = x;
    def.y = y;
    def.width = width;
    def.height = height;
    return def;
}

// The builders of definition tables, one per kind of control; what few controls need beyond them
// (a status-bar message, a tip) is set on the result. A control that lies on a tab is wrapped in onTab,
// a tab names its sheet, a menu item its menu.
ControlDef text(std::string use, std::string caption, int x, int y, int width = Auto, int height = Auto, int flags = 0);
ControlDef prompt(std::string use, std::string caption, int x, int y, int width = Auto, int height = Auto);
ControlDef entry(std::string use, Binding binding, std::string picture, int x, int y, int width = Auto,
                 int height = Auto, int flags = 0);
ControlDef display(std::string use, Binding binding, std::string picture, int x, int y, int width = Auto,
                   int height = Auto, int flags = 0);
ControlDef button(std::string use, std::string caption, int x, int y, int width, int height, int flags = 0);
// A button that carries out one of the platform's own actions (standard::Help ...) without the procedure.
ControlDef standardButton(std::string use, std::string caption, int action, int x, int y, int width, int height);
// format: the list format of its columns.
ControlDef list(std::string use, std::string format, int x, int y, int width, int height, int flags = 0,
                std::string message = {});
ControlDef sheet(std::string use, int x, int y, int width, int height);
ControlDef tab(std::string sheet, std::string use, std::string caption);
ControlDef onTab(std::string tab, ControlDef control);
// bevel and innerBevel: raised (positive) or sunken (negative) edges.
ControlDef panel(std::string use, int x, int y, int width, int height, int bevel, int innerBevel);
ControlDef image(std::string use, std::string icon, int x, int y, int width, int height);
// The frame's menus, their items and the lines between them; number: the control number the
// procedure hears, action: one of the platform's own actions, carried out without it.
ControlDef menu(std::string use, std::string caption, int number, std::string message = {}, int action = 0);
ControlDef item(std::string menu, std::string use, std::string caption, int number, std::string message = {},
                int action = 0);
ControlDef separator(std::string menu);
ControlDef toolButton(std::string use, int number, std::string icon, std::string tip, int x, int y, int width,
                      int height, int flags = 0);

enum class WindowKind {
    Frame,    // the multiple-document frame
    MdiChild, // a window inside the frame
    Own       // a window of its own that keeps the other windows of its thread waiting
};

struct WindowDef {
    std::string title;
    int width = 0, height = 0; // dialog units
    WindowKind kind = WindowKind::Own;
    std::string font = "MS Sans Serif";
    int fontSize = 8;
    int fontWeight = 400;
    std::string help; // the help key
    std::string icon; // a resource path; the frame's is the program's, shown by every window without its own
    bool resizable = false;
    bool systemMenu = true;
    bool titleBar = true;
    bool centered = false;        // a window inside the frame opens in the middle of it
    std::vector<int> statusZones; // the frame's status bar, widths in dialog units, -1 the rest
    std::vector<ControlDef> controls;
};

} // namespace runtime
