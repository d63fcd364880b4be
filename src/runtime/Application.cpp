// The Qt application and the scheduler's passes.
#include "runtime/Application.h"

#include "runtime/Accessibility.h"
#include "runtime/Busy.h"
#include "runtime/Events.h"
#include "runtime/HelpViewer.h"
#include "runtime/KeyedFile.h"
#include "runtime/MessageBox.h"
#include "runtime/QtMessageBoxes.h"
#include "runtime/Threads.h"
#include "runtime/Window.h"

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
    // Every window hears of the changes the program made, once for all those made before the event
    // loop runs again, so that the lists over the files read them again.
    KeyedFile::setChangeHandler([] {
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
    });
    setBusyHandler([](bool busy) {
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    });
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
    KeyedFile::setChangeHandler({});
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
