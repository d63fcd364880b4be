// Message boxes on Qt.
#include "runtime/QtMessageBoxes.h"

#include "runtime/Threads.h"
#include "runtime/Window.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <memory>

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

QWidget* askingWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active || qobject_cast<QMessageBox*>(active)) {
        active = g_returnTo;
    }
    return active;
}

} // namespace

MessageButton QtMessageBoxes::show(const MessageRequest& request) {
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (request.buttons == MessageButtons::YesNo) {
        buttons = QMessageBox::Yes | QMessageBox::No;
    } else if (request.buttons == MessageButtons::YesNoCancel) {
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    const auto icon = request.icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::Information;
    QWidget* parent = askingWindow();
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
    auto& scheduler = Scheduler::instance();
    const int thread = scheduler.current();
    auto answer = std::make_shared<std::optional<MessageButton>>();
    const MessageButton fallback = request.defaultButton;
    QPointer<QWidget> previous = askingWindow();
    QObject::connect(box, &QMessageBox::finished, box, [box, answer, thread, fallback, previous] {
        g_returnTo = previous;
        if (previous) {
            previous->activateWindow(); // the user goes back to where the question came from
        }
        QAbstractButton* clicked = box->clickedButton();
        *answer = answerOf(clicked ? box->standardButton(clicked) : QMessageBox::NoButton, fallback);
        Scheduler::instance().wake(thread);
    });
    box->open();
    if (thread == 0) {
        // Nothing can wait outside a thread; the box stays for the user, the caller takes the default.
        return fallback;
    }
    scheduler.waitUntil([&answer] { return answer->has_value(); });
    return **answer;
}

} // namespace runtime
