// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's start and the log form's OK cost on the server, in round trips: the opens of both
// files send their checks of the catalogue together, and the OK looks its buyer up once, writes the
// entry with its BEGIN and then its COMMIT, and the list reads its page with its figures and the
// thumb's ends.
#include "log/LogFixture.h"
#include "storage/ServerDriver.h"
#include "support/TestFiles.h"

#include <QMessageBox>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

class FormTripsTest : public logtests::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        if (!support::onServer()) {
            GTEST_SKIP() << "the embedded files make no round trips";
        }
        // Entries after the new one fill the list's page, as in a log of some use.
        std::string values;
        for (int i = 10; i < 40; ++i) {
            values += std::string(values.empty() ? "" : ", ") + "('S-" + std::to_string(i) + "', 5, '1999-06-01')";
        }
        sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN) VALUES " + values);
    }
    static std::int64_t trips(const std::function<void()>& work) {
        const std::int64_t before = runtime::serverRoundTrips();
        work();
        return runtime::serverRoundTrips() - before;
    }
};

// The frame opens LOG and BUYER before it shows: each file's look for its table goes with the wait
// for a repair, and all its checks of the catalogue with one more round trip.
TEST_F(FormTripsTest, TheStartOpensBothFilesInFourRoundTrips) {
    robot.endProgram();
    EXPECT_EQ(trips([&] { robot.startProgram(); }), 4);
}

// A code accepted is looked up once, and the OK looks it up once more: the form's rule and the write
// take the buyer it has just found.
TEST_F(FormTripsTest, TheFormsOkLooksTheBuyerUpOnceWritesInTwoRoundTripsAndTheListReadsInOne) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.typeKeys("REQ-1").key(Qt::Key_Tab);
    EXPECT_EQ(trips([&] { form.typeKeys("7").key(Qt::Key_Tab); }), 1);
    EXPECT_EQ(form.text("?BUY:NAME"), "Buyer 7");
    form.type("?LOG:VENDOR", "Acme Supply");
    EXPECT_EQ(trips([&] {
                  form.press("?OK");
                  robot.settle();
              }),
              4)
        << "the buyer, the BEGIN with the insert, the COMMIT, the list's page";
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("REQ-1", "BUYER"), "7");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "REQ-1");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 1), "Buyer 7");
}

// The buyer found as its code was typed is looked up again at OK: one that another station has
// deleted since is not taken for there, and nothing is written.
TEST_F(FormTripsTest, ABuyerDeletedElsewhereAfterItsCodeWasTypedStopsTheOk) {
    auto browse = openBrowse();
    browse.press("?INSERT:2");
    auto form = robot.window("Adding a LOG Record");
    form.typeKeys("REQ-1").key(Qt::Key_Tab);
    form.typeKeys("7").key(Qt::Key_Tab);
    ASSERT_EQ(form.text("?BUY:NAME"), "Buyer 7");
    sql("BUYER.sqlite", "DELETE FROM BUYER WHERE ID = 7");
    form.press("?OK");
    auto picker = robot.window("Select a BUYER Record");
    picker.press("?CLOSE");
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(form.text("?BUY:NAME"), "");
    EXPECT_EQ(stored("REQ-1", "BUYER"), "(none)");
    form.press("?CANCEL");
    robot.answer(QMessageBox::No);
}

} // namespace
