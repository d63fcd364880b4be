// SPDX-License-Identifier: GPL-3.0-or-later
// What the server's round trips carry: the session's settings come with the connection's start, a
// statement's prepare with its first run, the closing of a statement let go of with the next round
// trip, a read sent ahead with the next one, its answer taken only while nothing has changed, and a
// transaction's BEGIN with its first statement.
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/ServerDriver.h"
#include "storage/Statement.h"
#include "storage/View.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace runtime;
using namespace testfiles;

namespace {

class ServerTripsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!support::onServer()) {
            GTEST_SKIP() << "the embedded files make no round trips";
        }
    }
    void TearDown() override {
        if (file.isOpen()) {
            EXPECT_EQ(file.close(), errors::NoError);
        }
    }
    // The folder names the server with the options given, and the file is made and opened there.
    void open(const std::string& options = "", bool make = true) {
        std::ofstream(ConnectionFile) << support::testServer() << " dbname=" << folder.database()
                                      << (options.empty() ? "" : " options='" + options + "'") << "\n";
        if (make) {
            ASSERT_EQ(file.create(), errors::NoError);
        }
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    }
    void add(const char* name) {
        part.NAME.set(name);
        part.MAKER.set(1);
        part.MADE.set(100);
        ASSERT_EQ(file.add(), errors::NoError);
    }
    void addMaker(int id) {
        maker.ID.set(id);
        maker.TITLE.set("maker");
    }
    // The parts stored, as another connection counts them.
    std::string stored() { return testfiles::OtherConnection("PART").value("SELECT count(*) FROM PART"); }
    std::string setting(const std::string& name) {
        Statement shown("SELECT current_setting('" + name + "')");
        return shown.step() == Step::Row ? shown.text(0) : "";
    }
    // The round trips the work made.
    static std::int64_t trips(const std::function<void()>& work) {
        const std::int64_t before = serverRoundTrips();
        work();
        return serverRoundTrips() - before;
    }

    support::TempFolder folder;
    Part part;
    KeyedFile file{partLayout(), part.image()};
    Maker maker;
};

// The settings the program's statements rely on hold from the connection's start; the connection
// file's own options come after the program's, and win.
TEST_F(ServerTripsTest, TheSessionsSettingsComeWithTheConnectionsStart) {
    const struct {
        const char* options;
        const char* name;
        const char* value;
    } cases[] = {
        {"", "plan_cache_mode", "force_generic_plan"},
        {"", "statement_timeout", "30s"},
        {"", "standard_conforming_strings", "on"},
        {"", "client_min_messages", "warning"},
        {"", "client_encoding", "UTF8"},
        {"", "lock_timeout", "1s"},
        {"-c statement_timeout=7000", "statement_timeout", "7s"},
        {"-c plan_cache_mode=auto", "plan_cache_mode", "auto"},
    };
    bool made = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.name);
        if (file.isOpen()) {
            ASSERT_EQ(file.close(), errors::NoError);
        }
        // A new connection for the file's options: the storage follows the folder once no file is open.
        open(c.options, !made);
        made = true;
        EXPECT_EQ(setting(c.name), c.value);
    }
}

// An open checks each of the file's indexes in the catalogue in one round trip with its other checks:
// a file of three keys costs no more round trips to open than one of a single key.
TEST_F(ServerTripsTest, AnOpenChecksEveryIndexOfTheFileInTheSameRoundTrip) {
    open();
    Maker maker;
    KeyedFile makers(makerLayout(), maker.image());
    ASSERT_EQ(makers.create(), errors::NoError);
    ASSERT_EQ(file.close(), errors::NoError);
    const auto opening = [](KeyedFile& opened) {
        return trips([&] { ASSERT_EQ(opened.open(mode::ReadWrite | mode::DenyNone), errors::NoError); });
    };
    EXPECT_EQ(opening(file), opening(makers));
    EXPECT_EQ(makers.close(), errors::NoError);
}

// A statement is prepared in the round trip of its first run; one let go of is closed on the server in
// the next round trip, which costs nothing more.
TEST_F(ServerTripsTest, AStatementIsPreparedWithItsFirstRunAndClosedWithTheNextRoundTrip) {
    open();
    Statement prepared("SELECT count(*) FROM pg_prepared_statements");
    ASSERT_EQ(prepared.step(), Step::Row);
    const std::int64_t kept = prepared.integer(0);
    prepared.reset();
    auto once = std::make_unique<Statement>("SELECT count(*) FROM PART");
    EXPECT_EQ(trips([&] { ASSERT_EQ(once->step(), Step::Row); }), 1);
    prepared.reset();
    ASSERT_EQ(prepared.step(), Step::Row);
    EXPECT_EQ(prepared.integer(0), kept + 1);
    prepared.reset();
    once.reset();
    EXPECT_EQ(trips([&] { ASSERT_EQ(prepared.step(), Step::Row); }), 1);
    EXPECT_EQ(prepared.integer(0), kept);
}

// A read sent ahead goes with the next round trip (a page's read) and costs none of its own when it is
// stepped with the same values and before any change; otherwise it is read again, and tells the truth.
TEST_F(ServerTripsTest, AReadSentAheadGoesWithTheNextRoundTripUntilSomethingChanges) {
    open();
    for (const char* name : {"a", "b", "c"}) {
        add(name);
    }
    View view(file, PartKeyName);
    Statement counted("SELECT count(*) FROM PART WHERE NAME >= ?");
    const struct {
        const char* what;
        std::function<void()> between; // after the page's read, before the read sent ahead is stepped
        const char* from;              // the value bound as it is stepped
        std::int64_t trips;            // of that step
        std::int64_t count;
    } cases[] = {
        {"nothing between", [] {}, "a", 0, 3},
        {"another value bound", [] {}, "b", 1, 2},
        {"a change made between", [&] { add("d"); }, "a", 1, 4},
        {"a transaction begun and ended between",
         [&] {
             ASSERT_EQ(Database::instance().begin(), errors::NoError);
             ASSERT_EQ(Database::instance().commit(), errors::NoError);
         },
         "a", 1, 4},
    };
    // Its prepare and first run first, as every list's statements have had them.
    counted.bind(1, std::string("a"));
    ASSERT_EQ(counted.step(), Step::Row);
    counted.reset();
    (void)view.read(Seek::first(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        counted.bind(1, std::string("a"));
        counted.sendAhead();
        EXPECT_EQ(trips([&] { EXPECT_EQ(view.read(Seek::first(), 2).size(), 2u); }), 1);
        c.between();
        counted.bind(1, std::string(c.from));
        EXPECT_EQ(trips([&] { ASSERT_EQ(counted.step(), Step::Row); }), c.trips);
        EXPECT_EQ(counted.integer(0), c.count);
        counted.reset();
    }
    // Stepped before any round trip, it is read on its own.
    counted.bind(1, std::string("c"));
    counted.sendAhead();
    EXPECT_EQ(trips([&] { ASSERT_EQ(counted.step(), Step::Row); }), 1);
    EXPECT_EQ(counted.integer(0), 2);
    counted.reset();
    // A view's read sent ahead: both ends of its order in one round trip.
    view.sendAhead(Seek::last(), 1);
    EXPECT_EQ(trips([&] { EXPECT_EQ(view.read(Seek::first(), 1).size(), 1u); }), 1);
    std::vector<View::Row> last;
    EXPECT_EQ(trips([&] { last = view.read(Seek::last(), 1); }), 0);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(std::get<std::string>(last.front().position.key.front()), "d");
    // Let go of before its round trip, it is left out of it.
    {
        Statement gone("SELECT count(*) FROM PART");
        gone.sendAhead();
    }
    EXPECT_EQ(view.read(Seek::first(), 2).size(), 2u);
}

// A transaction's BEGIN goes with its first statement, and its COMMIT once the transaction's id has
// come back with it, so that a commit whose answer is lost can still be asked after: a change on its
// own costs two round trips, as does a transaction of one change; an empty one sends its BEGIN with its
// COMMIT, and one rolled back before any statement sends nothing.
TEST_F(ServerTripsTest, ATransactionsBeginGoesWithItsFirstStatement) {
    open();
    add("a"); // the insert prepared
    auto& db = Database::instance();
    const struct {
        const char* what;
        std::function<void()> work;
        std::int64_t trips;
        const char* stored; // parts, afterwards
    } cases[] = {
        {"an insert on its own", [&] { add("b"); }, 2, "2"},
        {"a transaction of one insert",
         [&] {
             ASSERT_EQ(db.begin(), errors::NoError);
             add("c");
             ASSERT_EQ(db.commit(), errors::NoError);
         },
         2, "3"},
        {"a transaction of one insert, rolled back",
         [&] {
             ASSERT_EQ(db.begin(), errors::NoError);
             add("d");
             ASSERT_EQ(db.rollback(), errors::NoError);
         },
         2, "3"},
        {"an empty transaction committed",
         [&] {
             ASSERT_EQ(db.begin(), errors::NoError);
             ASSERT_EQ(db.commit(), errors::NoError);
         },
         1, "3"},
        {"an empty transaction rolled back",
         [&] {
             ASSERT_EQ(db.begin(), errors::NoError);
             ASSERT_EQ(db.rollback(), errors::NoError);
         },
         0, "3"},
        // Its read, then the read for the change with the BEGIN, the change, the COMMIT.
        {"a change of a record read",
         [&] {
             part.NAME.set("a");
             ASSERT_EQ(file.get(PartKeyName), errors::NoError);
             part.MAKER.set(2);
             ASSERT_EQ(file.put(), errors::NoError);
         },
         4, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trips(c.work), c.trips);
        EXPECT_FALSE(db.inTransaction());
        EXPECT_EQ(stored(), c.stored);
    }
}

// A statement that fails in the round trip that carries the transaction's BEGIN is told as itself,
// and the transaction is ended with nothing of it written; the connection serves on.
TEST_F(ServerTripsTest, AFailureInTheRoundTripOfABeginIsToldAsItselfAndWritesNothing) {
    open();
    KeyedFile makers(makerLayout(), maker.image());
    ASSERT_EQ(makers.create(), errors::NoError);
    ASSERT_EQ(makers.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    addMaker(1);
    ASSERT_EQ(makers.add(), errors::NoError);
    auto& db = Database::instance();
    const auto makersStored = [] {
        return testfiles::OtherConnection("MAKER").value("SELECT count(*) FROM MAKER");
    };
    const struct {
        const char* what;
        std::function<StorageResult()> work;
        StorageResult told;
    } cases[] = {
        {"a key in use, on its own", [&] { return makers.add(); }, errors::DuplicateKey},
        {"a key in use, in a transaction",
         [&] {
             EXPECT_EQ(db.begin(), errors::NoError);
             return db.end(makers.add());
         },
         errors::DuplicateKey},
        {"a key in use after a write in the same transaction",
         [&] {
             EXPECT_EQ(db.begin(), errors::NoError);
             addMaker(2);
             EXPECT_EQ(makers.add(), errors::NoError);
             addMaker(1);
             return db.end(makers.add());
         },
         errors::DuplicateKey},
        {"a value the table's check refuses",
         [&] {
             Statement insert("INSERT INTO MAKER (ID, TITLE) VALUES (?, ?)");
             insert.bind(1, std::int64_t{100000});
             insert.bind(2, std::string("too large"));
             return insert.run();
         },
         errors::SystemError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        addMaker(1);
        EXPECT_EQ(c.work(), c.told);
        EXPECT_FALSE(db.inTransaction());
        EXPECT_EQ(makersStored(), "1") << "nothing of it written";
        addMaker(3);
        ASSERT_EQ(makers.add(), errors::NoError) << "the connection serves on";
        ASSERT_EQ(testfiles::OtherConnection("MAKER").exec("DELETE FROM MAKER WHERE ID = 3"), 0);
    }
    // A record locked elsewhere: the read for the change waits the lock wait out, in the round trip of
    // its BEGIN, and the refusal names the file.
    add("locked");
    testfiles::OtherConnection holder("PART");
    ASSERT_EQ(holder.exec("BEGIN; SELECT * FROM PART WHERE NAME = 'locked' FOR UPDATE"), 0);
    ASSERT_EQ(file.get(PartKeyName), errors::NoError);
    part.MAKER.set(9);
    EXPECT_EQ(file.put(), errors::AccessDenied);
    EXPECT_FALSE(db.inTransaction());
    ASSERT_EQ(holder.exec("ROLLBACK"), 0);
    EXPECT_EQ(file.put(), errors::NoError) << "once the lock is let go of";
    EXPECT_EQ(makers.close(), errors::NoError);
}

// A connection the server has ended while it lay idle is found out by the round trip of the next
// transaction's BEGIN: nothing of the transaction was done there, and it is begun again on a new
// connection, once.
TEST_F(ServerTripsTest, ATransactionWhoseBeginFindsTheConnectionEndedBeginsAgain) {
    open();
    auto& db = Database::instance();
    const auto endOurs = [&] {
        Statement backend("SELECT pg_backend_pid()");
        ASSERT_EQ(backend.step(), Step::Row);
        ASSERT_EQ(testfiles::OtherConnection("PART").value("SELECT pg_terminate_backend(" +
                                                           std::to_string(backend.integer(0)) + ", 5000)"),
                  "t");
    };
    endOurs();
    add("alone");
    endOurs();
    ASSERT_EQ(db.begin(), errors::NoError);
    add("framed");
    EXPECT_EQ(db.commit(), errors::NoError);
    EXPECT_EQ(stored(), "2") << "each made once";
}

} // namespace
