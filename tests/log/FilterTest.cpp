// SPDX-License-Identifier: GPL-3.0-or-later
// The filter of the log's lists, worked through its dialog: each filter alone and with others, the
// rows, the ends, a locator and the figures within it, the title that names it, Clear, and a change
// made elsewhere while the list is filtered.
#include "core/Date.h"
#include "log/LogFixture.h"
#include "support/Robot.h"

#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <thread>

namespace {

using support::WindowHandle;

constexpr const char* kBrowse = "Browse the LOG File";
constexpr const char* kDialog = "Filter the LOG File";

// A hundred and twenty entries: every fourth still open, every fifth with no due date, buyers 5 and 7
// in turn, three kinds of vendor, and requisitions of both cases.
std::string filterEntries() {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
           "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) "
           "SELECT CASE WHEN i % 7 = 0 THEN printf('r%03d-x', i) ELSE printf('R%03d', i) END, "
           "CASE i % 2 WHEN 0 THEN 5 ELSE 7 END, date('2025-11-01', '+' || (i % 30) || ' days'), "
           "CASE WHEN i % 4 = 0 THEN '' ELSE date('2025-12-01', '+' || (i % 40) || ' days') END, "
           "CASE i % 3 WHEN 0 THEN 'Acme STEEL Works' WHEN 1 THEN 'Steelcase' ELSE 'Paper Co' END, 'PO' || i, "
           "CASE WHEN i % 5 = 0 THEN '' ELSE date('2025-12-20', '+' || (i % 50) || ' days') END, "
           "CASE WHEN i % 4 = 0 THEN 0 ELSE i % 9 END FROM n";
}

// What the file holds that passes a condition, read by a connection of its own: the requisitions in
// the list's order and the figures the list shows.
struct Passing {
    std::vector<std::string> requisitions;
    std::string count, average;
};

Passing passing(const std::string& where) {
    sqlite3* db = nullptr;
    sqlite3_open("LOG.sqlite", &db);
    Passing result;
    const auto each = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            row(stmt);
        }
        sqlite3_finalize(stmt);
    };
    each("SELECT REQUISITION FROM LOG WHERE " + where + " ORDER BY REQUISITION, rowid", [&](sqlite3_stmt* stmt) {
        result.requisitions.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    });
    each("SELECT count(*), round(coalesce(avg(CASE WHEN DATE_COMPLETED <> '' THEN DAYS END), 0)) FROM LOG WHERE " +
             where,
         [&](sqlite3_stmt* stmt) {
             result.count = std::to_string(sqlite3_column_int64(stmt, 0));
             result.average = std::to_string(sqlite3_column_int64(stmt, 1));
         });
    sqlite3_close(db);
    return result;
}

class FilterTest : public logtests::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        sql(filterEntries());
        testClock.setToday(*runtime::dayNumber(2026, 1, 15));
    }

    // The dialog opened from the list's key, the entries typed, and OK pressed.
    void filter(WindowHandle& browse, const std::map<std::string, std::string>& typed) {
        browse.click("?BROWSE:1");
        browse.key(Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(robot.hasWindow(kDialog));
        auto dialog = robot.window(kDialog);
        for (const auto& [use, text] : typed) {
            dialog.type(use, text);
        }
        dialog.press("?OKBUTTON");
        ASSERT_FALSE(robot.hasWindow(kDialog));
    }
    static std::vector<std::string> shown(WindowHandle& browse) {
        auto& w = browse.window();
        const int list = w.control("?BROWSE:1");
        std::vector<std::string> rows;
        for (int row = 0; row < w.rowCount(list); ++row) {
            rows.push_back(w.cell(list, row, 0));
        }
        return rows;
    }
    // The highlight walked from the first row to the last, a row at a time, then back.
    static std::pair<std::vector<std::string>, std::vector<std::string>> walked(WindowHandle& browse,
                                                                                std::size_t rows) {
        std::vector<std::string> down, up;
        browse.key(Qt::Key_Home);
        for (std::size_t i = 0; i < rows; ++i, browse.key(Qt::Key_Down)) {
            down.push_back(browse.highlighted("?BROWSE:1", 0));
        }
        browse.key(Qt::Key_End);
        for (std::size_t i = 0; i < rows; ++i, browse.key(Qt::Key_Up)) {
            up.insert(up.begin(), browse.highlighted("?BROWSE:1", 0));
        }
        return {down, up};
    }
};

TEST_F(FilterTest, EachFilterAloneAndCombinedShowsWhatPassesWithItsFigures) {
    const struct {
        std::map<std::string, std::string> typed;
        const char* where; // the same entries in SQL
        const char* named; // the title's filter
        bool walk;         // walked row by row both ways
    } cases[] = {
        {{{"?FILTER:OPEN", "Y"}}, "DATE_COMPLETED = ''", "open", false},
        {{{"?FILTER:OVERDUE", "y"}},
         "DATE_COMPLETED = '' AND DUE_DATE <> '' AND DUE_DATE < '2026-01-15'",
         "overdue",
         false},
        {{{"?FILTER:FROM", "12/10/2025"}, {"?FILTER:TO", "12/20/2025"}},
         "DATE_COMPLETED BETWEEN '2025-12-10' AND '2025-12-20'",
         "completed 12/10/2025 to 12/20/2025",
         false},
        {{{"?FILTER:FROM", "01/05/2026"}}, "DATE_COMPLETED >= '2026-01-05'", "completed from 01/05/2026", false},
        {{{"?FILTER:BUYER", "5"}}, "BUYER = 5", "buyer 5", false},
        {{{"?FILTER:VENDOR", "steel"}}, "instr(lower(VENDOR), 'steel') > 0", "vendor contains \"steel\"", false},
        {{{"?FILTER:REQUISITION", "-X"}}, "instr(lower(REQUISITION), '-x') > 0", "requisition contains \"-X\"", false},
        {{{"?FILTER:OVERDUE", "Y"}, {"?FILTER:BUYER", "7"}},
         "DATE_COMPLETED = '' AND DUE_DATE <> '' AND DUE_DATE < '2026-01-15' AND BUYER = 7",
         "overdue, buyer 7",
         true},
        {{{"?FILTER:VENDOR", "STEEL"},
          {"?FILTER:FROM", "12/05/2025"},
          {"?FILTER:TO", "12/31/2025"},
          {"?FILTER:BUYER", "5"}},
         "instr(lower(VENDOR), 'steel') > 0 AND DATE_COMPLETED BETWEEN '2025-12-05' AND '2025-12-31' AND BUYER = 5",
         "completed 12/05/2025 to 12/31/2025, buyer 5, vendor contains \"STEEL\"",
         true},
        {{{"?FILTER:OPEN", "Y"}, {"?FILTER:FROM", "12/05/2025"}}, "0", "open, completed from 12/05/2025", false},
    };
    auto browse = openBrowse();
    const auto all = passing("1");
    ASSERT_EQ(trimmed(browse.text("?COUNTED")), all.count);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto expected = passing(c.where);
        filter(browse, c.typed);
        EXPECT_EQ(browse.title(), std::string(kBrowse) + " \u2014 Filter: " + c.named);
        EXPECT_EQ(trimmed(browse.text("?COUNTED")), expected.count);
        EXPECT_EQ(trimmed(browse.text("?AVG")), expected.average);
        const auto rows = shown(browse);
        const std::vector<std::string> firstPage(
            expected.requisitions.begin(),
            expected.requisitions.begin() +
                static_cast<std::ptrdiff_t>(std::min(rows.size(), expected.requisitions.size())));
        EXPECT_EQ(rows, firstPage);
        if (!expected.requisitions.empty()) {
            EXPECT_GT(rows.size(), 0u);
            browse.key(Qt::Key_End);
            EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), expected.requisitions.back());
            browse.key(Qt::Key_Home);
            EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), expected.requisitions.front());
        }
        if (c.walk) {
            const auto [down, up] = walked(browse, expected.requisitions.size());
            EXPECT_EQ(down, expected.requisitions);
            EXPECT_EQ(up, expected.requisitions);
        }
        // Clear Filter in the dialog: the whole log again, under its own title.
        browse.key(Qt::Key_L, Qt::ControlModifier);
        robot.window(kDialog).press("?FILTER:CLEAR");
        EXPECT_EQ(browse.title(), kBrowse);
        EXPECT_EQ(trimmed(browse.text("?COUNTED")), all.count);
    }
}

TEST_F(FilterTest, ALocatorLandsWithinTheFilterAndClearFilterOnThePopupGoesBack) {
    auto browse = openBrowse();
    filter(browse, {{"?FILTER:BUYER", "5"}});
    ASSERT_EQ(browse.title(), std::string(kBrowse) + " \u2014 Filter: buyer 5");
    const auto expected = passing("BUYER = 5 AND REQUISITION >= 'R051'");
    ASSERT_FALSE(expected.requisitions.empty());
    browse.click("?BROWSE:1");
    browse.typeKeys("R051").key(Qt::Key_Tab);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), expected.requisitions.front())
        << "the first of the buyer's entries at or after what is typed";

    const auto items = browse.choosePopup("?BROWSE:1", 0, "Clear Filter");
    browse.window().widget()->activateWindow(); // as a window manager does once a popup menu closes
    EXPECT_NE(std::find(items.begin(), items.end(), "Filter\u2026"), items.end());
    EXPECT_EQ(browse.title(), kBrowse);
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), passing("1").count);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), passing("1").requisitions.front());

    // The dialog shows the filter last set; Cancel leaves the list as it is.
    filter(browse, {{"?FILTER:OPEN", "Y"}});
    browse.key(Qt::Key_L, Qt::ControlModifier);
    auto dialog = robot.window(kDialog);
    EXPECT_EQ(dialog.text("?FILTER:OPEN"), "Y");
    dialog.key(Qt::Key_Escape);
    EXPECT_FALSE(robot.hasWindow(kDialog));
    EXPECT_EQ(browse.title(), std::string(kBrowse) + " \u2014 Filter: open");
    browse.key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(browse.title(), kBrowse) << "Ctrl+Shift+L clears the filter";
}

// What no entry could pass, or a letter that answers neither Y nor N, is said and the dialog stays with that
// entry selected; once mended, OK filters.
TEST_F(FilterTest, AnAnswerThatIsNeitherYNorNOrAnEmptyRangeIsSaidAndTheDialogStays) {
    const struct {
        std::map<std::string, std::string> typed, mended;
        const char* selected; // the entry given focus
        const char* named;    // the title's filter once mended
    } cases[] = {
        {{{"?FILTER:OPEN", "X"}}, {{"?FILTER:OPEN", "N"}, {"?FILTER:BUYER", "5"}}, "?FILTER:OPEN", "buyer 5"},
        {{{"?FILTER:OVERDUE", "1"}}, {{"?FILTER:OVERDUE", "Y"}}, "?FILTER:OVERDUE", "overdue"},
        {{{"?FILTER:FROM", "12/20/2025"}, {"?FILTER:TO", "12/10/2025"}},
         {{"?FILTER:FROM", "12/10/2025"}, {"?FILTER:TO", "12/20/2025"}},
         "?FILTER:FROM",
         "completed 12/10/2025 to 12/20/2025"},
    };
    auto browse = openBrowse();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        browse.click("?BROWSE:1");
        browse.key(Qt::Key_L, Qt::ControlModifier);
        auto dialog = robot.window(kDialog);
        for (const auto& [use, text] : c.typed) {
            dialog.type(use, text);
        }
        dialog.press("?OKBUTTON");
        QMessageBox* box = robot.messageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle().toStdString(), kDialog);
        robot.answer(QMessageBox::Ok);
        ASSERT_TRUE(robot.hasWindow(kDialog)) << "the dialog stays to be mended";
        EXPECT_EQ(QApplication::focusWidget(), dialog.widget(c.selected));
        EXPECT_EQ(browse.title(), kBrowse) << "no filter set meanwhile";
        for (const auto& [use, text] : c.mended) {
            dialog.type(use, text);
        }
        dialog.press("?OKBUTTON");
        EXPECT_FALSE(robot.hasWindow(kDialog));
        EXPECT_EQ(browse.title(), std::string(kBrowse) + " \u2014 Filter: " + c.named);
        browse.key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    }
}

// An entry another station completes leaves a list of the open ones; one it opens again joins it.
TEST_F(FilterTest, AChangeElsewhereWhileFilteredShowsOnlyWhatPasses) {
    auto browse = openBrowse();
    filter(browse, {{"?FILTER:OPEN", "Y"}, {"?FILTER:BUYER", "5"}});
    const auto before = passing("DATE_COMPLETED = '' AND BUYER = 5");
    ASSERT_GE(before.requisitions.size(), 2u);
    ASSERT_EQ(shown(browse).front(), before.requisitions.front());
    const std::string gone = before.requisitions.front();
    sql("UPDATE LOG SET DATE_COMPLETED = '2026-01-10', DAYS = 4 WHERE REQUISITION = '" + gone + "'");
    sql("UPDATE LOG SET DATE_COMPLETED = '' WHERE REQUISITION = 'R002'"); // buyer 5, completed until now
    testClock.advance(1000);
    robot.settle();
    const auto after = passing("DATE_COMPLETED = '' AND BUYER = 5");
    EXPECT_EQ(after.requisitions.front(), "R002");
    EXPECT_EQ(std::find(after.requisitions.begin(), after.requisitions.end(), gone), after.requisitions.end());
    auto rows = shown(browse);
    EXPECT_EQ(std::find(rows.begin(), rows.end(), gone), rows.end()) << "the entry completed leaves the list";
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), after.count);
    browse.key(Qt::Key_Home);
    rows = shown(browse);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 2),
              std::vector<std::string>(after.requisitions.begin(), after.requisitions.begin() + 2))
        << "the entry opened again joins it";
}

// The buyer list filters by a text the name holds.
TEST_F(FilterTest, TheBuyerListShowsTheBuyersWhoseNameHoldsTheText) {
    robot.menu("Browse", "Browse the BUYER file");
    auto buyers = robot.window("Browse the BUYER File");
    buyers.click("?BROWSE:1");
    buyers.key(Qt::Key_L, Qt::ControlModifier);
    robot.window("Filter the BUYER File").type("?FILTER:NAME", "ER 7").press("?OKBUTTON");
    EXPECT_EQ(buyers.title(), "Browse the BUYER File \u2014 Filter: name contains \"ER 7\"");
    EXPECT_EQ(shown(buyers), std::vector<std::string>{"007"});
    buyers.key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown(buyers), (std::vector<std::string>{"005", "007"}));
}

} // namespace
