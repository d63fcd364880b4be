// SPDX-License-Identifier: GPL-3.0-or-later
// Views: page reads by key seeks, outer joins, ranges, value seeks, and what a page costs.
#include "storage/View.h"

#include "core/Date.h"
#include "storage/Database.h"
#include "storage/SqliteDriver.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace runtime;
using namespace testfiles;

namespace {

// Checks the pages that a view reads against a model kept in memory, and checks by what index and
// at what cost they are read. Each test starts with an empty parts file and four makers, 1 to 4.
// Records go in through the shared buffers part and maker, whose images the two files were built
// on. The tests keep the row number that add() gives beside the values, sort or filter that model,
// and compare it with the rows of the pages. The later tests look at the statement plans and the
// step counts instead, and need the bulk data of addMany().
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(parts.create(), errors::NoError);
        ASSERT_EQ(parts.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
        ASSERT_EQ(makers.create(), errors::NoError);
        ASSERT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
        for (int id = 1; id <= 4; ++id) {
            maker.ID.set(id);
            maker.TITLE.set("maker " + std::to_string(id));
            ASSERT_EQ(makers.add(), errors::NoError);
        }
    }
    void TearDown() override {
        EXPECT_EQ(parts.close(), errors::NoError);
        EXPECT_EQ(makers.close(), errors::NoError);
    }
    // Gives the row number of the new record, which the models use to order records with equal
    // keys. The checks here are EXPECT, since ASSERT can only be used in a function that returns
    // nothing.
    std::int64_t add(const std::string& name, int makerId, DayNumber made) {
        part.NAME.set(name);
        part.MAKER.set(makerId);
        part.MADE.set(made);
        EXPECT_EQ(parts.add(), errors::NoError);
        return parts.position().row;
    }
    // Both ways must make the same records, since the tests count on the values: record 1000 is
    // named part3, has maker 4 and day 700,270. Names, makers and days repeat with the periods
    // 997, 6 and 365. An ASSERT that fails here leaves this function but not the test that called
    // it.
    void addMany(int count) {
        if (support::onServer()) {
            // Made by the server itself: a hundred thousand round trips would only time the socket.
            const std::string first = toIso(700'000);
            // The series includes both its ends, hence count - 1. ANALYZE gives the planner
            // statistics of the rows just inserted, which the plans checked later depend on.
            ASSERT_EQ(OtherConnection(parts.path())
                          .exec("INSERT INTO PART (NAME, MAKER, MADE) SELECT 'part' || (g % 997), "
                                "g % 6, (date '" +
                                first + "' + g % 365)::text FROM generate_series(0, " + std::to_string(count - 1) +
                                ") AS g ORDER BY g; ANALYZE"),
                      0);
            return;
        }
        // One transaction around the loop, so that the records are not each committed on their
        // own.
        ASSERT_EQ(Database::instance().begin(), errors::NoError);
        for (int i = 0; i < count; ++i) {
            add("part" + std::to_string(i % 997), i % 6, 700'000 + i % 365);
        }
        ASSERT_EQ(Database::instance().commit(), errors::NoError);
    }
    // The view's own file is record 0 of a row, and a joined file comes after it. The bytes are
    // copied into a real Part rather than read in place, so their alignment does not matter.
    static std::string name(const View::Row& row) {
        Part read;
        std::memcpy(&read, row.records.at(0).data(), sizeof read);
        return read.NAME.text();
    }

    // The order of these members matters: the buffers are made before the files that are built on
    // their images, and the folder, made first, is removed last, after the files have gone.
    support::TempFolder folder;
    Part part;
    Maker maker;
    KeyedFile parts{partLayout(), part.image()};
    KeyedFile makers{makerLayout(), maker.image()};
};

// What the tests remember of a stored record. The row is the last part of every order, so that
// records alike in all else still have one right place.
struct Expected {
    std::string name;
    int maker;
    DayNumber made;
    std::int64_t row;
};

// Names are compared without regard to case, as the keys order them. The cast to unsigned char is
// needed because tolower() is undefined for a negative char.
std::string folded(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST_F(ViewTest, PagesForwardAndBackwardVisitEveryRecordOnceInKeyOrder) {
    // A fixed seed, so that a failure comes again with the same records.
    std::mt19937 random(7);
    const char* names[] = {"a", "B", "b", "c", "Ab"};
    std::vector<Expected> records;
    // So few different values among 300 records make long runs of equal keys. Pages of seven then
    // end within such runs, where going on after a position is right only if the row number counts
    // as well.
    for (int i = 0; i < 300; ++i) {
        const std::string n = names[random() % 5];
        const int m = static_cast<int>(random() % 6);
        const DayNumber d = static_cast<DayNumber>(random() % 4) * 1000;
        records.push_back({n, m, d, add(n, m, d)});
    }
    // The order each key should give, told apart from the view's own SQL. The key -1 stands for no
    // key: the records come by row number.
    const struct {
        int key;
        std::function<bool(const Expected&, const Expected&)> less;
    } orders[] = {
        {PartKeyName,
         [](auto& a, auto& b) {
             return std::pair(folded(a.name), a.row) < std::pair(folded(b.name), b.row);
         }},
        {PartKeyMade,
         [](auto& a, auto& b) {
             // By date, then by name without case, then by row: two records of day 1000 named "B"
             // and "b" are equal up to the row, and the one added first comes first.
             return std::tuple(a.made, folded(a.name), a.row) < std::tuple(b.made, folded(b.name), b.row);
         }},
        {PartKeyMaker,
         [](auto& a, auto& b) {
             return std::pair(a.maker, a.row) < std::pair(b.maker, b.row);
         }},
        {-1,
         [](auto& a, auto& b) {
             return a.row < b.row;
         }},
    };
    for (const auto& order : orders) {
        auto expected = records;
        std::sort(expected.begin(), expected.end(), order.less);
        View view(parts, order.key);
        std::vector<std::int64_t> forward, backward;
        // Each page goes on from the last row of the one before, which is not read again. The 300
        // records fill 42 pages and leave 6 for the next; one more read gives the empty page that
        // ends the loop.
        for (auto page = view.read(Seek::first(), 7); !page.empty();
             page = view.read(Seek::after(page.back().position), 7)) {
            for (const auto& row : page) {
                forward.push_back(row.position.row);
            }
        }
        // A page read backward still has its rows in rising key order. So the next one goes on
        // from its front row, and the rows are gathered from its end.
        for (auto page = view.read(Seek::last(), 7); !page.empty();
             page = view.read(Seek::before(page.front().position), 7)) {
            for (auto it = page.rbegin(); it != page.rend(); ++it) {
                backward.push_back(it->position.row);
            }
        }
        std::vector<std::int64_t> rows;
        for (const auto& e : expected) {
            rows.push_back(e.row);
        }
        // Comparing whole lists finds a record left out or read twice at the edge of a page as
        // well as one out of order.
        EXPECT_EQ(forward, rows) << "key " << order.key;
        std::reverse(rows.begin(), rows.end());
        EXPECT_EQ(backward, rows) << "key " << order.key;
    }
}

TEST_F(ViewTest, AnOuterJoinKeepsRecordsWithoutAPartnerWithItsFieldsBlank) {
    add("matched", 3, 1);
    add("orphan", 9, 2);
    View view(parts, PartKeyName);
    // The 1 is the field of the part, its MAKER, whose value is looked up by the makers' key.
    // Maker 3 is there and maker 9 is not.
    view.join(makers, MakerKeyId, {1});
    const auto rows = view.read(Seek::first(), 10);
    ASSERT_EQ(rows.size(), 2u);
    Maker joined;
    std::memcpy(&joined, rows[0].records.at(1).data(), sizeof joined);
    EXPECT_EQ(joined.TITLE.text(), "maker 3");
    // The same buffer still holds maker 3 from the row before, so blank fields here show that the
    // view gave a blank record for the partner that is missing.
    std::memcpy(&joined, rows[1].records.at(1).data(), sizeof joined);
    EXPECT_EQ(name(rows[1]), "orphan");
    EXPECT_EQ(joined.TITLE.text(), "");
    EXPECT_EQ(joined.ID.value(), 0);
}

TEST_F(ViewTest, ARangeKeepsBothBoundsAndValueSeeksFindTheFirstAtOrAfter) {
    for (DayNumber day : {9, 10, 11, 12, 13}) {
        add("d" + std::to_string(day), 1, day);
    }
    add("none", 1, 0);
    View view(parts, PartKeyMade);
    // The range is on the key's first value, here the date. Of the days 9 to 13 and the record
    // without a date it leaves 10, 11 and 12.
    view.setRange(std::int64_t{10}, std::int64_t{12});
    auto rows = view.read(Seek::first(), 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(name(rows.front()), "d10");
    EXPECT_EQ(name(rows.back()), "d12");
    // The last row is that of the range, not of the file, where d13 comes later.
    EXPECT_EQ(name(view.read(Seek::last(), 1).at(0)), "d12");
    view.setRange(std::int64_t{0}, std::int64_t{0});
    rows = view.read(Seek::first(), 10);
    ASSERT_EQ(rows.size(), 1u) << "the empty date is a date like any other";
    EXPECT_EQ(name(rows[0]), "none");

    View byName(parts, PartKeyName);
    EXPECT_EQ(name(byName.read(Seek::atOrAfterValues({std::string("D11")}), 1).at(0)), "d11");
    // No record has this name. The names go d10, d11, d12, d13, d9, none, and "d115" falls between
    // d11 and d12.
    EXPECT_EQ(name(byName.read(Seek::atOrAfterValues({std::string("d115")}), 1).at(0)), "d12");
    // The row nearest before the value, not the file's first, and the value's own record is left
    // out.
    EXPECT_EQ(name(byName.read(Seek::beforeValues({std::string("d11")}), 1).at(0)), "d10");
    EXPECT_TRUE(byName.read(Seek::atOrAfterValues({std::string("zzz")}), 1).empty());
}

// Every read of a filtered view carries its conditions: pages both ways, the ends and the value seeks
// see only what passes, in the key's order, on every key.
TEST_F(ViewTest, ConditionsLimitEveryReadToTheRecordsThatPass) {
    std::mt19937 random(11);
    // Beside letters of both cases, the characters a LIKE pattern gives a meaning to.
    const char* names[] = {"a", "B", "b%c", "Ab_", "x!y", "c", "abc"};
    std::vector<Expected> records;
    for (int i = 0; i < 240; ++i) {
        const std::string n = names[random() % 7];
        const int m = static_cast<int>(random() % 4);
        const DayNumber d = static_cast<DayNumber>(random() % 4) * 1000;
        records.push_back({n, m, d, add(n, m, d)});
    }
    // The model's own search in the name, on plain text, where no character has a special meaning.
    const auto contains = [](const std::string& text, const std::string& part) {
        return folded(text).find(folded(part)) != std::string::npos;
    };
    // Conditions name a field by its number: 0 is NAME, 1 is MAKER, 2 is MADE. Where there are
    // several, a record has to pass them all. The function beside them says the same of the
    // model's records.
    const struct {
        const char* what;
        std::vector<Condition> conditions;
        std::function<bool(const Expected&)> passes;
    } cases[] = {
        {"no date",
         {Condition::empty(2)},
         [](auto& e) {
             return e.made == 0;
         }},
        {"no maker",
         {Condition::empty(1)},
         [](auto& e) {
             return e.maker == 0;
         }},
        {"made from 1000 to 2000",
         {Condition::atLeast(2, std::int64_t{1000}), Condition::atMost(2, std::int64_t{2000})},
         [](auto& e) {
             return e.made >= 1000 && e.made <= 2000;
         }},
        {"maker 3",
         {Condition::equal(1, std::int64_t{3})},
         [](auto& e) {
             return e.maker == 3;
         }},
        {"name holds b",
         {Condition::contains(0, "b")},
         [&](auto& e) {
             return contains(e.name, "b");
         }},
        {"name holds AB",
         {Condition::contains(0, "AB")},
         [&](auto& e) {
             return contains(e.name, "ab");
         }},
        {"name holds %",
         {Condition::contains(0, "%")},
         [&](auto& e) {
             // Only "b%c" passes. Taken as a LIKE wildcard, the sign would let every name through,
             // and the same goes for the underscore in the next case.
             return contains(e.name, "%");
         }},
        {"name holds _",
         {Condition::contains(0, "_")},
         [&](auto& e) {
             return contains(e.name, "_");
         }},
        {"name holds !",
         {Condition::contains(0, "!")},
         [&](auto& e) {
             return contains(e.name, "!");
         }},
        {"maker 2, name holds B, a date",
         {Condition::equal(1, std::int64_t{2}), Condition::contains(0, "B"), Condition::atLeast(2, std::int64_t{1})},
         [&](auto& e) {
             return e.maker == 2 && contains(e.name, "b") && e.made >= 1;
         }},
        {"nothing passes",
         {Condition::contains(0, "zz")},
         [](auto&) {
             return false;
         }},
    };
    const struct {
        int key;
        std::function<bool(const Expected&, const Expected&)> less;
    } orders[] = {
        {PartKeyName,
         [](auto& a, auto& b) {
             return std::pair(folded(a.name), a.row) < std::pair(folded(b.name), b.row);
         }},
        {PartKeyMaker,
         [](auto& a, auto& b) {
             return std::pair(a.maker, a.row) < std::pair(b.maker, b.row);
         }},
        {-1,
         [](auto& a, auto& b) {
             return a.row < b.row;
         }},
    };
    for (const auto& test : cases) {
        for (const auto& order : orders) {
            SCOPED_TRACE(std::string(test.what) + ", key " + std::to_string(order.key));
            std::vector<Expected> expected;
            std::copy_if(records.begin(), records.end(), std::back_inserter(expected), test.passes);
            std::sort(expected.begin(), expected.end(), order.less);
            std::vector<std::int64_t> rows;
            for (const auto& e : expected) {
                rows.push_back(e.row);
            }
            View view(parts, order.key);
            // Maker 0 has no partner, so the join must not drop the records that the conditions
            // let through, as in the case of no maker.
            view.join(makers, MakerKeyId, {1});
            view.setConditions(test.conditions);
            std::vector<std::int64_t> forward, backward;
            for (auto page = view.read(Seek::first(), 7); !page.empty();
                 page = view.read(Seek::after(page.back().position), 7)) {
                for (const auto& row : page) {
                    forward.push_back(row.position.row);
                }
            }
            for (auto page = view.read(Seek::last(), 7); !page.empty();
                 page = view.read(Seek::before(page.front().position), 7)) {
                for (auto it = page.rbegin(); it != page.rend(); ++it) {
                    backward.push_back(it->position.row);
                }
            }
            // Looked at apart from the rows: where nothing passes, a failed read that gave no rows
            // would look the same as a right answer.
            ASSERT_EQ(view.error(), errors::NoError);
            EXPECT_EQ(forward, rows);
            std::reverse(rows.begin(), rows.end());
            EXPECT_EQ(backward, rows);
            if (order.key == PartKeyName) {
                // A locator lands on the first passing record at or after what is typed.
                const auto located = view.read(Seek::atOrAfterValues({std::string("b")}), 1);
                // The expected records are already in name order here, so the first that fits is
                // the one to land on. With "AB" the names left are "Ab_" and "abc", both before
                // "b", and the page must be empty.
                const auto first = std::find_if(expected.begin(), expected.end(),
                                                [](const Expected& e) { return folded(e.name) >= "b"; });
                ASSERT_EQ(located.size(), first == expected.end() ? 0u : 1u);
                if (!located.empty()) {
                    EXPECT_EQ(located[0].position.row, first->row);
                }
            }
        }
    }
}

// Each statement's plan reads the file by one index from the seek, with no scan of it and no sort.
// (The server may read a joined table of a few records whole, as it finds cheapest.)
void expectIndexSearch(const std::vector<std::string>& plan, int key) {
    // An empty plan would go through the loop over its lines without a single check.
    EXPECT_FALSE(plan.empty());
    if (support::onServer()) {
        bool searched = false;
        for (const auto& line : plan) {
            EXPECT_EQ(line.find("Seq Scan on part"), std::string::npos) << "key " << key << ": " << line;
            EXPECT_EQ(line.find("Sort"), std::string::npos) << "key " << key << ": " << line;
            EXPECT_EQ(line.find("Bitmap"), std::string::npos) << "key " << key << ": " << line;
            // A plan has lines for other steps too, such as the join, so it is enough that one of
            // them searches an index of the part table, in either direction.
            searched = searched || line.find("Index Scan using part_") != std::string::npos ||
                       line.find("Index Scan Backward using part_") != std::string::npos;
        }
        EXPECT_TRUE(searched) << "key " << key << ": " << plan.front();
        return;
    }
    // The embedded engine is held to more: every line must be a search, that of the joined file
    // too. A temporary B-tree is how it sorts what no index gives in order.
    for (const auto& line : plan) {
        EXPECT_EQ(line.find("SCAN"), std::string::npos) << "key " << key << ": " << line;
        EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << "key " << key << ": " << line;
        EXPECT_NE(line.find("SEARCH"), std::string::npos) << "key " << key << ": " << line;
    }
}

TEST_F(ViewTest, EverySeekIsAnIndexSearchNeverAScanOrASort) {
    if (support::onServer()) {
        // The server's planner weighs what it knows of the table: the plans are those of an office's
        // log, a million records with their statistics.
        addMany(1'000'000);
    }
    add("x", 1, 700'100); // a record like the others, so that the seeks from it are those of every day
    for (int key : {PartKeyName, PartKeyMade, PartKeyMaker, -1}) {
        View view(parts, key);
        view.join(makers, MakerKeyId, {1});
        // A position holds the key's values and the row, so it is taken from a view on the same
        // key. It needs no join.
        Position at = View(parts, key).read(Seek::first(), 1).at(0).position;
        for (bool ranged : {false, true}) {
            // The bounds must be of the type of the key's first field, text for the name and
            // numbers for the others. They need not take in the record at the position, since the
            // statements are planned here and their rows are not looked at. Without a key there is
            // no value to set a range on.
            if (ranged && key >= 0) {
                view.setRange(key == PartKeyName ? FieldValue(std::string("a")) : FieldValue(std::int64_t{0}),
                              key == PartKeyName ? FieldValue(std::string("z")) : FieldValue(std::int64_t{9}));
            } else if (ranged) {
                continue;
            }
            // Every kind of seek, as each may need a statement of its own. Without a key there are
            // no values to seek by, so the first and last seeks are used again in their place.
            const std::vector<Seek> seeks = {Seek::first(),
                                             Seek::last(),
                                             Seek::after(at),
                                             Seek::before(at),
                                             Seek::atOrAfter(at),
                                             Seek::atOrBefore(at),
                                             key >= 0 ? Seek::atOrAfterValues({at.key.at(0)}) : Seek::first(),
                                             key >= 0 ? Seek::beforeValues({at.key.at(0)}) : Seek::last()};
            for (const auto& seek : seeks) {
                expectIndexSearch(view.plan(seek), key);
            }
        }
    }
}

// What the reads since the last call cost: the rows the view's statements gave, and the embedded
// engine's own counters (a server keeps none of them).
struct Cost {
    std::int64_t rows = 0;
    std::int64_t vmSteps = 0;
    std::int64_t fullScanSteps = 0;
    std::int64_t sorts = 0;
};
// Taking the figures also sets them back, so a test calls this once before the read it measures,
// to drop what went before, and once after it.
Cost takeStats(View& view) {
    Cost cost;
    cost.rows = view.takeRowsRead();
    // On a server the cast gives null and the engine's counters stay 0. Checks that they are low
    // then hold of themselves, and the number of rows is what remains measured.
    if (auto* sqlite = dynamic_cast<SqliteDriver*>(&Database::instance().driver())) {
        const StepStats stats = sqlite->takeStats();
        cost.vmSteps = stats.vmSteps;
        cost.fullScanSteps = stats.fullScanSteps;
        cost.sorts = stats.sorts;
    }
    return cost;
}

TEST_F(ViewTest, APageFromTheMiddleOfAHundredThousandRecordsStepsThroughAPageOfRows) {
    addMany(100'000);
    View view(parts, PartKeyMade);
    view.join(makers, MakerKeyId, {1});
    // Day 700,180 lies about halfway through the 365 days, with some 274 records to each, so a
    // read that began at either end of the file would show in the counters.
    const auto start = view.read(Seek::atOrAfterValues({std::int64_t{700'180}}), 1).at(0).position;
    takeStats(view);
    const auto page = view.read(Seek::after(start), 20);
    const auto stats = takeStats(view);
    ASSERT_EQ(page.size(), 20u);
    // Exactly a page: the statements give no row beyond the twenty asked for.
    EXPECT_EQ(stats.rows, 20);
    EXPECT_EQ(stats.fullScanSteps, 0);
    EXPECT_EQ(stats.sorts, 0);
    // A handful of instructions per row and per arm, nothing that grows with the file.
    EXPECT_LT(stats.vmSteps, 2'000) << stats.vmSteps;
}

TEST_F(ViewTest, TheFirstAndTheLastPageOfARangeStepOnlyThroughTheRange) {
    // Records on either side of the range, and the empty date, that a seek from the lowest or the
    // highest value would step through.
    addMany(20'000);
    add("none", 1, 0);
    View view(parts, PartKeyMade);
    view.join(makers, MakerKeyId, {1});
    // Each of the two days has 55 records, 110 in all, so a page of twenty fits at either end.
    // Before them lie 5,500 dated records and the one without a date, after them 14,390.
    view.setRange(std::int64_t{700'100}, std::int64_t{700'101});
    for (const auto& seek : {Seek::first(), Seek::last()}) {
        takeStats(view);
        const auto page = view.read(seek, 20);
        const auto stats = takeStats(view);
        ASSERT_EQ(page.size(), 20u);
        for (const auto& row : page) {
            Part read;
            std::memcpy(&read, row.records.at(0).data(), sizeof read);
            EXPECT_TRUE(read.MADE.day() == 700'100 || read.MADE.day() == 700'101) << read.MADE.day();
        }
        EXPECT_LT(stats.vmSteps, 2'000) << (seek.forward() ? "first" : "last") << ": " << stats.vmSteps;
    }
}

// A filter that the view's key cannot search by, on many of the records (no date, a range of dates),
// is tested on the rows read in the key's order, which stop at the page: never a search of the
// filter's own index with a sort of all it finds.
TEST_F(ViewTest, AFilterTheKeyCannotSearchByIsReadInTheKeysOrderAndStopsAtThePage) {
    addMany(20'000);
    // Twice as many as a page holds. All have maker 1 and were added last, so in maker order 6,668
    // dated records come before the first of them.
    for (int i = 0; i < 40; ++i) {
        add("none" + std::to_string(i), 1, 0);
    }
    const struct {
        const char* what;
        int key;
        std::vector<Condition> conditions;
    } cases[] = {
        {"made from a date, by name", PartKeyName, {Condition::atLeast(2, std::int64_t{700'100})}},
        {"made up to a date, by maker", PartKeyMaker, {Condition::atMost(2, std::int64_t{700'300})}},
        {"no date, by maker", PartKeyMaker, {Condition::empty(2)}},
        {"no date, by name", PartKeyName, {Condition::empty(2)}}, // the key (MADE, NAME) searches it
        {"a date, by made", PartKeyMade, {Condition::atLeast(2, std::int64_t{700'100})}},
    };
    for (const auto& c : cases) {
        View view(parts, c.key);
        view.join(makers, MakerKeyId, {1});
        view.setConditions(c.conditions);
        // The engine's counters are shared by all views on the connection, so what the records'
        // making and the earlier cases cost has to be cleared even for a new view.
        takeStats(view);
        const auto page = view.read(Seek::first(), 20);
        const auto stats = takeStats(view);
        EXPECT_EQ(page.size(), 20u) << c.what;
        // No sort means that the rows came in the key's order as they were read, rather than being
        // found by the filter first and put in order afterwards.
        EXPECT_EQ(stats.sorts, 0) << c.what;
        EXPECT_EQ(stats.fullScanSteps, 0) << c.what;
    }
}

} // namespace
