// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's figures by month and buyer, read from the summary the database keeps, against a pass of
// SQL over the entries themselves, whoever writes the file and however: the program, another
// connection, a purge; and a file made before the summary had its months, which gets them as it opens.
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/DictionaryFixture.h"
#include "framework/Level.h"
#include "log/LogChart.h"
#include "storage/Statement.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace level = framework::level;
using runtime::dayNumber;
using runtime::FieldValue;

namespace {

class ChartFiguresTest : public datatests::DictionaryFixture {
protected:
    // The entries completed between the months, by month and buyer, counted by SQL over the entries.
    std::vector<runtime::ChartRow> counted(const std::string& first = "0000-01", const std::string& last = "9999-12",
                                           std::optional<std::int64_t> buyer = std::nullopt) {
        const auto rows = runtime::textRows(
            "SELECT substr(date_completed, 1, 7), buyer, count(*), sum(days) FROM " + LogFileManager.file().table() +
                " WHERE date_completed <> '' AND substr(date_completed, 1, 7) BETWEEN ? AND ? GROUP BY 1, 2 ORDER BY "
                "1, 2",
            {first, last});
        EXPECT_TRUE(rows);
        std::vector<runtime::ChartRow> figures;
        for (const auto& row : rows.value_or(runtime::TextRows{})) {
            if (!buyer || std::stoll(row.at(1)) == *buyer) {
                figures.push_back({row.at(0), std::stoll(row.at(1)), std::stoll(row.at(2)), std::stoll(row.at(3))});
            }
        }
        return figures;
    }

    void add(const char* requisition, int buyer, runtime::DayNumber completed, int days) {
        LOG.clear();
        LOG.REQUISITION.set(requisition);
        LOG.BUYER.set(buyer);
        LOG.DATE_COMPLETED.set(completed);
        LOG.DAYS.set(days);
        ASSERT_EQ(LogFileManager.insert(), level::GoAhead) << requisition;
    }

    // Every range a list gives the chart: the whole log, a month view's dates, a buyer's entries.
    void figuresHold(const std::string& when) {
        const auto day = [](int year, unsigned month, unsigned date) {
            return dayNumber(year, month, date).value();
        };
        const struct {
            const char* name;
            LogChartRange range;
            std::string first, last;
        } ranges[] = {
            {"whole log", {}, "0000-01", "9999-12"},
            {"month view, mid-May to June", {day(1999, 5, 15), day(1999, 6, 2), std::nullopt}, "1999-05", "1999-06"},
            {"month view of a month without entries",
             {day(1999, 9, 1), day(1999, 9, 30), std::nullopt},
             "1999-09",
             "1999-09"},
            {"buyer 2", {0, 0, 2}, "0000-01", "9999-12"},
        };
        for (const auto& r : ranges) {
            EXPECT_EQ(logChartRows(r.range), counted(r.first, r.last, r.range.buyer)) << when << ", " << r.name;
        }
    }
};

TEST_F(ChartFiguresTest, TheMonthsFiguresAreThoseOfTheEntriesWhoeverWritesTheFile) {
    open();
    addBuyer(1, "Jane");
    addBuyer(2, "Omar");
    const auto day = [](unsigned month, unsigned date) {
        return dayNumber(1999, month, date).value();
    };
    add("R1", 1, day(5, 3), 4);
    add("R2", 2, day(5, 31), 6);
    add("R3", 2, day(6, 1), 10);
    add("R4", 1, day(6, 30), 1);
    add("R5", 1, 0, 9); // not completed: in no month
    add("R6", 2, day(7, 1), 3);
    figuresHold("as added");
    EXPECT_EQ(logChartRows({}).size(), 5u) << "one row a month and buyer";

    LOG.REQUISITION.set("R3");
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    LOG.BUYER.set(1);
    LOG.DATE_COMPLETED.set(day(5, 20));
    ASSERT_EQ(LogRelations.update(), level::GoAhead);
    LOG.REQUISITION.set("R5");
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    LOG.DATE_COMPLETED.set(day(6, 2));
    ASSERT_EQ(LogRelations.update(), level::GoAhead);
    figuresHold("changed by the program");

    LOG.REQUISITION.set("R1");
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    ASSERT_EQ(LogRelations.deleteRecord(false), level::GoAhead);
    figuresHold("deleted by the program");

    {
        testfiles::OtherConnection other("LOG.sqlite");
        ASSERT_EQ(other.exec("UPDATE LOG SET BUYER = 2, DAYS = 40 WHERE REQUISITION = 'R4'"), 0);
        ASSERT_EQ(other.exec("UPDATE LOG SET DATE_COMPLETED = '' WHERE REQUISITION = 'R6'"), 0);
        ASSERT_EQ(other.exec("DELETE FROM LOG WHERE REQUISITION = 'R2'"), 0);
    }
    figuresHold("written by another program");

    add("R7", 2, day(6, 20), 2);
    std::int64_t removed = 0;
    ASSERT_EQ(LogFileManager.file().eraseRange(3, FieldValue(std::int64_t{day(6, 1)}),
                                               FieldValue(std::int64_t{day(6, 10)}), removed),
              runtime::errors::NoError);
    EXPECT_EQ(removed, 1);
    figuresHold("purged of early June");
    EXPECT_FALSE(logChartRows({}).empty());
}

// A file made before the summary kept its months: the owner's first open makes them, with no question,
// counted from the entries.
TEST_F(ChartFiguresTest, AFileWithoutTheMonthsGetsThemAsItOpens) {
    open();
    addBuyer(1, "Jane");
    add("R1", 1, dayNumber(1999, 5, 3).value(), 4);
    add("R2", 1, dayNumber(1999, 6, 3).value(), 8);
    LogRelations.close();
    ASSERT_EQ(testfiles::OtherConnection("LOG.sqlite").exec("DROP TABLE LOG_SUMMARY_BY_MONTH"), 0);
    open();
    EXPECT_TRUE(boxes.shown().empty());
    figuresHold("made at the open");
    add("R3", 1, dayNumber(1999, 6, 4).value(), 2);
    figuresHold("kept after it");
    EXPECT_EQ(logChartRows({}).back(), (runtime::ChartRow{"1999-06", 1, 2, 10}));
}

} // namespace
