// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a text anywhere in a view's text fields: in the view's order from a row, either way, across
// pages and beyond the rows read near the start, through the find index and by a scan, with the index
// kept as records are added, changed, removed and purged, and built for a file made without it.
#include "storage/Database.h"
#include "storage/View.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <cctype>
#include <cstring>
#include <gtest/gtest.h>

using namespace runtime;
using namespace testfiles;

namespace {

// The filler's names never hold "steel", "müll" or "zz".
constexpr int kFiller = 2500;

class FindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(parts.create(), errors::NoError);
        ASSERT_EQ(parts.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
        ASSERT_EQ(makers.create(), errors::NoError);
        ASSERT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
        for (int id = 1; id <= 4; ++id) {
            maker.ID.set(id);
            maker.TITLE.set(id == 3 ? "Steelworks" : "maker " + std::to_string(id));
            ASSERT_EQ(makers.add(), errors::NoError);
        }
    }
    void TearDown() override {
        EXPECT_EQ(parts.close(), errors::NoError);
        EXPECT_EQ(makers.close(), errors::NoError);
    }
    std::int64_t add(const std::string& name, int makerId, DayNumber made = 700'000) {
        part.NAME.set(name);
        part.MAKER.set(makerId);
        part.MADE.set(made);
        EXPECT_EQ(parts.add(), errors::NoError);
        return parts.position().row;
    }
    // Names "f0000" to "f2499", in key order between those that begin with "a" and those with "y".
    void addFiller() {
        ASSERT_EQ(Database::instance().begin(), errors::NoError);
        for (int i = 0; i < kFiller; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "f%04d", i);
            add(name, 1 + i % 2);
        }
        ASSERT_EQ(Database::instance().commit(), errors::NoError);
    }
    static std::string name(const View::Row& row) {
        Part read;
        std::memcpy(&read, row.records.at(0).data(), sizeof read);
        return read.NAME.text();
    }
    // The name of the row found from the named row (none: from the start or the end), "" for none.
    std::string find(View& view, const std::string& text, bool forward, const std::string& from = "",
                     std::vector<std::pair<int, int>> fields = {{0, 0}}) {
        std::optional<Position> start;
        if (!from.empty()) {
            part.NAME.set(from);
            EXPECT_EQ(parts.get(0), errors::NoError) << from;
            start = view.positionOf(part.image(), parts.position().row);
        }
        const auto found = view.findNext({text, std::move(fields)}, forward, start);
        EXPECT_EQ(view.error(), errors::NoError);
        return found ? name(*found) : "";
    }
    bool indexed(View& view, const std::string& text) {
        for (const auto& query : view.findQueries({text, {{0, 0}}}, Seek::first())) {
            if (query.sql.find(" AS C ") == std::string::npos) {
                return false;
            }
        }
        return true;
    }

    support::TempFolder folder;
    Part part;
    Maker maker;
    KeyedFile parts{partLayout(), part.image()};
    KeyedFile makers{makerLayout(), maker.image()};
};

TEST_F(FindTest, FindsTheNextHolderInTheViewsOrderEitherWayNearAndFar) {
    add("aSteel", 1);
    add("Müller", 2);
    addFiller();
    add("ySTEEL", 3);
    add("zsteelz", 4);
    View view(parts, 0);
    struct Case {
        const char* text;
        bool forward;
        const char* from;
        const char* expected;
    } cases[] = {
        {"steel", true, "", "aSteel"},       // the first row holds it
        {"steel", true, "aSteel", "ySTEEL"}, // past the filler: beyond the rows looked at near
        {"STEEL", true, "ySTEEL", "zsteelz"},
        {"steel", true, "zsteelz", ""},       // the last row: none after it
        {"steel", false, "", "zsteelz"},      // backward from the end
        {"steel", false, "ySTEEL", "aSteel"}, // far, backward
        {"steel", false, "aSteel", ""},
        {"f0120", true, "f0005", "f0120"}, // across a page of the rows read near
        {"f2400", true, "", "f2400"},      // beyond them
        {"zz", true, "", ""},              // too short for the index, scanned: nowhere
        {"z", true, "ySTEEL", "zsteelz"},
        {"üll", true, "", "Müller"}, // non-ASCII text, its ASCII letters' case ignored
        {"MÜLL", true, "", ""},      // only ASCII letters fold, as the keys compare
        {"mÜll", false, "", ""},
        {"Mü", true, "", "Müller"},
        {"nowhere", true, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find(view, c.text, c.forward, c.from), c.expected)
            << c.text << (c.forward ? " forward from " : " backward from ") << c.from;
    }
    EXPECT_TRUE(indexed(view, "steel"));
    EXPECT_FALSE(indexed(view, "st"));
}

TEST_F(FindTest, AJoinedFilesTextFindsTheRecordsLinkedToIt) {
    add("alpha", 1);
    addFiller();
    add("omega", 3);
    View view(parts, 0);
    view.join(makers, 0, {1});
    const std::vector<std::pair<int, int>> both = {{0, 0}, {1, 1}};
    EXPECT_EQ(find(view, "steelw", true, "", both), "omega");
    EXPECT_EQ(find(view, "steelw", true, "omega", both), "");
    EXPECT_EQ(find(view, "MAKER 1", true, "", both), "alpha");
    EXPECT_EQ(find(view, "steelw", true, "", {{0, 0}}), "");
}

TEST_F(FindTest, TheIndexFollowsEveryAddChangeRemovalAndPurge) {
    addFiller();
    View view(parts, 0);
    ASSERT_TRUE(indexed(view, "steel"));
    const std::int64_t added = add("ysteel", 1, 700'100);
    EXPECT_EQ(find(view, "steel", true), "ysteel");
    part.NAME.set("ysteel");
    ASSERT_EQ(parts.get(0), errors::NoError);
    part.NAME.set("yiron");
    ASSERT_EQ(parts.put(), errors::NoError);
    EXPECT_EQ(find(view, "steel", true), "");
    EXPECT_EQ(find(view, "iron", true), "yiron");
    ASSERT_EQ(parts.getAt(Position{{}, added}), errors::NoError);
    ASSERT_EQ(parts.erase(), errors::NoError);
    EXPECT_EQ(find(view, "iron", true), "");
    add("ycopper", 1, 700'200);
    add("ybrass", 1, 700'300);
    std::int64_t removed = 0;
    ASSERT_EQ(parts.eraseRange(2, FieldValue(std::int64_t{700'150}), FieldValue(std::int64_t{700'250}), removed),
              errors::NoError);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(find(view, "copper", true), "");
    EXPECT_EQ(find(view, "brass", true), "ybrass");
    add("ycopper", 2);
    EXPECT_EQ(find(view, "copper", false), "ycopper");
}

TEST_F(FindTest, AFileMadeWithoutTheIndexHasItBuiltAndIsScannedUntilThen) {
    addFiller();
    add("ysteel", 1);
    EXPECT_EQ(parts.close(), errors::NoError);
    {
        OtherConnection other(parts.path());
        ASSERT_EQ(other.exec(support::onServer() ? "DROP INDEX part_find"
                                                 : "DROP TRIGGER PART_FIND_INSERT; DROP TRIGGER PART_FIND_DELETE; DROP "
                                                   "TRIGGER PART_FIND_UPDATE; DROP TABLE PART_FIND"),
                  0);
    }
    ASSERT_EQ(parts.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    EXPECT_TRUE(parts.findIndexMissing());
    View view(parts, 0);
    EXPECT_FALSE(indexed(view, "steel"));
    EXPECT_EQ(find(view, "steel", true), "ysteel");
    ASSERT_EQ(parts.buildFindIndex(), errors::NoError);
    EXPECT_FALSE(parts.findIndexMissing());
    EXPECT_TRUE(indexed(view, "steel"));
    EXPECT_EQ(find(view, "steel", true), "ysteel");
    add("ysteel2", 2);
    EXPECT_EQ(find(view, "steel", false), "ysteel2");
    EXPECT_EQ(parts.close(), errors::NoError);
    ASSERT_EQ(parts.open(mode::ReadOnly | mode::DenyNone), errors::NoError);
    EXPECT_FALSE(parts.findIndexMissing());
}

// A contains condition reads the find index's candidates when few records hold its text, and in the
// view's order otherwise; either way every page, forward and backward, in each order, is the rows a test
// of every record gives, with the index and without it.
TEST_F(FindTest, AContainsConditionGivesTheRowsATestOfEveryRecordGives) {
    add("aSteel", 1, 700'300);
    add("50%_off", 2, 700'200);
    add("a_b", 2, 700'100);
    addFiller();
    add("ySTEEL", 3, 699'000);
    const char* texts[] = {"steel", "f00", "f1", "0%_o", "_b", "%", "nowhere", "F24"};
    const auto check = [&](const std::string& how) {
        for (const int key : {0, 1, 2}) {
            View all(parts, key);
            std::vector<std::string> every;
            for (const auto& row : all.read(Seek::first(), kFiller + 10)) {
                every.push_back(name(row));
            }
            for (const std::string text : texts) {
                std::string lowered = text;
                for (char& c : lowered) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                std::vector<std::string> expected;
                for (const auto& n : every) {
                    std::string l = n;
                    for (char& c : l) {
                        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                    }
                    if (l.find(lowered) != std::string::npos) {
                        expected.push_back(n);
                    }
                }
                View view(parts, key);
                view.setConditions({Condition::contains(0, text)});
                std::vector<std::string> forward, backward;
                for (auto rows = view.read(Seek::first(), 7); !rows.empty();
                     rows = view.read(Seek::after(rows.back().position), 7)) {
                    for (const auto& row : rows) {
                        forward.push_back(name(row));
                    }
                }
                for (auto rows = view.read(Seek::last(), 7); !rows.empty();
                     rows = view.read(Seek::before(rows.front().position), 7)) {
                    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
                        backward.insert(backward.begin(), name(*row));
                    }
                }
                EXPECT_EQ(view.error(), errors::NoError);
                EXPECT_EQ(forward, expected) << how << ", key " << key << ": " << text;
                EXPECT_EQ(backward, expected) << how << ", key " << key << ": " << text;
            }
        }
    };
    View view(parts, 0);
    view.setConditions({Condition::contains(0, "steel")});
    ASSERT_NE(view.queries(Seek::first()).front().sql.find(" AS C "), std::string::npos);
    check("with the index");
    view.setConditions({Condition::contains(0, "st")});
    EXPECT_EQ(view.queries(Seek::first()).front().sql.find(" AS C "), std::string::npos);
    EXPECT_EQ(parts.close(), errors::NoError);
    {
        OtherConnection other(parts.path());
        ASSERT_EQ(other.exec(support::onServer() ? "DROP INDEX part_find"
                                                 : "DROP TRIGGER PART_FIND_INSERT; DROP TRIGGER PART_FIND_DELETE; DROP "
                                                   "TRIGGER PART_FIND_UPDATE; DROP TABLE PART_FIND"),
                  0);
    }
    ASSERT_EQ(parts.open(mode::ReadOnly | mode::DenyNone), errors::NoError);
    View unindexed(parts, 0);
    unindexed.setConditions({Condition::contains(0, "steel")});
    EXPECT_EQ(unindexed.queries(Seek::first()).front().sql.find(" AS C "), std::string::npos);
    check("without the index");
}

} // namespace
