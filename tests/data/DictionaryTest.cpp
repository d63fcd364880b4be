// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary: both files with their keys, the buyer-code rule, and the per-file services.
#include "data/Dictionary.h"

#include "core/Date.h"
#include "core/Threads.h"
#include "data/DictionaryFixture.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "storage/Database.h"
#include "support/TestFiles.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace level = framework::level;
using runtime::dayNumber;

namespace {

// Drives the LOG and BUYER files through their file managers and relation managers, on real files
// in a folder of the test's own or on a server. A test sets fields in the shared record buffers
// LOG and BUYER, calls a manager, then reads the outcome from the returned level, from the same
// buffers and from the message boxes recorded in boxes. As the buffers are global and a fetch or a
// refused update refills them, the order of setting, fetching and checking matters. Later tests
// bring in a second connection, another process or a damaged index to see what the managers then
// refuse.
class DictionaryTest : public datatests::DictionaryFixture {};

TEST_F(DictionaryTest, RecordsHaveTheirLayoutsWidthsAndKeys) {
    const auto& log = logLayout();
    ASSERT_EQ(log.fields.size(), 8u);
    const struct {
        const char* name;
        std::size_t characters, width; // the characters of text, the bytes of the others
    } fields[] = {{"REQUISITION", 15, 0}, {"BUYER", 0, 2},      {"DATE_IN", 0, 4},  {"DATE_COMPLETED", 0, 4},
                  {"VENDOR", 30, 0},      {"PO_NUMBER", 20, 0}, {"DUE_DATE", 0, 4}, {"DAYS", 0, 4}};
    // Sums the layout's own widths, so a gap or an overlap shows at the first field after it, and
    // the total must equal the record's size with no padding at the end.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(log.fields[i].name, fields[i].name);
        EXPECT_EQ(log.fields[i].offset, offset) << fields[i].name << ": the fields follow each other";
        EXPECT_EQ(log.fields[i].characters, fields[i].characters) << fields[i].name;
        // A width of 0 in the table marks a text field. Its width in bytes is not compared
        // directly, only through the offset of the field that follows.
        if (fields[i].width) {
            EXPECT_EQ(log.fields[i].width, fields[i].width) << fields[i].name;
        }
        offset += log.fields[i].width;
    }
    EXPECT_EQ(offset, log.size);
    EXPECT_EQ(buyerLayout().fields[1].offset, 2u);
    EXPECT_EQ(buyerLayout().fields[1].characters, 25u);
    EXPECT_EQ(log.keys.at(LOG_KeyCompleted).description, "LOG:KeyCompleted");
    EXPECT_EQ(log.fieldLabel(1), "LOG:BUYER");
}

// Opening LOG only counts a user on BUYER: users() is 1 while its file is neither open nor on
// disk. The first insert of a buyer creates it, and closing LOG's relation closes both.
TEST_F(DictionaryTest, OpeningLogCreatesItAndMarksBuyerOpenForItsFirstUse) {
    ASSERT_EQ(LogRelations.open(), level::GoAhead);
    EXPECT_TRUE(LogFileManager.reallyOpen());
    EXPECT_TRUE(LogFileManager.file().exists());
    EXPECT_EQ(BuyerFileManager.users(), 1);
    EXPECT_FALSE(BuyerFileManager.reallyOpen());
    EXPECT_FALSE(BuyerFileManager.file().exists());
    addBuyer(7, "Jane");
    EXPECT_TRUE(BuyerFileManager.file().exists());
    EXPECT_TRUE(boxes.shown().empty()) << "a first start creates files without a word";
    LogRelations.close();
    EXPECT_FALSE(LogFileManager.reallyOpen());
    EXPECT_FALSE(BuyerFileManager.reallyOpen());
}

TEST_F(DictionaryTest, OnlyTheBuyerCodeMustBeUnique) {
    open();
    addBuyer(5, "Jane");
    BUYER.ID.set(5);
    BUYER.NAME.set("Someone else");
    EXPECT_EQ(BuyerFileManager.insert(), level::Notice);
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Duplicate Key Error"});
    EXPECT_EQ(lastMessage(), "Adding this record creates a duplicate entry for the key: BUY:KeyID");
    const auto day = dayNumber(1999, 6, 1).value();
    // Two identical entries are both stored, since the keys of LOG accept duplicates. The box
    // count checked below stays at the one raised by the buyer.
    addLog("R-1", 5, day, "Acme");
    addLog("R-1", 5, day, "Acme");
    EXPECT_EQ(LogFileManager.file().records(), 2);
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(DictionaryTest, ALogEntryMustNameAnExistingBuyer) {
    open();
    LOG.clear();
    LOG.REQUISITION.set("R-1");
    LOG.BUYER.set(7);
    EXPECT_EQ(LogFileManager.insert(), level::Notice);
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Field contents error"});
    EXPECT_EQ(lastMessage(), "The value of LOG:BUYER must be found in the BUYER file.");
    EXPECT_EQ(boxes.shown()[0].icon, runtime::MessageIcon::Information);
    EXPECT_EQ(LogFileManager.file().records(), 0);

    addBuyer(7, "Jane");
    // Emptied so that the ID and name checked below can only have come from the lookup the insert
    // makes, not from what addBuyer left in the buffer.
    BUYER.clear();
    LOG.REQUISITION.set("R-1");
    LOG.BUYER.set(7);
    EXPECT_EQ(LogFileManager.insert(), level::GoAhead);
    EXPECT_EQ(LogFileManager.file().records(), 1);
    EXPECT_EQ(BUYER.ID.value(), 7);
    EXPECT_EQ(BUYER.NAME.text(), "Jane") << "the buyer buffer holds the buyer looked up";
}

TEST_F(DictionaryTest, TheCompletedKeyOrdersByCompletionDateThenRequisition) {
    open();
    addBuyer(1, "Jane");
    const auto june = [](unsigned day) {
        return dayNumber(1999, 6, day).value();
    };
    addLog("B", 1, june(2));
    addLog("C", 1, june(1));
    addLog("a", 1, june(2));
    // Completion date 0 stands for an open entry and sorts before every real date, so Z comes
    // first. C follows with June 1. On June 2 the tie goes to the requisition without regard to
    // case: "a" precedes "B", though by byte value B (66) would precede a (97).
    addLog("Z", 1, 0);
    auto& file = LogFileManager.file();
    EXPECT_EQ(file.setStart(LOG_KeyCompleted), runtime::errors::NoError);
    std::vector<std::string> order;
    // Each successful next() loads its entry into LOG. An error ends the loop just as the end of
    // the file does, and would show as a shorter list.
    while (file.next().ok()) {
        order.push_back(LOG.REQUISITION.text());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Z", "C", "a", "B"}));
}

TEST_F(DictionaryTest, BuyersChangeAndGoWithoutTouchingTheirLogEntries) {
    open();
    addBuyer(5, "Jane");
    addLog("R-1", 5);
    BUYER.ID.set(5);
    BuyerFileManager.file().watch();
    ASSERT_EQ(BuyerFileManager.fetch(BUYER_KeyID), runtime::errors::NoError);
    // Changes the key itself, from 5 to 6. The log entry that names buyer 5 must neither block the
    // change or the delete nor follow it, so it still reads 5 at the end.
    BUYER.ID.set(6);
    EXPECT_EQ(BuyerRelations.update(), level::GoAhead);
    EXPECT_EQ(BuyerRelations.deleteRecord(false), level::GoAhead);
    LOG.REQUISITION.set("R-1");
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    EXPECT_EQ(LOG.BUYER.value(), 5);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(DictionaryTest, LogThatCannotBeOpenedIsAFileAccessErrorThatEndsTheProgram) {
    open();
    LogRelations.close();
    // The two kinds of storage fail differently: a server through its connection settings, an
    // embedded file through a lock held by someone else. Both must end in the same caption and
    // exit status 1, which the tests receive as a thrown Halted instead of a real exit.
    if (support::onServer()) {
        // A server that cannot be reached, a login it refuses, a connection file that holds a password.
        const struct {
            // Held as std::string because the values are joined at run time; a pointer into such a
            // temporary would dangle after the initialiser.
            std::string connection;
            std::string said;
        } cases[] = {
            {"host=" + folder.path().string() + " user=tovask",
             "Cannot connect to the server: connection to server on socket"},
            {support::testServer() + " user=nobody_at_all", "role \"nobody_at_all\" does not exist"},
            {support::testServer() + " password=secret", "tovask.conninfo holds a password. Remove it"},
            {"host='unclosed", "tovask.conninfo is not a connection string"},
        };
        for (const auto& c : cases) {
            // The unnamed stream is destroyed at the end of the statement, so the settings are on
            // disk before open() reads them.
            std::ofstream(runtime::ConnectionFile) << c.connection << "\n";
            boxes.clear();
            try {
                LogRelations.open();
                // ADD_FAILURE records the fault and goes on to the next case, where FAIL would
                // leave the test.
                ADD_FAILURE() << c.connection << ": the program should have ended";
            } catch (const support::Halted& halted) {
                EXPECT_EQ(halted.status, 1) << c.connection;
            }
            EXPECT_EQ(boxes.captions(), std::vector<std::string>{"File Access Error"}) << c.connection;
            // rfind with position 0 can match only at the start, so a result of 0 means the
            // message begins with this text.
            EXPECT_EQ(lastMessage().rfind("File (LOG) could not be opened.  Error: ", 0), 0u) << lastMessage();
            EXPECT_NE(lastMessage().find(c.said), std::string::npos) << lastMessage();
            EXPECT_EQ(lastMessage().find("()"), std::string::npos) << lastMessage();
            LogRelations.close();
        }
        return;
    }
    // Lives until the end of the test, so its lock outlasts each attempt that open() makes.
    testfiles::OtherConnection other("LOG.sqlite");
    // BEGIN EXCLUSIVE takes the lock before the program tries the file, and the exclusive locking
    // mode keeps it from being given up between transactions. A result of 0 is success.
    ASSERT_EQ(other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM LOG"), 0);
    try {
        LogRelations.open();
        FAIL() << "the program should have ended";
    } catch (const support::Halted& halted) {
        EXPECT_EQ(halted.status, 1) << "a failure the shell can tell";
    }
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"File Access Error"});
    EXPECT_EQ(lastMessage(),
              "File (LOG) could not be opened.  Error: Access Denied (5).  Press OK to end this application");
    EXPECT_GE(runtime::Database::instance().lockWait(), 10'000) << "the second attempt waited the recovery time";
}

TEST_F(DictionaryTest, AnEntryOrABuyerChangedByAnotherProcessIsNotOverwritten) {
    open();
    addBuyer(1, "Jane");
    addLog("REQ-1", 1, 0, "Mine");
    LOG.REQUISITION.set("REQ-1");
    // The order is watch, fetch, change by the other process, update. The other process must write
    // between the fetch and the update, or there would be no conflict to detect.
    LogFileManager.file().watch();
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    // The quotes keep the folder and the two-word vendor as single arguments for the shell.
    const std::string command = std::string(TOVASK_PEER) + " '" + folder.path().string() + "' REQ-1 'Their Vendor'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the other process changed the entry";
    LOG.VENDOR.set("My Vendor");
    // The refused update loads the stored entry into LOG, so "My Vendor" is gone from the buffer
    // and the other process's vendor is there to be seen.
    EXPECT_EQ(LogRelations.update(2), level::Notice);
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Record Was Not Updated"});
    EXPECT_NE(lastMessage().find("Ctrl+'"), std::string::npos);
    EXPECT_EQ(LOG.VENDOR.text(), "Their Vendor");

    // The same for a buyer; and the change made again on the other station's values goes through.
    BUYER.ID.set(1);
    BuyerFileManager.file().watch();
    ASSERT_EQ(BuyerFileManager.fetch(BUYER_KeyID), runtime::errors::NoError);
    const std::string rename = std::string(TOVASK_PEER) + " '" + folder.path().string() + "' buyer 1 'Their Name'";
    ASSERT_EQ(std::system(rename.c_str()), 0) << "the other process renamed the buyer";
    BUYER.NAME.set("My Name");
    // Without this the vendor's box would still be in the list, and the exact comparison of
    // captions below would fail.
    boxes.clear();
    EXPECT_EQ(BuyerRelations.update(2), level::Notice);
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Record Was Not Updated"});
    EXPECT_EQ(BUYER.NAME.text(), "Their Name");
    BUYER.NAME.set("My Name");
    // No new watch or fetch is needed: the refused update has already brought in the other
    // station's values, and this one is compared with those.
    EXPECT_EQ(BuyerRelations.update(2), level::GoAhead);
    BUYER.ID.set(1);
    // Reads the buyer back, so that the name checked is the stored one and not what was just set
    // in the buffer.
    ASSERT_EQ(BuyerFileManager.fetch(BUYER_KeyID), runtime::errors::NoError);
    EXPECT_EQ(BUYER.NAME.text(), "My Name");
}

// The engine, refused a new file in a folder that may not be written, says the file is not there;
// the program tells its user that access is denied. Permissions bind everyone but the superuser, who
// runs the other copy as nobody.
TEST_F(DictionaryTest, AFolderThatMayNotBeWrittenIsAccessDenied) {
    namespace fs = std::filesystem;
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    // Lets another user enter the folder, which the copy run as nobody needs in order to start and
    // to reach its target.
    fs::permissions(folder.path(), readable);
    const auto peer = folder.path() / "peer";
    fs::copy_file(TOVASK_PEER, peer);
    fs::permissions(peer, readable);
    const auto place = folder.path() / "readonly";
    fs::create_directory(place);
    // Takes the owner's write bit from 0755, leaving 0555: nobody but the superuser can create a
    // file there.
    fs::permissions(place, readable & ~fs::perms::owner_write);
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    FILE* run = ::popen((as + "'" + peer.string() + "' '" + place.string() + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(run);
    std::string said;
    char buffer[256];
    // Reads to the end of the output before pclose, so the peer can finish writing and its whole
    // message is kept for the checks.
    while (std::fgets(buffer, sizeof buffer, run)) {
        said += buffer;
    }
    const int status = ::pclose(run);
    // WIFEXITED comes first because the exit code means something only if the process ended by
    // itself and not by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << said;
    EXPECT_NE(said.find("File Creation Error: Error: (Access Denied (5)) creating LOG."), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(place));
}

TEST_F(DictionaryTest, AfterReleaseNoProcedureReachesEitherFile) {
    ReleaseDictionary();
    EXPECT_NE(LogRelations.open(), level::GoAhead);
    EXPECT_NE(BuyerFileManager.insert(), level::GoAhead);
    EXPECT_FALSE(std::filesystem::exists("LOG.sqlite"));
}

// A file the engine's check finds damaged opens read-only: each change is refused with the message that
// names the file and its recovery, and not a byte of the file is written.
TEST_F(DictionaryTest, ADamagedFileOpensReadOnlyRefusesEveryChangeAndIsLeftAsItWas) {
    if (support::onServer()) {
        GTEST_SKIP() << "files of the embedded engine only";
    }
    open();
    addBuyer(5, "Jane");
    const auto day = dayNumber(1999, 6, 1).value();
    addLog("R-1", 5, day, "Acme");
    addLog("R-2", 5, day, "Bolt");
    // Closed before the damage, so the index is altered in a file the program no longer holds
    // open.
    LogRelations.close();
    ASSERT_TRUE(testfiles::damageIndex("LOG.sqlite", "KeyCompleted"));
    // Taken after the damage, so the comparison at the end covers just what the program does from
    // here on.
    const std::string before = testfiles::contents("LOG.sqlite");
    boxes.clear();

    open();
    // Looks only at the latest box, so it must be called straight after the change it describes. A
    // failed ASSERT inside leaves the lambda, not the test.
    const auto toldDamaged = [&](const char* what) {
        ASSERT_FALSE(boxes.shown().empty()) << what;
        EXPECT_EQ(boxes.shown().back().caption, "Damaged File") << what;
        const std::string text = boxes.shown().back().text;
        EXPECT_NE(text.find("The file LOG.sqlite is damaged ("), std::string::npos) << text;
        EXPECT_NE(text.find("open read-only"), std::string::npos) << text;
        EXPECT_NE(text.find("sqlite3 LOG.sqlite \".dump\" | sqlite3 LOG-recovered.sqlite"), std::string::npos) << text;
    };
    LOG.clear();
    LOG.REQUISITION.set("R-3");
    // Buyer 5 exists, so the refusal cannot come from the rule that an entry must name a known
    // buyer.
    LOG.BUYER.set(5);
    EXPECT_EQ(LogFileManager.insert(), level::Notice);
    toldDamaged("an insert");
    EXPECT_TRUE(LogFileManager.file().damaged());

    auto& file = LogFileManager.file();
    ASSERT_EQ(file.setStart(-1), runtime::errors::NoError);
    ASSERT_EQ(file.next(), runtime::errors::NoError);
    LOG.VENDOR.set("Changed");
    EXPECT_EQ(LogRelations.update(), level::Notice);
    toldDamaged("a change");
    EXPECT_EQ(LogRelations.deleteRecord(true), level::Notice);
    toldDamaged("a delete, before it is asked");
    // Starts at -1 so that the 0 checked below shows eraseRange has set it. Both entries are
    // completed on that one day and would fall within the range.
    std::int64_t removed = -1;
    EXPECT_EQ(
        file.eraseRange(3, runtime::FieldValue(std::int64_t{day}), runtime::FieldValue(std::int64_t{day}), removed),
        runtime::errors::FileDamaged);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(file.rebuildKeys(), runtime::errors::FileDamaged);
    // The insert, the change and the delete each told the user once; eraseRange and rebuildKeys
    // only return the error.
    EXPECT_EQ(boxes.captions(), (std::vector<std::string>(3, "Damaged File")));
    runtime::Scheduler::instance().runReady();
    EXPECT_EQ(boxes.shown().size(), 3u) << "the check's own report is not told again";
    EXPECT_EQ(file.records(), 2) << "the file can still be read";
    LogRelations.close();
    EXPECT_EQ(testfiles::contents("LOG.sqlite"), before) << "nothing was written to the file";
}

// A file made before the summary kept its months lacks their table, which an open for writing makes,
// and so does its find index: not in a damaged file, where nothing is made before the file's check has
// found it sound.
TEST_F(DictionaryTest, WhatAnOlderFileLacksIsNotMadeInADamagedOne) {
    if (support::onServer()) {
        GTEST_SKIP() << "files of the embedded engine only";
    }
    open();
    addBuyer(5, "Jane");
    addLog("R-1", 5, dayNumber(1999, 6, 1).value(), "Acme");
    LogRelations.close();
    // The unnamed connection closes at the end of the statement, before the index is damaged and
    // the bytes are kept for comparison.
    ASSERT_EQ(testfiles::OtherConnection("LOG.sqlite").exec("DROP TABLE LOG_SUMMARY_BY_MONTH"), 0);
    ASSERT_TRUE(testfiles::damageIndex("LOG.sqlite", "KeyPO_NUMBER"));
    const std::string before = testfiles::contents("LOG.sqlite");
    open();
    // No change is attempted in this test, so the damage has to come to light through the open and
    // the work waiting in the scheduler.
    runtime::Scheduler::instance().runReady();
    EXPECT_TRUE(LogFileManager.file().damaged());
    LogRelations.close();
    EXPECT_EQ(testfiles::contents("LOG.sqlite"), before) << "nothing was written to the file";
}

// The check reads the file through a connection of its own, which it closes: the program's locks on
// the file stay held all the same, as another process sees them.
TEST_F(DictionaryTest, TheChecksOwnConnectionLeavesTheProgramsLocksHeld) {
    if (support::onServer()) {
        GTEST_SKIP() << "files of the embedded engine only";
    }
    open();
    addBuyer(5, "Jane");
    auto& db = runtime::Database::instance();
    // The open transaction with an entry added keeps the program's locks in place while verify()
    // runs. It matters because POSIX drops a process's record locks on a file as soon as the
    // process closes any descriptor of it.
    ASSERT_EQ(db.begin(), runtime::errors::NoError);
    addLog("R-1", 5);
    EXPECT_EQ(LogFileManager.file().verify(), runtime::errors::NoError);
    // Another process asks who holds the engine's shared lock on the file.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open("LOG.sqlite", O_RDWR);
        struct flock lock {};
        // F_GETLK only asks whether this lock could be placed. A write lock conflicts with read
        // locks too, so a shared lock of the parent is reported along with its process id.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000002; // the engine's shared bytes
        lock.l_len = 510;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK && lock.l_pid == ::getppid() ? 0
                                                                                                                   : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A raw wait status of 0 means both a normal exit and exit code 0, so a child killed by a
    // signal fails here as well.
    EXPECT_EQ(status, 0) << "the lock went with the check's connection";
    EXPECT_EQ(db.rollback(), runtime::errors::NoError);
}

} // namespace
