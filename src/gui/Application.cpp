// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt application and the scheduler's passes.
#include "gui/Application.h"

#include "core/Busy.h"
#include "core/MessageBox.h"
#include "core/Threads.h"
#include "core/Wait.h"
#include "gui/Accessibility.h"
#include "gui/Events.h"
#include "gui/HelpViewer.h"
#include "gui/QtMessageBoxes.h"
#include "gui/WaitWindow.h"
#include "gui/Window.h"

#include <QApplication>
#include <QCursor>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace runtime {
namespace {
std::unique_ptr<QApplication> g_application;
QtMessageBoxes g_boxes;

constexpr std::array kEndSignals{SIGTERM, SIGHUP, SIGINT};
int g_signalPipe[2] = {-1, -1};
std::array<struct sigaction, kEndSignals.size()> g_formerActions{};
std::unique_ptr<QSocketNotifier> g_signalNotifier;
std::function<void(int)> g_onEndSignal;
int g_endSignal = 0;

// Runs inside the signal: only what is safe there, one write that never blocks.
void writeSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void readSignals() {
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(g_signalPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (g_endSignal != 0) {
                continue; // the program is ending already
            }
            g_endSignal = bytes[i];
            endQuestions();
            cancelAllWaits(true); // nothing is waited for any longer: the program ends
            if (g_onEndSignal) {
                g_onEndSignal(g_endSignal);
            }
        }
    }
}

} // namespace

void watchEndSignals(std::function<void(int signal)> onSignal) {
    unwatchEndSignals();
    g_endSignal = 0;
    resumeQuestions();
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return; // the signals keep their default action: the program ends at once, as before
    }
    g_onEndSignal = std::move(onSignal);
    g_signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(g_signalNotifier.get(), &QSocketNotifier::activated, [] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        // A signal ignored from the start stays ignored: started with nohup, the program outlives its
        // terminal.
        if (sigaction(kEndSignals[i], nullptr, &g_formerActions[i]) == 0 && g_formerActions[i].sa_handler != SIG_IGN) {
            sigaction(kEndSignals[i], &action, nullptr);
        }
    }
}

void unwatchEndSignals() {
    resumeQuestions();
    if (g_signalPipe[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        sigaction(kEndSignals[i], &g_formerActions[i], nullptr);
    }
    g_signalNotifier.reset();
    g_onEndSignal = {};
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

int endSignal() {
    return g_endSignal;
}

void connectToQt() {
    Scheduler::instance().setPassRequest([] {
        QMetaObject::invokeMethod(
            qApp, [] { Scheduler::instance().runReady(); }, Qt::QueuedConnection);
    });
    setMessageBoxService(&g_boxes);
    setHelpHandler(showHelpTopic);
    installAccessibility();
    installWaitWindow();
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
    unwatchEndSignals();
    cancelAllWaits(true);
    Scheduler::instance().endAll();
    for (Window* window : Window::openWindows()) {
        window->close();
    }
    setMessageBoxService(nullptr);
    setBusyHandler({});
    removeWaitWindow();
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
