// Keyed files: opening and creating, the record operations, change detection, locks and keys.
#include "runtime/KeyedFile.h"

#include "TestFiles.h"
#include "runtime/Database.h"
#include "support/Scripted.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace runtime;
using namespace testfiles;

namespace {

// Each test starts with an empty PART file, created and open, in a folder of its own. The record
// `part` is the buffer that `file` reads into and writes from: a test sets fields, calls an
// operation and then checks the fields or the returned code, where 0 means success. Changes from
// outside go through an OtherConnection to the same path, so they bypass `file` and whatever it
// remembers of its last read. A change is only detected if watch() comes before the read that the
// later put() relies on.
class KeyedFileTest : public ::testing::Test {
protected:
    // create() has to leave the file closed, since open() on a file already open answers
    // FileAlreadyOpen.
    void SetUp() override {
        ASSERT_EQ(file.create(), 0);
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), 0);
    }
    // Several tests end with the file closed or with an open that was refused, so closing depends
    // on the state.
    void TearDown() override {
        if (file.isOpen()) {
            file.close();
        }
    }
    // Leaves the new record in `part` and as the current one, so an erase() straight afterwards
    // deletes it. A failed ASSERT here returns from this helper only; the calling test goes on.
    void add(const char* name, int maker, DayNumber made) {
        part.NAME.set(name);
        part.MAKER.set(maker);
        part.MADE.set(made);
        ASSERT_EQ(file.add(), 0) << name;
    }
    // Walks the whole file along one key, or in record order when `key` is -1, and gives the names
    // in the order met. Going backward, the same setStart() leads to the last record first. Each
    // read overwrites `part`, so callers must set its fields again afterwards.
    std::vector<std::string> readAll(int key, bool forward) {
        std::vector<std::string> names;
        file.setStart(key);
        while ((forward ? file.next() : file.previous()) == 0) {
            names.push_back(part.NAME.text());
        }
        // The loop stops at any code but 0. Without this check a failed read would pass for a
        // short file.
        EXPECT_EQ(Database::instance().lastError().code, errors::RecordNotAvailable);
        return names;
    }

    // Declared first and so destroyed last, after `file` has gone.
    support::TempFolder folder;
    support::TestClock testClock;
    Part part;
    // Must follow `part`, whose memory it is bound to for the whole test.
    KeyedFile file{partLayout(), part.image()};
};

TEST_F(KeyedFileTest, OpeningNeverCreatesAndCreatingNeverOverwrites) {
    Maker maker;
    KeyedFile makers(makerLayout(), maker.image());
    EXPECT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), errors::FileNotFound);
    EXPECT_FALSE(std::filesystem::exists("MAKER.sqlite"));
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::FileAlreadyOpen);
    // This record is the evidence that the refused create() below left the contents alone: the
    // count must still be 1.
    add("kept", 1, 10);
    file.close();
    EXPECT_NE(file.create(), 0);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), 0);
    EXPECT_EQ(file.records(), 1);
}

TEST_F(KeyedFileTest, RecordsAreAddedReadChangedAndDeleted) {
    add("bolt", 1, 100);
    add("nut", 2, 200);
    part.NAME.set("NUT");
    ASSERT_EQ(file.get(PartKeyName), 0) << "text keys ignore case";
    EXPECT_EQ(part.NAME.text(), "nut");
    EXPECT_EQ(part.MAKER.value(), 2);
    part.MAKER.set(3);
    ASSERT_EQ(file.put(), 0);
    // Cleared so that the 3 expected below can only have come from the file, not from what the
    // buffer still held.
    part.MAKER.set(0);
    part.NAME.set("nut");
    ASSERT_EQ(file.get(PartKeyName), 0);
    EXPECT_EQ(part.MAKER.value(), 3);
    // Erases the record last read, "nut"; "bolt" remains, hence one record at the end.
    ASSERT_EQ(file.erase(), 0);
    EXPECT_EQ(file.get(PartKeyName), errors::RecordNotFound);
    EXPECT_EQ(file.records(), 1);
}

TEST_F(KeyedFileTest, OnlyAUniqueKeyRefusesEqualValues) {
    Maker maker;
    KeyedFile makers(makerLayout(), maker.image());
    ASSERT_EQ(makers.create(), 0);
    ASSERT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), 0);
    // ID stays 5 for both adds and only TITLE differs, so the refusal rests on the key field
    // alone.
    maker.ID.set(5);
    maker.TITLE.set("first");
    ASSERT_EQ(makers.add(), 0);
    maker.TITLE.set("second");
    EXPECT_EQ(makers.add(), errors::DuplicateKey);
    EXPECT_TRUE(makers.isDuplicate(MakerKeyId));
    EXPECT_EQ(makers.records(), 1);
    // Two records equal in every field, and so in all three PART keys, none of which is unique.
    add("same", 5, 100);
    add("same", 5, 100);
    EXPECT_EQ(file.records(), 2);
}

// A station that holds a record another station deleted must find it gone, never a newcomer that
// took its position.
TEST_F(KeyedFileTest, APositionOnceGivenIsNeverGivenAgain) {
    // Right after an add, the cursor's current position is the one the new record was given.
    const auto addAt = [&](const char* name) {
        add(name, 1, 10);
        return file.cursor().current;
    };
    addAt("a");
    addAt("b");
    std::int64_t last = addAt("c");
    // Frees the highest position. SQLite by itself gives a new row the highest row id plus one:
    // with a, b and c at 1, 2 and 3, "d" would get 3 again.
    ASSERT_EQ(OtherConnection(file.path()).exec("DELETE FROM PART WHERE NAME = 'c'"), 0);
    std::int64_t next = addAt("d");
    EXPECT_GT(next, last) << "after a delete by another program";
    last = next;
    ASSERT_EQ(file.erase(), 0);
    next = addAt("e");
    EXPECT_GT(next, last) << "after a delete of its own";
    last = next;
    ASSERT_EQ(file.erase(), 0);
    file.close();
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), 0);
    next = addAt("f");
    EXPECT_GT(next, last) << "the mark is kept in the file";
    // The row at 1000 comes and goes without `file` taking part, so the mark has to be raised
    // inside the database itself.
    ASSERT_EQ(OtherConnection(file.path()).exec("INSERT INTO PART (rowid, NAME) VALUES (1000, 'x');"
                                                "DELETE FROM PART WHERE rowid = 1000"),
              0);
    EXPECT_GT(addAt("g"), 1000) << "a position another program gave counts too";

    // A file made before the mark existed gets one, at its highest position, and keeps its records.
    file.close();
    // With the trigger and the table gone, the row at 2000 goes in unrecorded; only the records
    // themselves still tell the highest position.
    ASSERT_EQ(OtherConnection(file.path()).exec("DROP TRIGGER PART_POSITION_INSERT; DROP TABLE PART_POSITION;"
                                                "INSERT INTO PART (rowid, NAME) VALUES (2000, 'y')"),
              0);
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(file.rebuildKeys(), 0);
    // a, b, f, g and y: the others were deleted along the way.
    EXPECT_EQ(file.records(), 5);
    EXPECT_GT(addAt("h"), 2000);
}

// The key on MADE goes on to NAME: "A" has day 0 and "c" day 10, then "a" comes before "b" at day
// 20 although "b" was added first. Key -1 follows the row ids, which is the order of adding.
TEST_F(KeyedFileTest, SequentialReadsFollowTheKeyWithTheRowIdBreakingTies) {
    add("b", 1, 20);
    add("a", 1, 20);
    add("c", 1, 10);
    add("A", 1, 0);
    EXPECT_EQ(readAll(PartKeyMade, true), (std::vector<std::string>{"A", "c", "a", "b"}));
    EXPECT_EQ(readAll(PartKeyMade, false), (std::vector<std::string>{"b", "a", "c", "A"}));
    EXPECT_EQ(readAll(-1, true), (std::vector<std::string>{"b", "a", "c", "A"})) << "record order";
    part.NAME.set("B");
    // set() only places the read at the key value, ignoring case; the next() after it gives the
    // matching record itself, not the one beyond it.
    ASSERT_EQ(file.set(PartKeyName), 0);
    ASSERT_EQ(file.next(), 0);
    EXPECT_EQ(part.NAME.text(), "b");
    ASSERT_EQ(file.next(), 0);
    EXPECT_EQ(part.NAME.text(), "c");
}

// next() must go on from the position of a record that no longer exists. If it lost its place,
// fewer than five names would be seen or some records would be left.
TEST_F(KeyedFileTest, DeletingTheCurrentRecordDoesNotDisturbARecordOrderRead) {
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        add(name, 1, 1);
    }
    file.setStart(-1);
    std::vector<std::string> seen;
    while (file.next() == 0) {
        seen.push_back(part.NAME.text());
        ASSERT_EQ(file.erase(), 0);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(file.records(), 0);
}

TEST_F(KeyedFileTest, AChangeByAnotherConnectionSinceTheWatchedReadIsRefused) {
    add("bolt", 1, 100);
    part.NAME.set("bolt");
    // watch() applies to the read that follows it, whose values put() later compares with the
    // stored ones.
    file.watch();
    ASSERT_EQ(file.get(PartKeyName), 0);
    OtherConnection other(file.path());
    ASSERT_EQ(other.exec("UPDATE PART SET MAKER = 9"), 0);
    part.MAKER.set(2);
    EXPECT_EQ(file.put(), errors::RecordChanged);
    file.watch();
    // Reads the same record again by its position, which is still known after the refused put().
    ASSERT_EQ(file.getAt(file.position()), 0);
    EXPECT_EQ(part.MAKER.value(), 9);
    part.MAKER.set(2);
    EXPECT_EQ(file.put(), 0) << "after a fresh read the change goes through";
    // There is no new watch() or read before this second put(), so the first must have brought the
    // remembered values up to date.
    part.MAKER.set(3);
    EXPECT_EQ(file.put(), 0) << "its own write is not someone else's change";
}

TEST_F(KeyedFileTest, APutOverARecordGoneSinceItWasReadWritesNothing) {
    add("a", 1, 100);
    add("last", 2, 200);
    // `elsewhere` is run by the other connection between the read and the put; `after` lists the
    // names that must then be in the file, in NAME order.
    const struct {
        const char* elsewhere;
        std::vector<std::string> after;
    } cases[] = {
        {"DELETE FROM PART WHERE NAME = 'last'", {"a"}},
        // The freed row id goes to the next record added: the position now holds another record.
        {"DELETE FROM PART WHERE NAME = 'last'; INSERT INTO PART (NAME, MAKER, MADE) VALUES ('other', 9, '')",
         {"a", "other"}},
    };
    for (const auto& c : cases) {
        part.NAME.set("last");
        file.watch();
        ASSERT_EQ(file.get(PartKeyName), 0) << c.elsewhere;
        ASSERT_EQ(OtherConnection(file.path()).exec(c.elsewhere), 0) << c.elsewhere;
        part.MAKER.set(5);
        EXPECT_NE(file.put(), 0) << c.elsewhere;
        EXPECT_EQ(readAll(PartKeyName, true), c.after) << c.elsewhere;
        // Clears up for the next round. In the first case there is no "other" and get() fails; in
        // the second it is checked and erased, leaving "a" alone before "last" is added again.
        part.NAME.set("other");
        if (file.get(PartKeyName) == 0) {
            EXPECT_EQ(part.MAKER.value(), 9) << "the other record is untouched";
            ASSERT_EQ(file.erase(), 0);
        }
        add("last", 2, 200);
    }
    part.NAME.set("last");
    file.watch();
    ASSERT_EQ(file.get(PartKeyName), 0);
    ASSERT_EQ(OtherConnection(file.path()).exec("DELETE FROM PART WHERE NAME = 'last'"), 0);
    EXPECT_EQ(file.put(), errors::RecordNotAvailable) << "a record gone is not a record changed";
}

// A file as another tool could have made it from the documented schema, without the checks that a
// new file has, holding values that the record cannot show: a change of one field leaves every other
// one exactly as stored.
TEST_F(KeyedFileTest, AChangeWritesOnlyTheFieldsThatChanged) {
    file.close();
    std::filesystem::remove(file.path());
    {
        // The block closes this connection before `file` opens the new file.
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("CREATE TABLE PART (NAME TEXT COLLATE NOCASE NOT NULL DEFAULT '', MAKER INTEGER NOT "
                             "NULL DEFAULT 0, MADE TEXT NOT NULL DEFAULT '');"
                             "CREATE INDEX KeyNAME ON PART (NAME COLLATE NOCASE);"
                             "CREATE INDEX KeyMade ON PART (MADE, NAME COLLATE NOCASE);"
                             "CREATE INDEX KeyMAKER ON PART (MAKER);"),
                  0);
    }
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile) << "its positions are added";
    ASSERT_EQ(file.rebuildKeys(), 0) << "a file without the checks is accepted";
    // Each row holds something the record cannot show: 19 characters for a NAME of 10, 12345 for
    // three digits, a 30 February, a word for a date. The put changes a different field, and
    // `expected` shows the odd value still there.
    const struct {
        const char* values; // NAME, MAKER, MADE as SQL
        const char* changed;
        const char* expected; // the row as stored afterwards
    } cases[] = {
        {"'far too long a name', 1, '1999-06-01'", "MAKER", "far too long a name|2|1999-06-01"},
        {"'wide', 12345, '1999-06-01'", "MADE", "wide|12345|1999-06-02"},
        {"'baddate', 1, '1999-02-30'", "MAKER", "baddate|2|1999-02-30"},
        {"'notadate', 1, 'soon'", "NAME", "renamed|1|soon"},
    };
    for (const auto& c : cases) {
        OtherConnection other(file.path());
        ASSERT_EQ(
            other.exec("DELETE FROM PART; INSERT INTO PART (NAME, MAKER, MADE) VALUES (" + std::string(c.values) + ")"),
            0);
        // With the read watched, a value that the record cannot show must not be mistaken for
        // another station's change either.
        file.watch();
        file.setStart(-1);
        ASSERT_EQ(file.next(), 0) << c.values;
        const std::string changed = c.changed;
        if (changed == "MAKER") {
            part.MAKER.set(2);
        } else if (changed == "MADE") {
            // Moves the date on by one day, 1999-06-01 to 1999-06-02; an empty date, day 0, stays
            // empty.
            part.MADE.set(part.MADE.day() == 0 ? 0 : part.MADE.day() + 1);
        } else {
            part.NAME.set("renamed");
        }
        EXPECT_EQ(file.put(), 0) << c.values;
        std::string row;
        sqlite3* db = nullptr;
        // Read through plain SQLite, because `part` would show the odd values cut or blank rather
        // than as stored.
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
    // The limits are tried from both sides: 10 and 11 characters, 999 and 1000, -999 and -1000. An
    // empty date is accepted, an impossible or unpadded one is not, and x'00' is refused as a blob
    // where text is required.
    const struct {
        const char* values; // NAME, MAKER, MADE as SQL
        bool accepted;
    } cases[] = {
        {"'tenletters', -999, ''", true}, {"'', 999, '1999-06-01'", true}, {"'elevenchars', 1, ''", false},
        {"'éééééééééé', 1, ''", true},  // ten letters in twenty bytes
        {"'ééééééééééé', 1, ''", false}, // eleven letters
        {"'😀😀😀😀😀😀😀😀😀😀', 1, ''", true},
        {"'a', 1000, ''", false},         {"'a', -1000, ''", false},       {"'a', 1.5, ''", false},
        {"'a', 'x', ''", false},          {"'a', 1, '1999-02-30'", false}, {"'a', 1, '1999-6-1'", false},
        {"'a', 1, '0000-01-01'", false},  {"'a', 1, 'soon'", false},       {"x'00', 1, ''", false},
    };
    OtherConnection other(file.path());
    for (const auto& c : cases) {
        // Inserted past KeyedFile, so a refusal can only come from the table's own checks.
        const int rc = other.exec("INSERT INTO PART (NAME, MAKER, MADE) VALUES (" + std::string(c.values) + ")");
        EXPECT_EQ(rc == SQLITE_OK, c.accepted) << c.values;
    }
}

// Files made when the checks counted a text's bytes are made again, records and positions kept,
// with checks that count characters.
TEST_F(KeyedFileTest, AFileWhoseChecksCountBytesIsMadeAgainWithItsRecords) {
    file.close();
    std::filesystem::remove(file.path());
    {
        OtherConnection other(file.path());
        // Positions 7 and 9 leave gaps on purpose: copying the rows without their row ids would
        // number them afresh.
        ASSERT_EQ(other.exec("CREATE TABLE PART (NAME TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (typeof(NAME) = "
                             "'text' AND length(CAST(NAME AS BLOB)) <= 10), MAKER INTEGER NOT NULL DEFAULT 0, MADE "
                             "TEXT NOT NULL DEFAULT '');"
                             "INSERT INTO PART (rowid, NAME, MAKER, MADE) VALUES (7, 'bolt', 1, '1999-06-01'), "
                             "(9, 'nut', 2, '')"),
                  0);
    }
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(file.rebuildKeys(), 0);
    file.close();
    // The repair has to be complete and stored, since this open examines the file again from the
    // start.
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), 0) << "nothing is left to repair";
    EXPECT_EQ(readAll(PartKeyName, true), (std::vector<std::string>{"bolt", "nut"}));
    part.NAME.set("nut");
    ASSERT_EQ(file.get(PartKeyName), 0);
    EXPECT_EQ(file.cursor().current, 9) << "each record keeps its position";
    // Ten letters but twenty bytes, which the old check would have refused.
    add("éééééééééé", 3, 0);
    EXPECT_GT(file.cursor().current, 9);
    EXPECT_EQ(file.records(), 3);
}

// A file refused is left byte for byte as it was: an empty file, another program's database.
TEST_F(KeyedFileTest, AFileThatIsRefusedIsLeftExactlyAsItWas) {
    file.close();
    const auto contents = [&] {
        std::ifstream in(file.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The empty string stands for a file of no bytes; the other case is a valid database without a
    // PART table.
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
        // SQLite keeps a -wal file beside a database used in WAL mode, so one left here would show
        // that the refused open had done more than look.
        EXPECT_FALSE(std::filesystem::exists(file.path() + "-wal")) << made;
    }
}

TEST_F(KeyedFileTest, AMissingOrAlteredKeyMustBeRebuilt) {
    add("bolt", 1, 100);
    file.close();
    {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("DROP INDEX KeyMade"), 0);
        // The key keeps its name but now minds case, so looking for the index by name alone would
        // not notice the change.
        ASSERT_EQ(other.exec("DROP INDEX KeyNAME; CREATE INDEX KeyNAME ON PART(NAME COLLATE BINARY)"), 0);
    }
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidKeyFile);
    ASSERT_EQ(file.rebuildKeys(), 0);
    file.close();
    ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), 0);
    EXPECT_EQ(readAll(PartKeyMade, true), std::vector<std::string>{"bolt"});
}

TEST_F(KeyedFileTest, AFileThatIsNotThisRecordIsRefused) {
    file.close();
    {
        OtherConnection other(file.path());
        // Unlike a damaged key, a column too many is no matter for rebuildKeys(): the code differs
        // and the file stays closed.
        ASSERT_EQ(other.exec("ALTER TABLE PART ADD COLUMN EXTRA TEXT"), 0);
    }
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::InvalidRecordDeclaration);
    EXPECT_FALSE(file.isOpen());
}

TEST_F(KeyedFileTest, AFileLockedByAnotherProgramIsAccessDeniedAfterTheLockWait) {
    file.close();
    OtherConnection other(file.path());
    // In WAL mode BEGIN EXCLUSIVE alone still lets others read; the exclusive locking mode shuts
    // them out as well. `other` lives to the end of the test, so the lock is never released while
    // open() waits.
    ASSERT_EQ(other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM PART"), 0);
    // Recover is in seconds and the clock in milliseconds: 10 becomes the 10'000 below, with 100
    // more allowed for the last try.
    ASSERT_EQ(file.send("Recover=10"), 0);
    const auto before = testClock.milliseconds();
    EXPECT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::AccessDenied);
    EXPECT_GE(testClock.milliseconds() - before, 10'000) << "waited the recovery time for the lock";
    EXPECT_LE(testClock.milliseconds() - before, 10'100);
    // The Database instance outlives this test, so the long wait must not be left to those that
    // follow.
    Database::instance().setLockWait(1000);
}

} // namespace
