// SPDX-License-Identifier: GPL-3.0-or-later
// The program's life on the window system: the Qt application, the scheduler's passes from the top
// of its event loop, the on-screen message boxes and the busy pointer.
#pragma once

#include <functional>

namespace runtime {

class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the procedure on the program's first thread and the event loop until that thread ends.
    int run(std::function<void()> procedure);
};

// Wires the scheduler, message boxes and busy pointer to an existing Qt application (tests too).
void connectToQt();

// Every open window hears that the program changed its files, so that the lists over them read them
// again: once for all the changes made before the event loop runs again.
void refreshWindows();

// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) are caught: the handler only writes
// the signal's number to a pipe, and the event loop, at its next pass, calls `onSignal` with it outside
// any thread. From then on no message box waits for an answer (see QtMessageBoxes). The first signal
// counts; later ones are ignored while the program ends. unwatchEndSignals gives the signals their
// former actions back, and the message boxes their answers.
void watchEndSignals(std::function<void(int signal)> onSignal);
void unwatchEndSignals();
// The first end signal caught since watchEndSignals, 0 when none.
int endSignal();

} // namespace runtime
