// The log browse and the log form as a user works with them, inside the real program.
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "core/Date.h"
#include "support/TestFiles.h"
#include "support/Robot.h"
#include "support/Scripted.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using support::WindowHandle;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        robot.startProgram();
        robot.window("").click("?STRING2");
        for (int id : {5, 7}) {
            BUYER.ID.set(id);
            BUYER.NAME.set("Buyer " + std::to_string(id));
            ASSERT_EQ(BuyerFileManager.insert(), framework::level::GoAhead);
        }
    }
    void TearDown() override { robot.endProgram(); }
    // What the server's administrator does: end every connection to the test's database (a restart
    // does), let nobody connect to it, or let them again.
    void endConnections() {
        ASSERT_TRUE(support::serverExecute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                           folder.database() + "'"));
    }
    void allowConnections(bool allowed) {
        ASSERT_TRUE(support::serverExecute("ALTER DATABASE " + folder.database() + " ALLOW_CONNECTIONS " +
                                           (allowed ? "true" : "false")));
    }
    // Writes log entries straight into the file, as another program could.
    void sql(const std::string& statement) { ASSERT_EQ(testfiles::OtherConnection("LOG.sqlite").exec(statement), 0); }
    WindowHandle openBrowse() {
        robot.menu("Browse", "Browse the entire LOG file");
        return robot.windows("Browse the LOG File").back();
    }
    int entries() {
        LogFileManager.use();
        return static_cast<int>(LogFileManager.file().records());
    }
    std::string stored(const std::string& requisition, const char* column) {
        LOG.REQUISITION.set(requisition);
        if (LogFileManager.fetch(LOG_KeyREQUISITION)) {
            return "(none)";
        }
        const int field = logLayout().fieldIndex(column);
        const auto value = runtime::fieldValue(logLayout().fields[static_cast<std::size_t>(field)], LOG.image());
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                          : std::to_string(std::get<std::int64_t>(value));
    }
    static std::string trimmed(std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        return text;
    }
    std::string status() {
        return static_cast<QMainWindow*>(robot.frame().window().widget())->statusBar()->currentMessage().toStdString();
    }

    support::TempFolder folder;
    support::TestClock testClock;
    support::HaltCatcher haltCatcher;
    support::Robot robot;
};

// The server ends the program's connections (a restart): the next move connects again without a
// word. A list that cannot be read at all (no connection to be had) says so, once, and keeps the rows
// it showed, rather than going blank without a word.
TEST_F(LogTest, AListThatCannotBeReadSaysSoAndKeepsItsRows) {
    if (!support::onServer()) {
        GTEST_SKIP() << "a file kept in the folder is always there to read";
    }
    sql(R"(INSERT INTO "LOG" ("REQUISITION", "BUYER") VALUES ('A-1', 5), ('A-2', 5), ('A-3', 7))");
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

// A buyer code that cannot be looked up because the buyers cannot be read is a file error, not a
// code that no buyer has: no pick list of nothing opens.
TEST_F(LogTest, ABuyerThatCannotBeLookedUpIsAFileErrorNotAPickList) {
    if (!support::onServer()) {
        GTEST_SKIP() << "a file kept in the folder is always there to read";
    }
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.typeKeys("REQ-1").key(Qt::Key_Tab);
    allowConnections(false);
    endConnections();
    form.typeKeys("7").key(Qt::Key_Tab);
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "File Load Error");
    robot.answer(QMessageBox::Ok);
    EXPECT_FALSE(robot.hasWindow("Select a BUYER Record"));
    allowConnections(true);
    form.press("?OK");
    EXPECT_FALSE(robot.messageBox()) << "connected again, buyer 7 is found";
    EXPECT_FALSE(robot.hasWindow("Adding a LOG Record"));
    EXPECT_EQ(stored("REQ-1", "BUYER"), "7");
}

TEST_F(LogTest, TheRoadOfOneLogEntryFromTheMenuToTheFile) {
    auto browse = openBrowse();
    auto* statusBar = static_cast<QMainWindow*>(robot.frame().window().widget())->statusBar();
    EXPECT_EQ(statusBar->currentMessage().toStdString(), "Browsing Records") << "the list has focus";
    EXPECT_FALSE(browse.isEnabled("?CHANGE:2"));
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "0");
    EXPECT_EQ(trimmed(browse.text("?AVG")), "0");
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    EXPECT_EQ(form.text("?LOG:DATE_IN"), "06/01/1999") << "a new entry is dated today";
    for (const char* use :
         {"?LOG:REQUISITION", "?LOG:DATE_COMPLETED", "?LOG:VENDOR", "?LOG:PO_NUMBER", "?LOG:DUE_DATE"}) {
        EXPECT_EQ(form.text(use), "") << use;
    }
    EXPECT_EQ(form.window().focus(), form.window().control("?LOG:REQUISITION"));
    form.typeKeys("REQ-1").key(Qt::Key_Tab);
    form.typeKeys("7").key(Qt::Key_Tab);
    EXPECT_EQ(form.text("?LOG:BUYER"), "007");
    EXPECT_EQ(form.text("?BUY:NAME"), "Buyer 7");
    form.type("?LOG:DATE_COMPLETED", "06/10/1999").key(Qt::Key_Tab);
    EXPECT_EQ(form.text("?LOG:DAYS"), "10");
    form.typeKeys("Acme Supply");
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("REQ-1", "VENDOR"), "Acme Supply");
    EXPECT_EQ(stored("REQ-1", "DAYS"), "10");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "REQ-1");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 1), "Buyer 7");
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "1");
    EXPECT_EQ(trimmed(browse.text("?AVG")), "10");
}

// The date a new entry is given, selected whole when Tab reaches it, is typed over.
TEST_F(LogTest, TheDateANewEntryIsGivenIsTypedOverAfterTab) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.typeKeys("REQ-1").key(Qt::Key_Tab);
    form.typeKeys("7").key(Qt::Key_Tab);
    ASSERT_EQ(form.window().focus(), form.window().control("?LOG:DATE_IN"));
    form.typeKeys("05/28/1999").key(Qt::Key_Tab);
    EXPECT_EQ(form.text("?LOG:DATE_IN"), "05/28/1999");
}

TEST_F(LogTest, CancelOnAnUntouchedNewEntryClosesWithoutAQuestion) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    robot.window("Adding a LOG Record").press("?CANCEL");
    EXPECT_FALSE(robot.messageBox());
    EXPECT_FALSE(robot.hasWindow("Adding a LOG Record"));
    EXPECT_EQ(entries(), 0);
}

TEST_F(LogTest, DaysToCompleteComeFromTheTwoDates) {
    const struct {
        const char* in;
        const char* completed;
        const char* days;
    } cases[] = {
        {"06/01/1999", "06/01/1999", "1"},
        {"06/01/1999", "06/10/1999", "10"},
        {"06/05/1999", "06/01/1999", "-3"},
    };
    auto browse = openBrowse();
    for (const auto& c : cases) {
        browse.press("?INSERT:2");
        auto form = robot.window("Adding a LOG Record");
        form.type("?LOG:DATE_IN", c.in).key(Qt::Key_Tab);
        form.type("?LOG:DATE_COMPLETED", c.completed).key(Qt::Key_Tab);
        EXPECT_EQ(form.text("?LOG:DAYS"), c.days) << c.in << " to " << c.completed;
        form.type("?LOG:DATE_COMPLETED", "").key(Qt::Key_Tab);
        EXPECT_EQ(form.text("?LOG:DAYS"), c.days) << "clearing the completion date leaves the days";
        form.press("?CANCEL");
        robot.answer(QMessageBox::No);
    }
    // OK works the days out again from the dates as they stand.
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.type("?LOG:REQUISITION", "R").key(Qt::Key_Tab);
    form.typeKeys("5").key(Qt::Key_Tab);
    form.type("?LOG:DATE_COMPLETED", "06/10/1999").key(Qt::Key_Tab);
    form.type("?LOG:DATE_IN", "06/05/1999").key(Qt::Key_Tab);
    EXPECT_EQ(form.text("?LOG:DAYS"), "10");
    form.press("?OK");
    EXPECT_EQ(stored("R", "DAYS"), "6");
}

TEST_F(LogTest, ABuyerCodeWithNoBuyerOpensThePicker) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.type("?LOG:REQUISITION", "R-9").key(Qt::Key_Tab);
    form.typeKeys("9").key(Qt::Key_Tab);
    auto picker = robot.window("Select a BUYER Record");
    picker.key(Qt::Key_Down).key(Qt::Key_Return);
    EXPECT_EQ(form.text("?LOG:BUYER"), "007");
    EXPECT_EQ(form.text("?BUY:NAME"), "Buyer 7");
    // The keys are back on the entry Tab went to, selected whole, so that the date typed replaces today's.
    const auto selectedWhole = [&](const char* use) {
        auto* edit = static_cast<QLineEdit*>(form.widget(use));
        return QApplication::focusWidget() == edit && edit->selectedText() == edit->text();
    };
    EXPECT_TRUE(selectedWhole("?LOG:DATE_IN"));
    form.typeKeys("05/20/1999");
    EXPECT_EQ(form.text("?LOG:DATE_IN"), "05/20/1999");

    form.type("?LOG:BUYER", "9").key(Qt::Key_Tab);
    robot.window("Select a BUYER Record").press("?CLOSE");
    EXPECT_EQ(form.text("?LOG:BUYER"), "009") << "the typed code stays";
    EXPECT_EQ(form.window().focus(), form.window().control("?LOG:BUYER"));
    EXPECT_TRUE(selectedWhole("?LOG:BUYER"));
    form.press("?OK");
    ASSERT_TRUE(robot.hasWindow("Select a BUYER Record")) << "OK looks the buyer up again";
    robot.window("Select a BUYER Record").press("?CLOSE");
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(entries(), 0) << "no entry is written with a code that names no buyer";
}

TEST_F(LogTest, AChangeWithNothingAlteredWritesNothingAndCancelAsksToSave) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('R-1', 5, '1999-05-01', 'Old')");
    sql("CREATE TABLE audit(x); CREATE TRIGGER audited AFTER UPDATE ON LOG BEGIN INSERT INTO audit VALUES (1); END");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("R-1", "VENDOR"), "Old");

    const struct {
        QMessageBox::StandardButton answer;
        bool stillOpen;
        const char* vendor;
    } answers[] = {
        {QMessageBox::Cancel, true, "Old"},
        {QMessageBox::No, false, "Old"},
        {QMessageBox::Yes, false, "New"},
    };
    for (const auto& a : answers) {
        browse.press("?CHANGE:2");
        auto changing = robot.window("Changing a LOG Record");
        changing.type("?LOG:VENDOR", "New").key(Qt::Key_Tab);
        changing.press("?CANCEL");
        QMessageBox* box = robot.messageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "Save Record");
        EXPECT_EQ(box->text(), "Do you want to save the changes to this record?");
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Cancel));
        robot.answer(a.answer);
        EXPECT_EQ(changing.isOpen(), a.stillOpen);
        if (a.stillOpen) {
            EXPECT_EQ(changing.window().focus(), changing.window().control("?LOG:REQUISITION"));
            changing.press("?CANCEL");
            robot.answer(QMessageBox::No);
        }
        EXPECT_EQ(stored("R-1", "VENDOR"), a.vendor);
    }
    // Only the change answered Yes was written: the untouched OK and the discarded changes wrote nothing.
    sqlite3* db = nullptr;
    sqlite3_open("LOG.sqlite", &db);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM audit", -1, &count, nullptr);
    sqlite3_step(count);
    EXPECT_EQ(sqlite3_column_int(count, 0), 1);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

TEST_F(LogTest, CtrlApostropheRecallsTheValueOfTheLastEntryCompletedWithOk) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.type("?LOG:VENDOR", "");
    form.key(Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_EQ(form.text("?LOG:VENDOR"), "") << "before any completion the history is blank";
    form.type("?LOG:REQUISITION", "R-1").key(Qt::Key_Tab);
    form.typeKeys("5").key(Qt::Key_Tab);
    form.type("?LOG:VENDOR", "Acme Supply").key(Qt::Key_Tab);
    form.press("?OK");
    browse.press("?INSERT:2");
    auto next = robot.window("Adding a LOG Record");
    next.type("?LOG:VENDOR", "");
    next.key(Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_EQ(next.text("?LOG:VENDOR"), "Acme Supply");
    next.press("?CANCEL");
    robot.answer(QMessageBox::No);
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

TEST_F(LogTest, AFailedWriteAsksWhetherToTryAgain) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old')");
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON LOG BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    form.type("?LOG:VENDOR", "New").key(Qt::Key_Tab);
    form.press("?OK");
    ASSERT_TRUE(robot.messageBox());
    EXPECT_EQ(robot.messageBox()->windowTitle(), "Record was not updated");
    robot.answer(QMessageBox::Ok);
    QMessageBox* question = robot.messageBox();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->windowTitle(), "Record Update Error");
    EXPECT_EQ(static_cast<QAbstractButton*>(question->defaultButton()), question->button(QMessageBox::Cancel));
    sql("DROP TRIGGER refuse");
    robot.answer(QMessageBox::Yes);
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("A", "VENDOR"), "New");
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

} // namespace

namespace {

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

TEST_F(LogTest, TheEntryBeingTypedCountsForTheToolbarTheCloseBoxAndSaveRecord) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('A', 5, '1999-05-01', 'Old'), "
        "('B', 5, '1999-05-02', 'Old')");
    auto browse = openBrowse();
    auto frame = robot.frame();
    // Save-and-move from the toolbar with the vendor typed and no Tab: the vendor is written.
    browse.press("?CHANGE:2");
    robot.window("Changing a LOG Record").type("?LOG:VENDOR", "Typed");
    frame.press("?TOOLBAR:DOWN");
    EXPECT_EQ(stored("A", "VENDOR"), "Typed");
    // The close box with the vendor typed and no Tab asks, and Yes writes what was typed.
    auto next = robot.window("Changing a LOG Record");
    ASSERT_EQ(next.text("?LOG:REQUISITION"), "B");
    next.type("?LOG:VENDOR", "Closed");
    next.window().widget()->close();
    robot.settle();
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box) << "the close box asks about the entry being typed";
    EXPECT_EQ(box->windowTitle(), "Save Record");
    robot.answer(QMessageBox::Yes);
    EXPECT_FALSE(next.isOpen());
    EXPECT_EQ(stored("B", "VENDOR"), "Closed");
}

// A field of N characters holds N characters of any script, pasted as a user would; what does not
// fit is refused whole, and every refused entry says what it takes.
TEST_F(LogTest, EveryScriptFitsItsFieldAndARefusedEntrySaysWhatItTakes) {
    const auto paste = [&](WindowHandle& form, const char* use, const std::string& text) {
        QApplication::clipboard()->setText(QString::fromStdString(text));
        form.type(use, "").key(Qt::Key_V, Qt::ControlModifier);
    };
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    const std::string emoji = repeat("😀", 15), arabic = repeat("ب", 30), hebrew = repeat("ש", 20);
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    paste(form, "?LOG:REQUISITION", repeat("😀", 16));
    EXPECT_EQ(form.text("?LOG:REQUISITION"), "") << "a paste that does not fit is refused whole";
    EXPECT_EQ(status(), "Enter at most 15 characters.");
    paste(form, "?LOG:REQUISITION", emoji);
    EXPECT_EQ(form.text("?LOG:REQUISITION"), emoji);
    form.type("?LOG:BUYER", "5");
    paste(form, "?LOG:VENDOR", arabic);
    paste(form, "?LOG:PO_NUMBER", hebrew);

    const struct {
        const char* entry;
        const char* text;
        const char* says;
    } refused[] = {
        {"?LOG:DATE_COMPLETED", "02/30/1999", "Enter a date as MM/DD/YYYY."},
        {"?LOG:DUE_DATE", "12/28/26", "Enter a date as MM/DD/YYYY."},
        {"?LOG:BUYER", "+", "Enter a number of at most 3 digits."},
    };
    // What a date or a number is never written with is refused as it is typed, and said at once.
    const struct {
        const char* entry;
        const char* text;
        const char* kept;
        const char* says;
        const char* corrected;
    } typed[] = {
        {"?LOG:DUE_DATE", "12-28/1999", "12/19", "Enter a date as MM/DD/YYYY.", ""},
        {"?LOG:BUYER", "7x", "7", "Enter a number of at most 3 digits.", "5"},
        {"?LOG:DUE_DATE", "12/28/19995", "12/28/1999", "Enter a date as MM/DD/YYYY.", ""},
        {"?LOG:BUYER", "5555", "555", "Enter a number of at most 3 digits.", "5"},
    };
    for (const auto& c : typed) {
        form.type(c.entry, c.text);
        EXPECT_EQ(form.text(c.entry), c.kept) << c.text;
        EXPECT_EQ(status(), c.says) << c.text;
        form.type(c.entry, "5").key(Qt::Key_Backspace);
        form.typeKeys(c.corrected).key(Qt::Key_Tab);
    }
    for (const auto& c : refused) {
        form.type(c.entry, c.text).key(Qt::Key_Tab);
        EXPECT_EQ(form.window().focus(), form.window().control(c.entry)) << c.text;
        EXPECT_EQ(status(), c.says) << c.text;
        EXPECT_EQ(form.widget(c.entry)->toolTip().toStdString(), c.says) << c.text;
        EXPECT_EQ(form.text(c.entry), c.text) << "the text stays to be corrected";
        form.type(c.entry, "5").key(Qt::Key_Backspace);
        form.typeKeys(std::string(c.entry) == "?LOG:BUYER" ? "5" : "").key(Qt::Key_Tab);
        EXPECT_EQ(form.widget(c.entry)->toolTip().toStdString(), "") << c.text << ": corrected, it says no more";
    }
    form.press("?OK");
    ASSERT_FALSE(form.isOpen());
    EXPECT_EQ(stored(emoji, "VENDOR"), arabic);
    EXPECT_EQ(stored(emoji, "PO_NUMBER"), hebrew);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), emoji) << "and shown as stored";
}

TEST_F(LogTest, OkNeverStoresADateItRefusedAfterTheBuyerStepRedrawsTheForm) {
    const struct {
        const char* entry;
        const char* text;
    } cases[] = {{"?LOG:DATE_COMPLETED", "02/30/1999"}, {"?LOG:DUE_DATE", "13/01/1999"}};
    auto browse = openBrowse();
    for (const auto& c : cases) {
        for (bool fromToolbar : {false, true}) {
            browse.press("?INSERT:2");
            auto form = robot.window("Adding a LOG Record");
            form.type("?LOG:REQUISITION", "R").key(Qt::Key_Tab);
            form.typeKeys("5").key(Qt::Key_Tab);
            form.type(c.entry, c.text);
            if (fromToolbar) {
                robot.frame().press("?TOOLBAR:DOWN");
            } else {
                form.key(Qt::Key_Return);
            }
            EXPECT_TRUE(form.isOpen()) << c.entry;
            EXPECT_EQ(form.text(c.entry), c.text) << "the refused text stays for the user to correct";
            EXPECT_EQ(form.window().focus(), form.window().control(c.entry));
            EXPECT_EQ(entries(), 0) << c.entry << " with " << c.text << " is not stored";
            form.press("?CANCEL");
            robot.answer(QMessageBox::No);
            ASSERT_FALSE(form.isOpen());
        }
    }
}

TEST_F(LogTest, CancelCancelsAtTheFirstClickEvenOverATextThePictureRefuses) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.type("?LOG:DATE_IN", "13/45/1999");
    form.press("?CANCEL");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box) << "the first click on Cancel counts";
    EXPECT_EQ(box->windowTitle(), "Save Record");
    robot.answer(QMessageBox::No);
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(entries(), 0);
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

TEST_F(LogTest, CutCopyAndPasteActOnTheEntryThatHadFocusWhenTheMenuTookIt) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    auto* menuBar = static_cast<QMainWindow*>(robot.frame().window().widget())->menuBar();
    const auto viaMenu = [&](const char* item) {
        robot.frame().window().widget()->activateWindow();
        menuBar->setFocus(Qt::MenuBarFocusReason);
        robot.settle();
        robot.menu("Edit", item);
        form.window().widget()->activateWindow(); // the user clicks back into the form
        robot.settle();
    };
    form.type("?LOG:VENDOR", "Acme Supply");
    static_cast<QLineEdit*>(form.widget("?LOG:VENDOR"))->selectAll();
    viaMenu("Copy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Acme Supply");
    form.type("?LOG:PO_NUMBER", "");
    viaMenu("Paste");
    EXPECT_EQ(form.text("?LOG:PO_NUMBER"), "Acme Supply");
    static_cast<QLineEdit*>(form.widget("?LOG:PO_NUMBER"))->selectAll();
    viaMenu("Cut");
    EXPECT_EQ(form.text("?LOG:PO_NUMBER"), "");
    form.press("?CANCEL");
    robot.answer(QMessageBox::No);
}

// After a command of the frame's menus the keys are back in the form the user works in: on the entry
// that had them, or on the one that stopped the completion.
TEST_F(LogTest, AfterAFrameMenuCommandTheKeysAreBackInTheForm) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    auto* frameWindow = robot.frame().window().widget();
    auto* menuBar = static_cast<QMainWindow*>(frameWindow)->menuBar();
    const auto throughTheMenu = [&](const char* menu, const char* item) {
        frameWindow->activateWindow(); // a click on the menu bar makes the frame active
        menuBar->setFocus(Qt::MenuBarFocusReason);
        robot.settle();
        robot.menu(menu, item);
    };
    const auto keysOn = [&](const char* use) {
        return QApplication::activeWindow() == form.window().widget() &&
               QApplication::focusWidget() == form.widget(use);
    };
    form.type("?LOG:VENDOR", "Acme");
    static_cast<QLineEdit*>(form.widget("?LOG:VENDOR"))->selectAll();
    throughTheMenu("Edit", "Copy");
    EXPECT_TRUE(keysOn("?LOG:VENDOR")) << "after Copy";
    form.key(Qt::Key_End);
    throughTheMenu("Edit", "Paste");
    EXPECT_TRUE(keysOn("?LOG:VENDOR")) << "after Paste";
    form.typeKeys("!");
    EXPECT_EQ(form.text("?LOG:VENDOR"), "AcmeAcme!") << "typed after the pasted text";

    throughTheMenu("File", "Exit");
    ASSERT_TRUE(robot.messageBox());
    robot.answer(QMessageBox::Cancel);
    EXPECT_TRUE(keysOn("?LOG:REQUISITION")) << "after Exit answered Cancel";

    form.type("?LOG:DATE_IN", "02/30/1999");
    form.window().select(form.window().control("?LOG:VENDOR"));
    throughTheMenu("File", "Exit");
    ASSERT_TRUE(robot.messageBox());
    robot.answer(QMessageBox::Yes);
    ASSERT_TRUE(form.isOpen());
    EXPECT_TRUE(keysOn("?LOG:REQUISITION")) << "a blank requisition stops the completion";
    form.typeKeys("R-1");
    EXPECT_EQ(form.text("?LOG:REQUISITION"), "R-1");
    form.press("?CANCEL");
    robot.answer(QMessageBox::No);
}

// A buyer chosen in the picker that another station deleted meanwhile: the message that says so has
// the keys on its default button, and after it the keys go back to the buyer code.
TEST_F(LogTest, AMessageAsThePickerClosesHasTheKeysAndGivesThemBackToTheBuyer) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.type("?LOG:REQUISITION", "R-9").key(Qt::Key_Tab);
    form.typeKeys("9").key(Qt::Key_Tab);
    auto picker = robot.window("Select a BUYER Record");
    picker.key(Qt::Key_Down);
    ASSERT_EQ(picker.highlighted("?BROWSE:1", 0), "007");
    ASSERT_EQ(testfiles::OtherConnection("BUYER.sqlite").exec("DELETE FROM BUYER WHERE ID = 7"), 0);
    picker.key(Qt::Key_Return);
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(QApplication::activeWindow(), box) << box->windowTitle().toStdString();
    ASSERT_TRUE(box->defaultButton());
    EXPECT_EQ(QApplication::focusWidget(), box->defaultButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    robot.settle();
    EXPECT_FALSE(robot.messageBox());
    EXPECT_EQ(QApplication::activeWindow(), form.window().widget());
    EXPECT_EQ(QApplication::focusWidget(), form.widget("?LOG:BUYER"));
    form.press("?CANCEL");
    robot.answer(QMessageBox::No);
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
