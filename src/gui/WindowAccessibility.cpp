// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader reads of a window's controls. An entry, a value shown or a list is named by
// the fixed text that a sighted user reads as its caption: the one just before it on its line, or
// else the one just above it. A value shown is read with its caption ("Total Records: 5"), a toolbar
// button by its tip of the moment, and a list without caption by its tab or else its window. A window
// is described by the texts its definition marks as describing it.
#include "gui/Accessibility.h"
#include "gui/ListBox.h"
#include "gui/WindowImpl.h"

#include <QLabel>
#include <QStringList>
#include <QTableView>
#include <QWidget>
#include <cstdlib>

namespace runtime {
namespace {

bool isCaption(const ControlState& control) {
    return control.widget && (control.def.kind == ControlKind::Text || control.def.kind == ControlKind::Prompt);
}

bool isNamed(const ControlState& control) {
    const ControlKind kind = control.def.kind;
    return control.widget && (kind == ControlKind::Entry || kind == ControlKind::Display || kind == ControlKind::List);
}

// Whether each one's middle lies within the other's height: both on one line.
bool onOneLine(const QRect& a, const QRect& b) {
    const int middleA = a.center().y(), middleB = b.center().y();
    return middleA >= b.top() && middleA <= b.bottom() && middleB >= a.top() && middleB <= a.bottom();
}

void setName(QWidget* widget, const QString& name) {
    if (widget && widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

} // namespace

void Window::Impl::findCaptions() {
    const int nearX = owner.pixelsX(8), nearY = owner.pixelsY(6);
    for (auto& control : controls) {
        control.caption = 0;
        if (!isNamed(control)) {
            continue;
        }
        const QRect at = control.designed;
        const ControlState* before = nullptr;
        const ControlState* above = nullptr;
        for (const auto& other : controls) {
            if (!isCaption(other) || other.tab != control.tab) {
                continue;
            }
            const QRect text = other.designed;
            if (text.left() < at.left() && onOneLine(text, at) && (!before || text.left() > before->designed.left())) {
                before = &other;
            }
            if (text.top() < at.top() && at.top() - text.bottom() <= nearY &&
                std::abs(text.left() - at.left()) <= nearX && (!above || text.top() > above->designed.top())) {
                above = &other;
            }
        }
        // A text before it with another control in between is that control's caption.
        for (const auto& other : controls) {
            const ControlKind kind = other.def.kind;
            if (before && &other != &control && other.widget && other.tab == control.tab && !isCaption(other) &&
                kind != ControlKind::Sheet && kind != ControlKind::Panel &&
                other.designed.left() > before->designed.left() && other.designed.left() < at.left() &&
                onOneLine(other.designed, at)) {
                before = nullptr;
            }
        }
        const ControlState* caption = before ? before : above;
        control.caption = caption ? caption->number : 0;
    }
}

void Window::Impl::describe(int number) {
    if (number == 0 && top && owner.m_definition.kind != WindowKind::Frame) {
        // A window without title (the welcome) reads as its topmost text, the one read first.
        const ControlState* heading = nullptr;
        for (const auto& control : controls) {
            if (owner.m_definition.title.empty() && isCaption(control) &&
                (!heading || control.designed.top() < heading->designed.top())) {
                heading = &control;
            }
        }
        setName(top, heading ? QString::fromStdString(heading->def.text) : QString());
        QStringList description;
        for (const auto& control : controls) {
            if (control.def.kind == ControlKind::Text && (control.def.flags & flags::Describes) != 0) {
                description.append(QString::fromStdString(control.def.text));
            }
        }
        top->setAccessibleDescription(description.join(' '));
    }
    for (auto& control : controls) {
        if ((number != 0 && control.number != number) || !control.widget) {
            continue;
        }
        const ControlState* caption = control.caption ? state(control.caption) : nullptr;
        const QString captionText = caption ? QString::fromStdString(caption->def.text) : QString();
        switch (control.def.kind) {
        case ControlKind::Entry:
            if (caption) {
                setName(control.widget, captioned(captionText, {}));
            }
            break;
        case ControlKind::Display:
            if (caption) {
                setName(control.widget, captioned(captionText, static_cast<QLabel*>(control.widget.data())->text()));
            }
            break;
        case ControlKind::List: {
            QString name = captioned(captionText, {});
            if (const auto* tab = name.isEmpty() && control.tab ? state(control.tab) : nullptr) {
                name = captioned(QString::fromStdString(tab->def.text), {});
            }
            if (name.isEmpty()) {
                name = QString::fromStdString(owner.m_definition.title);
            }
            setName(static_cast<ListBox*>(control.widget.data())->table(), name);
            break;
        }
        case ControlKind::ToolButton:
            // It shows an icon only: its tip says what it does.
            setName(control.widget, QString::fromStdString(control.def.tip));
            break;
        default:
            break;
        }
    }
}

} // namespace runtime
