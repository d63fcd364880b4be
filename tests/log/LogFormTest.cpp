// SPDX-License-Identifier: GPL-3.0-or-later
// The log form as a user fills it in, inside the real program: a new entry from the menu to the file,
// its dates and days, the buyer code and its picker, what Cancel, OK, the toolbar and the close box
// write, the edit commands, and what a field takes.
#include "core/Picture.h"
#include "log/LogFixture.h"
#include "support/Robot.h"
#include "support/TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using support::WindowHandle;

class LogFormTest : public logtests::LogFixture {};

// A buyer code that cannot be looked up because the buyers cannot be read is a file error, not a
// code that no buyer has: no pick list of nothing opens.
TEST_F(LogFormTest, ABuyerThatCannotBeLookedUpIsAFileErrorNotAPickList) {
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

TEST_F(LogFormTest, TheRoadOfOneLogEntryFromTheMenuToTheFile) {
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
TEST_F(LogFormTest, TheDateANewEntryIsGivenIsTypedOverAfterTab) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.typeKeys("REQ-1").key(Qt::Key_Tab);
    form.typeKeys("7").key(Qt::Key_Tab);
    ASSERT_EQ(form.window().focus(), form.window().control("?LOG:DATE_IN"));
    form.typeKeys("05/28/1999").key(Qt::Key_Tab);
    EXPECT_EQ(form.text("?LOG:DATE_IN"), "05/28/1999");
}

TEST_F(LogFormTest, CancelOnAnUntouchedNewEntryClosesWithoutAQuestion) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    robot.window("Adding a LOG Record").press("?CANCEL");
    EXPECT_FALSE(robot.messageBox());
    EXPECT_FALSE(robot.hasWindow("Adding a LOG Record"));
    EXPECT_EQ(entries(), 0);
}

TEST_F(LogFormTest, DaysToCompleteComeFromTheTwoDates) {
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

TEST_F(LogFormTest, ABuyerCodeWithNoBuyerOpensThePicker) {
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

TEST_F(LogFormTest, AChangeWithNothingAlteredWritesNothingAndCancelAsksToSave) {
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

TEST_F(LogFormTest, CtrlApostropheRecallsTheValueOfTheLastEntryCompletedWithOk) {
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

TEST_F(LogFormTest, AFailedWriteAsksWhetherToTryAgain) {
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

TEST_F(LogFormTest, TheEntryBeingTypedCountsForTheToolbarTheCloseBoxAndSaveRecord) {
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
TEST_F(LogFormTest, EveryScriptFitsItsFieldAndARefusedEntrySaysWhatItTakes) {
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

// A control character never enters an entry, however it comes: a paste that holds one is refused
// whole (nothing of it is entered, so no words run together where a tab was), a control typed as a
// character or given by an input method too, each with the beep and the status bar saying why.
TEST_F(LogFormTest, AControlCharacterIsRefusedWholeHoweverItComes) {
    using namespace std::string_literals;
    enum How { Pasted, Typed, InputMethod };
    const struct {
        const char* entry;
        const char* before; // typed first, and still there after
        How how;
        std::string given;
    } cases[] = {
        {"?LOG:REQUISITION", "R1", Pasted, "R2\tR3"s},    {"?LOG:BUYER", "5", Typed, "\x01"s},
        {"?LOG:VENDOR", "Acme", Pasted, " Tools\0Inc"s},  {"?LOG:VENDOR", "Acme", Typed, "\x1b"s},
        {"?LOG:VENDOR", "Acme", InputMethod, "\x7f"s},    {"?LOG:PO_NUMBER", "PO1", Pasted, "\x1b[31m"s},
        {"?LOG:DUE_DATE", "", Pasted, "06/01/1999\r\n"s},
    };
    auto* bar = static_cast<QMainWindow*>(robot.frame().window().widget())->statusBar();
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    for (const auto& c : cases) {
        form.type(c.entry, c.before).key(Qt::Key_End);
        bar->clearMessage();
        auto* edit = static_cast<QLineEdit*>(form.widget(c.entry));
        const QString given = QString::fromStdString(c.given);
        if (c.how == Pasted) {
            QApplication::clipboard()->setText(given);
            form.key(Qt::Key_V, Qt::ControlModifier);
        } else if (c.how == Typed) {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, given, Qt::NoModifier);
            robot.settle();
        } else {
            QInputMethodEvent event;
            event.setCommitString(given);
            QApplication::sendEvent(edit, &event);
            robot.settle();
        }
        EXPECT_EQ(form.text(c.entry), c.before) << c.entry << " " << c.how;
        EXPECT_EQ(status(), runtime::NoControls) << c.entry << " " << c.how;
    }
    form.press("?OK");
    ASSERT_FALSE(form.isOpen());
    EXPECT_EQ(testfiles::OtherConnection("LOG.sqlite")
                  .value("SELECT REQUISITION || '|' || BUYER || '|' || VENDOR || '|' || PO_NUMBER || '|' || "
                         "DUE_DATE || '|' || length(CAST(VENDOR AS BLOB)) FROM LOG"),
              "R1|5|Acme|PO1||4");
}

TEST_F(LogFormTest, OkNeverStoresADateItRefusedAfterTheBuyerStepRedrawsTheForm) {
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

TEST_F(LogFormTest, CancelCancelsAtTheFirstClickEvenOverATextThePictureRefuses) {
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

TEST_F(LogFormTest, CutCopyAndPasteActOnTheEntryThatHadFocusWhenTheMenuTookIt) {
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
TEST_F(LogFormTest, AfterAFrameMenuCommandTheKeysAreBackInTheForm) {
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
TEST_F(LogFormTest, AMessageAsThePickerClosesHasTheKeysAndGivesThemBackToTheBuyer) {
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

} // namespace
