// Start-up and shut-down in their order.
#include "app/Program.h"

#include "app/Main.h"
#include "app/MessageTable.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Changes.h"
#include "gui/Application.h"

#include <QGuiApplication>
#include <sys/resource.h>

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

} // namespace

void MainRoutine() {
    ErrorManager.init(messageTable());
    IniManager.init("tovask.INI");
    InitDictionary();
    Main();
    ReleaseDictionary();
    ErrorManager.release();
}

int ProgramEntry(int argc, char** argv) {
    raiseOpenFileLimit();
    runtime::Application application(argc, argv);
    // Names the desktop entry, so that the desktop shows the window with its entry's name and icon.
    QGuiApplication::setDesktopFileName("org.tovask.Tovask");
    framework::connectChangesToWindows();
    // The main routine runs on the program's first thread; the command line is not interpreted.
    const int status = application.run(MainRoutine);
    framework::disconnectChanges();
    return status;
}
