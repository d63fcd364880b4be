// SPDX-License-Identifier: GPL-3.0-or-later
// The log browse as a user works with it, inside the real program: its lists, figures and locators,
// several windows at once, the toolbar and the end of the program, and entries that other stations
// change under an open form.
#include "core/Picture.h"
#include "data/Globals.h"
#include "log/LogFixture.h"
#include "support/Robot.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using support::WindowHandle;

class LogTest : public logtests::LogFixture {};

// The server ends the program's connections (a restart): the next move connects again without a
// word. A list that cannot be read at all (no connection to be had) says so, once, and keeps the rows
// it showed, rather than going blank without a word.
TEST_F(LogTest, AListThatCannotBeReadSaysSoAndKeepsItsRows) {
    if (!support::onServer()) {
        GTEST_SKIP() << "a file kept in the folder is always there to read";
    }
    sql("INSERT INTO LOG (REQUISITION, BUYER) VALUES ('A-1', 5), ('A-2', 5), ('A-3', 7)");
    auto browse = openBrowse();
    browse.clickRow("?BROWSE:1", 1);
    ASSERT_EQ(browse.highlighted("?BROWSE:1", 0), "A-2");
    endConnections();
    browse.key(Qt::Key_End);
    EXPECT_FALSE(robot.messageBox()) << "connected again";
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "A-3");

    browse.key(Qt::Key_Home);
    allowConnections(false);
    endConnections();
    browse.key(Qt::Key_End);
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "File Load Error");
    EXPECT_EQ(box->text().toStdString().rfind("LOG File Load Error.  Error: Cannot connect to the server", 0), 0u)
        << box->text().toStdString();
    robot.answer(QMessageBox::Ok);
    EXPECT_FALSE(robot.messageBox()) << "told once";
    auto& w = browse.window();
    EXPECT_EQ(w.rowCount(w.control("?BROWSE:1")), 3);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "A-1") << "the page and its highlight as they were";
    browse.press("?CHANGE:2");
    box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Record Retrieval Error");
    robot.answer(QMessageBox::Ok);
    EXPECT_FALSE(robot.messageBox()) << "one failure, one message";
    EXPECT_FALSE(robot.hasWindow("Changing a LOG Record"));
    allowConnections(true);
    browse.key(Qt::Key_End);
    EXPECT_FALSE(robot.messageBox());
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "A-3");
}

TEST_F(LogTest, TheStatisticsCountEveryEntryAndAverageTheCompletedOnes) {
    const struct {
        const char* rows; // VALUES of (REQUISITION, BUYER, DATE_COMPLETED, DAYS)
        const char* average;
        const char* count;
    } cases[] = {
        {"('A', 5, '1999-06-01', 3), ('B', 5, '1999-06-02', 4)", "4", "2"}, // 3.5 to the nearest day
        {"('A', 5, '1999-06-01', 3), ('B', 5, '1999-06-02', 4), ('C', 5, '', 9)", "4", "3"},
        {"('A', 5, '1999-06-01', 3), ('B', 5, '1999-06-02', 4), ('C', 5, '1999-06-02', 0)", "2", "3"},
        {"('A', 5, '', 3)", "0", "1"},
        {"('A', 5, '1999-06-01', 3), ('B', 404, '1999-06-02', 5)", "4", "2"},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM LOG");
        sql(std::string("INSERT INTO LOG (REQUISITION, BUYER, DATE_COMPLETED, DAYS) VALUES ") + c.rows);
        auto browse = openBrowse();
        EXPECT_EQ(trimmed(browse.text("?AVG")), c.average) << c.rows;
        EXPECT_EQ(trimmed(browse.text("?COUNTED")), c.count) << c.rows;
        browse.press("?CLOSE");
    }
    auto browse = openBrowse();
    browse.key(Qt::Key_Down);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "B");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 1), "") << "a buyer code that names no buyer shows no name";
    browse.press("?DELETE:2");
    robot.answer(QMessageBox::Yes);
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "1");
    EXPECT_EQ(trimmed(browse.text("?AVG")), "3");
}

TEST_F(LogTest, TheDueDateLocatorRereadsFromTheFirstEntryDueOnOrAfterTheDate) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DUE_DATE) VALUES ('A', 5, '1999-05-20'), ('B', 5, '1999-06-01'), "
        "('C', 5, '1999-06-15'), ('D', 5, '1999-07-01')");
    auto browse = openBrowse();
    browse.selectTab("?CURRENTTAB", 5);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 7), "05/20/1999") << "By Due Date lists in due-date order";
    browse.click("?BROWSE:1");
    browse.typeKeys("06/01/1999").key(Qt::Key_Tab);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "B");
    EXPECT_EQ(browse.text("?LOG:DUE_DATE"), "") << "the locator is blank again";
    browse.key(Qt::Key_Down);
    browse.window().select(browse.window().control("?LOG:DUE_DATE"));
    browse.key(Qt::Key_Tab);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "C") << "an empty entry leaves the list where it is";
}

TEST_F(LogTest, EachTabListsInItsOwnOrderAndTypingInTheListGoesToItsLocator) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, VENDOR, PO_NUMBER) VALUES ('R1', 7, 'Zed Tools', 'PO2'), "
        "('R2', 5, 'acme', 'PO3'), ('R3', 404, 'Midway', 'PO1')");
    auto browse = openBrowse();
    const struct {
        int tab;
        const char* first; // requisition of the first row
    } orders[] = {{1, "R1"}, {2, "R2"}, {3, "R2"}, {4, "R3"}};
    for (const auto& order : orders) {
        browse.selectTab("?CURRENTTAB", order.tab);
        browse.key(Qt::Key_Home);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), order.first) << "tab " << order.tab;
        EXPECT_EQ(trimmed(browse.text("?COUNTED")), "3");
    }
    browse.selectTab("?CURRENTTAB", 3);
    browse.click("?BROWSE:1");
    browse.typeKeys("z");
    EXPECT_EQ(browse.window().focus(), browse.window().control("?LOG:VENDOR")) << "the typing goes to the entry";
    EXPECT_EQ(browse.text("?LOG:VENDOR"), "z");
    browse.typeKeys("ed").key(Qt::Key_Tab);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R1") << "case is ignored";
    EXPECT_EQ(browse.window().focus(), browse.window().control("?BROWSE:1"));
}

// A character typed on a list reaches the locator as that character, in any script.
TEST_F(LogTest, ACharacterTypedOnAListReachesTheLocatorInAnyScript) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, VENDOR) VALUES ('A-1', 5, 'Acme'), ('É-2', 5, 'Étain'), "
        "('日-3', 5, '日本商事')");
    auto browse = openBrowse();
    const struct {
        int tab;
        const char* entry;
        const char* sought;
    } orders[] = {{1, "?LOG:REQUISITION", "\u65e5"}, {3, "?LOG:VENDOR", "\u65e5\u672c\u5546\u4e8b"}};
    for (const auto& order : orders) {
        browse.selectTab("?CURRENTTAB", order.tab);
        for (const char* typed : {"\u00c9", "\u00df", "\u0416", "\u65e5", "\U0001F600"}) {
            browse.click("?BROWSE:1");
            browse.typeKeys(typed);
            EXPECT_EQ(browse.text(order.entry), typed) << "tab " << order.tab;
        }
        browse.key(Qt::Key_Home);
        browse.click("?BROWSE:1");
        browse.typeKeys(order.sought).key(Qt::Key_Tab);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "\u65e5-3") << "located on tab " << order.tab;
    }
}

// A control character goes to no locator: typed on the list it is refused there, the list staying
// where it was, and a paste that holds one is refused whole by the locator's entry.
TEST_F(LogTest, AControlCharacterReachesNoLocator) {
    using namespace std::string_literals;
    sql("INSERT INTO LOG (REQUISITION, BUYER, VENDOR) VALUES ('R1', 5, 'Midway'), ('R2', 5, 'Acme')");
    auto* bar = static_cast<QMainWindow*>(robot.frame().window().widget())->statusBar();
    auto browse = openBrowse();
    browse.selectTab("?CURRENTTAB", 3);
    browse.key(Qt::Key_End);
    for (const std::string& typed : {"\x1b"s, "\0"s, "\t"s, "\x7f"s}) {
        browse.click("?BROWSE:1");
        bar->clearMessage();
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString::fromStdString(typed),
                            Qt::NoModifier);
        robot.settle();
        EXPECT_EQ(status(), runtime::NoControls) << int(typed[0]);
        EXPECT_EQ(browse.window().focus(), browse.window().control("?BROWSE:1")) << int(typed[0]);
        EXPECT_EQ(browse.text("?LOG:VENDOR"), "") << int(typed[0]);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R1") << int(typed[0]);
    }
    QApplication::clipboard()->setText(QString::fromStdString("Ac\0me"s));
    browse.type("?LOG:VENDOR", "").key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(browse.text("?LOG:VENDOR"), "");
    EXPECT_EQ(status(), runtime::NoControls);
    browse.key(Qt::Key_Tab);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R1") << "nothing was located";
}

// A second form opened while one is open is placed down and right of it, as cascaded windows are,
// never exactly over it.
TEST_F(LogTest, ASecondFormOpensOffsetFromTheFirst) {
    auto first = openBrowse();
    auto second = openBrowse();
    first.press("?INSERT:2");
    second.press("?INSERT:2");
    const auto forms = robot.windows("Adding a LOG Record");
    ASSERT_EQ(forms.size(), 2u);
    const QRect one = forms[0].window().widget()->frameGeometry();
    const QRect two = forms[1].window().widget()->frameGeometry();
    EXPECT_GT(two.x(), one.x());
    EXPECT_GT(two.y(), one.y());
    const QRect screen = forms[0].window().widget()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(one) && screen.contains(two));
    for (auto form : forms) {
        form.press("?CANCEL");
    }
}

TEST_F(LogTest, TwoBrowsesWithAFormOpenOnEachWriteTheirOwnEntries) {
    auto first = openBrowse();
    auto second = openBrowse();
    first.press("?INSERT:2");
    auto firstForm = robot.window("Adding a LOG Record");
    firstForm.type("?LOG:REQUISITION", "FIRST").key(Qt::Key_Tab);
    second.press("?INSERT:2");
    auto forms = robot.windows("Adding a LOG Record");
    ASSERT_EQ(forms.size(), 2u);
    auto secondForm = forms[0].window().id() == firstForm.window().id() ? forms[1] : forms[0];
    secondForm.type("?LOG:REQUISITION", "SECOND").key(Qt::Key_Tab);
    secondForm.typeKeys("7").key(Qt::Key_Tab);
    firstForm.type("?LOG:BUYER", "5").key(Qt::Key_Tab);
    secondForm.press("?OK");
    firstForm.press("?OK");
    EXPECT_EQ(stored("FIRST", "BUYER"), "5");
    EXPECT_EQ(stored("SECOND", "BUYER"), "7");
    EXPECT_EQ(first.highlighted("?BROWSE:1", 0), "FIRST");
    EXPECT_EQ(second.highlighted("?BROWSE:1", 0), "SECOND");

    // The toolbar works on whichever browse is active.
    auto frame = robot.frame();
    auto* mdi = static_cast<QMainWindow*>(frame.window().widget())->findChild<QMdiArea*>();
    for (QMdiSubWindow* sub : mdi->subWindowList()) {
        if (sub->isAncestorOf(first.window().widget()) || sub == first.window().widget()) {
            mdi->setActiveSubWindow(sub);
        }
    }
    robot.settle();
    first.press("?BROWSE:1");
    frame.press("?TOOLBAR:TOP");
    EXPECT_EQ(first.highlighted("?BROWSE:1", 0), "FIRST");
    frame.press("?TOOLBAR:DOWN");
    EXPECT_EQ(first.highlighted("?BROWSE:1", 0), "SECOND");
    EXPECT_EQ(second.highlighted("?BROWSE:1", 0), "SECOND") << "the other browse has not moved";
}

TEST_F(LogTest, AnEntryChangedByAnotherProcessMeanwhileIsShownAndYoursRecalled) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('REQ-1', 5, '1999-05-01', 'Old')");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    form.type("?LOG:VENDOR", "Mine").key(Qt::Key_Tab);
    const std::string peer = std::string(TOVASK_PEER) + " '" + folder.path().string() + "' REQ-1 'Their Vendor'";
    ASSERT_EQ(std::system(peer.c_str()), 0);
    form.press("?OK");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Record Was Not Updated");
    EXPECT_NE(box->text().toStdString().find("Ctrl+'"), std::string::npos);
    robot.answer(QMessageBox::Ok);
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(form.text("?LOG:VENDOR"), "Their Vendor");
    form.window().select(form.window().control("?LOG:VENDOR"));
    form.key(Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_EQ(form.text("?LOG:VENDOR"), "Mine");
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("REQ-1", "VENDOR"), "Mine");
}

TEST_F(LogTest, AnEntryDeletedElsewhereWhileItsFormIsOpenKeepsTheFormAndOkAddsItAnew) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old'), "
        "('B', 5, '1999-05-02', 'Old')");
    auto browse = openBrowse();
    browse.key(Qt::Key_Down);
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    ASSERT_EQ(form.text("?LOG:REQUISITION"), "B");
    form.type("?LOG:VENDOR", "Mine").key(Qt::Key_Tab);
    sql("DELETE FROM LOG WHERE REQUISITION = 'B'");
    form.press("?OK");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Record Retrieval Error");
    EXPECT_EQ(box->text().toStdString(), "Error: (Record Not Available (33)) attempting to access a record from the "
                                         "LOG file.  Returning to previous window.");
    robot.answer(QMessageBox::Ok);
    EXPECT_FALSE(robot.messageBox());
    ASSERT_TRUE(form.isOpen()) << "the form keeps what was typed";
    EXPECT_EQ(form.text("?LOG:VENDOR"), "Mine");
    EXPECT_EQ(form.window().focus(), form.window().control("?LOG:REQUISITION"));
    EXPECT_EQ(form.title(), "Adding a LOG Record") << "OK now adds it anew";
    EXPECT_EQ(entries(), 1) << "nothing was written";
    EXPECT_EQ(stored("A", "VENDOR"), "Old");
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("B", "VENDOR"), "Mine");
    EXPECT_EQ(browse.window().rowCount(browse.window().control("?BROWSE:1")), 2) << "the list is read again";
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "B");
}

// An entry deleted elsewhere cannot be changed: after the message the list closes up on the entry
// that followed it (the one before it at the end), wherever it stood on the page.
TEST_F(LogTest, AfterAnEntryGoneElsewhereTheHighlightLandsBesideIt) {
    sql("INSERT INTO LOG (REQUISITION, BUYER) VALUES ('A', 5), ('B', 5), ('C', 5), ('D', 5), ('E', 5)");
    auto browse = openBrowse();
    const struct {
        const char* gone;
        int downs;
        const char* landed;
    } cases[] = {{"A", 0, "B"}, {"C", 2, "D"}, {"E", 4, "D"}};
    for (const auto& c : cases) {
        browse.key(Qt::Key_Home);
        for (int i = 0; i < c.downs; ++i) {
            browse.key(Qt::Key_Down);
        }
        ASSERT_EQ(browse.highlighted("?BROWSE:1", 0), c.gone);
        sql(std::string("DELETE FROM LOG WHERE REQUISITION = '") + c.gone + "'");
        browse.press("?CHANGE:2");
        ASSERT_TRUE(robot.messageBox());
        robot.answer(QMessageBox::Ok);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), c.landed) << c.gone << " went";
        sql(std::string("INSERT INTO LOG (REQUISITION, BUYER) VALUES ('") + c.gone + "', 5)");
        browse.key(Qt::Key_Home);
    }
}

// Another station deletes the entry and adds one, which the file could have put where the deleted
// one was; the open form must still find its entry gone, and never overwrite the newcomer.
TEST_F(LogTest, AnEntryReplacedElsewhereWhileItsFormIsOpenLeavesTheNewcomerAlone) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old'), "
        "('B', 5, '1999-05-02', 'Old')");
    auto browse = openBrowse();
    browse.key(Qt::Key_Down);
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    ASSERT_EQ(form.text("?LOG:REQUISITION"), "B");
    form.type("?LOG:VENDOR", "Mine").key(Qt::Key_Tab);
    const std::string peer = std::string(TOVASK_PEER) + " '" + folder.path().string() + "' replace B C";
    ASSERT_EQ(std::system(peer.c_str()), 0);
    form.press("?OK");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Record Retrieval Error");
    robot.answer(QMessageBox::Ok);
    ASSERT_TRUE(form.isOpen());
    form.press("?CANCEL");
    ASSERT_TRUE(robot.messageBox()) << "what was typed is not dropped without a question";
    robot.answer(QMessageBox::No);
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("C", "VENDOR"), "Old") << "the newcomer is left as it was added";
    EXPECT_EQ(stored("B", "VENDOR"), "(none)");
}

TEST_F(LogTest, TheToolbarSavesTheChangeAndMovesToTheNextEntry) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old'), "
        "('B', 5, '1999-05-02', 'Old')");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    auto frame = robot.frame();
    EXPECT_EQ(frame.widget("?TOOLBAR:DOWN")->toolTip().toStdString(), "Save changes and go to next record");
    EXPECT_FALSE(frame.isEnabled("?TOOLBAR:CHANGE"));
    EXPECT_TRUE(frame.isEnabled("?TOOLBAR:HISTORY"));
    form.type("?LOG:VENDOR", "New").key(Qt::Key_Tab);
    frame.press("?TOOLBAR:DOWN");
    EXPECT_EQ(stored("A", "VENDOR"), "New");
    auto next = robot.window("Changing a LOG Record");
    EXPECT_EQ(next.text("?LOG:REQUISITION"), "B") << "the form is called again for the next entry";
    next.press("?CANCEL");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "B");
    EXPECT_EQ(NavigationRequest, 0);
}

// With a second browse open beside it, a toolbar press during a form still belongs to the form: the
// frame's area must not hand the activation to the other browse while the form's own one waits.
TEST_F(LogTest, TheToolbarActsOnTheOpenFormWithAnotherBrowseBesideIt) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old'), "
        "('B', 5, '1999-05-02', 'Old')");
    robot.menu("Browse", "Browse the BUYER file");
    auto buyers = robot.window("Browse the BUYER File");
    ASSERT_EQ(buyers.highlighted("?BROWSE:1", 0), "005");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    robot.window("Changing a LOG Record").type("?LOG:VENDOR", "Typed");
    robot.frame().window().widget()->activateWindow(); // as a click on the frame's toolbar makes it
    robot.settle();
    robot.frame().press("?TOOLBAR:DOWN");
    EXPECT_EQ(stored("A", "VENDOR"), "Typed");
    ASSERT_TRUE(robot.hasWindow("Changing a LOG Record"));
    EXPECT_EQ(robot.window("Changing a LOG Record").text("?LOG:REQUISITION"), "B");
    EXPECT_EQ(buyers.highlighted("?BROWSE:1", 0), "005") << "the other browse did not move";

    // A window just opened from the menu is the one the toolbar works on, before any click in it.
    robot.window("Changing a LOG Record").press("?CANCEL");
    while (robot.messageBox()) {
        robot.answer(QMessageBox::No);
    }
    browse.clickRow("?BROWSE:1", 1);
    ASSERT_EQ(browse.highlighted("?BROWSE:1", 0), "B");
    robot.menu("Browse", "Browse the BUYER file");
    auto latest = robot.windows("Browse the BUYER File").back();
    robot.frame().press("?TOOLBAR:DOWN");
    EXPECT_EQ(latest.highlighted("?BROWSE:1", 0), "007");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "B") << "the log browse did not move";
}

TEST_F(LogTest, ExitWithAChangedFormOpenAsksToSaveAndTheProgramEnds) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old')");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    form.type("?LOG:VENDOR", "Kept").key(Qt::Key_Tab);
    robot.menu("File", "Exit");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Save Record");
    robot.answer(QMessageBox::Yes);
    EXPECT_TRUE(robot.titles().empty()) << "the form, the browse and the frame have closed";
    sqlite3* db = nullptr;
    sqlite3_open("LOG.sqlite", &db);
    sqlite3_stmt* vendor = nullptr;
    sqlite3_prepare_v2(db, "SELECT VENDOR FROM LOG WHERE REQUISITION = 'A'", -1, &vendor, nullptr);
    ASSERT_EQ(sqlite3_step(vendor), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(vendor, 0)), "Kept");
    sqlite3_finalize(vendor);
    sqlite3_close(db);
}

TEST_F(LogTest, ExitAnsweredCancelLeavesTheProgramRunningWithEveryWindowWorking) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old')");
    auto earlier = openBrowse(); // opened before the form's own browse, and asked to close after the form
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    form.type("?LOG:VENDOR", "Kept").key(Qt::Key_Tab);
    robot.menu("File", "Exit");
    ASSERT_TRUE(robot.messageBox());
    robot.answer(QMessageBox::Cancel);
    ASSERT_TRUE(form.isOpen());
    ASSERT_TRUE(robot.hasWindow("Tovask Tracking Program"));
    EXPECT_TRUE(earlier.isOpen()) << "no window closes before the one whose user goes on working";
    robot.menu("Browse", "Browse the entire LOG file");
    EXPECT_EQ(robot.windows("Browse the LOG File").size(), 3u) << "the frame's commands still work";
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("A", "VENDOR"), "Kept");
    EXPECT_TRUE(browse.isOpen()) << "a later OK only closes the form";
    EXPECT_TRUE(robot.hasWindow("Tovask Tracking Program"));
    // Exit asked again ends the program.
    robot.menu("File", "Exit");
    EXPECT_TRUE(robot.titles().empty());
}

TEST_F(LogTest, AfterAnotherStationsChangeTheFormShowsTheBuyerOfTheEntryAsStored) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('REQ-1', 5, '1999-05-01', 'Old')");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    ASSERT_EQ(form.text("?BUY:NAME"), "Buyer 5");
    form.type("?LOG:VENDOR", "Mine").key(Qt::Key_Tab);
    sql("UPDATE LOG SET BUYER = 7 WHERE REQUISITION = 'REQ-1'");
    form.press("?OK");
    ASSERT_TRUE(robot.messageBox());
    robot.answer(QMessageBox::Ok);
    EXPECT_EQ(form.text("?LOG:BUYER"), "007");
    EXPECT_EQ(form.text("?BUY:NAME"), "Buyer 7") << "the name of the buyer the stored entry names";
    form.press("?CANCEL");
}

// Days and figures too wide for what shows them (a file made before its checks) are a row of '#' of
// the picture's width, in the list, the form and the figures, never another number.
TEST_F(LogTest, ANumberTooWideToShowIsARowOfHashesNeverAnotherNumber) {
    sql("PRAGMA ignore_check_constraints = ON; INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, DAYS) "
        "VALUES ('WIDE', 5, '1999-05-01', '1999-05-02', 99999999), ('ODD', 5, '1999-05-01', '1999-05-02', 900000003)");
    auto browse = openBrowse();
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 4), "#######");
    EXPECT_EQ(browse.text("?AVG"), "##########") << "an average of 450,000,001 days";
    EXPECT_EQ(browse.text("?COUNTED"), "2");
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    EXPECT_EQ(form.text("?LOG:DAYS"), "#######");
    form.press("?CANCEL");
}

} // namespace
