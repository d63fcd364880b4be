// SPDX-License-Identifier: GPL-3.0-or-later
// How the server plans the program's reads: a plain page once for any values, a filter's statements
// whose range's share of the records hangs on its values (a range beside no value) at each run with them. The fixture
// is skewed as a log is (most parts of one maker, a third with no date), where a plan made for any values would read a
// large share of the file and sort it.
#include "core/Date.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/Statement.h"
#include "storage/View.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace runtime;
using namespace testfiles;

namespace {

class ServerPlansTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!support::onServer()) {
            GTEST_SKIP() << "the embedded engine plans every statement with its values";
        }
        ASSERT_EQ(parts.create(), errors::NoError);
        ASSERT_EQ(parts.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
        ASSERT_EQ(makers.create(), errors::NoError);
        ASSERT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
        // Maker 0 made nine parts in ten, a third of all have no date.
        ASSERT_EQ(OtherConnection(parts.path())
                      .exec("INSERT INTO MAKER (ID, TITLE) SELECT g, 'maker ' || g FROM generate_series(0, 9) AS g; "
                            "INSERT INTO PART (NAME, MAKER, MADE) SELECT 'part' || lpad(g::text, 5, '0'), CASE WHEN g "
                            "% 10 = 0 THEN 1 + g % 7 ELSE 0 END, CASE WHEN g % 3 = 0 THEN '' ELSE (date '" +
                            toIso(700'000) + "' + g % 400)::text END FROM generate_series(1, 20000) AS g; ANALYZE"),
                  0);
    }
    void TearDown() override {
        if (parts.isOpen()) {
            EXPECT_EQ(parts.close(), errors::NoError);
            EXPECT_EQ(makers.close(), errors::NoError);
        }
    }
    // How often the server planned a statement of the program's for any values, and with its values.
    struct Plans {
        std::int64_t generic = -1;
        std::int64_t custom = -1;
    };
    static Plans plans(const std::string& sql) {
        std::string numbered;
        int count = 0;
        for (const char c : sql) {
            numbered += c == '?' ? "$" + std::to_string(++count) : std::string(1, c);
        }
        const auto rows = textRows("SELECT generic_plans::text, custom_plans::text FROM pg_prepared_statements WHERE "
                                   "statement = ?",
                                   {numbered});
        if (!rows || rows->size() != 1) {
            return {};
        }
        return {std::stoll(rows->front().at(0)), std::stoll(rows->front().at(1))};
    }
    // The positions of the view's rows, a page at a time from the first.
    static std::vector<std::int64_t> rowsOf(View& view) {
        std::vector<std::int64_t> rows;
        for (auto page = view.read(Seek::first(), 20); !page.empty() && rows.size() < 200;
             page = view.read(Seek::after(page.back().position), 20)) {
            for (const auto& row : page) {
                rows.push_back(row.position.row);
            }
        }
        EXPECT_EQ(view.error(), errors::NoError);
        return rows;
    }
    // The same rows as plain SQL finds them.
    static std::vector<std::int64_t> rowsOf(const std::string& where, const std::string& order) {
        std::vector<std::int64_t> rows;
        const auto found = textRows("SELECT record_position FROM part WHERE " + where + " ORDER BY " + order +
                                        ", record_position LIMIT 200",
                                    {});
        EXPECT_TRUE(found.has_value());
        for (const auto& row : found.value_or(TextRows{})) {
            rows.push_back(std::stoll(row.at(0)));
        }
        return rows;
    }

    support::TempFolder folder;
    Part part;
    Maker maker;
    KeyedFile parts{partLayout(), part.image()};
    KeyedFile makers{makerLayout(), maker.image()};
};

// Each page down of a list filtered by a range beside no value is planned with the values it is read
// with (its first page, from an end, is read in the view's order by any plan); a plain list's pages,
// and those of a filter by a range alone, a value or a text, keep the one plan made for any values. The
// rows are those SQL finds either way.
TEST_F(ServerPlansTest, ARangeBesideNoValueIsPlannedWithItsValuesAPlainPageOnceForAny) {
    const std::string lastDay = toIso(700'399);
    const struct {
        const char* what;
        int key;
        std::vector<Condition> conditions;
        std::string where; // as SQL writes it
        std::string order;
        bool withValues;
    } cases[] = {
        {"no filter", PartKeyName, {}, "true", "name", false},
        {"no date but a maker, by date",
         PartKeyMade,
         {Condition::empty(2), Condition::atLeast(1, std::int64_t{1})},
         "made = '' AND maker >= 1",
         "made, name",
         true},
        {"dated to the last day, by name",
         PartKeyName,
         {Condition::atLeast(2, std::int64_t{1}), Condition::atMost(2, std::int64_t{700'399})},
         "made <> '' AND made <= '" + lastDay + "'",
         "name",
         false},
        {"no date, made by maker 1 to 6, by name",
         PartKeyName,
         {Condition::empty(2), Condition::atLeast(1, std::int64_t{1}), Condition::atMost(1, std::int64_t{6})},
         "made = '' AND maker BETWEEN 1 AND 6",
         "name",
         true},
        {"no date, by name", PartKeyName, {Condition::empty(2)}, "made = ''", "name", false},
        {"maker 0, by name", PartKeyName, {Condition::equal(1, std::int64_t{0})}, "maker = 0", "name", false},
        {"maker 0 and dated, by name",
         PartKeyName,
         {Condition::equal(1, std::int64_t{0}), Condition::atLeast(2, std::int64_t{1})},
         "maker = 0 AND made <> ''",
         "name",
         false},
        {"a name holding 99, by maker",
         PartKeyMaker,
         {Condition::contains(0, "99")},
         "name LIKE '%99%'",
         "maker",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        View view(parts, c.key);
        view.join(makers, MakerKeyId, {1});
        view.setConditions(c.conditions);
        EXPECT_EQ(rowsOf(view), rowsOf(c.where, c.order));
        const auto after = view.queries(Seek::after(Position{{std::string("a"), std::string("a")}, 1}));
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after.front().withValues, c.withValues);
        const Plans paged = plans(after.front().sql);
        EXPECT_GT(c.withValues ? paged.custom : paged.generic, 1);
        EXPECT_EQ(c.withValues ? paged.generic : paged.custom, 0);
    }
}

// A find in a list filtered by a range beside no value is planned with its values, as its pages are; inside a
// transaction a statement planned so leaves the session's own plans to the statements after it.
TEST_F(ServerPlansTest, AFindIsPlannedAsItsListIsAndATransactionKeepsTheSessionsPlans) {
    View view(parts, PartKeyMade);
    view.setConditions({Condition::empty(2), Condition::atMost(1, std::int64_t{7})});
    const View::Find find{"part19998", {{0, 0}}};
    const auto found = view.findNext(find, true, std::nullopt);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->position.row, 19998);
    // Beyond the rows read near the start, as the list's pages are.
    const auto far = view.findQueries(find, Seek::after(Position{{std::string("a"), std::string("a")}, 1}));
    ASSERT_EQ(far.size(), 1u);
    EXPECT_TRUE(far.front().withValues);
    EXPECT_EQ(plans(far.front().sql).custom, 1);
    EXPECT_EQ(plans(far.front().sql).generic, 0);

    View filtered(parts, PartKeyName);
    filtered.setConditions({Condition::empty(2), Condition::atLeast(1, std::int64_t{0})});
    View plain(parts, PartKeyName);
    ASSERT_EQ(Database::instance().begin(), errors::NoError);
    const auto first = filtered.read(Seek::first(), 20);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(filtered.read(Seek::after(first.back().position), 20).size(), 20u);
    EXPECT_EQ(plain.read(Seek::first(), 20).size(), 20u);
    const auto setting = textRows("SELECT current_setting('plan_cache_mode')", {});
    EXPECT_EQ(Database::instance().commit(), errors::NoError);
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(*setting, TextRows{{"force_generic_plan"}});
    EXPECT_EQ(plans(plain.queries(Seek::first()).front().sql).generic, 1);
    // The first page, read from an end, is planned for any values; the next, from its position, with them.
    EXPECT_EQ(plans(filtered.queries(Seek::first()).front().sql).generic, 1);
    EXPECT_EQ(plans(filtered.queries(Seek::after(first.back().position)).front().sql).custom, 1);
}

} // namespace
