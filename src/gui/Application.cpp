// The Qt application and the scheduler's passes.
#include "gui/Application.h"

#include "core/Busy.h"
#include "core/MessageBox.h"
#include "core/Threads.h"
#include "gui/Accessibility.h"
#include "gui/Events.h"
#include "gui/HelpViewer.h"
#include "gui/QtMessageBoxes.h"
#include "gui/Window.h"

#include <QApplication>
#include <QCursor>
#include <memory>

namespace runtime {
namespace {
std::unique_ptr<QApplication> g_application;
QtMessageBoxes g_boxes;
} // namespace

void connectToQt() {
    Scheduler::instance().setPassRequest([] {
        QMetaObject::invokeMethod(
            qApp, [] { Scheduler::instance().runReady(); }, Qt::QueuedConnection);
    });
    setMessageBoxService(&g_boxes);
    setHelpHandler(showHelpTopic);
    installAccessibility();
    setBusyHandler([](bool busy) {
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    });
}

void refreshWindows() {
    // Once for all the changes made before the event loop runs again.
    static bool pending = false;
    if (pending) {
        return;
    }
    pending = true;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            pending = false;
            for (Window* window : Window::openWindows()) {
                window->post(Event{event::Refresh, 0});
            }
        },
        Qt::QueuedConnection);
}

Application::Application(int& argc, char** argv) {
    g_application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Tovask");
    // The frame decides when the program ends: closing the last window is not the end.
    QApplication::setQuitOnLastWindowClosed(false);
    connectToQt();
}

Application::~Application() {
    Scheduler::instance().endAll();
    for (Window* window : Window::openWindows()) {
        window->close();
    }
    setMessageBoxService(nullptr);
    setBusyHandler({});
    Scheduler::instance().setPassRequest({});
    g_application.reset();
}

int Application::run(std::function<void()> procedure) {
    auto& scheduler = Scheduler::instance();
    const int first = scheduler.start(std::move(procedure));
    scheduler.setOnThreadEnded([first](int thread) {
        if (thread == first) {
            QCoreApplication::exit(0);
        }
    });
    // The one event loop of the program; every wait of a procedure is a yield back to it.
    const int status = QApplication::exec();
    scheduler.setOnThreadEnded({});
    return status;
}

} // namespace runtime
