// SPDX-License-Identifier: GPL-3.0-or-later
// The file and relation managers over files of the tests' own: opening with its create, retry and
// rebuild steps, counted opens, changes that lose a race, and deletes with their questions.
#include "framework/FileManager.h"

#include "framework/Level.h"
#include "framework/RelationManager.h"
#include "storage/Database.h"
#include "support/ManagerFixture.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace testfiles;
using runtime::MessageButton;
namespace level = framework::level;

namespace {

// Drives a file manager and the relation manager on top of it over one parts file and one shared
// record buffer. Tests of opening work on `parts` directly, while updates and deletes go through
// `relations`, which adds the questions and messages. A second connection plays the other station,
// and the scripted boxes play the user.
class FileManagerTest : public support::ManagerFixture {
protected:
    // The base comes first because parts is initialised with its error manager, and relations
    // comes last because it is built on parts.
    void SetUp() override {
        ManagerFixture::SetUp();
        // The `true` allows a missing file to be created. One test below initialises again with
        // false to see the other outcome.
        parts.init({&errors, &partLayout(), part.image(), true, 10});
        parts.registerKey(PartKeyName);
        relations.init(parts, true);
    }
    // Undone in reverse order, so the relation manager lets go before the base fixture is taken
    // down.
    void TearDown() override {
        relations.release();
        ManagerFixture::TearDown();
    }
    // The new record stays in the buffer, so a test can change or delete it right afterwards
    // without fetching it.
    void addPart(const char* name, int maker) {
        part.NAME.set(name);
        part.MAKER.set(maker);
        ASSERT_EQ(parts.insert(), level::GoAhead);
    }

    // Declared before the managers that work on its image, so it is destroyed after them.
    Part part;
    framework::FileManager parts;
    framework::RelationManager relations;
};

TEST_F(FileManagerTest, AMissingFileIsCreatedWithoutAMessage) {
    EXPECT_EQ(parts.open(), level::GoAhead);
    // The path is relative, so the file is expected in the current working directory.
    EXPECT_TRUE(std::filesystem::exists("PART.sqlite"));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(FileManagerTest, AMissingFileWithoutCreateIsAFileAccessError) {
    // Replaces the setup from SetUp; only the permission to create differs.
    parts.init({&errors, &partLayout(), part.image(), false, 10});
    EXPECT_THROW(parts.open(), support::Halted);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "File Access Error");
    EXPECT_EQ(boxes.shown()[0].text,
              "File (PART) could not be opened.  Error: File Not Found (2).  Press OK to end this application");
}

TEST_F(FileManagerTest, AFileThatCannotBeCreatedIsAFileCreationError) {
    // SQLite keeps its write-ahead log under this name, so a directory in its place makes creating
    // the file fail although PART.sqlite itself is free.
    std::filesystem::create_directory("PART.sqlite-wal");
    EXPECT_THROW(parts.open(), support::Halted);
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"File Creation Error"});
    // Only the part that names the file is compared; the whole text is printed if it is not found.
    EXPECT_NE(boxes.shown()[0].text.find("creating PART."), std::string::npos) << boxes.shown()[0].text;
}

TEST_F(FileManagerTest, AKeyToRebuildIsANoticeAndTheFileOpensRepaired) {
    ASSERT_EQ(parts.open(), level::GoAhead);
    parts.close();
    // Done while the manager has the file closed, so it is the next open that finds the index
    // missing.
    OtherConnection(parts.file().path()).exec("DROP INDEX KeyMade");
    EXPECT_EQ(parts.open(), level::GoAhead);
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Invalid Key"});
    EXPECT_EQ(boxes.shown()[0].text, "PART key file is invalid. Key must be rebuilt.");
    // The second open shows that the rebuilt key was stored in the file, because otherwise the
    // notice would appear again.
    parts.close();
    boxes.clear();
    EXPECT_EQ(parts.open(), level::GoAhead);
    EXPECT_TRUE(boxes.shown().empty()) << "the rebuilt keys are whole";
}

// A file made before its lists could find a text in it gets the index as it opens, with no question.
TEST_F(FileManagerTest, AFileWithoutItsFindIndexHasItBuiltAtItsOpenWithoutAMessage) {
    ASSERT_EQ(parts.open(), level::GoAhead);
    addPart("bolt", 1);
    parts.close();
    // On the server the find index is a single index. In SQLite it is a table kept up by three
    // triggers, and the triggers have to go as well, since one left behind would write to a table
    // that is no longer there.
    ASSERT_EQ(OtherConnection(parts.file().path())
                  .exec(support::onServer() ? "DROP INDEX part_find"
                                            : "DROP TRIGGER PART_FIND_INSERT; DROP TRIGGER PART_FIND_DELETE; DROP "
                                              "TRIGGER PART_FIND_UPDATE; DROP TABLE PART_FIND"),
              0);
    EXPECT_EQ(parts.open(), level::GoAhead);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(parts.file().findIndexMissing());
    EXPECT_TRUE(parts.file().findCandidates("bolt")) << "its find index is there";
}

// Opens are counted: two opens need two closes, and after the first the file stays open for the
// remaining user.
TEST_F(FileManagerTest, AFileOpenedByTwoUsersIsClosedOnlyByTheSecondClose) {
    ASSERT_EQ(parts.open(), level::GoAhead);
    ASSERT_EQ(parts.open(), level::GoAhead);
    EXPECT_EQ(parts.users(), 2);
    parts.close();
    EXPECT_TRUE(parts.reallyOpen());
    parts.close();
    EXPECT_FALSE(parts.reallyOpen());
    // The file is only marked here. use() then really opens it, and a single close() ends it.
    EXPECT_EQ(parts.markOpen(), level::GoAhead);
    EXPECT_FALSE(parts.reallyOpen()) << "a lazy open waits for the first use";
    EXPECT_EQ(parts.use(), level::GoAhead);
    EXPECT_TRUE(parts.reallyOpen());
    parts.close();
}

TEST_F(FileManagerTest, AChangeThatLostARaceTellsTheUserAndShowsTheOtherVersion) {
    // The error mode decides only what the user is told: 2 gives the long text, 1 the short one, 0
    // nothing. The update is refused with Notice in all three.
    const struct {
        int errorMode;
        std::vector<std::string> captions;
        const char* text;
    } cases[] = {
        {2,
         {"Record Was Not Updated"},
         "This record was changed by another station. Those changes will now be displayed. Use the Ditto Button or "
         "Ctrl+' to recall your changes."},
        {1, {"Record Was Not Updated"}, "This record was changed by another station."},
        {0, {}, ""},
    };
    ASSERT_EQ(relations.open(), level::GoAhead);
    addPart("bolt", 1);
    for (const auto& c : cases) {
        boxes.clear();
        part.NAME.set("bolt");
        // Asked for before the fetch, so that the version read is the one the later update is
        // compared with.
        parts.file().watch();
        ASSERT_EQ(parts.fetch(PartKeyName), runtime::errors::NoError);
        OtherConnection other(parts.file().path());
        ASSERT_EQ(other.exec("UPDATE PART SET MAKER = MAKER + 100"), 0);
        // Worked out while the buffer still holds the version fetched. In the first pass maker 1
        // becomes 101 elsewhere, in the later ones the stored 8 becomes 108.
        const auto theirs = part.MAKER.value() + 100;
        part.MAKER.set(7);
        EXPECT_EQ(relations.update(c.errorMode), level::Notice);
        EXPECT_EQ(boxes.captions(), c.captions) << "error mode " << c.errorMode;
        EXPECT_EQ(lastMessage(), c.text);
        EXPECT_EQ(part.MAKER.value(), theirs) << "the buffer holds the other station's version";
        // A second try without another fetch must succeed, since the refused update has already
        // loaded the newer version. It stores 8, where the next pass starts.
        part.MAKER.set(8);
        EXPECT_EQ(relations.update(c.errorMode), level::GoAhead) << "that version is watched again";
    }
    relations.close();
}

TEST_F(FileManagerTest, ConfirmDeleteAnsweredNoDeletesNothing) {
    ASSERT_EQ(relations.open(), level::GoAhead);
    addPart("bolt", 1);
    boxes.answer(MessageButton::No);
    // No is reported as Notice and leaves the record in the file and in the buffer, so the same
    // call can be repeated below with Yes.
    EXPECT_EQ(relations.deleteRecord(true), level::Notice);
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{"Confirm Delete"});
    EXPECT_EQ(parts.file().records(), 1);
    boxes.answer(MessageButton::Yes);
    EXPECT_EQ(relations.deleteRecord(true), level::GoAhead);
    EXPECT_EQ(parts.file().records(), 0);
    relations.close();
}

TEST_F(FileManagerTest, AFailingDeleteTellsTheUserAndAsksWhetherToTryAgain) {
    ASSERT_EQ(relations.open(), level::GoAhead);
    addPart("bolt", 1);
    OtherConnection other(parts.file().path());
    // RAISE(ABORT) makes SQLite refuse each delete for as long as the trigger exists.
    ASSERT_EQ(other.exec("CREATE TRIGGER keep BEFORE DELETE ON PART BEGIN SELECT RAISE(ABORT, 'kept'); END"), 0);
    boxes.answer(MessageButton::Ok);
    // The callback goes with the answer Yes, so the trigger is still there for the first try and
    // gone for the second.
    boxes.answer(MessageButton::Yes, [&] { other.exec("DROP TRIGGER keep"); });
    EXPECT_EQ(relations.deleteRecord(false), level::GoAhead);
    EXPECT_EQ(boxes.captions(), (std::vector<std::string>{"Record was not deleted", "Record Delete Error"}));
    EXPECT_NE(boxes.shown()[0].text.find("when deleting a record from the PART file."), std::string::npos);
    EXPECT_EQ(parts.file().records(), 0) << "Yes tried again, and the second try went through";

    addPart("nut", 1);
    // The first half dropped the trigger, so it is made again. This time nothing removes it, and
    // answering No has to end the attempts with the record kept.
    ASSERT_EQ(other.exec("CREATE TRIGGER keep BEFORE DELETE ON PART BEGIN SELECT RAISE(ABORT, 'kept'); END"), 0);
    boxes.clear();
    boxes.answer(MessageButton::Ok);
    boxes.answer(MessageButton::No);
    EXPECT_EQ(relations.deleteRecord(false), level::Notice);
    EXPECT_EQ(parts.file().records(), 1);
    relations.close();
}

} // namespace

namespace {

TEST_F(FileManagerTest, ADeleteNeverTakesAnotherRecordThatCameToItsPosition) {
    ASSERT_EQ(relations.open(), level::GoAhead);
    addPart("bolt", 1);
    part.NAME.set("bolt");
    // Watching the fetched record lets the delete notice that what now stands at its position is
    // another one.
    parts.file().watch();
    ASSERT_EQ(parts.fetch(PartKeyName), runtime::errors::NoError);
    // Deleted elsewhere, and its row id given to the next record added.
    ASSERT_EQ(OtherConnection(parts.file().path())
                  .exec("DELETE FROM PART; INSERT INTO PART (NAME, MAKER, MADE) VALUES ('nut', 2, '')"),
              0);
    // The refusal is handled like any failed delete: Ok for the notice, then No to trying again.
    boxes.answer(MessageButton::Ok);
    boxes.answer(MessageButton::No);
    EXPECT_EQ(relations.deleteRecord(false), level::Notice);
    EXPECT_EQ(boxes.captions(), (std::vector<std::string>{"Record was not deleted", "Record Delete Error"}));
    EXPECT_EQ(parts.file().records(), 1);
    EXPECT_EQ(part.NAME.text(), "bolt") << "the buffer still holds the record given";
    // Looked up by name, because the count of one alone would not tell which record had survived.
    part.NAME.set("nut");
    EXPECT_EQ(parts.fetch(PartKeyName), runtime::errors::NoError) << "the other record is still there";
    relations.close();
}

} // namespace
