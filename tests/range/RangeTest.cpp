// SPDX-License-Identifier: GPL-3.0-or-later
// The range prompts, the ranged log browse and the purge as a user works with them, inside the real
// program.
#include "core/Busy.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "storage/Database.h"
#include "storage/SqliteDriver.h"
#include "support/ProcedureFixture.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using support::WindowHandle;

// Entries completed around June 1999, one of them twice on the 15th, two not completed yet.
constexpr const char* kEntries =
    "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, DAYS) VALUES "
    "('R-1', 5, '1999-05-20', '1999-05-31', 'Acme', 12), ('R-2', 5, '1999-05-25', '1999-06-01', 'Bolt', 8), "
    "('R-3b', 7, '1999-06-02', '1999-06-15', 'Acme', 14), ('R-3', 7, '1999-06-10', '1999-06-15', 'Cogs', 6), "
    "('R-4', 7, '1999-06-20', '1999-06-30', 'Cogs', 11), ('R-5', 5, '1999-06-25', '1999-07-01', 'Dent', 7), "
    "('R-6', 7, '1999-06-28', '', 'Acme', 40), ('R-7', 5, '1999-06-29', '', 'Bolt', 0)";

// Drives the view and purge date prompts from the menus and checks the outcome in the list on
// screen, in the counted and average figures, and in the records read back through LogFileManager.
// Within a test the two prompts share their dates, so one opens with what the other was left
// holding, and the helpers must be able to clear an entry as well as fill it. The first three
// values of summary() are the entries, the completed ones and the days of the completed ones:
// kEntries gives 8, 6 and 12+8+14+6+11+7 = 58. A refused or failed purge has to leave both the
// records and these figures as they were.
class RangeTest : public support::ProcedureFixture {
protected:
    // Types a date (or clears the entry) and leaves the entry.
    static void date(WindowHandle& prompt, const char* use, const std::string& text) {
        prompt.type(use, text);
        // Typing an empty text presses no key that would remove a date kept from an earlier
        // prompt, so Backspace clears it.
        if (text.empty()) {
            prompt.key(Qt::Key_Backspace);
        }
        // Leaving the entry is what makes the date count without OK: dates tabbed out of are still
        // there after Cancel or Esc.
        prompt.key(Qt::Key_Tab);
    }
    WindowHandle viewPrompt() {
        robot.menu("Browse", "Browse the LOG file for a month");
        return robot.window("Select Date Range to View");
    }
    WindowHandle purgePrompt() {
        robot.menu("Edit", "Purge Date Range from LOG File");
        return robot.window("Select Date Range to Purge");
    }
    WindowHandle view(const std::string& from, const std::string& to) {
        auto prompt = viewPrompt();
        date(prompt, "?STARTING_DATE", from);
        date(prompt, "?ENDING_DATE", to);
        prompt.press("?OKBUTTON");
        // The browse of the entire file has the same title, so the last window of that name is
        // taken as the one just opened.
        return robot.windows("Browse the LOG File").back();
    }
    // Returns once OK is pressed, whatever came of it. The caller looks for a message box, the
    // status text or a prompt still open, and a long purge may still be running at this point.
    void purge(const std::string& from, const std::string& to) {
        auto prompt = purgePrompt();
        date(prompt, "?STARTING_DATE", from);
        date(prompt, "?ENDING_DATE", to);
        prompt.press("?OKBUTTON");
    }
    static std::vector<std::string> listed(WindowHandle& browse) {
        auto& w = browse.window();
        const int list = w.control("?BROWSE:1");
        std::vector<std::string> rows;
        // Reads the first column of the rows the list reports, in the order shown, so comparing
        // the result checks the sort order as well as the content.
        for (int row = 0; row < w.rowCount(list); ++row) {
            rows.push_back(trimmed(w.cell(list, row, 0)));
        }
        return rows;
    }
    // Reads the file itself and not a window, walking the requisition key from its start until
    // next() reports something other than success. The completion key plays no part, so entries
    // that key misses are still counted. The walk loads records into the global LOG buffer and
    // leaves it changed.
    std::vector<std::string> stored() {
        std::vector<std::string> requisitions;
        LogFileManager.use();
        auto& file = LogFileManager.file();
        EXPECT_EQ(file.setStart(LOG_KeyREQUISITION), runtime::errors::NoError);
        while (file.next().ok()) {
            requisitions.push_back(LOG.REQUISITION.text());
        }
        return requisitions;
    }
    // A purge of June refused as the file is found damaged, the file left as it was.
    void purgeRefused(std::size_t entries) {
        // Taken before the purge and compared at the end, so that a refusal which kept the records
        // but altered the figures would still fail.
        const auto figures = LogFileManager.file().summary();
        purge("06/01/1999", "06/30/1999");
        QMessageBox* box = robot.messageBox();
        // A fatal assertion leaves only this helper, not the test that called it, which is why the
        // test bodies call it as their last step.
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle().toStdString(), "Damaged File");
        EXPECT_NE(box->text().toStdString().find("The file LOG.sqlite is damaged"), std::string::npos);
        robot.answer(QMessageBox::Ok);
        EXPECT_FALSE(robot.messageBox()) << "told once";
        EXPECT_EQ(stored().size(), entries) << "nothing removed";
        EXPECT_EQ(LogFileManager.file().summary(), figures);
    }
    static std::string trimmed(std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        // For a text of blanks alone the first erase empties it; here npos + 1 wraps round to 0,
        // and erasing from 0 in an empty string is allowed.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
};

using Rows = std::vector<std::string>;

TEST_F(RangeTest, TheFirstTabListsTheEntriesCompletedInTheRangeWithItsFigures) {
    sql(kEntries);
    // Both ends of the range belong to it: R-2 on the 1st and R-4 on the 30th are listed. June
    // averages (8+6+14+11)/4 = 9.75, shown as 10. An empty date sorts before the others, so an
    // empty start takes in R-6 and R-7; they are counted, but their days stay out of the average,
    // which leaves R-1's 12 alone in the fourth case. A start after the end lists nothing.
    const struct {
        const char* from;
        const char* to;
        Rows rows;
        const char* counted;
        const char* average;
    } cases[] = {
        {"06/01/1999", "06/30/1999", {"R-2", "R-3", "R-3b", "R-4"}, "4", "10"},
        {"06/15/1999", "06/15/1999", {"R-3", "R-3b"}, "2", "10"},
        {"", "", {"R-6", "R-7"}, "2", "0"},
        {"", "05/31/1999", {"R-6", "R-7", "R-1"}, "3", "12"},
        {"06/30/1999", "06/01/1999", {}, "0", "0"},
    };
    // The prompt opens with the dates of the case before, so the order of the cases matters: the
    // empty range comes after a filled one and proves that clearing works.
    for (const auto& c : cases) {
        auto browse = view(c.from, c.to);
        EXPECT_EQ(listed(browse), c.rows) << c.from << " to " << c.to;
        EXPECT_EQ(trimmed(browse.text("?COUNTED")), c.counted) << c.from << " to " << c.to;
        EXPECT_EQ(trimmed(browse.text("?AVG")), c.average) << c.from << " to " << c.to;
        browse.press("?CLOSE");
        EXPECT_FALSE(browse.isOpen());
    }
}

// A filter on the month view holds within the range on the first tab, and over the whole file on the
// others, the figures counted over what passes.
TEST_F(RangeTest, AFilterHoldsWithinTheRangeAndItsFiguresFollowIt) {
    sql(kEntries);
    auto browse = view("06/01/1999", "06/30/1999");
    browse.window().widget()->activateWindow(); // as a window manager does once the prompt has gone
    // The vendor matches whatever the case of its letters: ACME finds Acme. Buyer 7 averages
    // (6+14+11)/3 = 10.33 within June. On the second tab R-6 joins the count, making 4, but its 40
    // days stay out of the average because it is not completed.
    const struct {
        const char* use;
        const char* typed;
        int tab;
        Rows rows;
        const char* counted;
        const char* average;
    } cases[] = {
        {"?FILTER:VENDOR", "ACME", 1, {"R-3b"}, "1", "14"},
        {"?FILTER:BUYER", "7", 1, {"R-3", "R-3b", "R-4"}, "3", "10"},
        {"?FILTER:BUYER", "7", 2, {"R-3b", "R-3", "R-4", "R-6"}, "4", "10"},
    };
    for (const auto& c : cases) {
        browse.selectTab("?CURRENTTAB", c.tab);
        browse.click("?BROWSE:1");
        browse.key(Qt::Key_L, Qt::ControlModifier);
        // The previous case's filter is cleared first so that the buyer is tested alone. With ACME
        // still holding, buyer 7 in June would come down to R-3b.
        robot.window("Filter the LOG File").press("?FILTER:CLEAR");
        browse.key(Qt::Key_L, Qt::ControlModifier);
        robot.window("Filter the LOG File").type(c.use, c.typed).press("?OKBUTTON");
        EXPECT_EQ(listed(browse), c.rows) << c.typed << ", tab " << c.tab;
        EXPECT_EQ(trimmed(browse.text("?COUNTED")), c.counted) << c.typed << ", tab " << c.tab;
        EXPECT_EQ(trimmed(browse.text("?AVG")), c.average) << c.typed << ", tab " << c.tab;
    }
}

TEST_F(RangeTest, TheOtherTabsListTheWholeFileAndTheRangeHoldsOnTheFirst) {
    sql(kEntries);
    auto browse = view("06/01/1999", "06/30/1999");
    browse.selectTab("?CURRENTTAB", 3);
    EXPECT_EQ(listed(browse).size(), 8u) << "By Vendor lists every entry";
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "8");
    // 58 / 6 is 9.67, shown rounded; dividing by all eight entries would give 7.
    EXPECT_EQ(trimmed(browse.text("?AVG")), "10") << "58 days over the six completed entries";
    // Going back to the first tab shows that the range was only left aside on the other tab, not
    // dropped.
    browse.selectTab("?CURRENTTAB", 1);
    EXPECT_EQ(listed(browse), (Rows{"R-2", "R-3", "R-3b", "R-4"}));
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "4");
}

TEST_F(RangeTest, NoKeyClickOrButtonChangesTheFile) {
    sql(kEntries);
    auto browse = view("06/01/1999", "06/30/1999");
    // A control number of zero counts as false here, so these two checks say that the window has
    // no such control at all.
    EXPECT_FALSE(browse.window().control("?INSERT:2"));
    EXPECT_FALSE(browse.window().control("?CHANGE:2"));
    EXPECT_FALSE(browse.isVisible("?DELETE:2"));
    browse.key(Qt::Key_Delete).key(Qt::Key_Insert).key(Qt::Key_Return, Qt::ControlModifier);
    browse.clickRow("?BROWSE:1", 0, Qt::LeftButton, true);
    browse.clickRow("?BROWSE:1", 0, Qt::RightButton);
    // The toolbar belongs to the frame and not to the browse, so its buttons are a separate way to
    // the same actions and are tried while the browse is open.
    for (const char* button : {"?TOOLBAR:INSERT", "?TOOLBAR:CHANGE", "?TOOLBAR:DELETE"}) {
        robot.frame().click(button);
    }
    EXPECT_EQ(robot.titles().size(), 2u) << "the frame and the browse, no form, no question";
    EXPECT_FALSE(robot.messageBox());
    EXPECT_EQ(stored().size(), 8u);
}

TEST_F(RangeTest, BothPromptsShowTheDatesEnteredLastAndCanBeLeftWithoutActing) {
    sql(kEntries);
    auto first = viewPrompt();
    EXPECT_EQ(first.text("?STARTING_DATE"), "");
    EXPECT_EQ(first.text("?ENDING_DATE"), "");
    EXPECT_EQ(first.window().focus(), first.window().control("?STARTING_DATE"));
    date(first, "?STARTING_DATE", "06/01/1999");
    date(first, "?ENDING_DATE", "06/30/1999");
    first.press("?CANCELBUTTON");
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(robot.hasWindow("Browse the LOG File")) << "Cancel opens no browse";

    // The view prompt was cancelled, yet its dates turn up here: they are kept when an entry is
    // left, not when OK is pressed.
    auto purging = purgePrompt();
    EXPECT_EQ(purging.text("?STARTING_DATE"), "06/01/1999");
    EXPECT_EQ(purging.text("?ENDING_DATE"), "06/30/1999");
    date(purging, "?STARTING_DATE", "05/01/1999");
    purging.key(Qt::Key_Escape);
    EXPECT_FALSE(purging.isOpen());
    EXPECT_EQ(stored().size(), 8u) << "Esc removes nothing";

    auto second = viewPrompt();
    // Only the start was changed before Esc, and it still carries over from the purge prompt to
    // the view prompt.
    EXPECT_EQ(second.text("?STARTING_DATE"), "05/01/1999") << "the purge prompt's date";
    second.key(Qt::Key_Escape);
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(robot.hasWindow("Browse the LOG File"));
    auto cancelled = purgePrompt();
    cancelled.press("?CANCELBUTTON");
    EXPECT_FALSE(cancelled.isOpen());
    EXPECT_EQ(stored().size(), 8u) << "Cancel removes nothing";
}

// Both prompts are fixed in size, with a close box and nothing else on their title bars: no minimise
// (which would hide the program with them) and no maximise.
TEST_F(RangeTest, BothPromptsAreFixedDialogsWithOnlyACloseBox) {
    for (bool purging : {false, true}) {
        auto prompt = purging ? purgePrompt() : viewPrompt();
        const QWidget* top = prompt.window().widget();
        const Qt::WindowFlags flags = top->windowFlags();
        // The type is masked out and compared whole because Qt::Dialog includes the bit of
        // Qt::Window; a plain bit test would pass for an ordinary window too.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << prompt.title();
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) << prompt.title();
        // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
        EXPECT_EQ(top->minimumSize(), top->maximumSize()) << prompt.title();
        // The key goes to whichever widget really has the focus, so this also shows that the open
        // prompt took the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        robot.settle();
        EXPECT_FALSE(prompt.isOpen());
    }
}

TEST_F(RangeTest, ThePurgeRemovesExactlyTheRangeAndSaysHowMany) {
    sql(kEntries);
    std::vector<bool> pointer;
    runtime::setBusyHandler([&](bool busy) { pointer.push_back(busy); });
    purge("06/01/1999", "06/30/1999");
    EXPECT_FALSE(robot.hasWindow("Select Date Range to Purge"));
    EXPECT_FALSE(robot.messageBox());
    // The neighbours just outside the range, R-1 on 31 May and R-5 on 1 July, stay, and so do the
    // two entries without a completion date.
    EXPECT_EQ(stored(), (Rows{"R-1", "R-5", "R-6", "R-7"}));
    // One busy spell, begun and ended. This is checked before the second purge below, whose own
    // calls would add to the list.
    EXPECT_EQ(pointer, (std::vector<bool>{true, false}));
    // The notice names the file the entries were kept in, by the range and the time of the purge.
    EXPECT_TRUE(
        status().starts_with("4 records purged, kept in purged/LOG 1999-06-01 to 1999-06-30, purged 1999-06-01 "))
        << status();
    const auto summary = LogFileManager.file().summary();
    // Four entries are left, two of them completed, with 12 + 7 = 19 days. Deleting R-5 through
    // plain SQL then takes off one entry, one completed and 7 days.
    EXPECT_EQ(summary, (std::vector<std::int64_t>{4, 2, 19})) << "the figures are those of a full count";
    sql("DELETE FROM LOG WHERE REQUISITION = 'R-5'");
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{3, 1, 12})) << "every writer keeps them";

    // With a list open, the list taking the focus back does not wipe what the purge said.
    robot.menu("Browse", "Browse the entire LOG file");
    // June is already empty, so this purge removes nothing, and its notice names no file of kept
    // entries.
    purge("06/01/1999", "06/30/1999");
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(status(), "0 records purged");
    auto browse = robot.windows("Browse the LOG File").back();
    // Puts the focus back in the list, the moment at which the browse could overwrite the status
    // text.
    browse.window().select(browse.window().control("?BROWSE:1"));
    robot.settle();
    EXPECT_EQ(status(), "0 records purged");
}

TEST_F(RangeTest, AnEmptyDateIsRefusedBeforeAnythingIsRemoved) {
    sql(kEntries);
    // An empty start would reach the entries not completed yet, as the view of such a range does,
    // so the purge refuses it. An empty end is refused as well, and with both empty the focus goes
    // to the start.
    const struct {
        const char* from;
        const char* to;
        const char* focus;
    } cases[] = {
        {"", "06/30/1999", "?STARTING_DATE"},
        {"06/01/1999", "", "?ENDING_DATE"},
        {"", "", "?STARTING_DATE"},
    };
    for (const auto& c : cases) {
        purge(c.from, c.to);
        QMessageBox* box = robot.messageBox();
        ASSERT_TRUE(box) << c.from << " to " << c.to;
        EXPECT_NE(box->text().toStdString().find("not completed yet"), std::string::npos);
        robot.answer(QMessageBox::Ok);
        auto prompt = robot.window("Select Date Range to Purge");
        EXPECT_TRUE(prompt.isOpen());
        EXPECT_EQ(prompt.window().focus(), prompt.window().control(c.focus)) << c.from << " to " << c.to;
        EXPECT_EQ(stored().size(), 8u);
        // The refused prompt stays open, so it is closed here before the next case opens its own.
        prompt.press("?CANCELBUTTON");
    }
}

// Enter presses OK without leaving the entry: the date being typed counts, and one the entry refuses
// stops OK there.
TEST_F(RangeTest, EnterTakesTheDateBeingTypedAndStopsOnADateTheEntryRefuses) {
    sql(kEntries);
    auto typed = viewPrompt();
    date(typed, "?STARTING_DATE", "06/01/1999");
    // No Tab follows the ending date: Enter arrives while the entry is still being edited, and the
    // list below shows that 06/30 was taken all the same.
    typed.type("?ENDING_DATE", "06/30/1999").key(Qt::Key_Return);
    auto browse = robot.windows("Browse the LOG File").back();
    EXPECT_EQ(listed(browse), (Rows{"R-2", "R-3", "R-3b", "R-4"}));
    browse.press("?CLOSE");

    for (const char* title : {"Select Date Range to View", "Select Date Range to Purge"}) {
        auto prompt = std::string(title).ends_with("View") ? viewPrompt() : purgePrompt();
        // June has 30 days, so the entry cannot accept this date. The refusal shows in the focus
        // and the text that stay put, not in a message box.
        prompt.type("?STARTING_DATE", "06/31/1999").key(Qt::Key_Return);
        EXPECT_TRUE(prompt.isOpen()) << title;
        EXPECT_FALSE(robot.messageBox()) << title;
        EXPECT_EQ(prompt.window().focus(), prompt.window().control("?STARTING_DATE")) << title;
        EXPECT_EQ(prompt.text("?STARTING_DATE"), "06/31/1999") << title << ": the text stays to be corrected";
        prompt.key(Qt::Key_Escape);
        EXPECT_FALSE(prompt.isOpen()) << title;
    }
    EXPECT_EQ(robot.windows("Browse the LOG File").size(), 0u);
    EXPECT_EQ(stored().size(), 8u);
}

TEST_F(RangeTest, APurgeThatFailsRemovesNothingAndSaysSo) {
    sql(kEntries);
    // R-4 has the latest completion date in the range, so a purge going by date meets the refusal
    // after R-2, R-3 and R-3b. They must come back as well.
    sql("CREATE TRIGGER kept BEFORE DELETE ON LOG WHEN OLD.REQUISITION = 'R-4' "
        "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    purge("06/01/1999", "06/30/1999");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Record was not deleted");
    robot.answer(QMessageBox::Ok);
    EXPECT_EQ(stored().size(), 8u) << "all or nothing";
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{8, 6, 58}));
    EXPECT_TRUE(robot.hasWindow("Select Date Range to Purge")) << "the user may try again or cancel";
}

// A purge checks the file first, even one found whole as it opened: a file damaged since, or one whose
// completion key misses entries, loses nothing, and the user is told once which file it is.
TEST_F(RangeTest, APurgeOfAFileDamagedSinceItOpenedIsRefusedAndRemovesNothing) {
    sql(kEntries);
    // Reading the file here opens it while it is still whole, so the damage done below can only be
    // found by a check made later.
    EXPECT_EQ(stored().size(), 8u);
    robot.settle();
    // Moves the pages from the write-ahead log into LOG.sqlite. Left in the log, they would be
    // read in place of the damaged ones, and the damage would not show.
    sql("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(testfiles::damageIndex("LOG.sqlite", "KeyCompleted"));
    purgeRefused(8);
}

TEST_F(RangeTest, APurgeOfAFileWhoseKeyMissesEntriesIsRefusedAndRemovesNothing) {
    sql(kEntries);
    // Entries added by a writer that had the completion key set aside, as another tool can.
    sql("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = 'KeyCompleted'");
    // While the key's definition ends in WHERE 0 it is a partial index that takes no row, so these
    // six entries reach the table but not the key. Restoring the definition then leaves a key that
    // claims to be complete. All six fall on 15 June, inside the purged range.
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_COMPLETED, VENDOR) VALUES ('U-1', 5, '1999-06-15', 'U'), "
        "('U-2', 5, '1999-06-15', 'U'), ('U-3', 5, '1999-06-15', 'U'), ('U-4', 5, '1999-06-15', 'U'), "
        "('U-5', 5, '1999-06-15', 'U'), ('U-6', 5, '1999-06-15', 'U')");
    sql("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') "
        "WHERE name = 'KeyCompleted'");
    // The 8 entries of kEntries and the 6 added ones.
    purgeRefused(14);
}

// The figures lose what the purge removed, record by record, even where they had drifted from the
// records (another tool wrote the file with its triggers set aside).
TEST_F(RangeTest, ThePurgeTakesOutOfTheFiguresWhatItRemoved) {
    sql(kEntries);
    // Only the entry counts drift: 8 becomes 11 in the total and 2 becomes 5 for 15 June.
    // Completed entries and days stay right.
    sql("UPDATE LOG_SUMMARY SET ENTRIES = ENTRIES + 3; UPDATE LOG_SUMMARY_BY_DATE_COMPLETED "
        "SET ENTRIES = ENTRIES + 3 WHERE DATE_COMPLETED = '1999-06-15'");
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{11, 6, 58}));
    purge("06/15/1999", "06/15/1999");
    EXPECT_FALSE(robot.messageBox());
    EXPECT_TRUE(status().starts_with("2 records purged, kept in purged/LOG ")) << status();
    // 11 - 2 = 9 entries, 6 - 2 = 4 completed, 58 - 20 = 38 days. Taking off the day's claimed
    // five would have left 6 entries.
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{9, 4, 38}))
        << "two entries of 14 and 6 days taken out, not the five the figures claimed";
    // The figures of a single day, asked for as a range whose low and high ends are both 15 June,
    // given as day numbers.
    const auto june = [&] {
        return LogFileManager.file().summary(
            3, runtime::FieldValue(std::int64_t{runtime::dayNumber(1999, 6, 15).value()}),
            runtime::FieldValue(std::int64_t{runtime::dayNumber(1999, 6, 15).value()}));
    };
    EXPECT_EQ(june(), (std::vector<std::int64_t>{3, 0, 0})) << "the day keeps what was never there to remove";
}

TEST_F(RangeTest, APurgeOfAnEmptyFileClosesWithoutAWord) {
    purge("06/01/1999", "06/30/1999");
    EXPECT_FALSE(robot.messageBox());
    EXPECT_FALSE(robot.hasWindow("Select Date Range to Purge"));
}

// A log browse open beside the purge shows the log as the purge left it, figures and all, as soon as
// it is back in use.
TEST_F(RangeTest, AnOpenLogBrowseShowsThePurgeWithItsFigures) {
    sql(kEntries);
    robot.menu("Browse", "Browse the entire LOG file");
    auto browse = robot.windows("Browse the LOG File").back();
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "8");
    purge("06/01/1999", "06/30/1999");
    // The click brings the browse back into use, which is when it reads the file again; until then
    // it may show the list from before the purge.
    browse.clickRow("?BROWSE:1", 0);
    EXPECT_EQ(listed(browse), (Rows{"R-1", "R-5", "R-6", "R-7"})) << "the list is read again";
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "4");
}

// A purge of many entries lets the event loop run while the engine deletes them: a log browse on its own
// thread and the frame stay usable meanwhile, and the purge says what it removed.
TEST_F(RangeTest, APurgeOfManyEntriesKeepsTheOtherWindowsAlive) {
    // An even i keeps 1 June and an odd one moves a month on to 1 July, so exactly half of the
    // 100,000 entries fall in the purged range.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, DAYS) "
        "SELECT 'R-' || i, 5, '1999-05-01', date('1999-06-01', '+' || (i % 2) || ' months'), 'V', 1 FROM n");
    robot.menu("Browse", "Browse the entire LOG file");
    auto browse = robot.windows("Browse the LOG File").back();
    bool deleting = false;
    // The trace tells when the delete itself is running: the statement event comes as it starts
    // and the profile event as it finishes, so the flag is true only in between. It is set on the
    // program's own connection, as a trace sees only the statements of the connection it belongs
    // to.
    sqlite3_trace_v2(
        static_cast<runtime::SqliteDriver&>(runtime::Database::instance().driver()).handle(),
        SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE,
        [](unsigned event, void* context, void* statement, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            // The closing quote is part of the match, so deletes from tables whose names merely
            // begin with LOG, such as LOG_SUMMARY, do not set the flag.
            if (sql && std::string_view(sql).starts_with("DELETE FROM \"LOG\"")) {
                *static_cast<bool*>(context) = event == SQLITE_TRACE_STMT;
            }
            return 0;
        },
        &deleting);
    int ticks = 0;
    bool othersUsable = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (deleting) {
            ++ticks;
            // Once one check fails the result stays false. A modal widget counts as a failure
            // because it would block input to the other windows even though they still report
            // themselves enabled.
            othersUsable = othersUsable && browse.window().widget()->isEnabled() &&
                           robot.frame().window().widget()->isEnabled() && !QApplication::activeModalWidget();
        }
    });
    // An interval of zero fires whenever the event loop has run through its waiting events, so a
    // tick during the delete proves that the loop was turning.
    poll.start(0);
    purge("06/01/1999", "06/30/1999");
    // The file's check before the purge outlasts a settling of the robot's.
    for (int round = 0; round < 1000 && robot.hasWindow("Select Date Range to Purge"); ++round) {
        // Gives the purge up to 1000 rounds to close its prompt; if it never does, the loop still
        // ends and the checks below fail.
        robot.settle();
    }
    poll.stop();
    // Takes the trace off while deleting still exists, since the callback writes through a pointer
    // to that local.
    sqlite3_trace_v2(static_cast<runtime::SqliteDriver&>(runtime::Database::instance().driver()).handle(), 0, nullptr,
                     nullptr);
    // Without a single tick othersUsable would still hold its starting value, so this check is
    // what gives the next one its meaning.
    EXPECT_GT(ticks, 0) << "the event loop ran while the engine deleted";
    EXPECT_TRUE(othersUsable);
    EXPECT_TRUE(status().starts_with("50000 records purged, kept in purged/LOG ")) << status();
    EXPECT_EQ(LogFileManager.file().summary().front(), 50'000);
}

TEST_F(RangeTest, AMonthViewedPurgedAndViewedAgain) {
    sql(kEntries);
    auto june = view("06/01/1999", "06/30/1999");
    EXPECT_EQ(trimmed(june.text("?COUNTED")), "4");
    EXPECT_EQ(trimmed(june.text("?AVG")), "10");
    june.press("?CLOSE");
    auto prompt = purgePrompt();
    // Enter at once, with no date typed: the purge takes the range left by the view prompt, and
    // the view after it takes the same one again.
    prompt.key(Qt::Key_Return);
    EXPECT_FALSE(prompt.isOpen());
    EXPECT_TRUE(status().starts_with("4 records purged, kept in purged/LOG ")) << status();
    auto again = viewPrompt();
    again.key(Qt::Key_Return);
    auto empty = robot.windows("Browse the LOG File").back();
    EXPECT_TRUE(listed(empty).empty());
    EXPECT_EQ(trimmed(empty.text("?COUNTED")), "0");
}

} // namespace
