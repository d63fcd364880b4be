// SPDX-License-Identifier: GPL-3.0-or-later
// A filtered view of the log: its rows in each order, paged both ways, from the ends, a seek and a
// locator, and its figures, against SQL over the same entries, whichever way the view reads them (a
// narrow range of completion dates through its own index and sorted, a wide one in the list's order,
// the figures from the summary's tables or counted).
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/DictionaryFixture.h"
#include "storage/Database.h"
#include "storage/Statement.h"
#include "storage/View.h"
#include "support/Scripted.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using runtime::Condition;
using runtime::FieldValue;
using runtime::Seek;
using runtime::View;

namespace {

constexpr int kBuyer = 1, kCompleted = 3, kDueDate = 6;

runtime::DayNumber day(unsigned month, unsigned date) {
    return runtime::dayNumber(1999, month, date).value();
}

class FilteredViewTest : public datatests::DictionaryFixture {
protected:
    // 2,400 entries over sixty days of completion, one in five open, the due dates near the completion
    // dates (so the list's order by due date meets a narrow range only late), four common buyers and a
    // rare one.
    void SetUp() override {
        DictionaryFixture::SetUp();
        open();
        for (int id : {1, 2, 3, 4, 9}) {
            addBuyer(id, ("buyer " + std::to_string(id)).c_str());
        }
        auto& db = runtime::Database::instance();
        ASSERT_EQ(db.begin(), runtime::errors::NoError);
        for (int i = 0; i < 2400; ++i) {
            LOG.clear();
            char requisition[16];
            std::snprintf(requisition, sizeof requisition, "R%05d", i);
            LOG.REQUISITION.set(requisition);
            LOG.BUYER.set(i % 400 == 3 ? 9 : 1 + i % 4);
            const runtime::DayNumber completed = i % 5 == 0 ? 0 : day(5, 1) + (i * 7) % 60;
            LOG.DATE_COMPLETED.set(completed);
            LOG.DUE_DATE.set(completed ? completed + 30 - i % 7 : day(5, 1) + i % 90);
            LOG.DAYS.set(i % 13);
            ASSERT_EQ(LogFileManager.file().add(), runtime::errors::NoError) << i;
        }
        ASSERT_EQ(db.commit(), runtime::errors::NoError);
    }

    // The requisitions and the first key column of the entries that pass, in the order.
    runtime::TextRows expected(const std::string& where, const std::string& order) {
        const auto rows =
            runtime::textRows("SELECT requisition, " + order + " FROM " + LogFileManager.file().table() +
                                  (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + order + ", requisition",
                              {});
        EXPECT_TRUE(rows);
        return rows.value_or(runtime::TextRows{});
    }
    std::vector<std::int64_t> figures(const std::string& where) {
        const auto rows =
            runtime::textRows("SELECT count(*), coalesce(sum(CASE WHEN date_completed <> '' THEN 1 ELSE 0 END), 0), "
                              "coalesce(sum(CASE WHEN date_completed <> '' THEN days ELSE 0 END), 0) FROM " +
                                  LogFileManager.file().table() + (where.empty() ? "" : " WHERE " + where),
                              {});
        EXPECT_TRUE(rows && rows->size() == 1);
        std::vector<std::int64_t> result;
        const auto counted = rows.value_or(runtime::TextRows{{}});
        for (const auto& column : counted.at(0)) {
            result.push_back(std::stoll(column));
        }
        return result;
    }
};

std::vector<std::string> requisitions(const std::vector<View::Row>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) {
        LogRecord read;
        std::memcpy(&read, row.records.at(0).data(), sizeof read);
        names.push_back(read.REQUISITION.text());
    }
    return names;
}

std::vector<std::string> slice(const runtime::TextRows& rows, std::size_t from, std::size_t to) {
    std::vector<std::string> names;
    for (std::size_t i = from; i < std::min(to, rows.size()); ++i) {
        names.push_back(rows[i].at(0));
    }
    return names;
}

TEST_F(FilteredViewTest, RowsAndFiguresAreThoseOfTheEntriesThatPassInEveryOrder) {
    const auto iso = [](runtime::DayNumber d) {
        return "'" + runtime::toIso(d) + "'";
    };
    const struct {
        const char* what;
        std::vector<Condition> conditions;
        std::string where;
        bool inOrder = false; // a contains test read in the view's order, not from the find index
    } cases[] = {
        {"a narrow range",
         {Condition::atLeast(kCompleted, std::int64_t{day(6, 1)}),
          Condition::atMost(kCompleted, std::int64_t{day(6, 2)})},
         "date_completed >= " + iso(day(6, 1)) + " AND date_completed <= " + iso(day(6, 2))},
        {"a range of one day",
         {Condition::atLeast(kCompleted, std::int64_t{day(5, 20)}),
          Condition::atMost(kCompleted, std::int64_t{day(5, 20)})},
         "date_completed = " + iso(day(5, 20))},
        {"a wide range",
         {Condition::atLeast(kCompleted, std::int64_t{day(5, 5)}),
          Condition::atMost(kCompleted, std::int64_t{day(6, 25)})},
         "date_completed >= " + iso(day(5, 5)) + " AND date_completed <= " + iso(day(6, 25))},
        {"completed from a date",
         {Condition::atLeast(kCompleted, std::int64_t{day(6, 27)})},
         "date_completed >= " + iso(day(6, 27))},
        {"open", {Condition::empty(kCompleted)}, "date_completed = ''"},
        {"a common buyer", {Condition::equal(kBuyer, std::int64_t{2})}, "buyer = 2"},
        {"a rare buyer", {Condition::equal(kBuyer, std::int64_t{9})}, "buyer = 9"},
        {"a buyer with no entries", {Condition::equal(kBuyer, std::int64_t{7})}, "buyer = 7"},
        {"a rare buyer in a narrow range",
         {Condition::atLeast(kCompleted, std::int64_t{day(6, 1)}),
          Condition::atMost(kCompleted, std::int64_t{day(6, 9)}), Condition::equal(kBuyer, std::int64_t{9})},
         "date_completed >= " + iso(day(6, 1)) + " AND date_completed <= " + iso(day(6, 9)) + " AND buyer = 9"},
        {"a common buyer in whole months",
         {Condition::atLeast(kCompleted, std::int64_t{day(5, 1)}),
          Condition::atMost(kCompleted, std::int64_t{day(6, 30)}), Condition::equal(kBuyer, std::int64_t{3})},
         "date_completed >= " + iso(day(5, 1)) + " AND date_completed <= " + iso(day(6, 30)) + " AND buyer = 3"},
        {"a common buyer from the middle of a month",
         {Condition::atLeast(kCompleted, std::int64_t{day(5, 16)}), Condition::equal(kBuyer, std::int64_t{3})},
         "date_completed >= " + iso(day(5, 16)) + " AND buyer = 3"},
        {"a buyer's open entries",
         {Condition::empty(kCompleted), Condition::equal(kBuyer, std::int64_t{4})},
         "date_completed = '' AND buyer = 4"},
        {"open and due before a date",
         {Condition::empty(kCompleted), Condition::atLeast(kDueDate, std::int64_t{1}),
          Condition::atMost(kDueDate, std::int64_t{day(6, 10)})},
         "date_completed = '' AND due_date <> '' AND due_date <= " + iso(day(6, 10))},
        // A text that lies far into the requisitions' order, in either case, from its candidates and read
        // in the order: by requisition (and by completion, whose key holds it too) the key's index alone.
        {"a text from its candidates", {Condition::contains(0, "r019")}, "lower(requisition) LIKE '%r019%'"},
        {"a text read in the order", {Condition::contains(0, "r019")}, "lower(requisition) LIKE '%r019%'", true},
        {"an open entry's text read in the order",
         {Condition::empty(kCompleted), Condition::contains(0, "R02")},
         "date_completed = '' AND lower(requisition) LIKE '%r02%'",
         true},
    };
    const struct {
        int key;
        std::string order;   // its first column, in SQL
        FieldValue locator;  // a locator's typed value, in record form
        std::string located; // the same as the column's text
    } orders[] = {
        {LOG_KeyDUE_DATE, "due_date", std::int64_t{day(6, 15)}, runtime::toIso(day(6, 15))},
        {LOG_KeyREQUISITION, "requisition", std::string("R012"), "R012"},
        {LOG_KeyBUYER, "buyer", std::int64_t{3}, "3"},
        {LOG_KeyCompleted, "date_completed", std::int64_t{day(6, 2)}, runtime::toIso(day(6, 2))},
    };
    for (const auto& c : cases) {
        for (const auto& order : orders) {
            SCOPED_TRACE(std::string(c.what) + ", by " + order.order);
            const auto rows = expected(c.where, order.order);
            View view(LogFileManager.file(), order.key);
            view.join(BuyerFileManager.file(), BUYER_KeyID, {1});
            view.setConditions(c.conditions);
            if (c.inOrder) {
                view.setFewestCandidates(0);
            }
            std::vector<View::Row> forward, backward;
            for (auto page = view.read(Seek::first(), 7); !page.empty();
                 page = view.read(Seek::after(page.back().position), 7)) {
                forward.insert(forward.end(), page.begin(), page.end());
            }
            for (auto page = view.read(Seek::last(), 7); !page.empty();
                 page = view.read(Seek::before(page.front().position), 7)) {
                backward.insert(backward.begin(), page.begin(), page.end());
            }
            ASSERT_EQ(view.error(), runtime::errors::NoError);
            ASSERT_EQ(requisitions(forward), slice(rows, 0, rows.size()));
            ASSERT_EQ(requisitions(backward), slice(rows, 0, rows.size()));
            EXPECT_EQ(requisitions(view.read(Seek::last(), 5)),
                      slice(rows, rows.size() - std::min<std::size_t>(5, rows.size()), rows.size()));
            if (rows.size() > 10) {
                // From a row in the middle, as the thumb and a row past the page's edge read.
                const std::size_t middle = rows.size() / 2;
                const auto& at = forward[middle].position;
                EXPECT_EQ(requisitions(view.read(Seek::atOrAfter(at), 4)), slice(rows, middle, middle + 4));
                EXPECT_EQ(requisitions(view.read(Seek::before(at), 4)), slice(rows, middle - 4, middle));
                EXPECT_EQ(requisitions(view.read(Seek::atOrBefore(at), 4)), slice(rows, middle - 3, middle + 1));
            }
            // A locator lands on the first passing entry at or after what is typed.
            std::size_t first = 0;
            const bool numeric = order.key == LOG_KeyBUYER;
            while (first < rows.size() && (numeric ? std::stoll(rows[first].at(1)) < std::stoll(order.located)
                                                   : rows[first].at(1) < order.located)) {
                ++first;
            }
            EXPECT_EQ(requisitions(view.read(Seek::atOrAfterValues({order.locator}), 3)),
                      slice(rows, first, first + 3));
            EXPECT_EQ(requisitions(view.read(Seek::beforeValues({order.locator}), 3)),
                      slice(rows, first - std::min<std::size_t>(first, 3), first));
            EXPECT_EQ(view.summary(), figures(c.where));
            ASSERT_EQ(view.error(), runtime::errors::NoError);
        }
    }
}

// The figures follow the file: counted again after a change, whichever table they come from.
TEST_F(FilteredViewTest, TheFiguresOfAFilterFollowTheFilesChanges) {
    const struct {
        const char* what;
        std::vector<Condition> conditions;
        std::string where;
    } cases[] = {
        {"a range", {Condition::atLeast(kCompleted, std::int64_t{day(6, 1)})}, "date_completed >= '1999-06-01'"},
        {"a buyer", {Condition::equal(kBuyer, std::int64_t{9})}, "buyer = 9"},
        {"open", {Condition::empty(kCompleted)}, "date_completed = ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        View view(LogFileManager.file(), LOG_KeyVENDOR);
        view.setConditions(c.conditions);
        EXPECT_EQ(view.summary(), figures(c.where));
        LOG.clear();
        LOG.REQUISITION.set(std::string("N") + c.what);
        LOG.BUYER.set(9);
        LOG.DATE_COMPLETED.set(c.where.find("''") == std::string::npos ? day(6, 5) : 0);
        LOG.DAYS.set(17);
        ASSERT_EQ(LogFileManager.insert(), framework::level::GoAhead);
        EXPECT_EQ(view.summary(), figures(c.where));
    }
}

// On the embedded files a narrow range, or a common buyer, in another order walks a stretch of the
// order's index and reads the records it names, then, when that comes short, searches the filter's own
// index and sorts what it finds; a rare buyer is searched and sorted at once.
TEST_F(FilteredViewTest, TheEmbeddedFilesWalkAStretchOfTheOrderThenSearchTheFiltersIndex) {
    if (support::onServer()) {
        GTEST_SKIP() << "the server plans its statements itself";
    }
    const auto has = [](const std::vector<std::string>& plan, const std::string& text) {
        return std::any_of(plan.begin(), plan.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const struct {
        const char* what;
        int key;
        std::vector<Condition> conditions;
        std::string walked, searched; // the indexes of the stretch and of the filter, "" for none
    } cases[] = {
        {"a narrow range by due date",
         LOG_KeyDUE_DATE,
         {Condition::atLeast(kCompleted, std::int64_t{day(6, 1)}),
          Condition::atMost(kCompleted, std::int64_t{day(6, 2)})},
         "COVERING INDEX KeyDUE_DATE",
         "INDEX KeyCompleted"},
        {"a common buyer by vendor",
         LOG_KeyVENDOR,
         {Condition::equal(kBuyer, std::int64_t{2})},
         "COVERING INDEX KeyVENDOR",
         "INDEX KeyBUYER"},
        {"a rare buyer by vendor", LOG_KeyVENDOR, {Condition::equal(kBuyer, std::int64_t{9})}, "", "INDEX KeyBUYER"},
    };
    for (const auto& c : cases) {
        View view(LogFileManager.file(), c.key);
        view.join(BuyerFileManager.file(), BUYER_KeyID, {1});
        view.setConditions(c.conditions);
        const auto plan = view.plan(Seek::first());
        std::string shown;
        for (const auto& line : plan) {
            shown += line + "\n";
        }
        EXPECT_EQ(has(plan, "CO-ROUTINE B"), !c.walked.empty()) << c.what << ":\n" << shown;
        if (!c.walked.empty()) {
            EXPECT_TRUE(has(plan, c.walked)) << c.what << ":\n" << shown;
        }
        EXPECT_TRUE(has(plan, c.searched)) << c.what << ":\n" << shown;
        EXPECT_FALSE(has(plan, "SCAN P")) << c.what << ": never the whole file\n" << shown;
    }
}

} // namespace
