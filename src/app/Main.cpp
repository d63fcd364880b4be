// SPDX-License-Identifier: GPL-3.0-or-later
// The frame procedure: the multiple-document frame with its menus, toolbar and status bar. It keeps
// LOG open while it runs, starts the splash window, starts the procedures of its menu on threads of
// their own, and hands toolbar presses to the thread of the procedure window the user works in.
#include "app/Main.h"

#include "app/Procedures.h"
#include "app/Recovery.h"
#include "app/SplashWindow.h"
#include "core/Wait.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/Level.h"
#include "framework/ToolbarManager.h"
#include "framework/WindowManager.h"

#include <algorithm>

namespace {

using namespace runtime;
namespace level = framework::level;

WindowDef frameDefinition() {
    WindowDef def;
    def.title = "Tovask Tracking Program";
    def.icon = ":/tovask.svg";
    def.width = 400;
    def.height = 240;
    def.kind = WindowKind::Frame;
    def.resizable = true;
    def.statusZones = {-1, 80, 120, 45};
    def.controls = {
        menu("?FILEMENU", "&File", -1),
        item("?FILEMENU", "?PRINTSETUP", "&Print Setup ...", -2, "Setup printer", standard::PrintSetup),
        separator("?FILEMENU"),
        item("?FILEMENU", "?EXIT", "E&xit", -3, "Exit this application", standard::CloseFrame),
        menu("?EDITMENU", "&Edit", -4),
        item("?EDITMENU", "?CUT", "Cu&t", -5, "Remove item to Windows Clipboard", standard::Cut),
        item("?EDITMENU", "?COPY", "&Copy", -6, "Copy item to Windows Clipboard", standard::Copy),
        item("?EDITMENU", "?PASTE", "&Paste", -7, "Paste contents of Windows Clipboard", standard::Paste),
        separator("?EDITMENU"),
        item("?EDITMENU", "?EDITPURGEDATERANGEFROMLOGFILE", "Purge Date Range from LOG File", -8),
        menu("?BROWSEMENU", "&Browse", -9),
        item("?BROWSEMENU", "?BROWSEBUYER", "Browse the BUYER file", -10, "Browse BUYER"),
        item("?BROWSEMENU", "?BROWSELOG", "Browse the entire LOG file", -11, "Browse LOG"),
        item("?BROWSEMENU", "?BROWSEBROWSETHELOGFILEFORAMONTH", "Browse the LOG file for a month", -12),
        menu("?WINDOWMENU", "&Window", -13, "Create and Arrange windows", standard::WindowList),
        item("?WINDOWMENU", "?TILE", "T&ile", -14, "Make all open windows visible", standard::Tile),
        item("?WINDOWMENU", "?CASCADE", "&Cascade", -15, "Stack all open windows", standard::Cascade),
        item("?WINDOWMENU", "?ARRANGE", "&Arrange Icons", -16, "Align all window icons", standard::ArrangeIcons),
        menu("?HELPMENU", "&Help", -17, "Windows Help"),
        item("?HELPMENU", "?HELPINDEX", "&Contents", -18, "View the contents of the help file", standard::HelpContents),
        item("?HELPMENU", "?HELPSEARCH", "&Search for Help On...", -19, "Search for help on a subject",
             standard::HelpSearch),
        item("?HELPMENU", "?HELPONHELP", "&How to Use Help", -20, "How to use Windows Help", standard::HelpOnHelp),
    };

    const struct {
        int x;
        const char* use;
        int number;
        const char* tip;
        const char* icon;
    } buttons[] = {
        {4, "?TOOLBAR:TOP", 2005, "Go to the First Page", "first"},
        {20, "?TOOLBAR:PAGEUP", 2007, "Go to the Prior Page", "priorpage"},
        {36, "?TOOLBAR:UP", 2009, "Go to the Prior Record", "prior"},
        {52, "?TOOLBAR:LOCATE", 2010, "Locate record", "locate"},
        {68, "?TOOLBAR:DOWN", 2008, "Go to the Next Record", "next"},
        {84, "?TOOLBAR:PAGEDOWN", 2006, "Go to the Next Page", "nextpage"},
        {100, "?TOOLBAR:BOTTOM", 2004, "Go to the Last Page", "last"},
        {120, "?TOOLBAR:SELECT", 2003, "Select This Record", "select"},
        {136, "?TOOLBAR:INSERT", 2000, "Insert a New Record", "insert"},
        {152, "?TOOLBAR:CHANGE", 2001, "Edit This Record", "edit"},
        {168, "?TOOLBAR:DELETE", 2002, "Delete This Record", "delete"},
        {188, "?TOOLBAR:HISTORY", 2011, "Previous value", "recall"},
        {204, "?TOOLBAR:HELP", 2012, "Get Help", "help"},
    };
    for (const auto& button : buttons) {
        def.controls.push_back(toolButton(button.use, button.number, std::string(":/icons/") + button.icon + ".svg",
                                          button.tip, button.x, 2, 16, 14, flags::Disabled));
    }
    return def;
}

class FrameManager final : public framework::WindowManager {
public:
    framework::Level takeWindowEvent() override;
    framework::Level takeAccepted() override;

    int splashThread = 0;

private:
    void closeSplashOnAccepted();
    bool closeEveryWindow();
};

framework::Level FrameManager::takeWindowEvent() {
    const int kind = event().kind;
    if ((kind == runtime::event::CloseWindow || kind == runtime::event::CloseDown) && !closeEveryWindow()) {
        return level::Notice; // a window stays open: so does the program
    }
    if (kind == runtime::event::GainFocus) {
        // The frame itself serves no toolbar button.
        framework::ToolbarManager::disableAll(window());
    }
    const framework::Level result = WindowManager::takeWindowEvent();
    if (kind == runtime::event::OpenWindow) {
        if (framework::WindowManager::closingDownWithoutQuestions()) {
            // The system ended the program while it was starting.
            Scheduler::instance().post(Scheduler::instance().current(), Event{runtime::event::CloseDown});
            return result;
        }
        splashThread = Scheduler::instance().start(SplashWindow);
        if (HasUnsavedEntries()) {
            Scheduler::instance().start(OfferUnsavedEntries, 50000);
        }
    }
    return result;
}

void FrameManager::closeSplashOnAccepted() {
    if (splashThread != 0) {
        Scheduler::instance().post(splashThread, Event{runtime::event::CloseWindow});
        splashThread = 0;
    }
}

// Procedure windows still open inside the frame close with it: each other thread in turn, the newest
// first, is told that the program is ending, and the frame waits until it has ended. A window whose
// user chooses to go on working (Cancel to "Save Record") stops the closing there; false then. The
// newest go first because a form is newer than the list it keeps waiting, and than every window
// opened before it: none of them closes before its user has answered.
bool FrameManager::closeEveryWindow() {
    auto& scheduler = Scheduler::instance();
    const int self = scheduler.current();
    auto threads = scheduler.threads();
    std::reverse(threads.begin(), threads.end());
    for (int thread : threads) {
        if (thread == self || !scheduler.alive(thread)) {
            continue;
        }
        const int refusals = framework::WindowManager::closeDownRefusals();
        scheduler.post(thread, Event{runtime::event::CloseDown, 0, 0, self});
        runtime::cancelWaitsOf(thread); // a thread told to close waits for no server or lock any longer
        scheduler.waitUntil(
            [&] { return !scheduler.alive(thread) || framework::WindowManager::closeDownRefusals() != refusals; });
        if (framework::WindowManager::closeDownRefusals() != refusals) {
            return false;
        }
    }
    return true;
}

framework::Level FrameManager::takeAccepted() {
    const int control = event().control;
    if (framework::toolbar::isToolbarControl(control)) {
        // A toolbar press belongs to the procedure window the user works in; with none it is dropped.
        if (Window* active = Window::activeProcedureWindow()) {
            Scheduler::instance().post(active->thread(), Event{runtime::event::Accepted, control});
        }
        return level::Notice;
    }
    closeSplashOnAccepted();
    switch (control) {
    case -8:
        startProcedure(Procedure::PurgeLogRange, 25000);
        break;
    case -10:
        startProcedure(Procedure::BrowseBUYER, 50000);
        break;
    case -11:
        startProcedure(Procedure::BrowseLOG, 50000);
        break;
    case -12:
        startProcedure(Procedure::BrowseLOGRange, 50000);
        break;
    default:
        break;
    }
    return WindowManager::takeAccepted();
}

} // namespace

void Main() {
    Window window(frameDefinition());
    FrameManager manager;
    framework::ToolbarManager toolbar;
    if (setUpProcedure(manager, window) != level::GoAhead) {
        return;
    }
    manager.addToolbar(&toolbar);
    // LOG, and BUYER with it, are really opened (created when missing) before the frame shows.
    bool fileOpened = false;
    if (LogRelations.open() == level::GoAhead && LogFileManager.use() == level::GoAhead &&
        BuyerFileManager.use() == level::GoAhead) {
        fileOpened = true;
    }
    window.open();
    LastResponse = static_cast<std::uint8_t>(manager.run());
    if (fileOpened) {
        LogRelations.close();
    }
}
