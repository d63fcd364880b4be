// The progress dialog on Qt, shown without a nested event loop: the working thread yields at each step.
#include "gui/Progress.h"

#include "core/Threads.h"
#include "gui/Window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace runtime {

struct Progress::Dialog {
    QPointer<QDialog> window;
    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
};

Progress::Progress(std::string caption, std::string label, std::int64_t showAfter, bool cancellable)
    : m_caption(std::move(caption)), m_label(std::move(label)), m_showAfter(showAfter), m_cancellable(cancellable),
      m_cancelled(std::make_shared<bool>(false)) {}

Progress::~Progress() {
    if (m_dialog && m_dialog->window) {
        m_dialog->window->deleteLater();
    }
}

bool Progress::step(std::int64_t done, int percent) {
    auto& scheduler = Scheduler::instance();
    const int thread = scheduler.current();
    if (thread == 0 || !qApp) {
        return !*m_cancelled; // nothing to show, and no one to yield to
    }
    if (!m_dialog && done >= m_showAfter) {
        m_dialog = std::make_unique<Dialog>();
        QWidget* parent = QApplication::activeWindow();
        if (!parent && Window::frame()) {
            parent = Window::frame()->widget();
        }
        auto* window = new QDialog(parent);
        window->setObjectName("Progress");
        window->setWindowTitle(QString::fromStdString(m_caption));
        window->setWindowModality(Qt::ApplicationModal);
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
    }
    if (!m_dialog || !m_dialog->window) {
        return !*m_cancelled;
    }
    m_dialog->label->setText(QString::fromStdString(m_label) + "\n" +
                             QObject::tr("%1 entries").arg(QLocale().toString(static_cast<qlonglong>(done))));
    m_dialog->bar->setValue(percent);
    // Let the window system run once: the dialog draws, and a click on Cancel arrives.
    auto resumed = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [resumed, thread] {
        *resumed = true;
        Scheduler::instance().wake(thread);
    });
    scheduler.waitUntil([resumed] { return *resumed; });
    return !*m_cancelled;
}

} // namespace runtime
