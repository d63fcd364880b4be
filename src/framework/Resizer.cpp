// SPDX-License-Identifier: GPL-3.0-or-later
// Placing controls after a change of size.
#include "framework/Resizer.h"

#include <QRect>
#include <QSize>
#include <algorithm>
#include <vector>

namespace framework {

void Resizer::init(WindowManager& manager) {
    manager.addHandler(this, true);
    const auto& def = manager.window().definition();
    manager.window().setMinimumSize(def.width, def.height);
}

// Returns false even after placing the controls, so the Sized event still goes on to the other
// handlers.
bool Resizer::takeEvent(WindowManager& manager) {
    if (manager.event().kind == runtime::event::Sized) {
        place(manager.window());
    }
    return false;
}

void Resizer::place(runtime::Window& window) {
    using runtime::ControlKind;
    const QSize designed = window.designedSize();
    const QSize now = window.size();
    // Both sizes are divisors in the scaling below, so a window without a designed size is left as
    // it is.
    if (designed.width() <= 0 || designed.height() <= 0) {
        return;
    }
    const int grownX = now.width() - designed.width();
    const int grownY = now.height() - designed.height();
    const auto stretches = [](ControlKind kind) {
        return kind == ControlKind::List || kind == ControlKind::Sheet;
    };
    // What lies wholly below a list or a sheet goes down with its bottom edge, so that the list never
    // grows over it.
    std::vector<QRect> stretching;
    for (int control : window.controls()) {
        if (const auto* def = window.controlDef(control); def && stretches(def->kind) && window.widget(control)) {
            stretching.push_back(window.designedRect(control));
        }
    }
    // QRect's bottom() is top + height - 1: a list at 10, 100 high, ends at 109, and a control at
    // 110 is already below it. The two must also share at least one column, so what stands beside
    // a list is not pushed down.
    const auto below = [&stretching](const QRect& d) {
        return std::any_of(stretching.begin(), stretching.end(), [&d](const QRect& s) {
            return d.top() > s.bottom() && d.left() <= s.right() && d.right() >= s.left();
        });
    };
    for (int control : window.controls()) {
        const auto* def = window.controlDef(control);
        if (!def || !window.widget(control)) {
            continue;
        }
        const QRect d = window.designedRect(control);
        QRect placed = d;
        switch (def->kind) {
        case ControlKind::List:
        case ControlKind::Sheet:
            placed.setWidth(d.width() + grownX);
            placed.setHeight(d.height() + grownY);
            break;
        case ControlKind::Button: {
            // In a window designed 400 wide, a button at 300, 80 wide, has 20 to its right; 300 is
            // not less than 20, so it moves by the whole growth. Equal distances move it too.
            const int right = designed.width() - (d.x() + d.width());
            const int bottom = designed.height() - (d.y() + d.height());
            placed.moveLeft(d.x() < right ? d.x() : d.x() + grownX);
            placed.moveTop(d.y() < bottom && !below(d) ? d.y() : d.y() + grownY);
            break;
        }
        case ControlKind::Entry:
        case ControlKind::Prompt:
        case ControlKind::Text:
        case ControlKind::Display:
            // Multiplied before dividing, as integer division would drop the fraction of the
            // ratio: from 400 to 600 wide, 50 becomes 75. Height is never scaled.
            placed.moveLeft(d.x() * now.width() / designed.width());
            placed.setWidth(d.width() * now.width() / designed.width());
            if (below(d)) {
                placed.moveTop(d.y() + grownY);
            }
            break;
        default:
            // Other kinds skip setRect and stay where they are.
            continue;
        }
        window.setRect(control, placed);
    }
}

} // namespace framework
