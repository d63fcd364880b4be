// SPDX-License-Identifier: GPL-3.0-or-later
// Log entries and buyers brought in from CSV files through the lists' popup menus: every row read by
// the form's rules, the refused ones shown by line and reason before anything is written, the rest
// added all together or not at all; an export read back exactly, and a purge's archive put back.
#include "core/CsvReader.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "storage/RecordLayout.h"
#include "support/ProcedureFixture.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using support::WindowHandle;
using Rows = std::vector<std::string>;

// choose() compares this with an action's text character for character, so the ellipsis has to
// stay the single character U+2026 and not three dots.
constexpr const char* kImport = "Import from CSV\u2026";
// The nine columns that rows joined to this header must fill, so such a row carries eight commas
// even when its last fields are empty. AnArchiveKeepsEveryFieldOfItsEntries also expects these
// names, in this order, as the first line of a purge's archive.
constexpr const char* kHeader =
    "REQUISITION,BUYER CODE,BUYER NAME,DATE IN,DATE COMPLETED,DAYS,VENDOR,PO NUMBER,DUE DATE";

// Binary mode keeps the CRLFs and stray bytes as the test gave them, and truncation replaces what
// an earlier case left under the same name. The stream closes on return, so the text is on file
// before a program reads it.
void write(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

// Gives the whole content as a string of its own. The export test hands it to import(), which
// writes the same name again: the text has been read in full before that write empties the file.
std::string readAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads a CSV file with the program's own reader. The fields are views, so a row is copied into
// strings before next() is called again. The loop stops when next() gives false, and the check of
// error() after it tells a full read from one broken off by a bad line.
std::vector<std::vector<std::string>> csvRows(const std::string& name) {
    runtime::CsvReader reader(name);
    EXPECT_TRUE(reader.open()) << name;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string_view> fields;
    while (reader.next(fields)) {
        rows.emplace_back(fields.begin(), fields.end());
    }
    EXPECT_EQ(reader.error(), "");
    return rows;
}

// Drives an import as a user does. import() writes the file, names it as the file dialog's answer
// and picks the menu item; then either the review window or a message box stands open, which the
// test reads and answers. stored() and status() show what came of it. Two of the four buyers, 8
// and 9, share the name Twin, so that a lookup by name can be ambiguous.
class ImportTest : public support::ProcedureFixture {
protected:
    ImportTest() : ProcedureFixture({.buyers = {{5, "Ann Lee"}, {7, "Bo Chan"}, {8, "Twin"}, {9, "Twin"}}}) {}

    // An item of the list's popup menu opened from the keyboard, and the work it starts until it waits
    // for the user or is done.
    void choose(WindowHandle& list, const std::string& item) {
        // The timer is set going before the menu key is sent, because a popup menu may hold
        // control in an event loop of its own until it closes; the timer still fires inside that
        // loop. The lambda refers to the locals poll and item, and its connection ends with poll
        // when the method returns.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == "PopupMenu" && widget->isVisible()) {
                    // Stopped before the action is triggered: the work an action starts may
                    // process events itself, and a further timeout would then find the menu still
                    // visible and trigger the item again.
                    poll.stop();
                    auto* menu = static_cast<QMenu*>(widget);
                    for (QAction* action : menu->actions()) {
                        if (action->text().toStdString() == item) {
                            action->trigger();
                        }
                    }
                    // Triggering an action from code does not close its menu. Hiding it here also
                    // ends the wait when no item has the text asked for, so a missing item shows
                    // up as a failed expectation later on.
                    menu->hide();
                }
            }
        });
        // An interval of zero fires whenever the event loop has dealt with its pending events, so
        // the menu is met soon after it shows.
        poll.start(0);
        // The keys are the list's, as a user who clicked it finds them.
        list.window().bringForward();
        list.window().select(list.window().control("?BROWSE:1"));
        robot.settle();
        list.key(Qt::Key_Menu);
        settleWork();
    }
    // One settle() can return while a long import, export or purge still shows its Progress
    // window, so settling goes on until no such window is visible. Stored rows and messages are to
    // be read after this; work that never closes its window would keep the loop running.
    void settleWork() {
        robot.settle();
        while (progressOpen()) {
            robot.settle();
        }
    }
    static bool progressOpen() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "Progress" && widget->isVisible()) {
                return true;
            }
        }
        return false;
    }
    void import(WindowHandle& list, const std::string& text, const std::string& name = "in.csv") {
        write(name, text);
        dialogs.opened = (fs::current_path() / name).string();
        choose(list, kImport);
    }
    // The review's refused rows, line and reason.
    std::vector<std::pair<std::string, std::string>> refusedRows(WindowHandle& review) {
        auto& w = review.window();
        const int list = w.control("?REFUSED");
        std::vector<std::pair<std::string, std::string>> rows;
        // Takes the rows the list holds at the moment, which is enough for a handful of refusals.
        // A longer list has to be walked with the Down key, as the first test does.
        for (int row = 0; row < w.rowCount(list); ++row) {
            rows.emplace_back(trim(w.cell(list, row, 0)), trim(w.cell(list, row, 1)));
        }
        return rows;
    }
    // Takes off spaces at both ends and no other characters. For "  5 " both searches give 2, so
    // one character from position 2 is kept; a text of spaces alone finds no beginning and gives
    // an empty string before the length is worked out.
    static std::string trim(std::string text) {
        const auto begin = text.find_first_not_of(' ');
        const auto end = text.find_last_not_of(' ');
        return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    }
    // Every field of every entry, in requisition order: "REQUISITION|BUYER|DATE_IN|…|DAYS".
    Rows stored() {
        // Walks the file by its requisition key. The fields are read out of LOG, the record shared
        // with the program, so a call changes what LOG holds.
        Rows rows;
        EXPECT_EQ(LogFileManager.use(), framework::level::GoAhead);
        auto& file = LogFileManager.file();
        EXPECT_EQ(file.setStart(LOG_KeyREQUISITION), runtime::errors::NoError);
        while (file.next().ok()) {
            std::string row;
            for (const auto& field : logLayout().fields) {
                const auto value = runtime::fieldValue(field, LOG.image());
                // No bar is put in front while the row is still empty, which relies on the first
                // field having text. Dates are held as day numbers and shown in ISO form, an unset
                // one as nothing: an entry with a buyer and a date in alone reads
                // "OLD-1|5|2025-12-01|||||0".
                row += (row.empty() ? "" : "|") +
                       (std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                        : field.kind == runtime::FieldKind::Date
                            ? runtime::toIso(static_cast<runtime::DayNumber>(std::get<std::int64_t>(value)))
                            : std::to_string(std::get<std::int64_t>(value)));
            }
            rows.push_back(row);
        }
        return rows;
    }
    // The text is taken before the box is answered, as it may be gone afterwards. The absence of a
    // box is a value and not a failure, so that a test can expect "(no message)" after an import
    // that went well.
    std::string messageAnswered() {
        QMessageBox* box = robot.messageBox();
        if (!box) {
            return "(no message)";
        }
        const std::string text = box->windowTitle().toStdString() + ": " + box->text().toStdString();
        robot.answer(QMessageBox::Ok);
        return text;
    }

    // The answers given to file dialogs: opened for the file to import, file for the one to save.
    // Both have to be set before the menu item or button that asks for them.
    support::ScriptedDialogs dialogs;
};

TEST_F(ImportTest, EveryRowIsReadByTheFormsRulesAndTheRefusedOnesAreShownByLine) {
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN) VALUES ('OLD-1', 5, '2025-12-01')");
    const struct {
        std::string row;
        std::string reason; // empty: the row goes in
    } cases[] = {
        {"G-1,5,Ann Lee,2026-01-05,2026-01-09,99,Acme,PO1,2026-02-01", ""},
        {"G-2,7,,01/05/2026,,,\"Smith, \"\"Best\"\" & Co\",,", ""},
        {"'=G-3,5,,2026-01-05,,,'@Vendor,'-12,", ""}, // the formula guard taken off
        {"R-0123456789ABCDEF,5,,2026-01-05,,,,,", "REQUISITION: Enter at most 15 characters."},
        {",5,,2026-01-05,,,,,", "REQUISITION: an entry is required."},
        {"B-1,12,,2026-01-05,,,,,", "BUYER CODE: no buyer has the code 12."},
        {"B-2,,Ann Lee,2026-01-05,,,,,", "BUYER CODE: an entry is required."},
        {"B-3,five,,2026-01-05,,,,,", "BUYER CODE: Enter a number of at most 3 digits."},
        {"D-1,5,,,,,,,", "DATE IN: an entry is required."},
        {"D-2,5,,2026-02-30,,,,,", "DATE IN: Enter a date as MM/DD/YYYY or YYYY-MM-DD."},
        {"D-3,5,,13/01/2026,,,,,", "DATE IN: Enter a date as MM/DD/YYYY or YYYY-MM-DD."},
        {"D-4,5,,2026-01-05,,,,,tomorrow", "DUE DATE: Enter a date as MM/DD/YYYY or YYYY-MM-DD."},
        {"V-1,5,,2026-01-05,,," + std::string(31, 'v') + ",,", "VENDOR: Enter at most 30 characters."},
        {"V-2,5,,2026-01-05,,,\"Ac\x1bme\",,", "VENDOR: Control characters cannot be entered."},
        {"V-3,5,,2026-01-05,,," + std::string(1 << 20, 'w') + ",,", "VENDOR: Enter at most 30 characters."},
        {"V-4,5,,2026-01-05,,,M\xFCller,,", "It is not UTF-8 text."},
        {"g-1,7,,2026-01-06,,,,,", "It repeats g-1 of line 2."}, // the key is the same whatever the case
        {"OLD-1,5,,2026-01-05,,,,,", "The LOG file has an entry for OLD-1 already."},
    };
    // The text starts with the UTF-8 byte order mark, as some spreadsheets write it. Taken as part
    // of the first name, it would leave the file without a REQUISITION column.
    std::string text = std::string("\xEF\xBB\xBF") + kHeader + "\r\n";
    std::vector<std::pair<std::string, std::string>> expected;
    int line = 2;
    for (const auto& c : cases) {
        text += c.row + "\r\n";
        if (!c.reason.empty()) {
            expected.emplace_back(std::to_string(line), c.reason);
        }
        ++line;
    }
    auto browse = openBrowse();
    import(browse, text);
    auto review = robot.window("Import from CSV");
    EXPECT_EQ(review.text("?ADDED"), "3 rows will be added to the LOG file.");
    EXPECT_EQ(review.text("?REFUSED:PROMPT"), "15 rows will not be added (line and reason):");
    EXPECT_EQ(review.text("?IMPORT"), "&Import 3 rows");
    // The list shows a page at a time: the keys go through every refused row.
    std::vector<std::pair<std::string, std::string>> seen;
    review.window().select(review.window().control("?REFUSED"));
    // A row is read before the key moves on, so the highlight has to start on the first refused
    // row. The count comes from the expected rows, and the Down after the last one has no reading
    // to spoil.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        seen.emplace_back(trim(review.highlighted("?REFUSED", 0)), trim(review.highlighted("?REFUSED", 1)));
        review.key(Qt::Key_Down);
    }
    EXPECT_EQ(seen, expected);

    dialogs.file = (fs::current_path() / "refused.csv").string();
    review.press("?SAVE");
    const auto saved = csvRows("refused.csv");
    // The refused rows and a header. The saved file puts LINE and REASON before the nine columns
    // of the import and keeps the fields as they were given, so the overlong requisition is there
    // in full.
    ASSERT_EQ(saved.size(), expected.size() + 1);
    EXPECT_EQ(saved[0],
              (std::vector<std::string>{"LINE", "REASON", "REQUISITION", "BUYER CODE", "BUYER NAME", "DATE IN",
                                        "DATE COMPLETED", "DAYS", "VENDOR", "PO NUMBER", "DUE DATE"}));
    EXPECT_EQ(saved[1], (std::vector<std::string>{"5", "REQUISITION: Enter at most 15 characters.",
                                                  "R-0123456789ABCDEF", "5", "", "2026-01-05", "", "", "", "", ""}));
    EXPECT_EQ(stored(), Rows{"OLD-1|5|2025-12-01|||||0"}) << "nothing is written before the choice";

    review.press("?IMPORT");
    settleWork();
    EXPECT_FALSE(robot.hasWindow("Import from CSV"));
    EXPECT_EQ(messageAnswered(), "(no message)");
    // The days worked out from the dates as the form works them out; the file's own DAYS left aside.
    EXPECT_EQ(stored(), (Rows{"=G-3|5|2026-01-05||@Vendor|-12||0", "G-1|5|2026-01-05|2026-01-09|Acme|PO1|2026-02-01|5",
                              "G-2|7|2026-01-05||Smith, \"Best\" & Co|||0", "OLD-1|5|2025-12-01|||||0"}));
    EXPECT_EQ(status(), "3 records imported from in.csv");
    // The figures agree with the rows just compared: four entries, one of them completed, and 5
    // days in all.
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{4, 1, 5})) << "the figures keep up";
}

// A file of the earlier export names the buyers only, with dates as MM/DD/YYYY; a file may name its
// columns by the fields' own names too, in any case.
TEST_F(ImportTest, BuyersNamedOnlyAreLookedUpByNameAndFieldNamesServeAsHeaders) {
    auto browse = openBrowse();
    import(browse, "REQUISITION,BUYER NAME,DATE IN,DATE COMPLETED,DAYS,VENDOR,PO NUMBER,DUE DATE\r\n"
                   "N-1,Bo Chan,01/05/2026,01/06/2026,2,Acme,PO1,02/01/2026\r\n"
                   "N-2,Twin,01/05/2026,,0,,,\r\n"
                   "N-3,Nobody,01/05/2026,,0,,,\r\n"
                   "N-4,,01/05/2026,,0,,,\r\n");
    auto review = robot.window("Import from CSV");
    EXPECT_EQ(refusedRows(review),
              (std::vector<std::pair<std::string, std::string>>{{"3", "BUYER NAME: 2 buyers are named Twin."},
                                                                {"4", "BUYER NAME: no buyer is named Nobody."},
                                                                {"5", "BUYER NAME: an entry is required."}}));
    review.key(Qt::Key_Tab).key(Qt::Key_Return); // Import is the default button
    settleWork();
    EXPECT_EQ(stored(), Rows{"N-1|7|2026-01-05|2026-01-06|Acme|PO1|2026-02-01|2"});

    import(browse, "requisition,buyer,date_in,date_completed,vendor,po_number,due_date\n"
                   "F-1,5,2026-03-01,2026-03-01,V,P,2026-03-02\n");
    robot.window("Import from CSV").press("?IMPORT");
    settleWork();
    // F-1 sorts before the N-1 stored by the first import, so it stands at index 0. Received and
    // completed on the same day counts as 1 day.
    EXPECT_EQ(stored().at(0), "F-1|5|2026-03-01|2026-03-01|V|P|2026-03-02|1");
}

TEST_F(ImportTest, AFileThatCannotBeImportedSaysWhyAndAddsNothing) {
    // The first case passes its length, 16, because the zero bytes in it would end a plain C
    // string early. A file that lacks several columns is told of the first one: REQUISITION,VENDOR
    // lacks DATE IN as well, but the message names BUYER CODE.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "its first line is not UTF-8 text."},
        {"NAME,CITY\r\nx,y\r\n", "its first line names none of the columns of the LOG file (REQUISITION, BUYER "
                                 "CODE, BUYER NAME, DATE IN, DATE COMPLETED, VENDOR, PO NUMBER, DUE DATE)."},
        {"REQUISITION,VENDOR\r\nR-1,V\r\n", "it has no column BUYER CODE."},
        {"REQUISITION,BUYER,DATE IN,Requisition\r\n", "it has the column REQUISITION twice."},
        {"REQUISITION,BUYER\r\nR-1,5\r\n", "it has no column DATE IN."},
        {"REQUISITION,BUYER,DATE IN\r\nR-1,5,2026-01-01\r\n\"R-2,5,2026-01-01\r\n",
         "line 3: a quoted field is not closed."},
        {"", "it is empty."},
    };
    auto browse = openBrowse();
    for (const auto& c : cases) {
        import(browse, c.text);
        EXPECT_EQ(messageAnswered(), "Import from CSV: The file in.csv cannot be imported: " + c.message);
        EXPECT_FALSE(robot.hasWindow("Import from CSV"));
    }
    import(browse, std::string(kHeader) + "\r\n");
    EXPECT_EQ(messageAnswered(), "Import from CSV: The file in.csv holds no rows to import.");
    EXPECT_EQ(stored(), Rows{});
}

// The choice is the user's: Cancel adds nothing, and a file of refused rows only offers no import.
TEST_F(ImportTest, CancelAddsNothingAndAFileOfRefusedRowsOffersNoImport) {
    auto browse = openBrowse();
    import(browse, std::string(kHeader) + "\r\nC-1,5,,2026-01-05,,,,,\r\n");
    // Escape has to do the same as the Cancel button, which closes the second review below.
    robot.window("Import from CSV").key(Qt::Key_Escape);
    EXPECT_FALSE(robot.hasWindow("Import from CSV"));
    import(browse, std::string(kHeader) + "\r\nC-2,5,,,,,,,\r\n");
    auto review = robot.window("Import from CSV");
    EXPECT_EQ(review.text("?ADDED"), "No row can be added to the LOG file.");
    EXPECT_FALSE(review.isEnabled("?IMPORT"));
    review.press("?CANCEL");
    EXPECT_EQ(stored(), Rows{});
    EXPECT_EQ(messageAnswered(), "(no message)");
}

// All or nothing: a row the file refuses while the import writes (a rule of another program's, an
// entry another station added meanwhile) takes every row of the import back with it.
TEST_F(ImportTest, ARowRefusedWhileWritingTakesTheWholeImportBack) {
    const struct {
        const char* name;
        std::string meanwhile; // run after the review opened
        std::string message;
    } cases[] = {
        {"a trigger",
         "CREATE TRIGGER refused BEFORE INSERT ON LOG WHEN NEW.REQUISITION = 'W-3' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
         "Records Not Imported: Error: (refused (1811)) adding line 4 of in.csv to the LOG file. Nothing "
         "was imported."},
        {"another station", "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN) VALUES ('W-3', 7, '2026-01-01')",
         "Import from CSV: Nothing was imported from in.csv: line 4: The LOG file has an entry for W-3 already."},
    };
    std::string text = kHeader + std::string("\r\n");
    for (int i = 1; i <= 5; ++i) {
        text += "W-" + std::to_string(i) + ",5,,2026-01-05,,,,,\r\n";
    }
    auto browse = openBrowse();
    for (const auto& c : cases) {
        import(browse, text);
        sql(c.meanwhile);
        // Taken after the change made meanwhile, so in the second case it includes the other
        // station's own W-3. That entry has to outlast the import that is taken back.
        const Rows before = stored();
        const auto figures = LogFileManager.file().summary();
        robot.window("Import from CSV").press("?IMPORT");
        settleWork();
        EXPECT_EQ(messageAnswered(), c.message) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
        EXPECT_EQ(LogFileManager.file().summary(), figures) << c.name;
        // The trigger has to go before the second case, whose own insert of W-3 it would refuse.
        // IF EXISTS serves that second case, which creates none.
        sql("DROP TRIGGER IF EXISTS refused; DELETE FROM LOG");
    }
}

// The rows added are the rows the user saw: a file that another program changed, replaced or removed
// while its review was open adds nothing, and the message says why without naming a line.
TEST_F(ImportTest, AFileChangedOrRemovedAfterItsReviewAddsNothing) {
    const std::string checked = kHeader + std::string("\r\nK-1,5,,2026-01-05,,,,,\r\n");
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        std::string message;
    } cases[] = {
        {"written again in place",
         [] {
             // Appending leaves the checked row K-1 where it was, yet the import must refuse the
             // file as a whole and not add the row it still recognises.
             std::ofstream out("in.csv", std::ios::binary | std::ios::app);
             out << "K-2,7,,2026-01-06,,,,,\r\nK-3,7,,2026-01-07,,,,,\r\n";
         },
         "Import from CSV: Nothing was imported from in.csv: it was changed after its rows were checked. Import it "
         "again to check them anew."},
        {"another put in its place",
         [] {
             // This text is exactly as long as the one that was checked, with other digits in it,
             // so a comparison of file sizes alone would not notice the exchange. The rename then
             // puts a different file under the old name.
             write("other.csv", kHeader + std::string("\r\nK-9,7,,2026-01-09,,,,,\r\n"));
             fs::rename("other.csv", "in.csv");
         },
         "Import from CSV: Nothing was imported from in.csv: it was changed after its rows were checked. Import it "
         "again to check them anew."},
        {"removed", [] { fs::remove("in.csv"); },
         "Import from CSV: Nothing was imported from in.csv: No such file or directory."},
    };
    auto browse = openBrowse();
    for (const auto& c : cases) {
        import(browse, checked);
        auto review = robot.window("Import from CSV");
        EXPECT_EQ(review.text("?ADDED"), "1 row will be added to the LOG file.") << c.name;
        c.meanwhile();
        review.press("?IMPORT");
        settleWork();
        EXPECT_EQ(messageAnswered(), c.message) << c.name;
        EXPECT_EQ(stored(), Rows{}) << c.name;
        sql("DELETE FROM LOG");
    }
}

// An export of the log read back into an empty log gives every field of every entry as it was.
TEST_F(ImportTest, AnExportImportedIntoAnEmptyLogGivesBackEveryField) {
    // The remainders of i mix empty and filled fields, quotes, umlauts and texts that begin like a
    // formula. DAYS has to be what the import works out again from the dates: i = 10 gives 11
    // January to 12 January and 10 % 9 + 1 = 2 days; without a completion date it is 0.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
        "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) "
        "SELECT printf('E%05d', i), CASE i % 3 WHEN 0 THEN 5 WHEN 1 THEN 7 ELSE 8 - (i % 2) END, "
        "date('2025-01-01', '+' || (i % 300) || ' days'), "
        "CASE WHEN i % 4 = 0 THEN '' ELSE date('2025-01-01', '+' || (i % 300 + i % 9) || ' days') END, "
        "CASE i % 7 WHEN 0 THEN 'Smith, \"Best\" & Co' WHEN 1 THEN 'Müller Büro' WHEN 2 THEN '=SUM(A1)' "
        "WHEN 3 THEN '-5 units' WHEN 4 THEN '+Plus @home' ELSE 'Vendor ' || i END, "
        "CASE WHEN i % 5 = 0 THEN '' ELSE '@PO' || i END, "
        "CASE WHEN i % 6 = 0 THEN '' ELSE date('2025-03-01', '+' || (i % 50) || ' days') END, "
        "CASE WHEN i % 4 = 0 THEN 0 ELSE i % 9 + 1 END FROM n");
    // Buyer 8 is one of two named alike: an export that names buyers only cannot tell them apart.
    sql("DELETE FROM LOG WHERE BUYER = 8");
    const Rows before = stored();
    // Buyer 8 had the entries whose i leaves 2 when divided by 6, 1000 of the 6000, so 5000
    // remain. The check keeps the comparison at the end from passing on two empty lists.
    ASSERT_GT(before.size(), 4000u);
    auto browse = openBrowse();
    dialogs.file = (fs::current_path() / "log.csv").string();
    choose(browse, "Export to CSV\u2026");
    sql("DELETE FROM LOG");
    import(browse, readAll("log.csv"), "log.csv");
    auto review = robot.window("Import from CSV");
    EXPECT_EQ(refusedRows(review), (std::vector<std::pair<std::string, std::string>>{}));
    review.press("?IMPORT");
    settleWork();
    const Rows after = stored();
    ASSERT_EQ(after.size(), before.size());
    // ASSERT stops at the first entry that differs, where an EXPECT could print thousands.
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(after[i], before[i]);
    }
}

// The same review serves the BUYER file, with the rules of its two columns. The width of a code is
// counted in digits: 1234 has four and is refused, while 014 has three and is stored as the number
// 14.
TEST_F(ImportTest, BuyersAreImportedByTheBuyerFormsRules) {
    robot.menu("Browse", "Browse the BUYER file");
    auto buyers = robot.window("Browse the BUYER File");
    import(buyers, "ID,NAME\r\n12,New One\r\n5,Again\r\n13,\r\n1234,Wide\r\n12,Twice\r\n014,Zoë\r\n");
    auto review = robot.window("Import from CSV");
    EXPECT_EQ(refusedRows(review),
              (std::vector<std::pair<std::string, std::string>>{{"3", "The BUYER file has an entry for 5 already."},
                                                                {"4", "NAME: an entry is required."},
                                                                {"5", "ID: Enter a number of at most 3 digits."},
                                                                {"6", "It repeats 12 of line 2."}}));
    review.press("?IMPORT");
    settleWork();
    std::vector<std::string> names;
    ASSERT_EQ(BuyerFileManager.file().setStart(BUYER_KeyID), runtime::errors::NoError);
    while (BuyerFileManager.file().next().ok()) {
        names.push_back(std::to_string(BUYER.ID.value()) + " " + BUYER.NAME.text());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"5 Ann Lee", "7 Bo Chan", "8 Twin", "9 Twin", "12 New One", "14 Zoë"}));
}

class PurgeArchiveTest : public ImportTest {
protected:
    // Tab leaves each date field so that its entry is taken before OK is pressed. Any message box
    // is left for the caller to answer, and after a refused purge the prompt is still open too.
    void purge(const std::string& from, const std::string& to) {
        robot.menu("Edit", "Purge Date Range from LOG File");
        auto prompt = robot.window("Select Date Range to Purge");
        prompt.type("?STARTING_DATE", from).key(Qt::Key_Tab);
        prompt.type("?ENDING_DATE", to).key(Qt::Key_Tab);
        prompt.press("?OKBUTTON");
        settleWork();
    }
    // A purge goes by the completion date, with both ends of the range included. For June, P-2
    // (completed on the 1st, though received in May), P-3 and P-4 (completed on the 30th) go; P-1,
    // completed on 31 May, and P-5, received in June but not completed, stay.
    static constexpr const char* kEntries =
        "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) VALUES "
        "('P-1', 5, '1999-05-20', '1999-05-31', 'Acme', 'A1', '', 12), "
        "('P-2', 5, '1999-05-25', '1999-06-01', 'Smith, \"Best\"', '', '1999-06-03', 8), "
        "('P-3', 7, '1999-06-10', '1999-06-15', 'Müller', 'B2', '', 6), "
        "('P-4', 7, '1999-06-20', '1999-06-30', '=Cogs', '', '', 11), "
        "('P-5', 5, '1999-06-28', '', 'Acme', '', '', 0)";
};

// The purged entries are kept in a file named by the range and the time, which the notice names;
// imported, it puts them back as they were.
TEST_F(PurgeArchiveTest, ThePurgedEntriesAreKeptAndImportedBack) {
    sql(kEntries);
    const Rows before = stored();
    purge("06/01/1999", "06/30/1999");
    EXPECT_EQ(stored().size(), 2u);
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator("purged")) {
        kept.push_back(entry.path());
    }
    // An ASSERT, since kept[0] is used from here on.
    ASSERT_EQ(kept.size(), 1u);
    const std::string name = kept[0].filename().string();
    // Only the beginning is compared, up to the day of the purge; the time that follows varies
    // from run to run.
    EXPECT_TRUE(name.starts_with("LOG 1999-06-01 to 1999-06-30, purged 1999-06-01 ")) << name;
    EXPECT_EQ(status(), "3 records purged, kept in purged/" + name);
    const auto rows = csvRows(kept[0].string());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].at(0), "REQUISITION");
    EXPECT_EQ(rows[1].at(0), "P-2") << "in completion order";

    auto browse = openBrowse();
    dialogs.opened = fs::absolute(kept[0]).string();
    choose(browse, kImport);
    robot.window("Import from CSV").press("?IMPORT");
    settleWork();
    EXPECT_EQ(stored(), before);

    // No entry was completed in 2000, so this purge removes nothing, and the folder must still
    // hold the single file of the first one.
    purge("01/01/2000", "12/31/2000");
    EXPECT_EQ(status(), "0 records purged");
    EXPECT_EQ(std::distance(fs::directory_iterator("purged"), fs::directory_iterator()), 1) << "no empty archive";
}

// An archive holds every field of its entries, as the log's export does: the buyer's code beside the
// name, so that the entries of two buyers who share a name come back each to its own.
TEST_F(PurgeArchiveTest, AnArchiveKeepsEveryFieldOfItsEntries) {
    // T-8 and T-9 belong to the two buyers named Twin, so the archive's names alone could not give
    // them back to their owners. S-5 has no completion date and stays out of the purge.
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) VALUES "
        "('T-8', 8, '1999-06-01', '1999-06-05', 'Twin''s', 'T8', '1999-06-30', 5), "
        "('T-9', 9, '1999-06-02', '1999-06-06', 'Twin''s', 'T9', '', 5), "
        "('S-5', 5, '1999-06-04', '', 'Stays', '', '', 0)");
    const Rows before = stored();
    purge("06/01/1999", "06/30/1999");
    ASSERT_EQ(stored(), Rows{"S-5|5|1999-06-04||Stays|||0"});
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator("purged")) {
        kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    const auto rows = csvRows(kept[0].string());
    ASSERT_EQ(rows.size(), 3u);
    std::string header;
    for (const auto& cell : rows[0]) {
        header += (header.empty() ? "" : ",") + cell;
    }
    EXPECT_EQ(header, kHeader) << "the export's columns";
    EXPECT_EQ(rows[1], (std::vector<std::string>{"T-8", "8", "Twin", "1999-06-01", "1999-06-05", "5", "Twin's", "T8",
                                                 "1999-06-30"}));

    auto browse = openBrowse();
    dialogs.opened = fs::absolute(kept[0]).string();
    choose(browse, kImport);
    auto review = robot.window("Import from CSV");
    EXPECT_EQ(review.text("?ADDED"), "2 rows will be added to the LOG file.");
    review.press("?IMPORT");
    settleWork();
    EXPECT_EQ(stored(), before);
}

// Without its archive nothing is purged: a file in the folder's place, or a folder that may not be
// written (a test run as root may write anything, and leaves that case out).
TEST_F(PurgeArchiveTest, APurgeWhoseArchiveCannotBeWrittenRemovesNothing) {
    sql(kEntries);
    const Rows before = stored();
    // The second folder can be read and entered by its owner, but no file can be created in it.
    // These permissions do not bind root, hence the flag that leaves the case out.
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool asRootToo;
    } cases[] = {
        {"a file named purged", [] { write("purged", "not a folder"); }, true},
        {"a folder that may not be written",
         [] {
             fs::create_directory("purged");
             fs::permissions("purged", fs::perms::owner_read | fs::perms::owner_exec);
         },
         false},
    };
    for (const auto& c : cases) {
        if (!c.asRootToo && ::geteuid() == 0) {
            continue;
        }
        c.arrange();
        purge("06/01/1999", "06/30/1999");
        const std::string message = messageAnswered();
        // The beginning and the end are fixed; the text between them is shown on failure but not
        // compared.
        EXPECT_TRUE(message.starts_with("Record was not deleted: The entries to be purged could not be kept in purged"))
            << c.name << ": " << message;
        EXPECT_TRUE(message.ends_with("Nothing was removed.")) << message;
        EXPECT_EQ(stored(), before) << c.name;
        // The refused purge leaves its prompt open. It is closed here so that the next case starts
        // from a new one.
        robot.window("Select Date Range to Purge").press("?CANCELBUTTON");
        // The owner's rights come back first, so that remove_all can clear whatever the folder
        // holds. The name has to be free again, as the second case makes a folder where the first
        // had put a file.
        fs::permissions("purged", fs::perms::owner_all);
        fs::remove_all("purged");
    }
}

} // namespace
