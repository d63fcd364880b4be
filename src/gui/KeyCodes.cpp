// Qt's keys and buttons as key codes.
#include "gui/KeyCodes.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace runtime::keys {

int fromKeyEvent(const QKeyEvent& event) {
    const int key = event.key();
    int code = 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        code = 0x41 + (key - Qt::Key_A);
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        code = 0x30 + (key - Qt::Key_0);
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        code = F1 + (key - Qt::Key_F1);
    } else {
        switch (key) {
        case Qt::Key_Backspace:
            code = Backspace;
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            code = Tab;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            code = Enter;
            break;
        case Qt::Key_Escape:
            code = Esc;
            break;
        case Qt::Key_Space:
            code = Space;
            break;
        case Qt::Key_PageUp:
            code = PageUp;
            break;
        case Qt::Key_PageDown:
            code = PageDown;
            break;
        case Qt::Key_End:
            code = End;
            break;
        case Qt::Key_Home:
            code = Home;
            break;
        case Qt::Key_Left:
            code = Left;
            break;
        case Qt::Key_Up:
            code = Up;
            break;
        case Qt::Key_Right:
            code = Right;
            break;
        case Qt::Key_Down:
            code = Down;
            break;
        case Qt::Key_Insert:
            code = Insert;
            break;
        case Qt::Key_Delete:
            code = Delete;
            break;
        case Qt::Key_Menu:
            code = Apps;
            break;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            code = Apostrophe;
            break;
        default:
            return 0;
        }
    }
    const auto modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier || key == Qt::Key_Backtab) {
        code += Shift;
    }
    if (modifiers & Qt::ControlModifier) {
        code += Ctrl;
    }
    if (modifiers & Qt::AltModifier) {
        code += Alt;
    }
    return code;
}

int fromMouseEvent(const QMouseEvent& event, bool doubleClick) {
    switch (event.button()) {
    case Qt::LeftButton:
        return doubleClick ? MouseLeft2 : MouseLeft;
    case Qt::RightButton:
        return doubleClick ? MouseRight2 : MouseRight;
    case Qt::MiddleButton:
        return MouseCenter;
    default:
        return 0;
    }
}

} // namespace runtime::keys
