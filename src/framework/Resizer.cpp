// Placing controls after a change of size.
#include "framework/Resizer.h"

#include <QRect>
#include <QSize>

namespace framework {

void Resizer::init(WindowManager& manager) {
    manager.addHandler(this, true);
    const auto& def = manager.window().definition();
    manager.window().setMinimumSize(def.width, def.height);
}

bool Resizer::takeEvent(WindowManager& manager) {
    if (manager.event().kind == runtime::event::Sized) {
        place(manager.window());
    }
    return false;
}

void Resizer::place(runtime::Window& window) {
    const QSize designed = window.designedSize();
    const QSize now = window.size();
    if (designed.width() <= 0 || designed.height() <= 0) {
        return;
    }
    for (int control : window.controls()) {
        const auto* def = window.controlDef(control);
        if (!def || !window.widget(control)) {
            continue;
        }
        const QRect d = window.designedRect(control);
        QRect placed = d;
        switch (def->kind) {
        case runtime::ControlKind::List:
        case runtime::ControlKind::Sheet:
            placed.setWidth(d.width() + now.width() - designed.width());
            placed.setHeight(d.height() + now.height() - designed.height());
            break;
        case runtime::ControlKind::Button: {
            const int right = designed.width() - (d.x() + d.width());
            const int bottom = designed.height() - (d.y() + d.height());
            placed.moveLeft(d.x() < right ? d.x() : now.width() - right - d.width());
            placed.moveTop(d.y() < bottom ? d.y() : now.height() - bottom - d.height());
            break;
        }
        case runtime::ControlKind::Entry:
        case runtime::ControlKind::Prompt:
            placed.moveLeft(d.x() * now.width() / designed.width());
            placed.setWidth(d.width() * now.width() / designed.width());
            break;
        default:
            continue;
        }
        window.setRect(control, placed);
    }
}

} // namespace framework
