// SPDX-License-Identifier: GPL-3.0-or-later
// What the server's round trips carry: the session's settings come with the connection's start, a
// statement's prepare with its first run, the closing of a statement let go of with the next round
// trip, and a read sent ahead with the next one, its answer taken only while nothing has changed.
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

} // namespace
