// SPDX-License-Identifier: GPL-3.0-or-later
// The log browse, the log form and the picker worked by keyboard: where Tab, Ctrl+Tab, Esc and Ctrl+F4
// go, where focus lands after the picker and the toolbar, the buyer name a form shows, and the
// desktop's keys (Ctrl+X, C and V, Ctrl+Q, F1).
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "support/ProcedureFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <functional>
#include <gtest/gtest.h>

namespace {

using support::WindowHandle;

// The two entries are picked so that the orders disagree: by requisition R1 comes first, while by
// buyer (5 before 7) and by vendor (Acme before Zed) R2 does. The first row of the list therefore
// tells which order is in force.
class KeysTest : public support::ProcedureFixture {
protected:
    KeysTest()
        : ProcedureFixture({.log = "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES "
                                   "('R1', 7, '1999-05-01', 'Zed'), ('R2', 5, '1999-05-02', 'Acme')"}) {}
    // The use name of the control that has the keyboard focus, "" when it lies outside the window.
    static std::string focused(WindowHandle& handle) {
        // Qt keeps one focus widget for the whole application and has none while no window is
        // active, hence the null test before the owner is compared. The window is asked for its
        // control after Qt has confirmed that the keyboard is really there.
        auto& w = handle.window();
        QWidget* widget = QApplication::focusWidget();
        return widget && runtime::Window::of(widget) == &w ? w.use(w.focus()) : std::string();
    }
    // Ends the program the fixture started, for a test that starts it afresh for each case.
    void endProgram() {
        // Closing the frame ends the program, and settling lets the windows go before the titles
        // are counted. The function returns void because ASSERT_TRUE leaves it with a plain
        // return.
        robot.frame().window().widget()->close();
        robot.settle();
        ASSERT_TRUE(robot.titles().empty());
    }
    // The viewer is a top level window of its own, outside what the robot's handles reach, so it
    // is found by object name. A hidden one does not count, which lets the tests read a null
    // result as "closed".
    static QWidget* helpViewer() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "HelpViewer" && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
};

TEST_F(KeysTest, TabAndShiftTabLeaveTheListAndWalkTheWindowsStops) {
    auto browse = openBrowse();
    ASSERT_EQ(focused(browse), "?BROWSE:1");
    // The stops start with the one after the list and end with the list itself, so eight Tabs make
    // a full circle. A control added to the window or moved in its order changes this table.
    const std::vector<std::string> forward = {"?INSERT:2",        "?CHANGE:2", "?DELETE:2", "?CURRENTTAB",
                                              "?LOG:REQUISITION", "?CLOSE",    "?HELP",     "?BROWSE:1"};
    for (const auto& expected : forward) {
        browse.key(Qt::Key_Tab);
        EXPECT_EQ(focused(browse), expected);
    }
    // The walk back skips the last stop, where the focus already is: the first one expected is
    // ?HELP and the last ?INSERT:2.
    for (auto stop = forward.rbegin() + 1; stop != forward.rend(); ++stop) {
        // Qt reports Shift+Tab as the key Backtab with Shift held, not as Tab.
        browse.key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(browse), *stop);
    }
    // One more step back goes from ?INSERT:2 round to the list, which also puts the focus where
    // the Down key below needs it.
    browse.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(browse), "?BROWSE:1");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R1") << "tabbing never moves the highlight";
    browse.key(Qt::Key_Down);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R2") << "the arrows do";
}

TEST_F(KeysTest, CtrlTabAndCtrlShiftTabChangeTheTabAndWithItTheOrder) {
    auto browse = openBrowse();
    // The steps are a chain that starts from tab 1, so each expected tab depends on the one
    // before: 2, 3, 2, 1, then back round to 5 and forward round to 1. None can be dropped or
    // moved alone.
    const struct {
        bool back;
        int tab;
        const char* first; // requisition of the first row in that tab's order
    } steps[] = {
        {false, 2, "R2"},                                   // By Buyer: buyer 5 first
        {false, 3, "R2"},                                   // By Vendor: Acme first
        {true, 2, "R2"},  {true, 1, "R1"}, {true, 5, "R1"}, // from the first tab back round to the last
        {false, 1, "R1"},
    };
    const int sheet = browse.window().control("?CURRENTTAB");
    for (const auto& step : steps) {
        if (step.back) {
            browse.key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            browse.key(Qt::Key_Tab, Qt::ControlModifier);
        }
        EXPECT_EQ(browse.window().selectedTab(sheet), step.tab);
        // Home brings the highlight to the first row, so the check sees the tab's order and not
        // the entry that happened to be highlighted before the change.
        browse.key(Qt::Key_Home);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), step.first) << "tab " << step.tab;
    }
    // The locator still takes what is typed on the list, in the order of the tab now chosen.
    browse.key(Qt::Key_Tab, Qt::ControlModifier).key(Qt::Key_Tab, Qt::ControlModifier);
    // Two steps from tab 1 have led to tab 3, the vendor order. The keys are typed while the list
    // has the focus, and it is the vendor locator that must receive them.
    browse.typeKeys("zed");
    EXPECT_EQ(focused(browse), "?LOG:VENDOR");
    // Leaving the locator carries out the search: lower case "zed" finds Zed, which is R1, and the
    // focus returns to the list.
    browse.key(Qt::Key_Tab);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R1");
    EXPECT_EQ(focused(browse), "?BROWSE:1");
}

TEST_F(KeysTest, EscPressesTheCancelOrCloseButtonOfFormsAndThePicker) {
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    form.key(Qt::Key_Escape);
    EXPECT_FALSE(robot.messageBox());
    EXPECT_FALSE(form.isOpen()) << "an unchanged form closes at once";

    browse.press("?CHANGE:2");
    auto changed = robot.window("Changing a LOG Record");
    // The Tab completes the entry, so the form already holds a changed value when Esc arrives and
    // has something to ask about.
    changed.type("?LOG:VENDOR", "New").key(Qt::Key_Tab);
    changed.key(Qt::Key_Escape);
    // This has to be an ASSERT, since the next line uses the box it finds.
    ASSERT_TRUE(robot.messageBox());
    EXPECT_EQ(robot.messageBox()->windowTitle(), "Save Record");
    robot.answer(QMessageBox::No);
    EXPECT_FALSE(changed.isOpen());

    browse.press("?INSERT:2");
    auto adding = robot.window("Adding a LOG Record");
    // No buyer has code 9, so leaving the entry opens the picker. Esc must then close the picker
    // and leave the form beneath it open.
    adding.type("?LOG:BUYER", "9").key(Qt::Key_Tab);
    auto picker = robot.window("Select a BUYER Record");
    picker.key(Qt::Key_Escape);
    EXPECT_FALSE(picker.isOpen());
    EXPECT_TRUE(adding.isOpen());
    EXPECT_EQ(focused(adding), "?LOG:BUYER") << "a cancelled pick goes back to the code";
}

TEST_F(KeysTest, EscClosesTheHelpViewerAndCtrlF4TheActiveBrowse) {
    auto browse = openBrowse();
    browse.press("?HELP");
    QWidget* viewer = helpViewer();
    ASSERT_TRUE(viewer);
    // The viewer has no handle to send keys through, so the key goes straight to the widget in it
    // that has the focus, or to the viewer itself when none has.
    QTest::keyClick(viewer->focusWidget() ? viewer->focusWidget() : viewer, Qt::Key_Escape);
    robot.settle();
    EXPECT_FALSE(helpViewer());

    // The second browse has the same title as the first and is the active one because it was
    // opened last. The two handles tell them apart, and the count at the end confirms that one is
    // left.
    auto other = openBrowse();
    other.key(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_FALSE(other.isOpen());
    EXPECT_TRUE(browse.isOpen()) << "only the active window closes";
    EXPECT_EQ(robot.windows("Browse the LOG File").size(), 1u);
}

TEST_F(KeysTest, AfterAPickFocusIsOnTheEntryAfterTheBuyerCode) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    // These keys go to whatever has the focus, so the test also relies on the form opening on the
    // requisition and on Tab leading from there to the buyer code.
    form.typeKeys("R9").key(Qt::Key_Tab);
    form.typeKeys("9").key(Qt::Key_Tab);
    auto picker = robot.window("Select a BUYER Record");
    // The picker starts on buyer 5, so one Down reaches buyer 7, and Return takes it. The code is
    // shown with three digits, 007, in place of the 9 that was typed.
    picker.key(Qt::Key_Down).key(Qt::Key_Return);
    EXPECT_EQ(form.text("?LOG:BUYER"), "007");
    EXPECT_EQ(focused(form), "?LOG:DATE_IN");
}

TEST_F(KeysTest, AfterAToolbarPressFocusIsBackOnTheEntryThatHadIt) {
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    // No Tab follows, so the vendor is still being typed when the toolbar is used.
    form.type("?LOG:VENDOR", "Mine");
    // A click on the frame's toolbar makes the frame the active window, as the desktop does.
    auto frame = robot.frame();
    frame.window().widget()->activateWindow();
    robot.settle();
    // If the frame had not really become active, finding the form active after the press would
    // prove nothing.
    ASSERT_EQ(QApplication::activeWindow(), frame.window().widget());
    frame.press("?TOOLBAR:HISTORY");
    EXPECT_EQ(QApplication::activeWindow(), form.window().widget());
    EXPECT_EQ(focused(form), "?LOG:VENDOR");
    // The single X also shows that "Mine" is gone: had it stayed, the text would hold more than
    // the one letter.
    form.typeKeys("X");
    EXPECT_EQ(form.text("?LOG:VENDOR"), "X") << "the recalled value (blank before any completion), then the typing";
}

TEST_F(KeysTest, TheBuyerNameIsBlankForANewEntryAndAfterACancelledPick) {
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto changing = robot.window("Changing a LOG Record");
    EXPECT_EQ(changing.text("?BUY:NAME"), "Buyer 7");
    changing.press("?CANCEL");

    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    EXPECT_EQ(form.text("?LOG:BUYER"), "000");
    EXPECT_EQ(form.text("?BUY:NAME"), "") << "a new entry has no buyer yet";

    // Code 5 is on file, so its name appears without a picker. It is entered first so that a name
    // left over from it would show up after the failed code 9.
    form.type("?LOG:BUYER", "5").key(Qt::Key_Tab);
    EXPECT_EQ(form.text("?BUY:NAME"), "Buyer 5");
    form.type("?LOG:BUYER", "9").key(Qt::Key_Tab);
    auto picker = robot.window("Select a BUYER Record");
    picker.key(Qt::Key_Down); // looks at buyer 7, then thinks better of it
    picker.press("?CLOSE");
    // Closing the picker without a choice leaves the typed code in the entry, shown as 009, while
    // the name is blanked.
    EXPECT_EQ(form.text("?LOG:BUYER"), "009");
    EXPECT_EQ(form.text("?BUY:NAME"), "") << "no buyer has code 9: neither the one before nor the one looked at";
}

TEST_F(KeysTest, TheEditMenuShowsCtrlXCAndVAndNoOtherItemChanges) {
    auto* bar = static_cast<QMainWindow*>(robot.frame().window().widget())->menuBar();
    std::vector<std::string> shown;
    // This looks at the items directly in each menu of the bar and gathers those with a shortcut.
    // Comparing the whole list fixes the three texts and their order, and fails as soon as another
    // item gains a shortcut.
    for (QAction* menu : bar->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (!item->shortcut().isEmpty()) {
                shown.push_back(item->text().toStdString() + " " + item->shortcut().toString().toStdString());
            }
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Cu&t Ctrl+X", "&Copy Ctrl+C", "&Paste Ctrl+V"}));
}

TEST_F(KeysTest, CtrlXCAndVActOnTheEntryWithTheFocusAndOnNoOther) {
    auto browse = openBrowse();
    auto* locator = static_cast<QLineEdit*>(browse.widget("?LOG:REQUISITION"));
    browse.type("?LOG:REQUISITION", "R2");
    // Copying leaves the selection standing, so the cut that follows takes the same text and
    // empties the entry.
    locator->selectAll();
    browse.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "R2");
    browse.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(locator->text().toStdString(), "");
    // After the first paste the cursor stands behind the text, so the second adds to it and gives
    // R2R2. Pasting does not use up the clipboard.
    browse.key(Qt::Key_V, Qt::ControlModifier).key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(locator->text().toStdString(), "R2R2");

    // A known text replaces the earlier copy, so that R2R2 on the clipboard could come from
    // nothing but a wrong copy out of the locator.
    QApplication::clipboard()->setText("before");
    browse.window().select(browse.window().control("?BROWSE:1"));
    browse.key(Qt::Key_C, Qt::ControlModifier);
    // The check is for inequality because the list may put text of its own on the clipboard; what
    // matters is that it is not the locator's.
    EXPECT_NE(QApplication::clipboard()->text().toStdString(), "R2R2") << "the list is not the entry last worked in";
    browse.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(locator->text().toStdString(), "R2R2") << "nothing is pasted into an entry that has not the focus";
}

TEST_F(KeysTest, CtrlQEndsTheProgramAsExitDoesFromAnyWindow) {
    // Each case is a function and not a ready handle, because its window can be opened only once
    // that case's program runs.
    const struct {
        const char* where;
        std::function<WindowHandle()> open;
    } places[] = {
        {"the frame",
         [&] {
             return robot.frame();
         }},
        {"a browse",
         [&] {
             return openBrowse();
         }},
        {"a form",
         [&] {
             openBrowse().press("?CHANGE:2");
             return robot.window("Changing a LOG Record");
         }},
    };
    // The fixture's program has to end before the loop, where every case starts one of its own.
    endProgram();
    for (const auto& place : places) {
        // This robot starts the program, while the openers and the checks go through the fixture's
        // robot, which sees the same windows. It lives for one pass of the loop.
        support::Robot program;
        program.startProgram();
        place.open().key(Qt::Key_Q, Qt::ControlModifier);
        // An empty list of titles means that the frame and the windows in it are gone, and the
        // absence of a message box that nothing was asked on the way.
        EXPECT_TRUE(robot.titles().empty()) << place.where;
        EXPECT_FALSE(robot.messageBox()) << place.where;
    }
}

TEST_F(KeysTest, F1ShowsTheHelpOfTheWindowTheUserWorksIn) {
    // The topic is the name of the help page without its ending: "BrowseLOG" stands for
    // BrowseLOG.html.
    const struct {
        const char* where;
        std::function<WindowHandle()> open;
        const char* topic;
    } places[] = {
        {"the frame alone", [&] { return robot.frame(); }, "index"},
        {"the log browse", [&] { return openBrowse(); }, "BrowseLOG"},
        {"the log form",
         [&] {
             openBrowse().press("?INSERT:2");
             return robot.window("Adding a LOG Record");
         },
         "UpdateLOG"},
        {"the picker",
         [&] {
             openBrowse().press("?INSERT:2");
             // The unknown code 9 is what brings up the picker over the form.
             robot.window("Adding a LOG Record").type("?LOG:BUYER", "9").key(Qt::Key_Tab);
             return robot.window("Select a BUYER Record");
         },
         "SelectBUYER"},
        {"the view's range prompt",
         [&] {
             robot.menu("Browse", "Browse the LOG file for a month");
             return robot.window("Select Date Range to View");
         },
         "SelectViewRange"},
        {"the purge's prompt",
         [&] {
             robot.menu("Edit", "Purge Date Range from LOG File");
             return robot.window("Select Date Range to Purge");
         },
         "PurgeLogRange"},
        {"the month's view",
         [&] {
             robot.menu("Browse", "Browse the LOG file for a month");
             auto prompt = robot.window("Select Date Range to View");
             prompt.type("?STARTING_DATE", "06/01/1999").key(Qt::Key_Tab);
             prompt.type("?ENDING_DATE", "06/30/1999").key(Qt::Key_Tab);
             prompt.press("?OKBUTTON");
             // The desktop gives the keyboard back to the frame once the prompt has gone.
             robot.frame().window().widget()->activateWindow();
             robot.settle();
             // The month's view has the same title as the plain log browse, so it is the topic,
             // BrowseLOGRange against BrowseLOG, that shows which of the two answered F1.
             return robot.windows("Browse the LOG File").back();
         },
         "BrowseLOGRange"},
        {"the buyer browse",
         [&] {
             robot.menu("Browse", "Browse the BUYER file");
             return robot.window("Browse the BUYER File");
         },
         "BrowseBUYER"},
    };
    endProgram();
    for (const auto& place : places) {
        support::Robot program;
        program.startProgram();
        program.window("").click("?STRING2");
        place.open().key(Qt::Key_F1);
        QWidget* viewer = helpViewer();
        // Without a viewer the next line would use a null pointer, so the test stops at the first
        // place that shows none.
        ASSERT_TRUE(viewer) << place.where;
        const QUrl shown = viewer->findChild<QTextBrowser*>("HelpPage")->source();
        // The comparison takes the last part of the page's address, so the folder the help lies in
        // does not matter.
        EXPECT_EQ(shown.fileName().toStdString(), std::string(place.topic) + ".html") << place.where;
    }
}

// F1 in a list's popup menu, where Copy's companions Export and Print are, shows the topic of the list's
// commands; the menu goes without a choice, and the list is as it was.
TEST_F(KeysTest, F1InAListsPopupMenuShowsTheHelpOfItsCommands) {
    auto browse = openBrowse();
    browse.key(Qt::Key_Menu);
    // A popup menu has no handle either. Qt names the one that is open, and the key is sent to it
    // directly.
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_F1);
    robot.settle();
    QWidget* viewer = helpViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->findChild<QTextBrowser*>("HelpPage")->source().fileName().toStdString(), "ListCommands.html");
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_TRUE(robot.hasWindow("Browse the LOG File"));
    EXPECT_FALSE(robot.hasWindow("Adding a LOG Record")) << "nothing chosen";
}

} // namespace
