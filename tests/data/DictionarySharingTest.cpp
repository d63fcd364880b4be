// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary's files shared: copies of the program started together, other programs writing
// while a message is open, two threads with a form each, a server that stops under the program, and
// the log's figures whoever writes the file.
#include "core/Date.h"
#include "core/Threads.h"
#include "data/Dictionary.h"
#include "data/DictionaryFixture.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "storage/View.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

namespace level = framework::level;
using runtime::dayNumber;
using runtime::FieldValue;

namespace {

class DictionarySharingTest : public datatests::DictionaryFixture {};

// Copies of the program started together in an empty folder (on the server: on an empty database):
// each is held at the start line until all are forked, then all go at once; every one must come up
// with both files.
TEST_F(DictionarySharingTest, CopiesStartedTogetherInAnEmptyFolderAllComeUp) {
    constexpr int rounds = 10, copies = 8;
    for (int round = 0; round < rounds; ++round) {
        const auto place = folder.path() / ("round" + std::to_string(round));
        std::filesystem::create_directory(place);
        const std::string database = "tovask_round_" + std::to_string(::getpid()) + "_" + std::to_string(round);
        if (support::onServer()) {
            ASSERT_TRUE(support::serverExecute("CREATE DATABASE " + database));
            std::ofstream(place / runtime::ConnectionFile) << support::testServer() << " dbname=" << database << "\n";
        }
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int copy = 0; copy < copies; ++copy) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char go;
                while (::read(start[0], &go, 1) > 0) {
                }
                ::execl(TOVASK_PEER, TOVASK_PEER, place.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << ": a copy ended with status " << WEXITSTATUS(status);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(place)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        if (support::onServer()) {
            EXPECT_EQ(names, std::vector<std::string>{runtime::ConnectionFile}) << "no file made beside the server";
            PGconn* made = PQconnectdb((support::testServer() + " dbname=" + database).c_str());
            PGresult* both = PQexec(made, "SELECT to_regclass('log') IS NOT NULL AND to_regclass('buyer') IS NOT NULL");
            EXPECT_TRUE(PQntuples(both) == 1 && std::string(PQgetvalue(both, 0, 0)) == "t") << "round " << round;
            PQclear(both);
            PQfinish(made);
            support::serverExecute("DROP DATABASE " + database + " WITH (FORCE)");
            continue;
        }
        // Copies that end together may each leave the journal to the other: it is no half-made file.
        std::erase_if(names, [](const std::string& name) { return name.ends_with("-wal") || name.ends_with("-shm"); });
        EXPECT_EQ(names, (std::vector<std::string>{"BUYER.sqlite", "LOG.sqlite"})) << "nothing half-made is left";
    }
}

// A trigger of another program's that refuses every change or every delete of an entry.
std::string refusingTrigger(bool server, const std::string& event) {
    return server ? "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
                    "EXCEPTION 'no'; END $$; CREATE TRIGGER refuse BEFORE " +
                        event + " ON LOG FOR EACH ROW EXECUTE FUNCTION refuse()"
                  : "CREATE TRIGGER refuse BEFORE " + event + " ON LOG BEGIN SELECT RAISE(ABORT, 'no'); END";
}

struct MessageCase {
    const char* what;
    std::function<void()> meanwhile; // what another program does while the entry is being changed
    std::function<framework::Level()> act;
    std::vector<std::string> captions;
};

// The changes and the deletes of the entry MINE that end in a message, with what the other program
// does to the entry between its read and the change.
std::vector<MessageCase> changesAndDeletesWithAMessage(testfiles::OtherConnection& other, bool server) {
    return {
        {"a buyer code with no buyer",
         [] {},
         [] {
             LOG.BUYER.set(9);
             return LogRelations.update(2);
         },
         {"Field contents error"}},
        {"an entry changed elsewhere",
         [&other] { other.exec("UPDATE LOG SET VENDOR = 'Theirs' WHERE REQUISITION = 'MINE'"); },
         [] {
             LOG.VENDOR.set("Mine");
             return LogRelations.update(2);
         },
         {"Record Was Not Updated"}},
        {"an entry deleted elsewhere",
         [&other] { other.exec("DELETE FROM LOG WHERE REQUISITION = 'MINE'"); },
         [] {
             LOG.VENDOR.set("Mine");
             return LogRelations.update(2);
         },
         {"Record Retrieval Error"}},
        {"a change the file refuses",
         [&other, server] { other.exec(refusingTrigger(server, "UPDATE")); },
         [] {
             LOG.VENDOR.set("Mine");
             return LogRelations.update(2);
         },
         {"Record was not updated"}},
        {"a delete the file refuses",
         [&other, server] { other.exec(refusingTrigger(server, "DELETE")); },
         [] { return LogRelations.deleteRecord(false); },
         {"Record was not deleted", "Record Delete Error"}},
    };
}

// Every message of a change or a delete is shown with no transaction open: while the user reads it,
// another program writes both files without waiting.
TEST_F(DictionarySharingTest, NoLockIsHeldWhileAMessageOfAChangeOrADeleteIsShown) {
    open();
    addBuyer(1, "Jane");
    testfiles::OtherConnection other("LOG.sqlite");
    const bool server = support::onServer();
    // On the server the other program gives up after two seconds rather than wait on a lock for ever.
    ASSERT_EQ(other.exec(server ? "SET lock_timeout = 2000" : "ATTACH 'BUYER.sqlite' AS B"), 0);
    int written = 0, everWritten = 0;
    std::vector<int> refused; // the other program's writes that failed, by the box shown meanwhile
    const auto writeBoth = [&] {
        ++written;
        const std::string n = std::to_string(100 + ++everWritten);
        if (other.exec("INSERT INTO LOG (REQUISITION, BUYER) VALUES ('THEIRS-" + n + "', 1)") != 0 ||
            other.exec(std::string(server ? "INSERT INTO BUYER" : "INSERT INTO B.BUYER") + " (ID, NAME) VALUES (" + n +
                       ", 'Theirs')") != 0) {
            refused.push_back(written);
        }
    };
    const auto readMine = [] {
        LOG.REQUISITION.set("MINE");
        LogFileManager.file().watch();
        return LogFileManager.fetch(LOG_KeyREQUISITION);
    };
    for (const auto& c : changesAndDeletesWithAMessage(other, server)) {
        other.exec(std::string(server ? "DROP TRIGGER IF EXISTS refuse ON LOG;" : "DROP TRIGGER IF EXISTS refuse;") +
                   " DELETE FROM LOG WHERE REQUISITION = 'MINE'");
        addLog("MINE", 1);
        ASSERT_EQ(readMine(), runtime::errors::NoError) << c.what;
        c.meanwhile();
        boxes.clear();
        refused.clear();
        written = 0;
        for (std::size_t i = 0; i < c.captions.size(); ++i) {
            boxes.answer(i + 1 < c.captions.size() ? runtime::MessageButton::Ok : runtime::MessageButton::No,
                         writeBoth);
        }
        EXPECT_EQ(c.act(), level::Notice) << c.what;
        EXPECT_EQ(boxes.captions(), c.captions) << c.what;
        EXPECT_EQ(written, static_cast<int>(c.captions.size())) << c.what;
        EXPECT_TRUE(refused.empty()) << c.what << ": the other program could not write while box "
                                     << (refused.empty() ? 0 : refused.front()) << " was shown";
    }
}

// The log's figures as a full pass over the file finds them: entries, completed entries, their days;
// of every entry, or of those completed from low to high.
std::vector<std::int64_t> fullPass(std::int64_t low = std::numeric_limits<std::int64_t>::min(),
                                   std::int64_t high = std::numeric_limits<std::int64_t>::max()) {
    auto& file = LogFileManager.file();
    std::vector<std::int64_t> figures{0, 0, 0};
    EXPECT_EQ(file.setStart(-1), runtime::errors::NoError);
    while (file.next().ok()) {
        if (LOG.DATE_COMPLETED.day() < low || LOG.DATE_COMPLETED.day() > high) {
            continue;
        }
        ++figures[0];
        if (LOG.DATE_COMPLETED.day() != 0) {
            ++figures[1];
            figures[2] += LOG.DAYS.value();
        }
    }
    return figures;
}

// The server stopped under a running program: the next write and the next read report a file error
// at once, nothing that was acknowledged is lost, and the program works on when the server is back.
TEST_F(DictionarySharingTest, AServerThatStopsUnderTheProgramIsAFileErrorAndLosesNothing) {
    if (!support::onServer()) {
        GTEST_SKIP() << "a server's own";
    }
    const auto cluster = folder.path() / "cluster";
    // A server started by root runs as nobody, who must be able to enter the folder.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_exec);
    const auto run = [&](const std::string& what) {
        return std::system((std::string(TOVASK_PG_CLUSTER) + " " + what + " '" + cluster.string() + "'").c_str());
    };
    ASSERT_EQ(run("start"), 0);
    ASSERT_EQ(std::system((std::string(TOVASK_PG_CLUSTER) + " createdb '" + cluster.string() + "' tovask").c_str()), 0);
    std::ofstream(runtime::ConnectionFile)
        << "host=" << (cluster / "socket").string() << " user=tovask dbname=tovask\n";
    open();
    addBuyer(1, "Jane");
    addLog("KEPT-1", 1);
    addLog("KEPT-2", 1);
    BUYER.ID.set(1);
    BuyerFileManager.file().watch();
    ASSERT_EQ(BuyerFileManager.fetch(BUYER_KeyID), runtime::errors::NoError);
    ASSERT_EQ(run("stop"), 0);

    const auto before = std::chrono::steady_clock::now();
    LOG.clear();
    LOG.REQUISITION.set("LOST");
    LOG.BUYER.set(1);
    boxes.clear();
    EXPECT_NE(LogFileManager.insert(), level::GoAhead);
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{"File Load Error"}) << "not a buyer missing";
    EXPECT_EQ(lastMessage().rfind("BUYER File Load Error.  Error: Cannot connect to the server: ", 0), 0u)
        << "tried again on a new connection, which the stopped server refuses: " << lastMessage();
    LOG.REQUISITION.set("KEPT-1");
    EXPECT_NE(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    BUYER.NAME.set("Renamed");
    boxes.clear();
    EXPECT_NE(BuyerRelations.update(2), level::GoAhead);
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{"Transaction cancelled"}) << lastMessage();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3)) << "nothing waits on a dead server";

    ASSERT_EQ(run("start"), 0);
    LOG.REQUISITION.set("KEPT-2");
    EXPECT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError) << "connected again";
    EXPECT_EQ(LogFileManager.file().records(), 2);
    EXPECT_EQ(LogFileManager.file().summary(), fullPass());
    BUYER.ID.set(1);
    ASSERT_EQ(BuyerFileManager.fetch(BUYER_KeyID), runtime::errors::NoError);
    EXPECT_EQ(BUYER.NAME.text(), "Jane") << "the change refused was not made";
    LogRelations.close();
    ReleaseDictionary();
    run("remove");
}

// Two threads edit entries at once, as two log windows with a form open each would.
TEST_F(DictionarySharingTest, EachThreadWritesTheRecordItHasInItsOwnBuffer) {
    open();
    addBuyer(1, "Jane");
    addLog("FIRST", 1, 0, "old");
    addLog("SECOND", 1, 0, "old");
    auto& scheduler = runtime::Scheduler::instance();
    const auto edit = [&](const char* requisition, const char* vendor) {
        return [&, requisition, vendor] {
            LOG.REQUISITION.set(requisition);
            LogFileManager.file().watch();
            ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
            scheduler.waitEvent(); // the user types
            LOG.VENDOR.set(vendor);
            scheduler.waitEvent(); // and presses OK
            EXPECT_EQ(LogRelations.update(), level::GoAhead) << requisition;
        };
    };
    // A thread that waits for the server yields, and the event loop brings it the answer.
    const auto pass = [&] {
        do {
            QCoreApplication::processEvents();
            scheduler.runReady();
        } while (!scheduler.idle());
    };
    const int first = scheduler.start(edit("FIRST", "one"));
    const int second = scheduler.start(edit("SECOND", "two"));
    pass();
    for (int thread : {first, second, first, second}) {
        scheduler.post(thread, {});
        pass();
    }
    EXPECT_TRUE(boxes.shown().empty());
    for (const auto& [requisition, vendor] : {std::pair("FIRST", "one"), std::pair("SECOND", "two")}) {
        LOG.REQUISITION.set(requisition);
        ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
        EXPECT_EQ(LOG.VENDOR.text(), vendor) << requisition;
    }
}

TEST_F(DictionarySharingTest, TheLogSummaryStaysTheFullPassWhoeverWritesTheFile) {
    open();
    addBuyer(1, "Jane");
    const auto june = [](unsigned day) {
        return dayNumber(1999, 6, day).value();
    };
    // The figures of ranges of completion dates, as the database keeps them for each date.
    const auto rangesHold = [&] {
        const std::pair<std::int64_t, std::int64_t> ranges[] = {
            {june(1), june(30)}, {0, 0}, {0, june(3)}, {june(3), june(3)}, {june(4), june(30)}, {june(9), june(1)}};
        for (const auto& [low, high] : ranges) {
            EXPECT_EQ(LogFileManager.file().summary(3, FieldValue(low), FieldValue(high)), fullPass(low, high))
                << low << " to " << high;
        }
    };
    for (int i = 0; i < 5; ++i) {
        LOG.clear();
        LOG.REQUISITION.set("R" + std::to_string(i));
        LOG.BUYER.set(1);
        LOG.DATE_COMPLETED.set(i % 2 ? june(3) : 0);
        LOG.DAYS.set(i + 1);
        ASSERT_EQ(LogFileManager.insert(), level::GoAhead);
    }
    EXPECT_EQ(LogFileManager.file().summary(), fullPass());
    rangesHold();
    LOG.REQUISITION.set("R1");
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    LOG.DATE_COMPLETED.set(0);
    ASSERT_EQ(LogRelations.update(), level::GoAhead);
    EXPECT_EQ(LogFileManager.file().summary(), fullPass());
    {
        testfiles::OtherConnection other("LOG.sqlite");
        ASSERT_EQ(other.exec("DELETE FROM LOG WHERE REQUISITION = 'R3'"), 0);
        ASSERT_EQ(other.exec("UPDATE LOG SET DAYS = 40 WHERE REQUISITION = 'R4'"), 0);
        ASSERT_EQ(other.exec("UPDATE LOG SET DATE_COMPLETED = '1999-06-09' WHERE REQUISITION = 'R4'"), 0);
    }
    EXPECT_EQ(LogFileManager.file().summary(), fullPass());
    EXPECT_EQ(fullPass(), (std::vector<std::int64_t>{4, 1, 40}));
    rangesHold();
    // A purge takes its range's figures out at once.
    std::int64_t removed = 0;
    ASSERT_EQ(LogFileManager.file().eraseRange(3, FieldValue(june(2)), FieldValue(june(9)), removed),
              runtime::errors::NoError);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(LogFileManager.file().summary(), fullPass());
    EXPECT_EQ(fullPass(), (std::vector<std::int64_t>{3, 0, 0}));
    rangesHold();

    LogRelations.close();
    testfiles::OtherConnection("LOG.sqlite")
        .exec(support::onServer() ? "DROP TRIGGER LOG_SUMMARY_UPDATE ON LOG; UPDATE LOG SET DAYS = 7"
                                  : "DROP TRIGGER LOG_SUMMARY_UPDATE; UPDATE LOG SET DAYS = 7");
    open();
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{"Invalid Key"}) << "a missing trigger is repaired";
    EXPECT_EQ(LogFileManager.file().summary(), fullPass());
    rangesHold();

    LogRelations.close();
    testfiles::OtherConnection("LOG.sqlite").exec("DROP TABLE LOG_SUMMARY_BY_DATE_COMPLETED");
    open();
    EXPECT_EQ(boxes.captions(), (std::vector<std::string>{"Invalid Key", "Invalid Key"}))
        << "so is a missing table of the figures by date";
    rangesHold();
}

// A filtered view's figures are counted by the database over the entries that pass, on either engine.
TEST_F(DictionarySharingTest, AFilteredViewsFiguresAreThoseOfTheEntriesThatPass) {
    open();
    addBuyer(1, "Jane");
    addBuyer(2, "Joe");
    const auto june = [](unsigned day) {
        return dayNumber(1999, 6, day).value();
    };
    for (int i = 0; i < 12; ++i) {
        LOG.clear();
        LOG.REQUISITION.set("R" + std::to_string(i));
        LOG.BUYER.set(1 + i % 2);
        LOG.DATE_COMPLETED.set(i % 3 ? june(static_cast<unsigned>(1 + i)) : 0);
        LOG.VENDOR.set(i % 4 ? "Acme Steel" : "Paper");
        LOG.DAYS.set(i + 1);
        ASSERT_EQ(LogFileManager.insert(), level::GoAhead);
    }
    using runtime::Condition;
    const struct {
        std::vector<Condition> conditions;
        std::function<bool()> passes; // over the LOG buffer
    } cases[] = {
        {{},
         [] {
             return true;
         }},
        {{Condition::empty(3)},
         [] {
             return LOG.DATE_COMPLETED.day() == 0;
         }},
        {{Condition::equal(1, std::int64_t{2})},
         [] {
             return LOG.BUYER.value() == 2;
         }},
        {{Condition::atLeast(3, std::int64_t{june(4)}), Condition::atMost(3, std::int64_t{june(9)})},
         [&] {
             return LOG.DATE_COMPLETED.day() >= june(4) && LOG.DATE_COMPLETED.day() <= june(9);
         }},
        {{Condition::contains(4, "STEEL"), Condition::equal(1, std::int64_t{1})},
         [] {
             return LOG.VENDOR.text() == "Acme Steel" && LOG.BUYER.value() == 1;
         }},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> expected{0, 0, 0};
        auto& file = LogFileManager.file();
        ASSERT_EQ(file.setStart(-1), runtime::errors::NoError);
        while (file.next().ok()) {
            if (c.passes()) {
                ++expected[0];
                if (LOG.DATE_COMPLETED.day() != 0) {
                    ++expected[1];
                    expected[2] += LOG.DAYS.value();
                }
            }
        }
        runtime::View view(file, LOG_KeyREQUISITION);
        view.setConditions(c.conditions);
        EXPECT_EQ(view.summary(), expected) << c.conditions.size() << " conditions";
        EXPECT_EQ(static_cast<std::int64_t>(view.read(runtime::Seek::first(), 100).size()), expected[0]);
    }
}

} // namespace
