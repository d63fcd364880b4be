// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shut-down in their order.
#include "app/Program.h"

#include "app/Main.h"
#include "app/MessageTable.h"
#include "app/Recovery.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Changes.h"
#include "framework/FormManager.h"
#include "gui/Application.h"
#include "gui/Window.h"

#include <QGuiApplication>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The program keeps few files open, but a small inherited limit would still make opens fail.
void raiseOpenFileLimit() {
    constexpr rlim_t kHandles = 255;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kHandles) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kHandles ? kHandles : limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// What the program writes in its data folder (the record files and their journals, the recovery file,
// the exports and prints it offers to save there) is the user's alone; in a folder that its group may
// write in, an office's shared one, it is the group's too. Nobody else's, whatever mask it inherited.
void keepFilesToTheFolder() {
    struct stat folder {};
    const bool shared = stat(".", &folder) == 0 && (folder.st_mode & S_IWGRP) != 0;
    umask(shared ? 007 : 077);
}

// The frame hears of the end as of File > Exit; before it opens, it ends as soon as it does.
void endBySignal(int) {
    framework::WindowManager::setClosingDownWithoutQuestions(true);
    if (runtime::Window* frame = runtime::Window::frame()) {
        frame->post(runtime::Event{runtime::event::CloseDown});
    }
}

} // namespace

void WatchEndSignals() {
    framework::WindowManager::setClosingDownWithoutQuestions(false);
    runtime::watchEndSignals(endBySignal);
}

void MainRoutine() {
    framework::FormManager::setUnsavedKeeper(KeepUnsavedEntry);
    ErrorManager.init(messageTable());
    IniManager.init("tovask.INI");
    InitDictionary();
    {
        const framework::ChangesElsewhere othersChanges; // while the frame is up
        Main();
    }
    ReleaseDictionary();
    ErrorManager.release();
}

int ProgramEntry(int argc, char** argv) {
    raiseOpenFileLimit();
    keepFilesToTheFolder();
    int status = 0;
    {
        runtime::Application application(argc, argv);
        // Names the desktop entry, so that the desktop shows the window with its entry's name and icon.
        QGuiApplication::setDesktopFileName("org.tovask.Tovask");
        framework::connectChangesToWindows();
        WatchEndSignals();
        // The main routine runs on the program's first thread; the command line is not interpreted.
        status = application.run(MainRoutine);
        runtime::unwatchEndSignals();
        framework::disconnectChanges();
    }
    if (const int signal = runtime::endSignal()) {
        // Every file is closed: the process now ends as the signal ends it, which its parent sees (a
        // shell reports 128 + the signal, and stops a script on Ctrl+C).
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        status = 128 + signal;
    }
    return status;
}
