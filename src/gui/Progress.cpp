// SPDX-License-Identifier: GPL-3.0-or-later
// The progress dialog on Qt, shown without a nested event loop: the working thread breathes at each step.
#include "gui/Progress.h"

#include "core/Threads.h"
#include "core/Wait.h"
#include "gui/Window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace runtime {

struct Progress::Dialog {
    QPointer<QDialog> window;
    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    std::optional<Window::KeptWaiting> kept; // the thread's other windows, while the dialog shows
};

Progress::Progress(std::string caption, std::string label, std::int64_t showAfter, bool cancellable)
    : m_caption(std::move(caption)), m_label(std::move(label)), m_showAfter(showAfter), m_cancellable(cancellable),
      m_cancelled(std::make_shared<bool>(false)) {}

// The windows kept waiting are usable again at once; the user who was in the dialog goes back to them.
Progress::~Progress() {
    if (!m_dialog) {
        return;
    }
    QDialog* window = m_dialog->window;
    const bool wasActive = window && QApplication::activeWindow() == window;
    if (window) {
        window->hide();
        window->deleteLater();
    }
    m_dialog->kept->release(wasActive);
}

void Progress::show() {
    const int thread = Scheduler::instance().current();
    m_dialog = std::make_unique<Dialog>();
    // Owned by the frame, which nothing keeps waiting: a window it keeps waiting would disable it too.
    QWidget* parent = Window::frame() ? Window::frame()->widget() : QApplication::activeWindow();
    // The user works in this thread's windows (or in none): the dialog takes the keys from them.
    const Window* working = Window::activeProcedureWindow();
    const bool takesKeys = !working || working->thread() == thread;
    m_dialog->kept.emplace(thread);
    auto* window = new QDialog(parent);
    window->setObjectName("Progress");
    window->setWindowTitle(QString::fromStdString(m_caption));
    window->setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(window);
    m_dialog->label = new QLabel(window);
    m_dialog->bar = new QProgressBar(window);
    m_dialog->bar->setRange(0, 100);
    layout->addWidget(m_dialog->label);
    layout->addWidget(m_dialog->bar);
    auto cancelled = m_cancelled;
    if (m_cancellable) {
        auto* cancel = new QPushButton(QObject::tr("Cancel"), window);
        cancel->setObjectName("Cancel");
        layout->addWidget(cancel, 0, Qt::AlignRight);
        QObject::connect(cancel, &QPushButton::clicked, window, [cancelled] { *cancelled = true; });
        // Closing the dialog by its title bar or Esc is a cancel too.
        QObject::connect(window, &QDialog::rejected, window, [cancelled] { *cancelled = true; });
    } else {
        // Nothing can stop the work: Esc and the title bar's close leave the dialog where it is.
        window->setWindowFlag(Qt::WindowCloseButtonHint, false);
        QObject::connect(window, &QDialog::rejected, window, [window] { window->show(); });
    }
    window->setMinimumWidth(window->fontMetrics().averageCharWidth() * 48);
    m_dialog->window = window;
    window->show();
    if (takesKeys) {
        window->raise();
        window->activateWindow();
    }
}

bool Progress::step(std::int64_t done, int percent) {
    if (Scheduler::instance().current() == 0 || !qApp) {
        return !*m_cancelled; // nothing to show, and no one to yield to
    }
    if (!m_dialog && done >= m_showAfter) {
        show();
    }
    if (m_dialog && m_dialog->window) {
        m_dialog->label->setText(QString::fromStdString(m_label) + "\n" +
                                 QObject::tr("%1 entries").arg(QLocale().toString(static_cast<qlonglong>(done))));
        m_dialog->bar->setValue(percent);
    }
    // The event loop runs now and then: the dialog draws, a click on Cancel arrives, every window repaints.
    if (!breathe()) {
        return false; // the thread is being ended
    }
    return !*m_cancelled;
}

} // namespace runtime
