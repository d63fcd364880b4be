// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer browse and the buyer form as the office maintains its buyers, inside the real program:
// adding, renaming, deleting, the buyer's log entries on the second tab, another station's change,
// save-and-move, and an empty file.
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "support/ProcedureFixture.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using support::WindowHandle;

// Works the buyer browse and form through the fixture's robot and checks each outcome on the
// screen, through the program's file managers or by SQL on the files themselves. A test usually
// seeds rows, opens the browse, opens a form from the highlighted row, then presses OK or Cancel
// and reads back what is stored. SQL stands in for another program or station: an open window is
// not told of such a write, so tests seed before opening, reopen the browse or move in it. The
// lookups go through the BUYER and LOG buffers, so each one overwrites the key field there.
class BuyerTest : public support::ProcedureFixture {
protected:
    // Starts without buyers, so buyers() counts exactly what a test adds: 0 after refused inserts,
    // 1 after addBuyers({5}).
    BuyerTest() : ProcedureFixture({.buyers = {}}) {}
    // Writes straight to the file, not through the program, so a browse that is already open does
    // not learn of the new rows. The name follows from the code: 5 becomes "Buyer 5", which later
    // checks use to tell an untouched row from an edited one.
    void addBuyers(std::initializer_list<int> ids) {
        for (int id : ids) {
            sql("BUYER.sqlite",
                "INSERT INTO BUYER (ID, NAME) VALUES (" + std::to_string(id) + ", 'Buyer " + std::to_string(id) + "')");
        }
    }
    // The buyer browse, where the fixture's is the log's.
    WindowHandle openBrowse() {
        robot.menu("Browse", "Browse the BUYER file");
        return robot.windows("Browse the BUYER File").back();
    }
    // The buyer's name as stored, "(none)" when no buyer has the code.
    std::string storedName(int id) {
        // The key field must be set before the fetch, which finds the row by it and fills the rest
        // of BUYER. When no row is found the buffer may still hold an older name, so the result of
        // the fetch decides, not the text in NAME.
        BuyerFileManager.use();
        BUYER.ID.set(id);
        return BuyerFileManager.fetch(BUYER_KeyID).ok() ? BUYER.NAME.text() : "(none)";
    }
    // Counts the rows in the file rather than in the list, so a refused insert can be told from
    // one that was stored but not shown.
    int buyers() {
        BuyerFileManager.use();
        return static_cast<int>(BuyerFileManager.file().records());
    }
    // Gives the code held in the entry itself, whether or not a buyer has it: after buyer 6 is
    // deleted, REQ-3 still gives 6. An unknown requisition gives -1, which no test uses as a code.
    int storedBuyerCode(const std::string& requisition) {
        LogFileManager.use();
        LOG.REQUISITION.set(requisition);
        return LogFileManager.fetch(LOG_KeyREQUISITION).ok() ? static_cast<int>(LOG.BUYER.value()) : -1;
    }
    // Reads the cells as displayed, so codes come back padded, as in "009". Columns count from 0:
    // in the buyer browse 0 is the code and 1 the name. An empty list gives an empty vector, which
    // several tests check for.
    static std::vector<std::string> column(WindowHandle& window, const char* list, int col) {
        auto& w = window.window();
        std::vector<std::string> cells;
        for (int row = 0; row < w.rowCount(w.control(list)); ++row) {
            cells.push_back(w.cell(w.control(list), row, col));
        }
        return cells;
    }
    static bool focused(WindowHandle& window, const char* use) {
        return window.window().focus() == window.window().control(use);
    }
    // The keys go to whichever control has the focus, so this relies on the form opening on the ID
    // and on Tab leading to the name. It does not check that the form closed; callers see the
    // result in the highlight and the list.
    void addThroughTheForm(WindowHandle& browse, const char* id, const char* name) {
        browse.press("?INSERT:2");
        auto form = robot.window("Adding a BUYER Record");
        form.typeKeys(id).key(Qt::Key_Tab);
        form.typeKeys(name);
        form.press("?OK");
    }
};

TEST_F(BuyerTest, ANewBuyerIsHighlightedWhereverItFallsAndTheLogFormOffersItAtOnce) {
    auto browse = openBrowse();
    // The file is still empty, so there is no row to change; the button comes alive once buyers
    // are added, as checked further down.
    EXPECT_FALSE(browse.isEnabled("?CHANGE:2"));
    // The codes are added out of order, 20, then 5, then 12, so one new row falls at the top and
    // one in the middle. A highlight that merely stayed on the same line, or went to the end,
    // would fail one of the two checks.
    addThroughTheForm(browse, "20", "Zora Zell");
    addThroughTheForm(browse, "5", "Anna Berg");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "005") << "first in ID order";
    addThroughTheForm(browse, "12", "Carl Dahl");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "012") << "between the two";
    EXPECT_EQ(column(browse, "?BROWSE:1", 1), (std::vector<std::string>{"Anna Berg", "Carl Dahl", "Zora Zell"}));
    EXPECT_EQ(storedName(12), "Carl Dahl");
    EXPECT_TRUE(browse.isEnabled("?CHANGE:2"));

    robot.menu("Browse", "Browse the entire LOG file");
    robot.window("Browse the LOG File").press("?INSERT:2");
    auto entry = robot.window("Adding a LOG Record");
    entry.typeKeys("REQ-1").key(Qt::Key_Tab);
    entry.typeKeys("12").key(Qt::Key_Tab);
    // Code 12 belongs to a buyer added a moment ago, so leaving the field must accept it without
    // opening the picker.
    EXPECT_FALSE(robot.hasWindow("Select a BUYER Record"));
    EXPECT_EQ(entry.text("?BUY:NAME"), "Carl Dahl");
    // No buyer has code 3, so leaving the field brings up the picker, which must already list all
    // three new buyers.
    entry.type("?LOG:BUYER", "3").key(Qt::Key_Tab);
    auto picker = robot.window("Select a BUYER Record");
    EXPECT_EQ(column(picker, "?BROWSE:1", 1), (std::vector<std::string>{"Anna Berg", "Carl Dahl", "Zora Zell"}));
    picker.press("?CLOSE");
}

TEST_F(BuyerTest, AnIdThatExistsIsRefusedAndTheFormKeepsWhatWasTyped) {
    addBuyers({5});
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a BUYER Record");
    form.typeKeys("5").key(Qt::Key_Tab);
    form.typeKeys("Someone Else");
    form.press("?OK");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Duplicate Key Error");
    // The message must name the key that refused the record, so the user knows which field to
    // alter.
    EXPECT_NE(box->text().toStdString().find("BUY:KeyID"), std::string::npos) << box->text().toStdString();
    robot.answer(QMessageBox::Ok);
    ASSERT_TRUE(form.isOpen());
    EXPECT_EQ(form.text("?BUY:ID"), "005");
    EXPECT_EQ(form.text("?BUY:NAME"), "Someone Else");
    EXPECT_TRUE(focused(form, "?BUY:ID"));
    EXPECT_EQ(buyers(), 1);
    EXPECT_EQ(storedName(5), "Buyer 5");

    // A change to an ID in use is told once, and the form stays open on the ID: no retry is offered.
    form.press("?CANCEL");
    // Cancelling a form with something typed in it raises a question first; No closes the form
    // without saving.
    robot.answer(QMessageBox::No);
    ASSERT_FALSE(form.isOpen());
    addBuyers({7});
    // Buyer 7 was written behind the open browse, so the browse is closed and opened again to read
    // it. End then goes to the highest code, which the ASSERT below confirms is 7.
    browse.press("?CLOSE");
    auto again = openBrowse();
    again.key(Qt::Key_End).press("?CHANGE:2");
    auto change = robot.window("Changing a BUYER Record");
    ASSERT_EQ(change.text("?BUY:ID"), "007");
    // Code 5 is taken, so this change of key must fail. A change reports it under another title
    // than an insert does, "Record was not updated" instead of "Duplicate Key Error".
    change.type("?BUY:ID", "5").key(Qt::Key_Tab);
    change.press("?OK");
    box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Record was not updated");
    robot.answer(QMessageBox::Ok);
    EXPECT_FALSE(robot.messageBox()) << "no question follows";
    ASSERT_TRUE(change.isOpen());
    EXPECT_TRUE(focused(change, "?BUY:ID"));
    EXPECT_EQ(storedName(7), "Buyer 7");
}

TEST_F(BuyerTest, OkStopsOnAZeroIdOrABlankNameAndAnUntouchedChangeWritesNothing) {
    // An ID of 0 and an empty ID both stop on the ID field, while a good ID with an empty name
    // stops on the name. Each case gives just one field a reason to stop, so the focus shows which
    // rule acted.
    const struct {
        const char* id;
        const char* name;
        const char* stopsAt;
    } cases[] = {
        {"0", "Anna Berg", "?BUY:ID"},
        {"", "Anna Berg", "?BUY:ID"},
        {"8", "", "?BUY:NAME"},
    };
    auto browse = openBrowse();
    for (const auto& c : cases) {
        browse.press("?INSERT:2");
        auto form = robot.window("Adding a BUYER Record");
        form.type("?BUY:ID", c.id).key(Qt::Key_Tab);
        form.type("?BUY:NAME", c.name);
        form.press("?OK");
        // The form refuses by staying open and moving the focus to the field, without a message.
        EXPECT_FALSE(robot.messageBox());
        EXPECT_TRUE(form.isOpen()) << c.stopsAt;
        EXPECT_TRUE(focused(form, c.stopsAt)) << c.id << "/" << c.name;
        EXPECT_EQ(buyers(), 0);
        form.press("?CANCEL");
        robot.answer(QMessageBox::No);
        EXPECT_FALSE(form.isOpen());
    }

    addBuyers({5});
    // The trigger adds a row to audit for each UPDATE that reaches a buyer, even one that stores
    // the same values again. Comparing the buyer before and after could not show such a write; the
    // count can.
    sql("BUYER.sqlite", "CREATE TABLE audit(x); CREATE TRIGGER audited AFTER UPDATE ON BUYER BEGIN INSERT INTO "
                        "audit VALUES (1); END");
    // The browse was opened on an empty file and buyer 5 came in by SQL, so a move is needed to
    // read the row before Change can act on it.
    browse.key(Qt::Key_End);
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    sqlite3* db = nullptr;
    sqlite3_open("BUYER.sqlite", &db);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM audit", -1, &count, nullptr);
    sqlite3_step(count);
    EXPECT_EQ(sqlite3_column_int(count, 0), 0) << "nothing was written";
    sqlite3_finalize(count);
    sqlite3_close(db);
}

// The log form called from the buyer's list looks buyer 7 up into the thread's BUYER buffer; the buyer
// form still writes buyer 5.
TEST_F(BuyerTest, TheBuyerUnderEditIsTheFormsOwnAfterTheLogFormLooksUpAnotherBuyer) {
    addBuyers({5, 7});
    sql("LOG.sqlite", "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN) VALUES ('REQ-1', 5, '1999-05-01')");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    ASSERT_EQ(form.text("?BUY:ID"), "005");
    // Tabs count from 1: the buyer's own fields are on 1 and the log entries on 2.
    form.selectTab("?CURRENTTAB", 2);
    ASSERT_EQ(column(form, "?BROWSE:2", 0), std::vector<std::string>{"REQ-1"});
    form.press("?CHANGE:3");
    auto entry = robot.window("Changing a LOG Record");
    // Buyer 7 exists, so no picker opens; the lookup fills the name shown beside the code, and
    // that is what replaces the buyer in the shared buffer.
    entry.type("?LOG:BUYER", "7").key(Qt::Key_Tab);
    EXPECT_EQ(entry.text("?BUY:NAME"), "Buyer 7");
    entry.press("?OK");
    ASSERT_FALSE(entry.isOpen());
    EXPECT_EQ(storedBuyerCode("REQ-1"), 7);
    // The list holds the entries whose code matches the form's buyer, so an entry moved from 5 to
    // 7 drops out as soon as its form has saved.
    EXPECT_TRUE(column(form, "?BROWSE:2", 0).empty()) << "the entry left buyer 5";
    form.selectTab("?CURRENTTAB", 1);
    EXPECT_EQ(form.text("?BUY:ID"), "005");
    form.type("?BUY:NAME", "Anna Berg");
    form.press("?OK");
    // No message means the form did not take the other buyer in the buffer for a change made
    // elsewhere.
    EXPECT_FALSE(robot.messageBox());
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(storedName(5), "Anna Berg");
    // Had the form saved from the buffer as the lookup left it, "Anna Berg" would have landed on
    // buyer 7 or taken 7's code; both rows are read to rule that out.
    EXPECT_EQ(storedName(7), "Buyer 7");
}

TEST_F(BuyerTest, ANewIdOrADeleteLeavesTheBuyersLogEntriesAsTheyWere) {
    addBuyers({5, 6});
    sql("LOG.sqlite", "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN) VALUES ('REQ-1', 5, '1999-05-01'), "
                      "('REQ-2', 5, '1999-05-02'), ('REQ-3', 6, '1999-05-03')");
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    // The new code is only typed here, not saved. The log list still follows it: 9 has no entries,
    // 6 has REQ-3.
    form.type("?BUY:ID", "9");
    form.selectTab("?CURRENTTAB", 2);
    EXPECT_TRUE(column(form, "?BROWSE:2", 0).empty()) << "the code typed lists its own entries: none";
    form.selectTab("?CURRENTTAB", 1);
    form.type("?BUY:ID", "6");
    form.selectTab("?CURRENTTAB", 2);
    EXPECT_EQ(column(form, "?BROWSE:2", 0), std::vector<std::string>{"REQ-3"});
    form.selectTab("?CURRENTTAB", 1);
    // Back to a free code before OK, since 6 is in use and the change would be refused.
    form.type("?BUY:ID", "9");
    form.press("?OK");
    ASSERT_FALSE(form.isOpen());
    EXPECT_EQ(storedName(9), "Buyer 5");
    // The change moves the one row from 5 to 9 and leaves no copy under the old code.
    EXPECT_EQ(storedName(5), "(none)");
    // The entries do not follow the buyer to its new code: they keep 5, which no buyer has any
    // more.
    EXPECT_EQ(storedBuyerCode("REQ-1"), 5);
    EXPECT_EQ(storedBuyerCode("REQ-2"), 5);

    // The buyers are now 6 and 9, so Home lands on 6, the one to delete.
    browse.key(Qt::Key_Home);
    ASSERT_EQ(browse.highlighted("?BROWSE:1", 0), "006");
    browse.key(Qt::Key_Delete);
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Confirm Delete");
    // Delete asks its question directly over the browse, without opening the buyer's form.
    EXPECT_FALSE(robot.hasWindow("Changing a BUYER Record"));
    robot.answer(QMessageBox::Yes);
    // Buyer 6 still has REQ-3, yet the delete neither stops nor warns about it.
    EXPECT_FALSE(robot.messageBox());
    EXPECT_EQ(storedName(6), "(none)");
    EXPECT_EQ(storedBuyerCode("REQ-3"), 6);
    EXPECT_EQ(column(browse, "?BROWSE:1", 0), std::vector<std::string>{"009"});

    robot.menu("Browse", "Browse the entire LOG file");
    auto log = robot.window("Browse the LOG File");
    // Column 1 of the log browse is the buyer's name, looked up by code. All three entries stay
    // listed, with a blank name where the lookup finds nobody.
    EXPECT_EQ(column(log, "?BROWSE:1", 1), (std::vector<std::string>{"", "", ""})) << "no buyer has 5 or 6 now";
}

TEST_F(BuyerTest, AnotherStationsChangeIsShownAndYourNameRecalled) {
    addBuyers({5});
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    form.type("?BUY:NAME", "Mine").key(Qt::Key_Tab);
    // The stored row changes after the form has read it, so on OK the row in the file no longer
    // matches the one the form started from.
    sql("BUYER.sqlite", "UPDATE BUYER SET NAME = 'Theirs' WHERE ID = 5");
    form.press("?OK");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Record Was Not Updated");
    // The first message points the user to the Ditto key, which is what brings the typed name back
    // below.
    EXPECT_NE(box->text().toStdString().find("Ditto"), std::string::npos);
    robot.answer(QMessageBox::Ok);
    QMessageBox* question = robot.messageBox();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->windowTitle(), "Record Update Error");
    // Both sides are compared as QAbstractButton pointers, because defaultButton() returns a
    // QPushButton and button() its base class. Cancel as the default means that a hasty Enter
    // gives the same answer as the test does here.
    EXPECT_EQ(static_cast<QAbstractButton*>(question->defaultButton()), question->button(QMessageBox::Cancel));
    robot.answer(QMessageBox::Cancel);
    ASSERT_TRUE(form.isOpen());
    // Cancel leaves the form open but replaces its fields with the row as it now stands in the
    // file, so the user sees the other station's name.
    EXPECT_EQ(form.text("?BUY:NAME"), "Theirs");
    EXPECT_TRUE(focused(form, "?BUY:ID"));
    // Ctrl+' acts on the field with the focus, and the focus went back to the ID, so the name is
    // selected first.
    form.window().select(form.window().control("?BUY:NAME"));
    form.key(Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_EQ(form.text("?BUY:NAME"), "Mine");
    // The form now starts from the current row, so the second OK finds no difference and saves.
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(storedName(5), "Mine");
}

TEST_F(BuyerTest, TheToolbarSavesAndMovesOnAChangeAndAddsAnotherOnAnInsert) {
    addBuyers({5, 7});
    auto browse = openBrowse();
    auto frame = robot.frame();
    EXPECT_EQ(frame.widget("?TOOLBAR:DOWN")->toolTip().toStdString(), "Go to the Next Record");
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    // The same toolbar button means something else while a form is open, and the hint must say so:
    // over the browse it only moves, over a change it saves first.
    EXPECT_EQ(frame.widget("?TOOLBAR:DOWN")->toolTip().toStdString(), "Save changes and go to next record");
    form.type("?BUY:NAME", "Anna Berg").key(Qt::Key_Tab);
    // Saves buyer 5 without OK being pressed and opens the next row, 7, in a form of its own, so
    // the window is looked up again.
    frame.press("?TOOLBAR:DOWN");
    EXPECT_EQ(storedName(5), "Anna Berg");
    auto next = robot.window("Changing a BUYER Record");
    EXPECT_EQ(next.text("?BUY:ID"), "007");
    // Nothing was typed into this form, so Cancel closes it without the question that a touched
    // form asks.
    next.press("?CANCEL");
    // The browse has moved along with the forms: the highlight is on 7 although the change began
    // on 5.
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "007");

    browse.press("?INSERT:2");
    auto adding = robot.window("Adding a BUYER Record");
    EXPECT_EQ(frame.widget("?TOOLBAR:INSERT")->toolTip().toStdString(), "Save record and add another");
    adding.typeKeys("9").key(Qt::Key_Tab);
    adding.typeKeys("Eva Fors");
    frame.press("?TOOLBAR:INSERT");
    EXPECT_EQ(storedName(9), "Eva Fors");
    auto another = robot.window("Adding a BUYER Record");
    // The next form must start blank and not carry over the name just saved.
    EXPECT_EQ(another.text("?BUY:NAME"), "");
    another.press("?CANCEL");
    // Cancelling ends the chain, and no request from the toolbar may be left pending for a later
    // form to act on.
    EXPECT_EQ(NavigationRequest, 0);
}

TEST_F(BuyerTest, DeletingTheOnlyBuyerLeavesAListWhereOnlyInsertActs) {
    addBuyers({5});
    auto browse = openBrowse();
    browse.press("?DELETE:2");
    robot.answer(QMessageBox::Yes);
    EXPECT_EQ(buyers(), 0);
    EXPECT_TRUE(column(browse, "?BROWSE:1", 0).empty());
    EXPECT_FALSE(browse.isEnabled("?CHANGE:2"));
    EXPECT_FALSE(browse.isEnabled("?DELETE:2"));
    auto frame = robot.frame();
    EXPECT_FALSE(frame.isEnabled("?TOOLBAR:CHANGE"));
    EXPECT_FALSE(frame.isEnabled("?TOOLBAR:DELETE"));
    // With no row to act on, Enter must not open a form and Delete must not ask its question; the
    // window count below shows that nothing opened.
    browse.key(Qt::Key_Return);
    browse.key(Qt::Key_Delete);
    EXPECT_FALSE(robot.messageBox());
    EXPECT_EQ(robot.titles().size(), 2u) << "the frame and the browse only";
    // Insert needs no row, so it is the one key that still works on an empty list.
    browse.key(Qt::Key_Insert);
    EXPECT_TRUE(robot.hasWindow("Adding a BUYER Record"));
}

// From the buyer's list an entry starts with the buyer's code, even one typed and not yet saved.
TEST_F(BuyerTest, AnEntryAddedFromTheBuyersListCarriesTheCodeOnTheForm) {
    addBuyers({5, 7});
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    // Typed but not saved. Code 7 belongs to another buyer, and OK on this form would be refused,
    // yet the log list and new entries already go by it.
    form.type("?BUY:ID", "7");
    form.selectTab("?CURRENTTAB", 2);
    EXPECT_FALSE(form.isEnabled("?CHANGE:3"));
    form.press("?INSERT:3");
    auto entry = robot.window("Adding a LOG Record");
    EXPECT_EQ(entry.text("?LOG:BUYER"), "007");
    // The date is filled in before the user types anything, just as the code is.
    EXPECT_EQ(entry.text("?LOG:DATE_IN"), "06/01/1999");
    entry.typeKeys("REQ-9");
    entry.press("?OK");
    ASSERT_FALSE(entry.isOpen());
    EXPECT_EQ(storedBuyerCode("REQ-9"), 7);
    EXPECT_EQ(column(form, "?BROWSE:2", 0), std::vector<std::string>{"REQ-9"});
    // The list takes up the new entry at once and highlights it, so the user can go on with it.
    EXPECT_EQ(form.highlighted("?BROWSE:2", 0), "REQ-9");
}

// A file made before its checks may hold a code wider than the field (another program stored it):
// the list and the form show a row of '#' for it, never another code, and renaming the buyer leaves
// the code as stored.
TEST_F(BuyerTest, ACodeTooWideToShowIsARowOfHashesAndAChangeLeavesItAsStored) {
    sql("BUYER.sqlite", "PRAGMA ignore_check_constraints = ON; INSERT INTO BUYER (ID, NAME) VALUES (1500, 'Wide')");
    auto browse = openBrowse();
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "###");
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    EXPECT_EQ(form.text("?BUY:ID"), "###");
    form.type("?BUY:NAME", "Renamed");
    // The ID field holds hashes rather than a number, so the save must not read the code back from
    // the text; it must pass neither as blank nor as zero, both of which stop OK.
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_FALSE(robot.messageBox());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "BUYER.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ID, NAME FROM BUYER", -1, &read, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
    // Read through a separate connection and as a 64-bit integer, so the check sees the stored
    // code and not the program's way of showing it.
    EXPECT_EQ(sqlite3_column_int64(read, 0), 1500);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(read, 1)), "Renamed");
    sqlite3_finalize(read);
    sqlite3_close(db);
}

// Another station deletes the buyer while its form is open: OK tells so, writes nothing, and the form
// keeps what was typed, with focus on ID, for the user to add the buyer again or cancel.
TEST_F(BuyerTest, ABuyerDeletedElsewhereKeepsItsFormOpenWithWhatWasTyped) {
    addBuyers({5, 7});
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    form.type("?BUY:NAME", "Mine");
    sql("BUYER.sqlite", "DELETE FROM BUYER WHERE ID = 5");
    form.press("?OK");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Record Retrieval Error");
    robot.answer(QMessageBox::Ok);
    ASSERT_TRUE(form.isOpen());
    EXPECT_EQ(form.text("?BUY:ID"), "005");
    EXPECT_EQ(form.text("?BUY:NAME"), "Mine");
    EXPECT_TRUE(focused(form, "?BUY:ID"));
    // The one buyer left is 7; the failed OK must not have put 5 back by itself.
    EXPECT_EQ(buyers(), 1) << "nothing was written";
    // A second OK on the same form now adds the buyer with the fields still on it, so 5 exists
    // again under the typed name and the browse highlights it.
    form.press("?OK");
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(storedName(5), "Mine") << "added again";
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "005");
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the form's tabs and take the keyboard to the first control of the
// tab they turn to.
TEST_F(BuyerTest, CtrlTabTakesTheKeysToTheFirstControlOfTheTabItTurnsTo) {
    addBuyers({5});
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a BUYER Record");
    ASSERT_TRUE(focused(form, "?BUY:ID"));
    form.key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form.window().selectedTab(form.window().control("?CURRENTTAB")), 2);
    EXPECT_TRUE(focused(form, "?BROWSE:2"));
    // Qt reports Shift+Tab as Key_Backtab, so the backward turn is sent as that key together with
    // both modifiers.
    form.key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.window().selectedTab(form.window().control("?CURRENTTAB")), 1);
    EXPECT_TRUE(focused(form, "?BUY:ID"));
    // With two tabs, two turns forward lead from 1 to 2 and round to 1 again.
    form.key(Qt::Key_Tab, Qt::ControlModifier).key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(focused(form, "?BUY:ID")) << "round to the first tab";
    form.press("?CANCEL");
}

// The frame's toolbar follows the buttons of the list the user works in: on the Log File tab of a
// buyer without entries, only Insert acts, there and on the toolbar; with entries, all three do.
TEST_F(BuyerTest, TheToolbarFollowsTheButtonsOfTheBuyersLogList) {
    addBuyers({5, 7});
    sql("LOG.sqlite", "INSERT INTO LOG (REQUISITION, BUYER) VALUES ('R-7', 7)");
    auto browse = openBrowse();
    auto frame = robot.frame();
    // Home and no Down stay on buyer 5, who has no entries; one Down reaches buyer 7, who has R-7.
    // The flag is the expected state of Change and Delete.
    for (const auto& [downs, entries] : {std::pair{0, false}, std::pair{1, true}}) {
        browse.key(Qt::Key_Home);
        for (int i = 0; i < downs; ++i) {
            browse.key(Qt::Key_Down);
        }
        browse.press("?CHANGE:2");
        auto form = robot.window("Changing a BUYER Record");
        form.key(Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(focused(form, "?BROWSE:2"));
        EXPECT_EQ(form.isEnabled("?CHANGE:3"), entries);
        EXPECT_EQ(frame.isEnabled("?TOOLBAR:CHANGE"), entries) << "buyer with entries: " << entries;
        EXPECT_EQ(frame.isEnabled("?TOOLBAR:DELETE"), entries);
        EXPECT_TRUE(frame.isEnabled("?TOOLBAR:INSERT"));
        frame.window().widget()->activateWindow(); // as a click on the frame's toolbar or menu makes it
        robot.settle();
        // Activating the frame takes the keyboard away from the form. If the toolbar followed the
        // active window alone, its buttons would change just as the user reached for them.
        EXPECT_EQ(frame.isEnabled("?TOOLBAR:CHANGE"), entries) << "with the frame active";
        EXPECT_EQ(frame.isEnabled("?TOOLBAR:DELETE"), entries);
        form.window().widget()->activateWindow();
        robot.settle();
        form.selectTab("?CURRENTTAB", 1);
        // The focus is put on a field of the first tab, so the toolbar has to come back to the log
        // list from somewhere else.
        form.click("?BUY:NAME");
        form.selectTab("?CURRENTTAB", 2);
        auto* table = form.widget("?BROWSE:2")->findChild<QTableView*>();
        // The point lies 5 pixels above the bottom of the list, below its one row or none, so the
        // click hits no entry. It must still give the list the focus and leave the buttons as they
        // were.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(5, table->viewport()->height() - 5));
        robot.settle();
        ASSERT_TRUE(focused(form, "?BROWSE:2")) << "a click below the rows";
        EXPECT_EQ(form.isEnabled("?CHANGE:3"), entries);
        EXPECT_EQ(frame.isEnabled("?TOOLBAR:CHANGE"), entries) << "after a click on the list";
        EXPECT_EQ(frame.isEnabled("?TOOLBAR:DELETE"), entries);
        // Nothing was changed on the form, so it closes without a question and the next pass
        // starts from the browse.
        form.press("?CANCEL");
    }
}

} // namespace
