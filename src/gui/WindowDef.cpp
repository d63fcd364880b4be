// SPDX-License-Identifier: GPL-3.0-or-later
// Bindings of dates and plain numbers, and the builders of definition tables.
#include "gui/WindowDef.h"

#include <climits>

namespace runtime {

// Ties program variables to controls and fills in the rows of a window's definition table. A
// binding reads its variable as a 64-bit value and, on storing, checks type and range before
// touching it, so a refused value leaves the variable as it was. It holds a reference, so the
// variable must outlive every copy of the binding. The builders start from control() and add what
// their kind needs; links between rows are kept as use names in parent, not as pointers.
Binding bind(DateField& field) {
    return {[&field] { return FieldValue(std::int64_t{field.day()}); },
            [&field](const FieldValue& v) {
                if (!std::holds_alternative<std::int64_t>(v) || std::get<std::int64_t>(v) < 0 ||
                    std::get<std::int64_t>(v) > INT32_MAX) {
                    return false;
                }
                field.set(static_cast<DayNumber>(std::get<std::int64_t>(v)));
                return true;
            }};
}

Binding bind(std::int32_t& number) {
    return {[&number] { return FieldValue(std::int64_t{number}); },
            [&number](const FieldValue& v) {
                // The type test comes first because std::get throws on another alternative. The
                // range test comes before the cast: 2147483648 is one past INT32_MAX and is
                // refused instead of wrapping to a negative number.
                if (!std::holds_alternative<std::int64_t>(v) || std::get<std::int64_t>(v) < INT32_MIN ||
                    std::get<std::int64_t>(v) > INT32_MAX) {
                    return false;
                }
                number = static_cast<std::int32_t>(std::get<std::int64_t>(v));
                return true;
            }};
}

// Width and height may be Auto, in which case the window build takes the label's natural size.
ControlDef text(std::string use, std::string caption, int x, int y, int width, int height, int flags) {
    auto def = control(std::move(use), ControlKind::Text, std::move(caption), x, y, width, height);
    def.flags = flags;
    return def;
}

ControlDef prompt(std::string use, std::string caption, int x, int y, int width, int height) {
    return control(std::move(use), ControlKind::Prompt, std::move(caption), x, y, width, height);
}

ControlDef entry(std::string use, Binding binding, std::string picture, int x, int y, int width, int height,
                 int flags) {
    // The text stays empty, since what an entry shows comes from its binding through the picture.
    auto def = control(std::move(use), ControlKind::Entry, "", x, y, width, height);
    def.binding = std::move(binding);
    def.picture = std::move(picture);
    def.flags = flags;
    return def;
}

ControlDef display(std::string use, Binding binding, std::string picture, int x, int y, int width, int height,
                   int flags) {
    // Filled like an entry, but the window build makes a label of it, so the user cannot type in
    // it.
    auto def = control(std::move(use), ControlKind::Display, "", x, y, width, height);
    def.binding = std::move(binding);
    def.picture = std::move(picture);
    def.flags = flags;
    return def;
}

ControlDef button(std::string use, std::string caption, int x, int y, int width, int height, int flags) {
    auto def = control(std::move(use), ControlKind::Button, std::move(caption), x, y, width, height);
    def.flags = flags;
    return def;
}

ControlDef standardButton(std::string use, std::string caption, int action, int x, int y, int width, int height) {
    // Passes no flags, so such a button starts without any; they can be set on the result.
    auto def = button(std::move(use), std::move(caption), x, y, width, height);
    // A nonzero action makes a press run it in place of posting Accepted to the procedure.
    def.standard = action;
    return def;
}

ControlDef list(std::string use, std::string format, int x, int y, int width, int height, int flags,
                std::string message) {
    // The column format travels in the text field, where buildList parses it.
    auto def = control(std::move(use), ControlKind::List, std::move(format), x, y, width, height);
    def.flags = flags;
    def.message = std::move(message);
    return def;
}

ControlDef sheet(std::string use, int x, int y, int width, int height) {
    return control(std::move(use), ControlKind::Sheet, "", x, y, width, height);
}

ControlDef tab(std::string sheet, std::string use, std::string caption) {
    // A tab has no geometry of its own: its position is left at 0 and its size at Auto, and
    // buildSheet adds it to the sheet in table order.
    auto def = control(std::move(use), ControlKind::Tab, std::move(caption));
    def.parent = std::move(sheet);
    return def;
}

ControlDef onTab(std::string tab, ControlDef control) {
    // The parameter hides the control() builder within this function. Any parent already set is
    // replaced, so the wrapper suits controls whose parent is still free, not a tab or a menu
    // item.
    control.parent = std::move(tab);
    return control;
}

ControlDef panel(std::string use, int x, int y, int width, int height, int bevel, int innerBevel) {
    auto def = control(std::move(use), ControlKind::Panel, "", x, y, width, height);
    // The sign is stored as given; buildPanel reads it to choose a sunken or raised edge.
    def.bevel = bevel;
    def.innerBevel = innerBevel;
    return def;
}

ControlDef image(std::string use, std::string icon, int x, int y, int width, int height) {
    auto def = control(std::move(use), ControlKind::Image, "", x, y, width, height);
    def.icon = std::move(icon);
    return def;
}

ControlDef menu(std::string use, std::string caption, int number, std::string message, int action) {
    auto def = control(std::move(use), ControlKind::Menu, std::move(caption));
    // The number is given by the caller because the procedure hears the menu under it; 0 would
    // leave it to be numbered in order.
    def.number = number;
    def.message = std::move(message);
    def.standard = action;
    return def;
}

ControlDef item(std::string menu, std::string use, std::string caption, int number, std::string message, int action) {
    auto def = control(std::move(use), ControlKind::Item, std::move(caption));
    def.parent = std::move(menu);
    def.number = number;
    def.message = std::move(message);
    // With the default action of 0 the item has no platform action.
    def.standard = action;
    return def;
}

ControlDef separator(std::string menu) {
    // The empty use name means no other row can name a separator; its parent alone ties it to a
    // menu.
    auto def = control("", ControlKind::Separator, "");
    def.parent = std::move(menu);
    return def;
}

ControlDef toolButton(std::string use, int number, std::string icon, std::string tip, int x, int y, int width,
                      int height, int flags) {
    // The text is empty, as the button is known by its icon and tip.
    auto def = control(std::move(use), ControlKind::ToolButton, "", x, y, width, height);
    def.number = number;
    def.icon = std::move(icon);
    def.tip = std::move(tip);
    def.flags = flags;
    return def;
}

} // namespace runtime
