// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager's update cycle, popup menu and toolbar, over a file of the tests' own, in a
// window inside the real frame.
#include "framework/BrowseManager.h"

#include "app/Program.h"
#include "core/Wait.h"
#include "data/Globals.h"
#include "framework/FileManager.h"
#include "framework/Level.h"
#include "framework/Resizer.h"
#include "framework/WindowManager.h"
#include "gui/Events.h"
#include "support/Robot.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace testfiles;
namespace level = framework::level;

// Each call builds a fresh definition of the browse window. The tests find its controls by the
// names given here, so a name changed here must change in openBrowse and in the tests. The second
// column's @N03@ picture pads MAKER to three digits, which is why a value of 12 is read back from
// the list as "012".
runtime::WindowDef partsWindow() {
    runtime::WindowDef def;
    def.title = "Parts";
    def.width = 160;
    def.height = 150;
    // As an MDI child the window lives inside the frame's QMdiArea, where the toolbar test looks
    // it up through subWindowList().
    def.kind = runtime::WindowKind::MdiChild;
    def.resizable = true;
    using runtime::control, runtime::ControlKind;
    def.controls = {
        control("?BROWSE:1", ControlKind::List, "60L(2)|M~NAME~L(2)@s10@20R(2)|M~MAKER~C(0)@N03@", 4, 4, 150, 100),
        control("?INSERT:2", ControlKind::Button, "&Insert", 4, 110, 45, 14),
        control("?CHANGE:2", ControlKind::Button, "&Change", 54, 110, 45, 14),
        control("?DELETE:2", ControlKind::Button, "&Delete", 104, 110, 45, 14),
    };
    // Index 2 is ?CHANGE:2, counting the list as 0. Enter therefore stands for Change, and
    // reordering the controls would move the default to another button.
    def.controls[2].flags = runtime::flags::Default;
    return def;
}

// One call of the test's form. The name is held as a string of its own because the form goes on to
// overwrite the buffer it was read from.
struct Call {
    int request;
    std::string name; // what the buffer held when the form was called
};

// Runs the whole program with one parts file and lets each test script the form that the browse
// calls. A test adds records, opens the browse, fills navigations and answers if it needs them,
// then works the window by key, mouse or button. Afterwards it compares calls with what the list
// shows.
class BrowseManagerTest : public ::testing::Test {
protected:
    // The program has to be running before the file manager is set up, since that takes the global
    // ErrorManager. The `true` lets open() create the missing file, so each test starts from an
    // empty one.
    void SetUp() override {
        robot.startProgram();
        robot.window("").click("?STRING2"); // the splash goes
        parts.init({&ErrorManager, &partLayout(), part.image(), true, 10});
        ASSERT_EQ(parts.open(), level::GoAhead);
    }
    // The frame is closed and its events are run before parts is released, because a browse that
    // is still open works on that file manager.
    void TearDown() override {
        robot.frame().window().widget()->close();
        robot.settle();
        parts.release();
    }
    // Goes through the shared buffer, so the added record stays in it afterwards. A failed ASSERT
    // here leaves only this helper; the calling test carries on.
    void add(const char* name, int maker) {
        part.NAME.set(name);
        part.MAKER.set(maker);
        ASSERT_EQ(parts.insert(), level::GoAhead);
    }
    // A browse of parts by name; its "form" is the test's own: it records the call and answers.
    support::WindowHandle openBrowse() {
        // The browse and its managers are locals of this lambda and live until manager.run()
        // returns, that is, as long as the window is worked in. The window is declared first and
        // so destroyed last, after the managers that were initialised with it.
        robot.start([this] {
            runtime::Window window(partsWindow());
            framework::WindowManager manager;
            framework::BrowseManager browse;
            framework::Resizer resizer;
            manager.init(window);
            // The manager gets the address of the global, not its value, so a code that form()
            // stores during a call can be seen once the form has returned.
            manager.setNavigation(&NavigationRequest);
            // The toolbar manager belongs to the fixture, so two browses opened in one test share
            // it.
            manager.addToolbar(&toolbar);
            const int list = window.control("?BROWSE:1");
            manager.setFirstField(list);
            browse.init(manager, list, parts);
            window.open();
            framework::BrowseManager::Order byName;
            byName.key = PartKeyName;
            byName.step = framework::BrowseManager::Step::Alphabetic;
            browse.addOrder(byName);
            browse.addPair({0, 0});
            browse.addPair({0, 1});
            resizer.init(manager);
            // These three buttons are the ones the tests expect to be disabled on an empty list
            // and mirrored in the popup menu.
            browse.setUpdateButtons(window.control("?INSERT:2"), window.control("?CHANGE:2"),
                                    window.control("?DELETE:2"));
            browse.setToolbarTarget(true);
            // Puts form() in the place of a real update form, so no second window opens and the
            // answer comes back at once.
            browse.setUpdateProcedure([this](int request) { return form(request); });
            manager.run();
        });
        return robot.window("Parts");
    }
    // Stands in for the update form. It records the call, takes the next navigation code, takes
    // the next answer, and only then touches the file. Empty queues mean no navigation and a
    // completed form, so a test scripts only what differs from that.
    int form(int request) {
        // Recorded before anything else, because the insert and change branches below alter the
        // buffer.
        calls.push_back({request, part.NAME.text()});
        // Set on each call, even a cancelled one, so a code from an earlier call cannot linger.
        // With {Down, 0} the first call leaves Down and the second leaves 0, as does each call
        // after the queue has run out.
        NavigationRequest = navigations.empty() ? 0 : navigations.front();
        if (!navigations.empty()) {
            navigations.erase(navigations.begin());
        }
        // A false answer is used up and ends the call before the file is written, so {false}
        // cancels the first call and lets the later ones complete.
        if (!answers.empty() && !answers.front()) {
            answers.erase(answers.begin());
            return ResponseCancelled;
        }
        if (!answers.empty()) {
            answers.erase(answers.begin());
        }
        // Change and Delete do not fetch anything themselves. They act on the record the browse
        // has already brought into the buffer, so a wrong row there shows up in the file and in
        // the list.
        switch (request) {
        case framework::request::Insert:
            // This call is already counted, so the first insert after an empty calls list is named
            // "new1" and the next "new2". The names stay apart as long as calls is not cleared
            // between inserts.
            part.NAME.set("new" + std::to_string(calls.size()));
            return parts.insert() == level::GoAhead ? ResponseCompleted : ResponseCancelled;
        case framework::request::Change:
            // The added one makes a change visible in the list: a part added with maker 1 shows
            // "002" after one change.
            part.MAKER.set(part.MAKER.value() + 1);
            return parts.file().put().ok() ? ResponseCompleted : ResponseCancelled;
        case framework::request::Delete:
            return parts.file().erase().ok() ? ResponseCompleted : ResponseCancelled;
        }
        // A request that is none of the three counts as cancelled.
        return ResponseCancelled;
    }
    // Reads the first cell of the selected row from the list control rather than the record
    // buffer, so it tests what the user sees.
    std::string highlighted(support::WindowHandle& browse) {
        auto& w = browse.window();
        const int list = w.control("?BROWSE:1");
        return w.cell(list, w.selection(list), 0);
    }

    // Members are destroyed in reverse order, so the folder outlasts the robot and the file
    // manager declared below it.
    support::TempFolder folder;
    support::TestClock testClock;
    support::Robot robot;
    // parts works on this record's image, so the record is declared before it and destroyed after
    // it.
    Part part;
    framework::FileManager parts;
    framework::ToolbarManager toolbar;
    std::vector<Call> calls;
    std::vector<int> navigations; // what each form call leaves in NavigationRequest
    std::vector<bool> answers;    // false: the form is cancelled
};

// With no row to act on, Change and Delete have to be disabled, and their keys must not reach the
// form either. The first insert gives the list a row and so enables Change.
TEST_F(BrowseManagerTest, OnAnEmptyFileOnlyInsertActsAndTheNewRecordIsHighlighted) {
    auto browse = openBrowse();
    EXPECT_FALSE(browse.isEnabled("?CHANGE:2"));
    EXPECT_FALSE(browse.isEnabled("?DELETE:2"));
    browse.key(Qt::Key_Delete).key(Qt::Key_Return);
    EXPECT_TRUE(calls.empty()) << "Delete and Enter (Change is the default) do nothing on an empty list";
    browse.key(Qt::Key_Insert);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request, framework::request::Insert);
    EXPECT_EQ(calls[0].name, "") << "an insert starts from a cleared record";
    // The form names its record after the number of calls so far, here one, so the highlighted row
    // can only be the one just inserted.
    EXPECT_EQ(highlighted(browse), "new1");
    EXPECT_TRUE(browse.isEnabled("?CHANGE:2"));
}

// Covers the ways to reach a row: double click, Ctrl+Enter and the Delete key. The rows start as
// a, b, c, each with maker 1.
TEST_F(BrowseManagerTest, ChangeAndDeleteActOnTheHighlightedRowAndTheListFollows) {
    for (const char* name : {"a", "b", "c"}) {
        add(name, 1);
    }
    auto browse = openBrowse();
    // Moves the highlight to b first, so the double click on row 0 must take the row under the
    // mouse and not the one already highlighted.
    browse.key(Qt::Key_Down);
    browse.clickRow("?BROWSE:1", 0, Qt::LeftButton, true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request, framework::request::Change);
    EXPECT_EQ(calls[0].name, "a") << "a double click on a row changes the row under the mouse";
    // The double click left the highlight on a, so one step down reaches b, which Ctrl+Enter then
    // changes from 001 to 002.
    browse.key(Qt::Key_Down);
    browse.key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(calls.back().name, "b");
    EXPECT_EQ(browse.window().cell(browse.window().control("?BROWSE:1"), 1, 1), "002") << "the change is shown";
    browse.key(Qt::Key_Delete);
    EXPECT_EQ(calls.back().request, framework::request::Delete);
    // Deleting b leaves a and c, and the highlight moves to c, which has taken b's place at row 1.
    EXPECT_EQ(browse.window().rowCount(browse.window().control("?BROWSE:1")), 2);
    EXPECT_EQ(highlighted(browse), "c") << "the page closes up on the row after the deleted one";
}

TEST_F(BrowseManagerTest, ANavigationCodeLeftByTheFormMovesAndCallsItAgain) {
    for (const char* name : {"a", "b", "c", "d"}) {
        add(name, 1);
    }
    auto browse = openBrowse();
    // The call on a leaves Down, so the browse moves to b and calls again. That call leaves Down
    // too, which leads to c, where 0 ends the chain after three calls.
    navigations = {framework::toolbar::Down, framework::toolbar::Down, 0};
    browse.press("?CHANGE:2");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "a");
    EXPECT_EQ(calls[1].name, "b");
    EXPECT_EQ(calls[2].name, "c");
    EXPECT_EQ(highlighted(browse), "c");
    EXPECT_EQ(NavigationRequest, 0);

    // Clearing the list restarts the form's naming, so the two inserts below add "new1" and
    // "new2", neither of which is in the file yet.
    calls.clear();
    navigations = {framework::toolbar::Down, 0}; // next record during an insert: another insert
    browse.press("?INSERT:2");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].request, framework::request::Insert);
    EXPECT_EQ(calls[1].request, framework::request::Insert);
}

TEST_F(BrowseManagerTest, ACancelledFormLeavesTheSameRecordHighlighted) {
    for (const char* name : {"a", "b"}) {
        add(name, 1);
    }
    auto browse = openBrowse();
    browse.key(Qt::Key_Down);
    // Only the one call made by the button is cancelled. The highlight was moved off the first row
    // beforehand, so a list that fell back to its top would be noticed.
    answers = {false};
    browse.press("?CHANGE:2");
    EXPECT_EQ(highlighted(browse), "b");
}

TEST_F(BrowseManagerTest, ThePopupMenuMirrorsTheButtons) {
    add("a", 1);
    auto browse = openBrowse();
    QMenu* menu = nullptr;
    // The menu is inspected from a timer because it exists only while it is open, and the right
    // click may not return until it has closed. The timer therefore has to be started before the
    // click.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The cast to QMenu rests on the object name alone, so no other kind of top-level
            // widget may carry the name "PopupMenu".
            if (widget->objectName() == "PopupMenu" && widget->isVisible()) {
                menu = static_cast<QMenu*>(widget);
            }
        }
        if (!menu) {
            return;
        }
        // Stopped before the checks, so that a further timeout cannot trigger Change a second
        // time.
        poll.stop();
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (disabled)"));
        }
        EXPECT_EQ(texts, (QStringList{"&Insert", "&Change", "&Delete", "-", "Export to CSV\u2026", "Print\u2026",
                                      "Find\u2026"}));
        // Action 1 is "&Change", after "&Insert" at 0. Triggering an action from code does not
        // close its menu, so the menu is hidden explicitly.
        menu->actions().at(1)->trigger();
        menu->hide();
    });
    poll.start(0);
    browse.clickRow("?BROWSE:1", 0, Qt::RightButton);
    robot.settle();
    // By now the menu may be gone. The pointer is only compared with null here and not followed.
    ASSERT_TRUE(menu) << "the popup menu opened";
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request, framework::request::Change);
}

// Edit > Copy takes the highlighted row of the list the user works in, also when choosing from the
// menu bar has taken the focus from it; an entry worked in before the list is not what is copied.
TEST_F(BrowseManagerTest, CopyPutsTheHighlightedRowWithItsHeadersOnTheClipboard) {
    add("bolt", 7);
    add("nut", 12);
    auto browse = openBrowse();
    auto* menuBar = static_cast<QMainWindow*>(robot.frame().window().widget())->menuBar();
    // The first pass chooses Copy with the list still in focus, the second after the menu bar has
    // taken the focus. Both must give the same text.
    for (const bool menuTakesFocus : {false, true}) {
        // Fresh text before each pass keeps the second from succeeding on what the first one
        // copied.
        QApplication::clipboard()->setText("before");
        // The browse is ordered by name, so row 1 is "nut", below "bolt".
        browse.clickRow("?BROWSE:1", 1);
        if (menuTakesFocus) {
            robot.frame().window().widget()->activateWindow();
            menuBar->setFocus(Qt::MenuBarFocusReason);
            robot.settle();
        }
        robot.menu("Edit", "Copy");
        // The cells are copied as displayed, so maker 12 arrives as "012". A tab parts the columns
        // and a newline ends both the header line and the row.
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "NAME\tMAKER\nnut\t012\n") << menuTakesFocus;
    }
}

TEST_F(BrowseManagerTest, TheFrameToolbarWorksOnTheActiveBrowse) {
    for (const char* name : {"a", "b", "c"}) {
        add(name, 1);
    }
    auto browse = openBrowse();
    auto frame = robot.frame();
    auto* mdi = static_cast<QMainWindow*>(frame.window().widget())->findChild<QMdiArea*>();
    // The toolbar follows the active child window, so the browse is made active and the events are
    // run before the button states are read.
    mdi->setActiveSubWindow(mdi->subWindowList().back());
    robot.settle();
    EXPECT_TRUE(frame.isEnabled("?TOOLBAR:DOWN"));
    EXPECT_TRUE(frame.isEnabled("?TOOLBAR:INSERT"));
    EXPECT_TRUE(frame.isEnabled("?TOOLBAR:CHANGE"));
    // openBrowse sets up insert, change and delete but no selecting, and no form is open whose
    // history could be recalled.
    EXPECT_FALSE(frame.isEnabled("?TOOLBAR:SELECT"));
    EXPECT_FALSE(frame.isEnabled("?TOOLBAR:HISTORY"));
    EXPECT_EQ(frame.widget("?TOOLBAR:INSERT")->toolTip().toStdString(), "Insert a new Record");
    // The highlight goes from a to b with Down and to c with Bottom, so the Change that follows
    // must reach the form with c.
    frame.press("?TOOLBAR:DOWN");
    EXPECT_EQ(highlighted(browse), "b");
    frame.press("?TOOLBAR:BOTTOM");
    EXPECT_EQ(highlighted(browse), "c");
    frame.press("?TOOLBAR:CHANGE");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "c");
}

// The progress of a long export keeps the windows of its own thread waiting, and only those: the frame
// and another thread's browse stay usable, as they do beside a form; once it is done the browse is
// usable again.
TEST_F(BrowseManagerTest, TheProgressOfAnExportKeepsOnlyItsOwnThreadsWindowsWaiting) {
    // One statement on a second connection adds 60000 rows far faster than add() could, enough for
    // the export to show its progress. i % 999 keeps the maker between 0 and 998, which fits the
    // three digits of its column.
    ASSERT_EQ(OtherConnection(parts.file().path())
                  .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                        "INSERT INTO PART (NAME, MAKER, MADE) SELECT 'p' || i, i % 999, '' FROM n"),
              0);
    // Supplies the file name that the export would otherwise ask the user for.
    support::ScriptedDialogs dialogs;
    dialogs.file = (folder.path() / "parts.csv").string();
    // Both windows are titled "Parts", so the returned handles are dropped and the two are fetched
    // together below.
    openBrowse();
    openBrowse();
    auto browses = robot.windows("Parts");
    ASSERT_EQ(browses.size(), 2u);
    auto& exporting = browses[0];
    auto& other = browses[1];
    // The states hold only while the progress is up, so the timer stores them here and the test
    // checks them after the export.
    struct Seen {
        bool modal, exportingUsable, otherUsable, frameUsable;
    };
    std::optional<Seen> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Only the first sighting counts; later timeouts leave the stored states alone.
            if (widget->objectName() == "Progress" && widget->isVisible() && !seen) {
                seen = Seen{widget->isModal() || QApplication::activeModalWidget() != nullptr,
                            exporting.window().widget()->isEnabled(), other.window().widget()->isEnabled(),
                            robot.frame().window().widget()->isEnabled()};
            }
        }
    });
    poll.start(0);
    // The export is quicker than one breath between its chunks: let it breathe at each, so that the
    // event loop runs while the progress shows.
    runtime::setBreathInterval(0);
    exporting.choosePopup("?BROWSE:1", 0, "Export to CSV\u2026");
    // Runs the event loop until the exported file exists. The limit of 1000 rounds turns an export
    // that never writes its file into a failed check instead of a hang.
    for (int round = 0; round < 1000 && !QFile::exists(QString::fromStdString(*dialogs.file)); ++round) {
        robot.settle();
    }
    poll.stop();
    // Ends the zero interval before the first assertion, because a failing ASSERT_TRUE would leave
    // the test at once and let the interval carry over into later tests.
    runtime::setBreathInterval(15);
    ASSERT_TRUE(seen) << "a long export shows its progress";
    EXPECT_FALSE(seen->modal) << "modal to its own thread's windows only";
    EXPECT_FALSE(seen->exportingUsable) << "the browse waits for its export";
    EXPECT_TRUE(seen->otherUsable) << "another thread's browse does not";
    EXPECT_TRUE(seen->frameUsable);
    EXPECT_TRUE(exporting.window().widget()->isEnabled()) << "usable again once done";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(*dialogs.file)));
}

} // namespace

namespace {

// Change or Delete on a row whose entry another program deleted after it was listed, and whose row id
// may meanwhile belong to a new entry: the form is never called, nothing is written or deleted, the
// user is told and the list shows the file as it is.
struct GoneRow {
    // Becomes the last part of the test's name through the generator at the end of the file, so it
    // has to be unique and made only of letters, digits and underscores.
    const char* name;
    int request;
    // SQL run on a second connection once the list is loaded, so the browse still shows a row that
    // the file no longer has.
    const char* elsewhere;
    std::vector<std::string> listed; // the names the list shows afterwards
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of GoneRow.
// Failures then print the case name instead of the raw bytes of the struct.
void PrintTo(const GoneRow& c, std::ostream* out) {
    *out << c.name;
}

class BrowseGoneRowTest : public BrowseManagerTest, public ::testing::WithParamInterface<GoneRow> {};

TEST_P(BrowseGoneRowTest, IsARetrievalErrorAndTheListReloads) {
    const GoneRow& c = GetParam();
    for (const char* name : {"a", "b", "c"}) {
        add(name, 1);
    }
    auto browse = openBrowse();
    // Goes to the last row, c, which is the entry that both SQL texts delete.
    browse.key(Qt::Key_End);
    ASSERT_EQ(highlighted(browse), "c");
    ASSERT_EQ(OtherConnection(parts.file().path()).exec(c.elsewhere), 0);
    browse.press(c.request == framework::request::Change ? "?CHANGE:2" : "?DELETE:2");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Record Retrieval Error");
    EXPECT_EQ(box->text().toStdString(), "Error: (Record Not Available (33)) attempting to access a record from the "
                                         "PART file.  Returning to previous window.");
    robot.answer(QMessageBox::Ok);
    // One answer must be enough: no second message may follow the first.
    EXPECT_FALSE(robot.messageBox());
    EXPECT_TRUE(calls.empty()) << "the form is not called";
    auto& w = browse.window();
    const int list = w.control("?BROWSE:1");
    // Each row is gathered as name and displayed maker, such as "a:001". In the reuse cases
    // "d:009" shows that the list was read again and not just shortened by a row.
    std::vector<std::string> listed;
    for (int row = 0; row < w.rowCount(list); ++row) {
        listed.push_back(w.cell(list, row, 0) + ":" + w.cell(list, row, 1));
    }
    EXPECT_EQ(listed, c.listed);
}

// c is the last of the three entries added and so has the highest row id. In an ordinary SQLite
// table that id is free again once c is deleted, which the reuse cases depend on.
constexpr const char* deleted = "DELETE FROM PART WHERE NAME = 'c'";
// The freed row id goes to the next entry added.
constexpr const char* replaced =
    "DELETE FROM PART WHERE NAME = 'c'; INSERT INTO PART (NAME, MAKER, MADE) VALUES ('d', 9, '')";

// Both requests are run against both SQL texts. A plain deletion leaves two rows, while a reused
// row id leaves three, with d untouched by the Change or Delete meant for c.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowseGoneRowTest,
    ::testing::Values(GoneRow{"ChangeDeleted", framework::request::Change, deleted, {"a:001", "b:001"}},
                      GoneRow{"DeleteDeleted", framework::request::Delete, deleted, {"a:001", "b:001"}},
                      GoneRow{"ChangeRowIdReused", framework::request::Change, replaced, {"a:001", "b:001", "d:009"}},
                      GoneRow{"DeleteRowIdReused", framework::request::Delete, replaced, {"a:001", "b:001", "d:009"}}),
    [](const ::testing::TestParamInfo<GoneRow>& info) { return std::string(info.param.name); });

} // namespace
