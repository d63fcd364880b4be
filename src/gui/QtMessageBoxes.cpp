// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes on Qt.
#include "gui/QtMessageBoxes.h"

#include "core/Threads.h"
#include "gui/Window.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

namespace runtime {
namespace {

QMessageBox::StandardButton standardOf(MessageButton button) {
    switch (button) {
    case MessageButton::Ok:
        return QMessageBox::Ok;
    case MessageButton::Yes:
        return QMessageBox::Yes;
    case MessageButton::No:
        return QMessageBox::No;
    case MessageButton::Cancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

MessageButton answerOf(QMessageBox::StandardButton button, MessageButton fallback) {
    switch (button) {
    case QMessageBox::Ok:
        return MessageButton::Ok;
    case QMessageBox::Yes:
        return MessageButton::Yes;
    case QMessageBox::No:
        return MessageButton::No;
    case QMessageBox::Cancel:
        return MessageButton::Cancel;
    default:
        return fallback;
    }
}

// The window the last box went back to. A box asked straight after another opens before that window is
// active again; it comes from the same window and goes back there too.
QPointer<QWidget> g_returnTo;

// The window a question comes from: the one its thread's user works in (a form whose picker has just
// closed, not the frame whose menu was used), else the one active.
QWidget* askingWindow(int thread) {
    if (Window* working = thread ? Window::workingWindowOf(thread) : nullptr; working && working->widget()) {
        return working->widget();
    }
    QWidget* active = QApplication::activeWindow();
    if (!active || qobject_cast<QMessageBox*>(active)) {
        active = g_returnTo;
    }
    return active;
}

// While a box is open it is the window that has the keys: another of the program's windows made active
// meanwhile (a window just closed hands the activation back to the one it kept waiting, a window
// manager gives the focus to the next window) gives it back to the box.
class KeepActive : public QObject {
public:
    explicit KeepActive(QMessageBox* box) : QObject(box), m_box(box) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Another box is left its keys: each taking them back from the other would never end.
        if (event->type() == QEvent::WindowActivate && watched != m_box && watched->isWidgetType() &&
            !qobject_cast<QMessageBox*>(watched) && static_cast<QWidget*>(watched)->isWindow() && m_box->isVisible()) {
            QTimer::singleShot(0, m_box, [box = m_box] {
                if (box->isVisible() && QApplication::activeWindow() != box) {
                    box->activateWindow();
                    box->raise();
                }
            });
        }
        return false;
    }

private:
    QMessageBox* m_box;
};

// A box asked while its window is still being placed (the frame as the program starts) would stay where
// that window first lay: it follows the window to where the window manager puts it, centred over it, until
// the user moves it.
class StayCentred : public QObject {
public:
    StayCentred(QMessageBox* box, QWidget* over) : QObject(box), m_box(box), m_over(over->window()) {
        m_over->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_over && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            QTimer::singleShot(0, m_box, [this] { centre(); });
        }
        return false;
    }

private:
    void centre() {
        if (!m_over || !m_box->isVisible() || (m_placed && m_box->pos() != *m_placed)) {
            return; // gone, or moved by the user: leave it where it is
        }
        const QPoint at = m_over->frameGeometry().center() - QPoint(m_box->width() / 2, m_box->height() / 2);
        m_box->move(at);
        m_placed = m_box->pos();
    }

    QMessageBox* m_box;
    QPointer<QWidget> m_over;
    std::optional<QPoint> m_placed;
};

bool g_questionsEnded = false;

MessageButton unaskedAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::YesNoCancel:
        return MessageButton::Cancel;
    case MessageButtons::YesNo:
        return MessageButton::No;
    case MessageButtons::Ok:
        break;
    }
    return MessageButton::Ok;
}

} // namespace

void endQuestions() {
    g_questionsEnded = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible()) {
            continue;
        }
        for (const auto button : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
            if (QAbstractButton* answer = box->button(button)) {
                answer->click();
                break;
            }
        }
    }
}

void resumeQuestions() {
    g_questionsEnded = false;
}

MessageButton QtMessageBoxes::show(const MessageRequest& request) {
    if (g_questionsEnded) {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return unaskedAnswer(request.buttons);
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (request.buttons == MessageButtons::YesNo) {
        buttons = QMessageBox::Yes | QMessageBox::No;
    } else if (request.buttons == MessageButtons::YesNoCancel) {
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    const auto icon = request.icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::Information;
    auto& scheduler = Scheduler::instance();
    const int thread = scheduler.current();
    QWidget* parent = askingWindow(thread);
    if (!parent && Window::frame()) {
        parent = Window::frame()->widget();
    }
    auto* box = new QMessageBox(icon, QString::fromStdString(request.caption), QString::fromStdString(request.text),
                                buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setDefaultButton(standardOf(request.defaultButton));
    if (request.buttons == MessageButtons::YesNoCancel) {
        box->setEscapeButton(QMessageBox::Cancel);
    }
    auto answer = std::make_shared<std::optional<MessageButton>>();
    const MessageButton fallback = request.defaultButton;
    QPointer<QWidget> previous = parent;
    QObject::connect(box, &QMessageBox::finished, box, [box, answer, thread, fallback, previous] {
        g_returnTo = previous;
        // The user goes back to where the question came from, with the keys where they were.
        if (Window* asker = Window::of(previous)) {
            asker->bringForward();
        } else if (previous) {
            previous->activateWindow();
        }
        QAbstractButton* clicked = box->clickedButton();
        *answer = answerOf(clicked ? box->standardButton(clicked) : QMessageBox::NoButton, fallback);
        Scheduler::instance().wake(thread);
    });
    new KeepActive(box);
    if (parent) {
        new StayCentred(box, parent);
    }
    box->open();
    box->activateWindow();
    if (thread == 0) {
        // Nothing can wait outside a thread; the box stays for the user, the caller takes the default.
        return fallback;
    }
    scheduler.waitUntil([&answer] { return answer->has_value(); });
    return **answer;
}

} // namespace runtime
