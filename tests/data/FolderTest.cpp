// SPDX-License-Identifier: GPL-3.0-or-later
// The files in their folder at start: journals left beside a name that are not its file's own, and a
// file, a folder or a disk that may not be written.
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/DictionaryFixture.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "support/TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace level = framework::level;

namespace {

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names in the folder that were set aside from the given one.
std::vector<std::string> setAsideFrom(const fs::path& folder, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : namesIn(folder)) {
        if (entry.starts_with(name + ".") && entry.ends_with(".orphan")) {
            found.push_back(entry);
        }
    }
    return found;
}

// A write-ahead journal of another database, copied beside a name while that database still has it:
// `commits` rows added one commit at a time after `before` rows already checkpointed into the file.
void copyJournalOfAnother(const std::string& to, int before, int commits) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("other.sqlite", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                           "CREATE TABLE OTHER (N INTEGER, FILL TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto add = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            ASSERT_EQ(
                sqlite3_exec(db, "INSERT INTO OTHER VALUES (1, printf('%.3000c', 'x'))", nullptr, nullptr, nullptr),
                SQLITE_OK);
        }
    };
    add(before);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    add(commits);
    fs::copy_file("other.sqlite-wal", to + "-wal");
    fs::copy_file("other.sqlite-shm", to + "-shm");
    sqlite3_close(db);
}

std::string quickCheck(const std::string& file) {
    return testfiles::OtherConnection(file).value("PRAGMA quick_check");
}

class FolderTest : public datatests::DictionaryFixture {
protected:
    // Both files made and filled, then let go of, as a program that has ended leaves them.
    void makeFiles(int entries) {
        open();
        addBuyer(5, "Jane");
        for (int i = 0; i < entries; ++i) {
            addLog(("R-" + std::to_string(i)).c_str(), 5);
        }
        LogRelations.close();
        BuyerFileManager.close();
        ASSERT_FALSE(fs::exists("LOG.sqlite-wal"));
        boxes.clear();
    }
};

TEST_F(FolderTest, AJournalWithoutItsFileIsSetAsideAndNeverAppliedToTheNewFile) {
    if (support::onServer()) {
        GTEST_SKIP() << "a server keeps no journals in the folder";
    }
    copyJournalOfAnother("LOG.sqlite", 0, 20);
    const std::string journal = contents("LOG.sqlite-wal");
    ASSERT_GT(journal.size(), 20u * 4096u);
    open();
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Journal Set Aside"});
    EXPECT_NE(lastMessage().find("Journal files beside LOG.sqlite did not belong to it and were set aside unused: "
                                 "LOG.sqlite-wal (kept as LOG.sqlite-wal."),
              std::string::npos)
        << lastMessage();
    const auto kept = setAsideFrom(folder.path(), "LOG.sqlite-wal");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(contents(kept.front()), journal) << "the journal is kept as it was";
    EXPECT_EQ(setAsideFrom(folder.path(), "LOG.sqlite-shm").size(), 1u);
    EXPECT_EQ(LogFileManager.file().records(), 0);
    addBuyer(5, "Jane");
    addLog("R-1", 5);
    EXPECT_EQ(quickCheck("LOG.sqlite"), "ok");
    EXPECT_EQ(testfiles::OtherConnection("LOG.sqlite").value("SELECT count(*) FROM LOG"), "1");
}

// A journal written for another database, left under the name of a file that is there: its first
// pages were counted far from the file's own count.
TEST_F(FolderTest, AJournalWrittenForAnotherFileIsSetAsideAndTheFileOpensAsItWas) {
    if (support::onServer()) {
        GTEST_SKIP() << "a server keeps no journals in the folder";
    }
    makeFiles(3);
    const std::string before = contents("LOG.sqlite");
    copyJournalOfAnother("LOG.sqlite", 60, 20);
    try {
        open();
    } catch (const support::Halted&) {
        FAIL() << lastMessage();
    }
    ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Journal Set Aside"});
    EXPECT_EQ(setAsideFrom(folder.path(), "LOG.sqlite-wal").size(), 1u);
    EXPECT_EQ(LogFileManager.file().records(), 3);
    EXPECT_EQ(quickCheck("LOG.sqlite"), "ok");
    LogRelations.close();
    EXPECT_EQ(contents("LOG.sqlite"), before) << "nothing was applied to the file";
}

// What a program killed in the middle of its work leaves: the file and its own journal, which holds
// the last commits. That journal is the file's and is applied, without a word.
TEST_F(FolderTest, AJournalLeftByTheFilesOwnWritersIsApplied) {
    if (support::onServer()) {
        GTEST_SKIP() << "a server keeps no journals in the folder";
    }
    makeFiles(3);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("LOG.sqlite", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr), SQLITE_OK);
        // One commit that changes the schema several times, as a table made again with its keys does.
        ASSERT_EQ(sqlite3_exec(db,
                               "BEGIN; CREATE TABLE SCRATCH1 (X); DROP TABLE SCRATCH1; CREATE TABLE SCRATCH2 (X); "
                               "DROP TABLE SCRATCH2; COMMIT",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (int i = 0; i < 200; ++i) {
            const std::string add = "INSERT INTO LOG (REQUISITION, BUYER, VENDOR) VALUES ('K-" + std::to_string(i) +
                                    "', 5, printf('%.30c', 'v'))";
            ASSERT_EQ(sqlite3_exec(db, add.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        fs::create_directory("crash");
        for (const char* name : {"LOG.sqlite", "LOG.sqlite-wal"}) {
            fs::copy_file(name, fs::path("crash") / name);
        }
        sqlite3_close(db);
    }
    fs::remove("LOG.sqlite");
    for (const char* name : {"LOG.sqlite", "LOG.sqlite-wal"}) {
        fs::copy_file(fs::path("crash") / name, name);
    }
    open();
    EXPECT_TRUE(boxes.shown().empty()) << lastMessage();
    EXPECT_EQ(LogFileManager.file().records(), 203);
    EXPECT_TRUE(setAsideFrom(folder.path(), "LOG.sqlite-wal").empty());
}

// Root may write any file whatever its mode: for a while the test has the rights of an ordinary user,
// who owns the folder.
class OrdinaryUser {
public:
    explicit OrdinaryUser(const fs::path& folder) {
        if (::geteuid() != 0) {
            return;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
        }
        EXPECT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0) << folder;
        m_root = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~OrdinaryUser() {
        // Every test after this one would run with the wrong rights.
        if (m_root && (::seteuid(0) != 0 || ::setegid(0) != 0)) {
            std::abort();
        }
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    bool m_root = false;
};

// A file that cannot be written is said to be read-only as it opens; it is read as usual, and an
// entry added is refused with its own words before anything is written. Nothing is made beside it.
TEST_F(FolderTest, AFileOrFolderThatCannotBeWrittenOpensReadOnlyAndSaysSo) {
    if (support::onServer()) {
        GTEST_SKIP() << "the server's files are the server's";
    }
    const struct {
        const char* what;
        const char* chmodded;
        fs::perms perms;
        const char* why;
    } cases[] = {
        {"a read-only file", "LOG.sqlite", fs::perms(0444), "the file may not be written"},
        {"a read-only folder", ".", fs::perms(0555), "the folder it is in may not be written"},
    };
    makeFiles(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = contents("LOG.sqlite");
        const auto names = namesIn(folder.path());
        {
            OrdinaryUser user(folder.path());
            fs::permissions(c.chmodded, c.perms);
            ASSERT_EQ(LogRelations.open(), level::GoAhead);
            ASSERT_EQ(LogFileManager.use(), level::GoAhead);
            ASSERT_FALSE(boxes.captions().empty());
            EXPECT_EQ(boxes.captions().front(), "Read-Only File");
            EXPECT_EQ(boxes.shown().front().text, std::string("LOG.sqlite can only be read: ") + c.why +
                                                      ". Entries can be browsed, exported and printed, but not "
                                                      "added, changed or deleted.");
            EXPECT_TRUE(LogFileManager.readOnly());
            EXPECT_EQ(LogFileManager.file().records(), 3);
            boxes.clear();
            LOG.clear();
            LOG.REQUISITION.set("R-9");
            LOG.BUYER.set(5);
            EXPECT_EQ(LogFileManager.insert(), level::Notice);
            ASSERT_EQ(boxes.captions(), std::vector<std::string>{"Read-Only File"});
            EXPECT_EQ(lastMessage(), "LOG.sqlite can only be read: entries cannot be added, changed or deleted.");
            // The engine, asked all the same, refuses in the words a login that may only read is told.
            EXPECT_EQ(LogFileManager.file().add(), runtime::errors::AccessDenied);
            EXPECT_EQ(runtime::Database::instance().lastError().reason, "you may read the LOG file but not change it");
            EXPECT_EQ(namesIn(folder.path()), names) << "nothing is made beside the file";
            LogRelations.close();
            fs::permissions(c.chmodded, c.chmodded == std::string(".") ? fs::perms(0755) : fs::perms(0644));
        }
        EXPECT_EQ(contents("LOG.sqlite"), before);
        EXPECT_EQ(namesIn(folder.path()), names);
        boxes.clear();
    }
}

// A disk mounted read-only: the file is there and readable, not "File Not Found".
TEST_F(FolderTest, AFileOnADiskMountedReadOnlyOpensReadOnlyAndSaysSo) {
    if (support::onServer()) {
        GTEST_SKIP() << "the server's files are the server's";
    }
    makeFiles(3);
    fs::create_directory("disk");
    if (::mount("tovask-test", "disk", "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "this test needs to mount a file system";
    }
    struct Unmount {
        ~Unmount() { ::umount2((fs::current_path() / "disk").c_str(), MNT_DETACH); }
    } unmount;
    for (const char* name : {"LOG.sqlite", "BUYER.sqlite"}) {
        fs::copy_file(name, fs::path("disk") / name);
    }
    ASSERT_EQ(::mount(nullptr, "disk", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const fs::path data = fs::current_path();
    fs::current_path("disk");
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{data};
    ASSERT_EQ(LogRelations.open(), level::GoAhead);
    ASSERT_EQ(LogFileManager.use(), level::GoAhead);
    ASSERT_FALSE(boxes.captions().empty());
    EXPECT_EQ(boxes.shown().front().text, "LOG.sqlite can only be read: the disk it is on is mounted read-only. "
                                          "Entries can be browsed, exported and printed, but not added, changed or "
                                          "deleted.");
    EXPECT_EQ(LogFileManager.file().records(), 3);
    LogRelations.close();
}

} // namespace
