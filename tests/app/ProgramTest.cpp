// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user meets it: the frame in an empty folder with its menus and toolbar, the splash
// window, the end of the program, a LOG that cannot be opened, and the toolbar's presses.
#include "app/Program.h"

#include "app/MessageTable.h"
#include "core/Clock.h"
#include "core/Threads.h"
#include "data/Globals.h"
#include "framework/ToolbarManager.h"
#include "gui/Dialogs.h"
#include "gui/Events.h"
#include "support/Robot.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace {

using support::Robot;

// Starts the program through a Robot, works it as a user would with clicks, menu items and
// answers, and checks what shows from outside: windows, widgets, files in the working directory
// and the way it ends. Tests that need a second procedure start their own lambda beside the
// program, and its windows stand among the program's. Two tests take another path: the signal test
// spawns the built executable as a child process, and the help topic test reads the embedded pages
// with no fixture at all. GoogleTest builds a new fixture for each test, so members carry nothing
// from one test to the next.
class ProgramTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the folder, the clock and the
    // halt catcher are in place before the robot exists and outlive it.
    support::TempFolder folder;
    support::TestClock testClock;
    support::HaltCatcher haltCatcher;
    Robot robot;
};

TEST_F(ProgramTest, InAnEmptyFolderTheFrameOpensWithBothFilesCreated) {
    robot.startProgram();
    auto frame = robot.frame();
    EXPECT_EQ(frame.title(), "Tovask Tracking Program");
    EXPECT_TRUE(std::filesystem::exists("LOG.sqlite"));
    EXPECT_TRUE(std::filesystem::exists("BUYER.sqlite"));
    EXPECT_FALSE(std::filesystem::exists("tovask.INI")) << "the settings file is named, never written";
    // Comparing vectors checks length and order as well as wording, so an added, missing or moved
    // item fails, the "-" entries included.
    EXPECT_EQ(robot.menuItems("File"), (std::vector<std::string>{"Print Setup ...", "-", "Exit"}));
    EXPECT_EQ(robot.menuItems("Edit"),
              (std::vector<std::string>{"Cut", "Copy", "Paste", "-", "Purge Date Range from LOG File"}));
    EXPECT_EQ(robot.menuItems("Browse"),
              (std::vector<std::string>{"Browse the BUYER file", "Browse the entire LOG file",
                                        "Browse the LOG file for a month"}));
    EXPECT_EQ(robot.menuItems("Window"), (std::vector<std::string>{"Tile", "Cascade", "Arrange Icons"}));
    EXPECT_EQ(robot.menuItems("Help"),
              (std::vector<std::string>{"Contents", "Search for Help On...", "How to Use Help"}));
}

TEST_F(ProgramTest, TheToolbarHasThirteenButtonsWithTheirTipsAllDisabledAtStart) {
    robot.startProgram();
    auto frame = robot.frame();
    const std::vector<std::pair<std::string, std::string>> buttons = {
        {"?TOOLBAR:TOP", "Go to the First Page"},
        {"?TOOLBAR:PAGEUP", "Go to the Prior Page"},
        {"?TOOLBAR:UP", "Go to the Prior Record"},
        {"?TOOLBAR:LOCATE", "Locate record"},
        {"?TOOLBAR:DOWN", "Go to the Next Record"},
        {"?TOOLBAR:PAGEDOWN", "Go to the Next Page"},
        {"?TOOLBAR:BOTTOM", "Go to the Last Page"},
        {"?TOOLBAR:SELECT", "Select This Record"},
        {"?TOOLBAR:INSERT", "Insert a New Record"},
        {"?TOOLBAR:CHANGE", "Edit This Record"},
        {"?TOOLBAR:DELETE", "Delete This Record"},
        {"?TOOLBAR:HISTORY", "Previous value"},
        {"?TOOLBAR:HELP", "Get Help"},
    };
    for (const auto& [use, tip] : buttons) {
        QWidget* button = frame.widget(use);
        // A missing button ends the test here, because the lines below use the pointer.
        ASSERT_TRUE(button) << use;
        EXPECT_EQ(button->toolTip().toStdString(), tip);
        EXPECT_FALSE(button->isEnabled()) << use;
        // The cast is unchecked, so each name in the list must belong to a QToolButton.
        EXPECT_FALSE(static_cast<QToolButton*>(button)->icon().isNull()) << use;
    }
}

TEST_F(ProgramTest, TheSplashShowsAsTheFrameOpensAndClosesByItselfAfterFiveSeconds) {
    robot.startProgram();
    auto splash = robot.window("");
    EXPECT_EQ(splash.text("?STRING2"), "Welcome to the Tovask Program");
    EXPECT_EQ(splash.text("?STRING4"), "Version 1.0");
    // The clock is moved by hand and no real time passes: 4900 must leave the window open, and 100
    // more makes 5000, the five seconds at which it closes. Each advance is followed by settle so
    // that the program can act on the new time before the check.
    testClock.advance(4900);
    robot.settle();
    EXPECT_TRUE(splash.isOpen());
    testClock.advance(100);
    robot.settle();
    EXPECT_FALSE(splash.isOpen());
    EXPECT_TRUE(robot.frame().isOpen());
}

TEST_F(ProgramTest, AClickOnTheSplashClosesItAtOnce) {
    // The cases are a single left click, a single right click and a double left click.
    const struct {
        Qt::MouseButton button;
        bool twice;
    } clicks[] = {{Qt::LeftButton, false}, {Qt::RightButton, false}, {Qt::LeftButton, true}};
    for (const auto& click : clicks) {
        // Each round runs the program under a Robot of its own; the fixture's robot is not started
        // in this test.
        Robot program;
        program.startProgram();
        auto splash = program.window("");
        splash.click("?STRING2", click.button, click.twice);
        EXPECT_FALSE(splash.isOpen()) << click.button << " " << click.twice;
        // The splash is gone but the frame is still open, so it is closed here to end this round's
        // program before the next round starts another.
        program.frame().window().widget()->close();
        program.settle();
    }
}

TEST_F(ProgramTest, ClosingTheFrameWhileTheSplashShowsEndsTheProgram) {
    bool ended = false;
    // The flag is set only after MainRoutine returns, so it tells a program that ran to its end
    // from one that merely has no window left.
    robot.start([&] {
        MainRoutine();
        ended = true;
    });
    // Without this check the test could pass by closing a frame whose splash had already gone,
    // which is a different case.
    ASSERT_TRUE(robot.hasWindow(""));
    robot.frame().window().widget()->close();
    robot.settle();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(robot.titles().empty());
    EXPECT_EQ(runtime::Scheduler::instance().threads().size(), 0u);
}

TEST_F(ProgramTest, ExitClosesEveryWindowAndEndsTheProgram) {
    bool ended = false;
    robot.start([&] {
        MainRoutine();
        ended = true;
    });
    // A second procedure with a window inside the frame. It leaves its loop only on CloseDown, so
    // its window closes only if Exit gets that event to it; every other event is taken and
    // dropped.
    robot.start([] {
        runtime::WindowDef def;
        def.title = "Some list";
        def.width = 100;
        def.height = 50;
        def.kind = runtime::WindowKind::MdiChild;
        runtime::Window window(def);
        window.open();
        while (window.waitEvent().kind != runtime::event::CloseDown) {
        }
    });
    // The window must be open before Exit, or the empty list of titles below would say nothing
    // about it.
    ASSERT_TRUE(robot.hasWindow("Some list"));
    robot.menu("File", "Exit");
    EXPECT_TRUE(ended);
    EXPECT_TRUE(robot.titles().empty());
}

TEST_F(ProgramTest, ALogThatCannotBeOpenedShowsFileAccessErrorAndEndsAfterOk) {
    {
        // The inner block closes this connection before the next one asks for its exclusive lock.
        // The table is created because the SELECT below reads from it.
        testfiles::OtherConnection create("LOG.sqlite");
        create.exec("CREATE TABLE LOG(x)");
    }
    // This connection must live until the test ends: it holds the exclusive lock that makes the
    // program's own opening of LOG fail. The result is asserted because without the lock the
    // program would start normally.
    testfiles::OtherConnection other("LOG.sqlite");
    ASSERT_EQ(other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM LOG"), 0);
    robot.start(MainRoutine);
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "File Access Error");
    EXPECT_EQ(box->text(), "File (LOG) could not be opened.  Error: Access Denied (5).  Press OK to end this "
                           "application");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_FALSE(robot.hasWindow("Tovask Tracking Program")) << "the frame is not shown without LOG";
    // The end of the program arrives here as a Halted exception thrown out of answer, so FAIL is
    // reached only when answer returns and the program has gone on.
    try {
        robot.answer(QMessageBox::Ok);
        FAIL() << "the program should have ended";
    } catch (const support::Halted& halted) {
        EXPECT_EQ(halted.status, 1) << "a failure the shell can tell";
    }
}

// The program itself, started as a desktop or a terminal starts it and ended by the system: it closes
// its files as Exit does, leaving no journal, and its parent sees it end by that very signal.
TEST_F(ProgramTest, TheProgramEndedByASignalLeavesNoJournalAndEndsByThatSignal) {
    // The three rounds share one folder, so the second and third start with the LOG.sqlite that
    // the round before left there.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Only descriptor 2 is redirected. The child inherits the working directory, which is why
        // its files appear where this test looks for them.
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        // The argument list must end with a null pointer, and its elements are not const, hence
        // the cast.
        char* argv[] = {const_cast<char*>(TOVASK_PROGRAM), nullptr};
        pid_t program = 0;
        ASSERT_EQ(posix_spawn(&program, TOVASK_PROGRAM, &quiet, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        // Its files open before the frame shows: once both are open and stay so, it has started (a file
        // made at the first start is closed and opened again, its journal gone meanwhile).
        const auto open = [] {
            return std::filesystem::exists("BUYER.sqlite-wal") && std::filesystem::exists("LOG.sqlite-wal");
        };
        // Counts sightings in a row, not in total: open, open, missing gives 1, 2, 0 and the count
        // begins again. Five in a row at 10 ms apart are needed, and 3000 polls bound the wait to
        // roughly 30 seconds.
        int seen = 0;
        for (int wait = 0; wait < 3000 && seen < 5; ++wait) {
            seen = open() ? seen + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (seen < 5) {
            kill(program, SIGKILL); // never left running behind the test
            // Waiting after the kill collects the child, so no zombie process stays behind.
            waitpid(program, nullptr, 0);
            FAIL() << "the program did not start";
        }
        kill(program, signal);
        int status = 0;
        // Blocks until the child has ended, so the file checks below cannot run while it is still
        // closing its databases.
        ASSERT_EQ(waitpid(program, &status, 0), program);
        // True only when a signal ended the process. A program that caught the signal, tidied up
        // and then called exit would fail here, even with a status that hints at the signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        // SQLite removes the -wal and -shm files when the last connection to a database closes
        // properly, so one left over means that a database was not closed. It would also mislead
        // the next round, which takes the -wal files as the sign that the program has started.
        for (const char* file : {"LOG.sqlite-wal", "LOG.sqlite-shm", "BUYER.sqlite-wal", "BUYER.sqlite-shm"}) {
            EXPECT_FALSE(std::filesystem::exists(file)) << file;
        }
        EXPECT_TRUE(std::filesystem::exists("LOG.sqlite"));
        EXPECT_FALSE(std::filesystem::exists("tovask-recovery.json")) << "no form held anything";
    }
}

// A procedure of the test's own with a window inside the frame, which keeps the toolbar presses it gets.
void keepToolbarPresses(const std::string& title, std::vector<int>& presses) {
    runtime::WindowDef def;
    def.title = title;
    def.width = 100;
    def.height = 50;
    def.kind = runtime::WindowKind::MdiChild;
    runtime::Window window(def);
    window.open();
    // Events are taken one at a time until CloseDown. Only Accepted events are kept, by control
    // number and in order of arrival, so the caller can check both which button was pressed and
    // how often.
    for (auto e = window.waitEvent(); e.kind != runtime::event::CloseDown; e = window.waitEvent()) {
        if (e.kind == runtime::event::Accepted) {
            presses.push_back(e.control);
        }
    }
}

TEST_F(ProgramTest, AToolbarPressReachesOnlyTheActiveProcedureWindow) {
    robot.startProgram();
    robot.window("").click("?STRING2");
    std::vector<int> first, second;
    robot.start([&] { keepToolbarPresses("First", first); });
    robot.start([&] { keepToolbarPresses("Second", second); });
    auto frame = robot.frame();
    auto* mdi = static_cast<QMainWindow*>(frame.window().widget())->findChild<QMdiArea*>();
    // The toolbar buttons start disabled and the two test windows do nothing to enable them, so
    // the test does it itself, and again after each change of active window, just before the
    // press.
    frame.window().enable(framework::toolbar::Down);
    // subWindowList gives the windows in order of creation by default, so index 0 is First and
    // index 1 is Second.
    mdi->setActiveSubWindow(mdi->subWindowList().at(0));
    robot.settle();
    frame.window().enable(framework::toolbar::Down);
    frame.press("?TOOLBAR:DOWN");
    EXPECT_EQ(first, std::vector<int>{2008});
    EXPECT_TRUE(second.empty());
    mdi->setActiveSubWindow(mdi->subWindowList().at(1));
    robot.settle();
    frame.window().enable(framework::toolbar::Down);
    frame.press("?TOOLBAR:DOWN");
    EXPECT_EQ(second, std::vector<int>{2008});
    // The second press must not have reached the first window too: its list still holds the one
    // press from before.
    EXPECT_EQ(first.size(), 1u);
}

// The viewer opens whole on the screen, beside the frame where there is room, and its list shows every
// topic's whole title.
TEST_F(ProgramTest, TheHelpMenuOpensTheHelpViewer) {
    robot.startProgram();
    QWidget* frame = robot.frame().window().widget();
    const QRect screen = frame->screen()->availableGeometry();
    // With the frame in the top left corner, all the width it does not need lies to its right,
    // which makes the room for the viewer predictable.
    frame->move(screen.topLeft());
    robot.menu("Help", "Contents");
    QWidget* viewer = nullptr;
    // The viewer is a top-level widget and is found by its object name; hidden widgets are passed
    // over, so one that exists but does not show fails the test.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "HelpViewer" && widget->isVisible()) {
            viewer = widget;
        }
    }
    ASSERT_TRUE(viewer);
    auto* page = viewer->findChild<QTextBrowser*>("HelpPage");
    EXPECT_TRUE(page->toPlainText().contains("Tovask Help"));
    robot.menu("Help", "How to Use Help");
    // The page pointer was taken before this menu command, so the command must show its topic in
    // the viewer already open; a second viewer would leave this page unchanged.
    EXPECT_TRUE(page->toPlainText().contains("search box"));

    EXPECT_TRUE(screen.contains(viewer->frameGeometry()))
        << "whole on the screen " << viewer->frameGeometry().x() << "," << viewer->frameGeometry().y() << " "
        << viewer->frameGeometry().width() << "x" << viewer->frameGeometry().height() << " in " << screen.width() << "x"
        << screen.height() << " frame " << frame->frameGeometry().width() << "x" << frame->frameGeometry().height();
    const QRect overlap = viewer->frameGeometry().intersected(frame->frameGeometry());
    // Standing apart is asked only when both widths fit: a frame of 600 and a viewer of 500 must
    // not overlap on a screen 1280 wide, but may on one 1024 wide, since together they need 1100.
    if (frame->frameGeometry().width() + viewer->frameGeometry().width() <= screen.width()) {
        EXPECT_TRUE(overlap.isEmpty()) << "beside the frame";
    }
    auto* topics = viewer->findChild<QListWidget*>("HelpTopics");
    ASSERT_GT(topics->count(), 5);
    for (int row = 0; row < topics->count(); ++row) {
        const QString title = topics->item(row)->text();
        // Measures the title in the list's own font against the viewport, which leaves out any
        // scroll bar beside it. A longer title or a larger font may therefore call for a wider
        // list.
        EXPECT_LE(topics->fontMetrics().horizontalAdvance(title), topics->viewport()->width() - 4)
            << title.toStdString() << " shows whole";
    }
}

// Every link of every help topic leads to a topic there is, and every topic is reached from the contents.
TEST(HelpTopics, EveryLinkLeadsToATopicAndEveryTopicIsReachedFromTheContents) {
    // A walk over the links, starting from index.html: reached holds every topic found so far, and
    // unread those whose own links have still to be followed.
    std::set<QString> topics, reached{"index.html"};
    std::vector<QString> unread{"index.html"};
    for (const QString& file : QDir(":/help").entryList({"*.html"}, QDir::Files)) {
        topics.insert(file);
    }
    ASSERT_TRUE(topics.contains("index.html"));
    // Captures the target up to the closing quote or a "#", so href="a.html#part" gives a.html. A
    // link with nothing before the "#", or one to an outside address, names no topic and fails
    // below.
    const QRegularExpression link("href=\"([^\"#]*)");
    while (!unread.empty()) {
        const QString topic = unread.back();
        unread.pop_back();
        QFile source(":/help/" + topic);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << topic.toStdString();
        const QString html = QString::fromUtf8(source.readAll());
        for (auto match = link.globalMatch(html); match.hasNext();) {
            const QString target = match.next().captured(1);
            EXPECT_TRUE(topics.contains(target)) << topic.toStdString() << " links to " << target.toStdString();
            // insert reports true only the first time a topic is added, so each page is read once
            // and pages that link to each other cannot keep the loop going.
            if (topics.contains(target) && reached.insert(target).second) {
                unread.push_back(target);
            }
        }
    }
    for (const QString& topic : topics) {
        EXPECT_TRUE(reached.contains(topic)) << topic.toStdString() << " is not reached from the contents";
    }
}

// The program's own icon, not the toolkit's logo nor the window system's default, on every kind of window:
// the frame, its windows inside, a form of its own, the splash and the help viewer.
TEST_F(ProgramTest, EveryWindowShowsTheProgramsIcon) {
    robot.startProgram();
    const QImage programIcon = QIcon(":/tovask.svg").pixmap(32).toImage();
    // Two null images compare equal, so without this check a missing icon resource could let
    // windows without an icon pass.
    ASSERT_FALSE(programIcon.isNull());
    const auto expectProgramIcon = [&](QWidget* widget, const std::string& what) {
        // The icons are compared as images drawn at the same size, pixel by pixel.
        EXPECT_EQ(widget->windowIcon().pixmap(32).toImage(), programIcon) << what;
    };
    // The splash has to be checked now, because the click on the next line closes it.
    expectProgramIcon(robot.window("").window().widget(), "the splash");
    robot.window("").click("?STRING2");
    robot.menu("Browse", "Browse the entire LOG file");
    robot.menu("Browse", "Browse the BUYER file");
    robot.window("Browse the LOG File").press("?INSERT:2");
    robot.menu("Help", "Contents");
    ASSERT_TRUE(robot.hasWindow("Adding a LOG Record"));
    auto* mdi = static_cast<QMainWindow*>(robot.frame().window().widget())->findChild<QMdiArea*>();
    // The two browse windows live inside the frame and are not top-level widgets, so they get a
    // loop of their own; the loop after it covers the rest.
    ASSERT_EQ(mdi->subWindowList().size(), 2);
    for (QMdiSubWindow* child : mdi->subWindowList()) {
        expectProgramIcon(child, child->windowTitle().toStdString());
    }
    // Counting the windows keeps the loop from passing on too few: if the form or the viewer were
    // not visible, its icon would go unchecked without notice.
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            expectProgramIcon(widget, widget->windowTitle().toStdString());
            ++windows;
        }
    }
    EXPECT_EQ(windows, 3) << "the frame, the form and the help viewer";
}

// Print Setup chooses the printer itself (here the file it prints to), and that choice is the printer
// that every print of the run starts from.
TEST_F(ProgramTest, PrintSetupChoosesThePrinterThatLaterPrintsUse) {
    robot.startProgram();
    robot.menu("File", "Print Setup ...");
    // A QPointer becomes null when its dialog is deleted, so the check after OK can be made
    // whether the dialog is hidden or already gone.
    QPointer<QPrintDialog> dialog;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "PrintSetup" && widget->isVisible()) {
            dialog = qobject_cast<QPrintDialog*>(widget);
        }
    }
    ASSERT_TRUE(dialog) << "the printer dialog, which can choose a printer";
    // The addresses are compared: the dialog must work on the shared printer object itself, since
    // a choice made on a copy would not reach later prints.
    EXPECT_EQ(dialog->printer(), &runtime::programPrinter());
    auto* file = dialog->findChild<QLineEdit*>("filename");
    ASSERT_TRUE(file);
    const QString chosen = QDir::current().absoluteFilePath("chosen.pdf");
    file->setText(chosen);
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), "OK");
    ok->click();
    robot.settle();
    EXPECT_TRUE(!dialog || !dialog->isVisible()) << "the dialog closed (and deleted itself)";
    EXPECT_EQ(runtime::programPrinter().outputFileName(), chosen);
    EXPECT_EQ(runtime::programPrinter().outputFormat(), QPrinter::PdfFormat);
}

} // namespace
