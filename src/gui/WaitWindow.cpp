// SPDX-License-Identifier: GPL-3.0-or-later
// The busy pointer and the waiting window on Qt, driven by timers of the event loop: the thread that
// waits has yielded, so nothing here runs on it.
#include "gui/WaitWindow.h"

#include "core/Wait.h"
#include "gui/Window.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace runtime {

namespace {

constexpr int kBusyAfter = 500;    // ms before the pointer says the window is busy
constexpr int kWindowAfter = 2000; // ms before the window naming the wait shows

struct Shown {
    int thread = 0;
    WaitCause cause;
    std::function<void()> cancel;
    std::unique_ptr<QTimer> busy;
    std::unique_ptr<QTimer> window;
    std::vector<QPointer<QWidget>> pointed;  // windows showing the busy pointer
    std::optional<Window::KeptWaiting> kept; // the thread's other windows, while the waiting window shows
    QPointer<QDialog> dialog;
};

class QtWaitWindow final : public WaitWindow {
public:
    void started(int wait, int thread, const WaitCause& cause, std::function<void()> cancel) override {
        auto shown = std::make_unique<Shown>();
        shown->thread = thread;
        shown->cause = cause;
        shown->cancel = std::move(cancel);
        Shown* self = shown.get();
        shown->busy = singleShot(kBusyAfter, [self] { pointBusy(*self); });
        shown->window = singleShot(kWindowAfter, [self] { showWindow(*self); });
        m_shown[wait] = std::move(shown);
    }

    void ended(int wait) override {
        auto found = m_shown.find(wait);
        if (found == m_shown.end()) {
            return;
        }
        std::unique_ptr<Shown> shown = std::move(found->second);
        m_shown.erase(found);
        for (const auto& widget : shown->pointed) {
            if (widget) {
                widget->unsetCursor();
            }
        }
        // The keys go back to the window the user waited in when the user was in the waiting window.
        const bool wasActive = shown->dialog && QApplication::activeWindow() == shown->dialog;
        if (shown->dialog) {
            shown->dialog->hide();
            shown->dialog->deleteLater();
        }
        if (shown->kept) {
            shown->kept->release(wasActive);
        }
    }

private:
    static std::unique_ptr<QTimer> singleShot(int ms, std::function<void()> then) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(then));
        timer->start(ms);
        return timer;
    }

    static std::vector<Window*> windowsOf(int thread) {
        std::vector<Window*> windows;
        for (Window* window : Window::openWindows()) {
            if (window->thread() == thread && window != Window::frame() && window->widget()) {
                windows.push_back(window);
            }
        }
        return windows;
    }

    static void pointBusy(Shown& shown) {
        for (Window* window : windowsOf(shown.thread)) {
            window->widget()->setCursor(Qt::WaitCursor);
            shown.pointed.emplace_back(window->widget());
        }
    }

    static void showWindow(Shown& shown) {
        Window* over = Window::workingWindowOf(shown.thread);
        // The user working in the waiting thread's windows (or in none of this program's) gets the keys
        // on Cancel; one working elsewhere, in another window or another program, keeps them.
        const Window* working = Window::activeProcedureWindow();
        const bool takesKeys = QApplication::activeWindow() && (!working || working->thread() == shown.thread);
        shown.kept.emplace(shown.thread);
        QWidget* parent = Window::frame() ? Window::frame()->widget() : nullptr;
        // A close box only: the window manager is told exactly which, so that it adds no minimise box.
        auto* dialog =
            new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
        dialog->setObjectName("Waiting");
        dialog->setWindowTitle(QString::fromStdString(shown.cause.caption));
        auto* layout = new QVBoxLayout(dialog);
        auto* label = new QLabel(QString::fromStdString(shown.cause.text), dialog);
        label->setWordWrap(true);
        layout->addWidget(label);
        dialog->setAccessibleDescription(label->text());
        if (shown.cause.cancellable) {
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
            buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
            layout->addWidget(buttons);
            QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
            auto cancel = shown.cancel;
            // Cancel, Esc and the title bar's close all end the wait; the window goes when it has ended.
            QObject::connect(dialog, &QDialog::rejected, dialog, [cancel, dialog] {
                dialog->show();
                dialog->setEnabled(false);
                cancel();
            });
        } else {
            QObject::connect(dialog, &QDialog::rejected, dialog, [dialog] { dialog->show(); });
        }
        dialog->setMinimumWidth(dialog->fontMetrics().averageCharWidth() * 48);
        dialog->adjustSize();
        dialog->setFixedSize(dialog->size());
        if (over && over->widget()) {
            const QRect area = over->widget()->window() == over->widget()
                                   ? over->widget()->frameGeometry()
                                   : QRect(over->widget()->mapToGlobal(QPoint(0, 0)), over->widget()->size());
            dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
        }
        if (!takesKeys) {
            dialog->setAttribute(Qt::WA_ShowWithoutActivating);
        }
        shown.dialog = dialog;
        dialog->show();
        if (takesKeys) {
            dialog->raise();
            dialog->activateWindow();
        }
    }

    std::map<int, std::unique_ptr<Shown>> m_shown;
};

std::unique_ptr<QtWaitWindow> g_window;

} // namespace

void installWaitWindow() {
    if (!g_window) {
        g_window = std::make_unique<QtWaitWindow>();
    }
    setWaitWindow(g_window.get());
}

void removeWaitWindow() {
    setWaitWindow(nullptr);
    g_window.reset();
}

} // namespace runtime
