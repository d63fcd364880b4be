// SPDX-License-Identifier: GPL-3.0-or-later
// An open log browse follows what other stations and programs commit to the files, with no key
// pressed: within a second of the change it reads its page and figures again.
#include "log/LogFixture.h"
#include "support/Robot.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using support::WindowHandle;

class OtherStationsTest : public logtests::LogFixture {
protected:
    // A second passes, with the event loop run after it. On the server the change's notice comes in
    // on its own: the seconds pass until the list shows what it waits for (or a hundred have).
    template <class Shown> bool secondPassesUntil(Shown shown) {
        for (int second = 0; second < (support::onServer() ? 100 : 1); ++second) {
            testClock.advance(1000);
            robot.settle();
            if (shown()) {
                return true;
            }
            if (support::onServer()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return false;
    }
    static int rows(WindowHandle& browse) { return browse.window().rowCount(browse.window().control("?BROWSE:1")); }
};

TEST_F(OtherStationsTest, AnOpenListFollowsTheChangesCommittedElsewhere) {
    sql(R"(INSERT INTO LOG (REQUISITION, BUYER) VALUES ('A', 5), ('B', 5), ('C', 5), ('D', 7), ('E', 5))");
    auto browse = openBrowse();
    browse.key(Qt::Key_Down).key(Qt::Key_Down);
    ASSERT_EQ(browse.highlighted("?BROWSE:1", 0), "C");
    ASSERT_EQ(trimmed(browse.text("?COUNTED")), "5");

    sql(R"(DELETE FROM LOG WHERE REQUISITION = 'C')");
    robot.settle();
    EXPECT_EQ(rows(browse), 5) << "until the second has passed the list shows what it read";
    EXPECT_TRUE(secondPassesUntil([&] { return rows(browse) == 4; })) << "the entry gone elsewhere leaves the list";
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "D") << "the highlight lands beside it";
    EXPECT_EQ(trimmed(browse.text("?COUNTED")), "4");

    const struct {
        const char* file;
        const char* change;
        int rows;
        const char* count;
        int column; // of the highlighted row, which stays on D
        const char* shows;
    } changes[] = {
        {"LOG.sqlite", R"(DELETE FROM LOG WHERE REQUISITION = 'A')", 3, "3", 0, "D"},
        {"LOG.sqlite", R"(INSERT INTO LOG (REQUISITION, BUYER) VALUES ('AA', 5))", 4, "4", 0, "D"},
        {"BUYER.sqlite", R"(UPDATE BUYER SET NAME = 'Renamed' WHERE ID = 7)", 4, "4", 1, "Renamed"},
    };
    for (const auto& c : changes) {
        sql(c.file, c.change);
        EXPECT_TRUE(secondPassesUntil([&] {
            return rows(browse) == c.rows && browse.highlighted("?BROWSE:1", c.column) == c.shows;
        })) << c.change;
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "D") << c.change;
        EXPECT_EQ(trimmed(browse.text("?COUNTED")), c.count) << c.change;
    }
    browse.key(Qt::Key_Home);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "AA") << "the entry added elsewhere is listed in its place";
}

} // namespace
