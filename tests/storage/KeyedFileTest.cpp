// SPDX-License-Identifier: GPL-3.0-or-later
// Keyed files: opening and creating, the record operations, change detection, locks and keys.
#include "storage/KeyedFile.h"

#include "storage/Database.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <thread>

using namespace runtime;
using namespace testfiles;

namespace {

class KeyedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(file.create(), errors::NoError);
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    }
    void TearDown() override {
        if (file.isOpen()) {
            EXPECT_EQ(file.close(), errors::NoError);
        }
    }
    void add(const char* name, int maker, DayNumber made) {
        part.NAME.set(name);
        part.MAKER.set(maker);
        part.MADE.set(made);
        ASSERT_EQ(file.add(), errors::NoError) << name;
    }
    std::vector<std::string> readAll(int key, bool forward) {
        std::vector<std::string> names;
        EXPECT_EQ(file.setStart(key), errors::NoError);
        while ((forward ? file.next() : file.previous()).ok()) {
            names.push_back(part.NAME.text());
        }
        EXPECT_EQ(Database::instance().lastError().code, errors::RecordNotAvailable);
        return names;
    }

    support::TempFolder folder;
    support::TestClock testClock;
    Part part;
    KeyedFile file{partLayout(), part.image()};
};

TEST_F(KeyedFileTest, OpeningNeverCreatesAndCreatingNeverOverwrites) {
    Maker maker;
    KeyedFile makers(makerLayout(), maker.image());
    EXPECT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), errors::FileNotFound);
    EXPECT_FALSE(makers.exists());
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::FileAlreadyOpen);
    add("kept", 1, 10);
    EXPECT_EQ(file.close(), errors::NoError);
    EXPECT_NE(file.create(), errors::NoError);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    EXPECT_EQ(file.records(), 1);
}

TEST_F(KeyedFileTest, RecordsAreAddedReadChangedAndDeleted) {
    add("bolt", 1, 100);
    add("nut", 2, 200);
    part.NAME.set("NUT");
    ASSERT_EQ(file.get(PartKeyName), errors::NoError) << "text keys ignore case";
    EXPECT_EQ(part.NAME.text(), "nut");
    EXPECT_EQ(part.MAKER.value(), 2);
    part.MAKER.set(3);
    ASSERT_EQ(file.put(), errors::NoError);
    part.MAKER.set(0);
    part.NAME.set("nut");
    ASSERT_EQ(file.get(PartKeyName), errors::NoError);
    EXPECT_EQ(part.MAKER.value(), 3);
    ASSERT_EQ(file.erase(), errors::NoError);
    EXPECT_EQ(file.get(PartKeyName), errors::RecordNotFound);
    EXPECT_EQ(file.records(), 1);
}

TEST_F(KeyedFileTest, OnlyAUniqueKeyRefusesEqualValues) {
    Maker maker;
    KeyedFile makers(makerLayout(), maker.image());
    ASSERT_EQ(makers.create(), errors::NoError);
    ASSERT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    maker.ID.set(5);
    maker.TITLE.set("first");
    ASSERT_EQ(makers.add(), errors::NoError);
    maker.TITLE.set("second");
    EXPECT_EQ(makers.add(), errors::DuplicateKey);
    EXPECT_TRUE(makers.isDuplicate(MakerKeyId));
    EXPECT_EQ(makers.records(), 1);
    add("same", 5, 100);
    add("same", 5, 100);
    EXPECT_EQ(file.records(), 2);
}

// The engine keeps a file attached while a transaction is open: the close says so, and the file
// opens again, its records whole, once the transaction has ended.
TEST_F(KeyedFileTest, AFileClosedInsideATransactionSaysSoAndOpensAgainAfterIt) {
    add("kept", 1, 10);
    ASSERT_EQ(Database::instance().begin(), errors::NoError);
    const StorageResult closed = file.close();
    EXPECT_FALSE(file.isOpen()) << "closed all the same";
    if (!support::onServer()) {
        EXPECT_EQ(closed, errors::SystemError) << "the engine refused to let the file go";
    }
    ASSERT_EQ(Database::instance().rollback(), errors::NoError);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    EXPECT_EQ(readAll(PartKeyName, true), std::vector<std::string>{"kept"});
}

// A station that holds a record another station deleted must find it gone, never a newcomer that
// took its position.
TEST_F(KeyedFileTest, APositionOnceGivenIsNeverGivenAgain) {
    const auto addAt = [&](const char* name) {
        add(name, 1, 10);
        return file.cursor().current;
    };
    addAt("a");
    addAt("b");
    std::int64_t last = addAt("c");
    ASSERT_EQ(OtherConnection(file.path()).exec("DELETE FROM PART WHERE NAME = 'c'"), 0);
    std::int64_t next = addAt("d");
    EXPECT_GT(next, last) << "after a delete by another program";
    last = next;
    ASSERT_EQ(file.erase(), errors::NoError);
    next = addAt("e");
    EXPECT_GT(next, last) << "after a delete of its own";
    last = next;
    ASSERT_EQ(file.erase(), errors::NoError);
    EXPECT_EQ(file.close(), errors::NoError);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    next = addAt("f");
    EXPECT_GT(next, last) << "the mark is kept in the file";
    last = next;
    ASSERT_EQ(OtherConnection(file.path())
                  .exec("INSERT INTO PART (NAME) VALUES ('x');"
                        "DELETE FROM PART WHERE NAME = 'x'"),
              0);
    EXPECT_GT(addAt("w"), last + 1) << "a position another program took counts too";
    if (support::onServer()) {
        return; // the server gives positions itself and never gives one twice; the rest is the file's own mark
    }
    ASSERT_EQ(OtherConnection(file.path())
                  .exec("INSERT INTO PART (rowid, NAME) VALUES (1000, 'x');"
                        "DELETE FROM PART WHERE rowid = 1000"),
              0);
    EXPECT_GT(addAt("g"), 1000) << "a position another program gave counts too";

    // A file made before the mark existed gets one, at its highest position, and keeps its records.
    EXPECT_EQ(file.close(), errors::NoError);
    ASSERT_EQ(OtherConnection(file.path())
                  .exec("DROP TRIGGER PART_POSITION_INSERT; DROP TABLE PART_POSITION;"
                        "INSERT INTO PART (rowid, NAME) VALUES (2000, 'y')"),
              0);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(file.rebuildKeys(), errors::NoError);
    EXPECT_EQ(file.records(), 6);
    EXPECT_GT(addAt("h"), 2000);
}

TEST_F(KeyedFileTest, SequentialReadsFollowTheKeyWithTheRowIdBreakingTies) {
    add("b", 1, 20);
    add("a", 1, 20);
    add("c", 1, 10);
    add("A", 1, 0);
    EXPECT_EQ(readAll(PartKeyMade, true), (std::vector<std::string>{"A", "c", "a", "b"}));
    EXPECT_EQ(readAll(PartKeyMade, false), (std::vector<std::string>{"b", "a", "c", "A"}));
    EXPECT_EQ(readAll(-1, true), (std::vector<std::string>{"b", "a", "c", "A"})) << "record order";
    part.NAME.set("B");
    ASSERT_EQ(file.set(PartKeyName), errors::NoError);
    ASSERT_EQ(file.next(), errors::NoError);
    EXPECT_EQ(part.NAME.text(), "b");
    ASSERT_EQ(file.next(), errors::NoError);
    EXPECT_EQ(part.NAME.text(), "c");
}

TEST_F(KeyedFileTest, DeletingTheCurrentRecordDoesNotDisturbARecordOrderRead) {
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        add(name, 1, 1);
    }
    EXPECT_EQ(file.setStart(-1), errors::NoError);
    std::vector<std::string> seen;
    while (file.next().ok()) {
        seen.push_back(part.NAME.text());
        ASSERT_EQ(file.erase(), errors::NoError);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(file.records(), 0);
}

TEST_F(KeyedFileTest, AChangeByAnotherConnectionSinceTheWatchedReadIsRefused) {
    add("bolt", 1, 100);
    part.NAME.set("bolt");
    file.watch();
    ASSERT_EQ(file.get(PartKeyName), errors::NoError);
    OtherConnection other(file.path());
    ASSERT_EQ(other.exec("UPDATE PART SET MAKER = 9"), 0);
    part.MAKER.set(2);
    EXPECT_EQ(file.put(), errors::RecordChanged);
    file.watch();
    ASSERT_EQ(file.getAt(file.position()), errors::NoError);
    EXPECT_EQ(part.MAKER.value(), 9);
    part.MAKER.set(2);
    EXPECT_EQ(file.put(), errors::NoError) << "after a fresh read the change goes through";
    part.MAKER.set(3);
    EXPECT_EQ(file.put(), errors::NoError) << "its own write is not someone else's change";
}

TEST_F(KeyedFileTest, APutOverARecordGoneSinceItWasReadWritesNothing) {
    add("a", 1, 100);
    add("last", 2, 200);
    const struct {
        const char* elsewhere;
        std::vector<std::string> after;
    } cases[] = {
        {"DELETE FROM PART WHERE NAME = 'last'", {"a"}},
        // A tool that adds a record may give it the freed position: the position now holds another record.
        {"DELETE FROM PART WHERE NAME = 'last'; INSERT INTO PART (NAME, MAKER, MADE) VALUES ('other', 9, '')",
         {"a", "other"}},
    };
    for (const auto& c : cases) {
        part.NAME.set("last");
        file.watch();
        ASSERT_EQ(file.get(PartKeyName), errors::NoError) << c.elsewhere;
        ASSERT_EQ(OtherConnection(file.path()).exec(c.elsewhere), 0) << c.elsewhere;
        part.MAKER.set(5);
        EXPECT_NE(file.put(), errors::NoError) << c.elsewhere;
        EXPECT_EQ(readAll(PartKeyName, true), c.after) << c.elsewhere;
        part.NAME.set("other");
        if (file.get(PartKeyName).ok()) {
            EXPECT_EQ(part.MAKER.value(), 9) << "the other record is untouched";
            ASSERT_EQ(file.erase(), errors::NoError);
        }
        add("last", 2, 200);
    }
    part.NAME.set("last");
    file.watch();
    ASSERT_EQ(file.get(PartKeyName), errors::NoError);
    ASSERT_EQ(OtherConnection(file.path()).exec("DELETE FROM PART WHERE NAME = 'last'"), 0);
    EXPECT_EQ(file.put(), errors::RecordNotAvailable) << "a record gone is not a record changed";
}

// A file as another tool could have made it from the documented schema, without the checks that a
// new file has, holding values that the record cannot show: a change of one field leaves every other
// one exactly as stored.
TEST_F(KeyedFileTest, AChangeWritesOnlyTheFieldsThatChanged) {
    if (support::onServer()) {
        GTEST_SKIP() << "a server's table refuses such values whoever writes them";
    }
    EXPECT_EQ(file.close(), errors::NoError);
    std::filesystem::remove(file.path());
    {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("CREATE TABLE PART (NAME TEXT COLLATE NOCASE NOT NULL DEFAULT '', MAKER INTEGER NOT "
                             "NULL DEFAULT 0, MADE TEXT NOT NULL DEFAULT '');"
                             "CREATE INDEX KeyNAME ON PART (NAME COLLATE NOCASE);"
                             "CREATE INDEX KeyMade ON PART (MADE, NAME COLLATE NOCASE);"
                             "CREATE INDEX KeyMAKER ON PART (MAKER);"),
                  0);
    }
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile) << "its positions are added";
    ASSERT_EQ(file.rebuildKeys(), errors::NoError) << "a file without the checks is accepted";
    const struct {
        const char* values; // NAME, MAKER, MADE as SQL
        const char* changed;
        const char* expected; // the row as stored afterwards
    } cases[] = {
        {"'far too long a name', 1, '1999-06-01'", "MAKER", "far too long a name|2|1999-06-01"},
        {"'wide', 12345, '1999-06-01'", "MADE", "wide|12345|1999-06-02"},
        {"'baddate', 1, '1999-02-30'", "MAKER", "baddate|2|1999-02-30"},
        {"'notadate', 1, 'soon'", "NAME", "renamed|1|soon"},
        {"'Red' || char(27) || 'x', 1, ''", "MAKER", "Red\x1bx|2|"}, // read as "Red x", stored as it was
        {"'tab' || char(9) || 'x', 1, ''", "NAME", "renamed|1|"},
    };
    for (const auto& c : cases) {
        OtherConnection other(file.path());
        ASSERT_EQ(
            other.exec("DELETE FROM PART; INSERT INTO PART (NAME, MAKER, MADE) VALUES (" + std::string(c.values) + ")"),
            0);
        file.watch();
        EXPECT_EQ(file.setStart(-1), errors::NoError);
        ASSERT_EQ(file.next(), errors::NoError) << c.values;
        const std::string changed = c.changed;
        if (changed == "MAKER") {
            part.MAKER.set(2);
        } else if (changed == "MADE") {
            part.MADE.set(part.MADE.day() == 0 ? 0 : part.MADE.day() + 1);
        } else {
            part.NAME.set("renamed");
        }
        EXPECT_EQ(file.put(), errors::NoError) << c.values;
        std::string row;
        sqlite3* db = nullptr;
        sqlite3_open(file.path().c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT NAME || '|' || MAKER || '|' || MADE FROM PART", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            row = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        EXPECT_EQ(row, c.expected) << c.values;
    }
}

TEST_F(KeyedFileTest, ANewFileRefusesWhatTheRecordCannotHold) {
    const struct {
        const char* values; // NAME, MAKER, MADE as SQL
        bool accepted;
        bool embeddedOnly = false; // the server rounds a fraction to the integer column; it has no blobs
    } cases[] = {
        {"'tenletters', -999, ''", true},
        {"'', 999, '1999-06-01'", true},
        {"'elevenchars', 1, ''", false},
        {"'éééééééééé', 1, ''", true},   // ten letters in twenty bytes
        {"'ééééééééééé', 1, ''", false}, // eleven letters
        {"'😀😀😀😀😀😀😀😀😀😀', 1, ''", true},
        {"'a', 1000, ''", false},
        {"'a', -1000, ''", false},
        {"'a', 1.5, ''", false, true},
        {"'a', 'x', ''", false},
        {"'a', 1, '1999-02-30'", false},
        {"'a', 1, '1999-6-1'", false},
        {"'a', 1, '0000-01-01'", false},
        {"'a', 1, 'soon'", false},
        {"x'00', 1, ''", false, true},
        // No control character, nor a NUL, where the engine's length() stops, not even after a letter.
        {"'esc\x1b[31m', 1, ''", false},
        {"'tab\tx', 1, ''", false},
        {"'line\nx', 1, ''", false},
        {"'\x01', 1, ''", false},
        {"'\x1f', 1, ''", false},
        {"'del\x7f', 1, ''", false},
        {"CAST(x'4100' AS TEXT), 1, ''", false, true},
        {"CAST(x'410042424242424242424242424242' AS TEXT), 1, ''", false, true}, // 1 by length(), 15 bytes
        {"'~ \u00a0\u0080[]*?', 1, ''", true},
    };
    OtherConnection other(file.path());
    for (const auto& c : cases) {
        if (c.embeddedOnly && support::onServer()) {
            continue;
        }
        const int rc = other.exec("INSERT INTO PART (NAME, MAKER, MADE) VALUES (" + std::string(c.values) + ")");
        EXPECT_EQ(rc == 0, c.accepted) << c.values;
    }
}

// A file made before text refused control characters opens as it is, its table not made again, and
// what another program stored there reads with each control a space, in key order; it takes new
// records as before.
TEST_F(KeyedFileTest, AFileMadeBeforeTextRefusedControlsOpensAsItIsAndReadsEachAsASpace) {
    EXPECT_EQ(file.close(), errors::NoError);
    std::vector<std::string> values = {"'Red' || chr(27) || '[31m'", "'tab' || chr(9) || 'x'", "'bell' || chr(7)"};
    std::vector<std::string> expected = {"bell", "Red [31m", "tab x"}; // a trailing control goes as a blank
    std::string table;
    if (support::onServer()) {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("ALTER TABLE PART DROP CONSTRAINT PART_NAME_check, ADD CONSTRAINT PART_NAME_check "
                             "CHECK (length(NAME) <= 10)"),
                  0);
    } else {
        std::filesystem::remove(file.path());
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("CREATE TABLE PART (NAME TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (typeof(NAME) = "
                             "'text' AND length(NAME) <= 10), MAKER INTEGER NOT NULL DEFAULT 0, MADE TEXT NOT NULL "
                             "DEFAULT '')"),
                  0);
        table = other.value("SELECT sql FROM sqlite_master WHERE name = 'PART'");
        for (auto& value : values) {
            value.replace(value.find("chr("), 4, "char(");
        }
        // A NUL, which the server's text cannot hold: the engine's length() stops at it, so the old
        // check took fifteen bytes for one character.
        values.push_back("CAST(x'410042424242424242424242424242' AS TEXT)");
        expected.insert(expected.begin(), "A BBBBBBBB");
    }
    {
        OtherConnection other(file.path());
        for (const auto& value : values) {
            ASSERT_EQ(other.exec("INSERT INTO PART (NAME, MAKER, MADE) VALUES (" + value + ", 1, '')"), 0) << value;
        }
    }
    if (const auto opened = file.open(mode::ReadWrite | mode::DenyNone); opened == errors::InvalidKeyFile) {
        ASSERT_EQ(file.rebuildKeys(), errors::NoError) << "the keys and positions the hand-made file lacks";
    } else {
        ASSERT_EQ(opened, errors::NoError);
    }
    EXPECT_EQ(file.close(), errors::NoError);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError) << "nothing is left to repair";
    if (!support::onServer()) {
        EXPECT_EQ(OtherConnection(file.path()).value("SELECT sql FROM sqlite_master WHERE name = 'PART'"), table)
            << "the table is not made again";
    }
    EXPECT_EQ(readAll(PartKeyName, true), expected);
    add("new", 2, 0);
    EXPECT_EQ(file.records(), static_cast<std::int64_t>(expected.size()) + 1);
}

// What another program stored reads as the record holds it: a null as blank, zero or no date; text cut
// to the field's characters, never inside one, each control a space; a number too wide as such; a date
// that is none as no date.
TEST_F(KeyedFileTest, WhatAnotherProgramStoredReadsAsTheRecordHoldsIt) {
    if (support::onServer()) {
        GTEST_SKIP() << "the server's columns refuse what the embedded file's take";
    }
    EXPECT_EQ(file.close(), errors::NoError);
    std::filesystem::remove(file.path());
    {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("CREATE TABLE PART (NAME TEXT COLLATE NOCASE, MAKER INTEGER, MADE TEXT)"), 0);
        for (const char* row : {"'Bolt wide number', 12345, 'June 1'",
                                "'\xc4\x86wiek-\xc4\x85\xc4\x99\xc5\x82\xc5\x84\xc3\xb3\xc5\x9b', -5, ''",
                                "'Anvil', 7, '1999-06-01'", "NULL, NULL, NULL",
                                // A control anywhere in what fits: in the first eight bytes, after them.
                                "'Saw' || char(127) || 'blade', 1, ''", "'Chisel s' || char(9) || 'et, fine', 2, ''",
                                "'Vice' || char(31), 3, ''"}) {
            ASSERT_EQ(other.exec(std::string("INSERT INTO PART (NAME, MAKER, MADE) VALUES (") + row + ")"), 0) << row;
        }
    }
    if (const auto opened = file.open(mode::ReadWrite | mode::DenyNone); opened == errors::InvalidKeyFile) {
        ASSERT_EQ(file.rebuildKeys(), errors::NoError);
    } else {
        ASSERT_EQ(opened, errors::NoError);
    }
    const struct {
        std::string name;
        std::int64_t maker;
        DayNumber made;
    } expected[] = {
        // In record order.
        {"Bolt wide", TooWide, 0},
        {"\xc4\x86wiek-\xc4\x85\xc4\x99\xc5\x82\xc5\x84", -5, 0},
        {"Anvil", 7, *dayNumber(1999, 6, 1)},
        {"", 0, 0},
        {"Saw blade", 1, 0},
        {"Chisel s e", 2, 0},
        {"Vice", 3, 0},
    };
    ASSERT_EQ(file.setStart(-1), errors::NoError);
    for (const auto& row : expected) {
        ASSERT_TRUE(file.next().ok()) << row.name;
        EXPECT_EQ(part.NAME.text(), row.name);
        EXPECT_EQ(part.MAKER.value(), row.maker) << row.name;
        EXPECT_EQ(part.MADE.day(), row.made) << row.name;
    }
    EXPECT_FALSE(file.next().ok());
}

// Files made when the checks counted a text's bytes are made again, records and positions kept,
// with checks that count characters.
TEST_F(KeyedFileTest, AFileWhoseChecksCountBytesIsMadeAgainWithItsRecords) {
    if (support::onServer()) {
        GTEST_SKIP() << "files of the embedded engine only";
    }
    EXPECT_EQ(file.close(), errors::NoError);
    std::filesystem::remove(file.path());
    {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("CREATE TABLE PART (NAME TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (typeof(NAME) = "
                             "'text' AND length(CAST(NAME AS BLOB)) <= 10), MAKER INTEGER NOT NULL DEFAULT 0, MADE "
                             "TEXT NOT NULL DEFAULT '');"
                             "INSERT INTO PART (rowid, NAME, MAKER, MADE) VALUES (7, 'bolt', 1, '1999-06-01'), "
                             "(9, 'nut', 2, ''), (11, 'a' || char(27) || 'b', 3, '')"),
                  0);
    }
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(file.rebuildKeys(), errors::NoError) << "a control character the new table refuses is a space";
    EXPECT_EQ(file.close(), errors::NoError);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError) << "nothing is left to repair";
    EXPECT_EQ(readAll(PartKeyName, true), (std::vector<std::string>{"a b", "bolt", "nut"}));
    part.NAME.set("nut");
    ASSERT_EQ(file.get(PartKeyName), errors::NoError);
    EXPECT_EQ(file.cursor().current, 9) << "each record keeps its position";
    add("éééééééééé", 3, 0);
    EXPECT_GT(file.cursor().current, 11);
    EXPECT_EQ(file.records(), 4);
}

// A large file made again reports its progress as it goes, through the caller's report: entries made
// again and the percent of the way, rising to the whole.
TEST_F(KeyedFileTest, AFileMadeAgainReportsItsProgressAsItGoes) {
    if (support::onServer()) {
        GTEST_SKIP() << "files of the embedded engine only";
    }
    EXPECT_EQ(file.close(), errors::NoError);
    std::filesystem::remove(file.path());
    {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("CREATE TABLE PART (NAME TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (typeof(NAME) = "
                             "'text' AND length(CAST(NAME AS BLOB)) <= 10), MAKER INTEGER NOT NULL DEFAULT 0, MADE "
                             "TEXT NOT NULL DEFAULT '');"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120000) "
                             "INSERT INTO PART (rowid, NAME, MAKER) SELECT i * 2, 'p' || i, i % 999 FROM n"),
                  0);
    }
    std::vector<std::pair<std::int64_t, int>> reports;
    runtime::Database::instance().setProgress(
        [&](std::int64_t done, int percent) { reports.emplace_back(done, percent); });
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(file.rebuildKeys(), errors::NoError);
    runtime::Database::instance().setProgress({});
    ASSERT_GE(reports.size(), 3u + 3u) << "each run of entries and each key";
    EXPECT_EQ(reports.front().first, 50000);
    EXPECT_EQ(reports.back(), (std::pair<std::int64_t, int>{120000, 100}));
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(file.records(), 120000);
    part.NAME.set("p7");
    ASSERT_EQ(file.get(PartKeyName), errors::NoError);
    EXPECT_EQ(file.cursor().current, 14) << "each record keeps its position";
}

// A file refused is left byte for byte as it was: an empty file, another program's database. On a
// server, another program's table of the file's name is refused and left as it was: nothing is
// made beside it.
TEST_F(KeyedFileTest, AFileThatIsRefusedIsLeftExactlyAsItWas) {
    EXPECT_EQ(file.close(), errors::NoError);
    if (support::onServer()) {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("DROP TABLE PART CASCADE; CREATE TABLE PART (X text); INSERT INTO PART VALUES ('kept')"),
                  0);
        const std::string objects =
            "SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE relnamespace = "
            "current_schema()::regnamespace AND relkind IN ('r', 'i', 'S')";
        const std::string before = other.value(objects);
        EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidRecordDeclaration);
        EXPECT_EQ(file.create(), errors::AccessDenied) << "never made over it";
        EXPECT_EQ(other.value(objects), before);
        EXPECT_EQ(other.value("SELECT string_agg(X, ',') FROM PART"), "kept");
        return;
    }
    const auto contents = [&] {
        std::ifstream in(file.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* made : {"", "CREATE TABLE OTHER (X)"}) {
        std::filesystem::remove(file.path());
        if (*made) {
            ASSERT_EQ(OtherConnection(file.path()).exec(made), 0);
        } else {
            std::ofstream(file.path(), std::ios::binary).flush();
        }
        const std::string before = contents();
        EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidRecordDeclaration) << made;
        EXPECT_EQ(contents(), before) << made;
        EXPECT_FALSE(std::filesystem::exists(file.path() + "-wal")) << made;
    }
}

TEST_F(KeyedFileTest, AMissingOrAlteredKeyMustBeRebuilt) {
    add("bolt", 1, 100);
    EXPECT_EQ(file.close(), errors::NoError);
    {
        OtherConnection other(file.path());
        if (support::onServer()) {
            ASSERT_EQ(other.exec("DROP INDEX PART_KeyMade"), 0);
            ASSERT_EQ(other.exec("DROP INDEX PART_KeyNAME; CREATE INDEX PART_KeyNAME ON PART (NAME)"), 0);
        } else {
            ASSERT_EQ(other.exec("DROP INDEX KeyMade"), 0);
            ASSERT_EQ(other.exec("DROP INDEX KeyNAME; CREATE INDEX KeyNAME ON PART(NAME COLLATE BINARY)"), 0);
        }
    }
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(file.rebuildKeys(), errors::NoError);
    EXPECT_EQ(file.close(), errors::NoError);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    EXPECT_EQ(readAll(PartKeyMade, true), std::vector<std::string>{"bolt"});
}

TEST_F(KeyedFileTest, AFileThatIsNotThisRecordIsRefused) {
    EXPECT_EQ(file.close(), errors::NoError);
    {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("ALTER TABLE PART ADD COLUMN EXTRA TEXT"), 0);
    }
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidRecordDeclaration);
    EXPECT_FALSE(file.isOpen());
}

TEST_F(KeyedFileTest, AFileLockedByAnotherProgramIsAccessDeniedAfterTheLockWait) {
    if (support::onServer()) {
        // The server waits for a lock in real time: a station that keeps the table locked makes a
        // change wait the lock wait, then be refused, and leaves the record as it was.
        add("bolt", 1, 100);
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("BEGIN; LOCK TABLE PART IN EXCLUSIVE MODE"), 0);
        ASSERT_EQ(file.send("Recover=1"), errors::NoError);
        part.NAME.set("bolt");
        file.watch();
        ASSERT_EQ(file.get(PartKeyName), errors::NoError) << "reading goes on";
        part.MAKER.set(2);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(file.put(), errors::AccessDenied);
        EXPECT_EQ(Database::instance().lastError().reason, "another station holds the PART file locked; try again");
        const auto waited = std::chrono::steady_clock::now() - before;
        EXPECT_GE(waited, std::chrono::milliseconds(900));
        EXPECT_LT(waited, std::chrono::seconds(5));
        Database::instance().setLockWait(1000);
        ASSERT_EQ(other.exec("ROLLBACK"), 0);
        file.watch();
        ASSERT_EQ(file.get(PartKeyName), errors::NoError);
        EXPECT_EQ(part.MAKER.value(), 1);
        part.MAKER.set(2);
        EXPECT_EQ(file.put(), errors::NoError) << "once the lock is gone";
        return;
    }
    EXPECT_EQ(file.close(), errors::NoError);
    OtherConnection other(file.path());
    ASSERT_EQ(other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM PART"), 0);
    ASSERT_EQ(file.send("Recover=10"), errors::NoError);
    const auto before = testClock.milliseconds();
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::AccessDenied);
    EXPECT_GE(testClock.milliseconds() - before, 10'000) << "waited the recovery time for the lock";
    EXPECT_LE(testClock.milliseconds() - before, 10'100);
    Database::instance().setLockWait(1000);
}

// Whether the storage hears of a change committed elsewhere: at once on the embedded files; the
// server's notice comes in on its own, so it is asked again until it has (or ten seconds went by).
bool heardElsewhere() {
    for (int asked = 0; asked < 1000; ++asked) {
        if (Database::instance().pollChangesElsewhere()) {
            return true;
        }
        if (!support::onServer()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Another station's commit is heard of once and counted against its file, so that the lists over it
// read again; the program's own commits are not, and a transaction under way puts the question off
// without losing the answer.
TEST_F(KeyedFileTest, AChangeCommittedElsewhereIsHeardOfOnceAndTheProgramsOwnIsNot) {
    auto& db = Database::instance();
    EXPECT_FALSE(db.pollChangesElsewhere()) << "nothing yet since the file opened";
    add("bolt", 1, 100);
    EXPECT_FALSE(db.pollChangesElsewhere()) << "the program's own commit";
    std::uint64_t seen = file.changes();

    OtherConnection other(file.path());
    ASSERT_EQ(other.exec(R"(BEGIN; INSERT INTO PART (NAME) VALUES ('nut'); )"
                         R"(DELETE FROM PART WHERE NAME = 'bolt'; COMMIT)"),
              0);
    EXPECT_TRUE(heardElsewhere());
    EXPECT_GT(file.changes(), seen) << "the lists over the file read again";
    seen = file.changes();
    EXPECT_FALSE(db.pollChangesElsewhere()) << "heard of once";
    EXPECT_EQ(file.changes(), seen);
    EXPECT_EQ(readAll(PartKeyName, true), std::vector<std::string>{"nut"});
    EXPECT_FALSE(db.pollChangesElsewhere()) << "a read is no change";

    ASSERT_EQ(other.exec(R"(UPDATE PART SET MAKER = 4)"), 0);
    ASSERT_EQ(db.begin(), errors::NoError);
    EXPECT_FALSE(db.pollChangesElsewhere()) << "not asked inside a transaction";
    ASSERT_EQ(db.rollback(), errors::NoError);
    EXPECT_TRUE(heardElsewhere()) << "asked after it";
}

// A table made before the server told its changes gets the trigger at its next open for writing.
TEST_F(KeyedFileTest, AServersTableWithoutItsChangeTriggerGetsItAtItsOpen) {
    if (!support::onServer()) {
        GTEST_SKIP() << "the embedded engine counts every file's changes itself";
    }
    EXPECT_EQ(file.close(), errors::NoError);
    OtherConnection other(file.path());
    ASSERT_EQ(other.exec(R"(DROP TRIGGER part_changed ON part)"), 0);
    ASSERT_EQ(file.open(mode::ReadOnly | mode::DenyNone), errors::NoError);
    EXPECT_EQ(other.value(R"(SELECT count(*) FROM pg_trigger WHERE tgname = 'part_changed')"), "0")
        << "a file opened to be read is left as it is";
    EXPECT_EQ(file.close(), errors::NoError);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    ASSERT_EQ(other.exec(R"(INSERT INTO PART (NAME) VALUES ('nut'))"), 0);
    EXPECT_TRUE(heardElsewhere());
}

// What a station's login may do is what the server grants it: reading and writing, reading only (the
// file is open read-only, and every change is refused with the reason before it reaches the server),
// or nothing (the open is refused with the reason).
TEST_F(KeyedFileTest, ALoginDoesWhatTheServerGrantsItAndARefusalSaysWhy) {
    if (!support::onServer()) {
        GTEST_SKIP() << "the embedded files have no logins";
    }
    add("bolt", 1, 100);
    EXPECT_EQ(file.close(), errors::NoError);
    ServerLogins logins(folder.database(), {"clerk", "reader", "stranger"});
    ASSERT_EQ(logins.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON part TO " + logins.login("clerk") +
                          "; GRANT SELECT ON part TO " + logins.login("reader")),
              0);
    const std::string readOnly = "you may read the PART file but not change it";
    const struct {
        const char* login;
        int maker; // what its change writes
        Errc opened;
        ReadOnlyCause cause;
        Errc changed;
        std::string reason; // of the open refused, or of each change refused
    } cases[] = {
        {"clerk", 2, errors::NoError, ReadOnlyCause::Writable, errors::NoError, ""},
        {"reader", 3, errors::NoError, ReadOnlyCause::Login, errors::AccessDenied, readOnly},
        {"stranger", 4, errors::AccessDenied, ReadOnlyCause::Writable, errors::AccessDenied,
         "your login may not read the PART file; whoever runs the server must allow it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        logins.use(c.login);
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), c.opened);
        if (c.opened != errors::NoError) {
            EXPECT_EQ(Database::instance().lastError().reason, c.reason);
            continue;
        }
        EXPECT_EQ(file.readOnly(), c.cause);
        part.NAME.set("bolt");
        ASSERT_EQ(file.get(PartKeyName), errors::NoError) << "every login that may read reads";
        part.MAKER.set(c.maker);
        EXPECT_EQ(file.put(), c.changed);
        EXPECT_EQ(Database::instance().lastError().reason, c.reason);
        part.NAME.set(c.login);
        EXPECT_EQ(file.add(), c.changed);
        EXPECT_EQ(Database::instance().lastError().reason, c.reason);
        EXPECT_EQ(file.erase(), c.changed);
        EXPECT_EQ(file.close(), errors::NoError);
    }
    EXPECT_EQ(logins.value("SELECT string_agg(name || ' ' || maker, ',' ORDER BY name) FROM part"), "bolt 2")
        << "the clerk's change made, its entry added and removed; nothing of the reader's";
}

// A station repairing a file holds the advisory lock "tovask: repairing <file>" while it works: another
// station opening the file or setting out to repair it meanwhile waits its lock wait, then is told the
// file is being repaired, not only that access is denied.
TEST_F(KeyedFileTest, ARepairUnderWayIsToldToTheStationThatMeetsIt) {
    if (!support::onServer()) {
        GTEST_SKIP() << "an embedded file is repaired in one transaction of its own";
    }
    add("bolt", 1, 100);
    EXPECT_EQ(file.close(), errors::NoError);
    ServerLogins owner(folder.database(), {});
    ASSERT_EQ(owner.exec("DROP INDEX part_keymade"), 0);
    const std::string repairing = "the PART file is being repaired at another station; try again in a moment";
    const std::string hold = "SELECT pg_advisory_lock(hashtext('tovask: repairing PART'))";
    const std::string release = "SELECT pg_advisory_unlock(hashtext('tovask: repairing PART'))";
    ASSERT_EQ(file.send("Recover=0"), errors::NoError);
    ASSERT_EQ(owner.exec(hold), 0);
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::AccessDenied);
    EXPECT_EQ(Database::instance().lastError().reason, repairing);
    ASSERT_EQ(owner.exec(release), 0);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(owner.exec(hold), 0);
    EXPECT_EQ(file.rebuildKeys(), errors::AccessDenied) << "one station repairs at a time";
    EXPECT_EQ(Database::instance().lastError().reason, repairing);
    ASSERT_EQ(owner.exec(release), 0);
    EXPECT_EQ(file.rebuildKeys(), errors::NoError);
    // The cluster's other databases are the suite's other tests: only this one's locks count.
    EXPECT_EQ(owner.value("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = (SELECT oid "
                          "FROM pg_database WHERE datname = current_database())"),
              "0")
        << "let go of after";
    EXPECT_EQ(file.close(), errors::NoError);
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    EXPECT_EQ(readAll(PartKeyMade, true), std::vector<std::string>{"bolt"});
    Database::instance().setLockWait(1000);
}

// The connection file as an editor leaves it, in either of libpq's forms: the blanks and line ends
// around the text are no part of it.
TEST_F(KeyedFileTest, TheConnectionFileIsReadAsAPersonWritesIt) {
    if (!support::onServer()) {
        GTEST_SKIP() << "a folder without a connection file keeps its own files";
    }
    add("bolt", 1, 100);
    EXPECT_EQ(file.close(), errors::NoError);
    const std::string server = support::testServer();
    const std::size_t host = server.find("host=") + 5;
    const std::string socket = server.substr(host, server.find(' ', host) - host);
    const std::string keywords = server + " dbname=" + folder.database();
    const std::string uri = "postgresql:///" + folder.database() + "?host=" + socket + "&user=tovask";
    for (const std::string& text :
         {keywords + "\n", keywords + "  \r\n\n", "\n" + keywords, uri + "\n", uri + " \t\r\n", "\n\n" + uri + "\n"}) {
        SCOPED_TRACE(text);
        std::ofstream(ConnectionFile) << text;
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError)
            << Database::instance().lastError().systemText;
        EXPECT_EQ(file.records(), 1);
        EXPECT_EQ(file.close(), errors::NoError);
    }
}

} // namespace
