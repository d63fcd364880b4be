// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's start and the log form's OK cost on the server, in round trips: the opens of both
// files send their checks of the catalogue together, and the OK looks its buyer up once, writes the
// entry with its BEGIN and then its COMMIT, with which the list reads its page, its figures and the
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
// take the buyer it has just found. The list's reads of the new entry (the page around it and the one
// before it from the row that was highlighted, the figures, the thumb's ends) go with the COMMIT, and
// show the file as it is after it.
TEST_F(FormTripsTest, TheFormsOkLooksTheBuyerUpOnceWritesInTwoRoundTripsAndTheListReadsWithTheCommit) {
    auto browse = openBrowse();
    browse.clickRow("?BROWSE:1", 3);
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
              3)
        << "the buyer, the BEGIN with the insert, the COMMIT with the list's page";
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(stored("REQ-1", "BUYER"), "7");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "REQ-1");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 1), "Buyer 7");
    std::string counted = browse.text("?COUNTED");
    counted.erase(0, counted.find_first_not_of(' '));
    EXPECT_EQ(counted, "31");
    // Its neighbours are those of the file: the entry after it in the list's order comes next.
    auto& w = browse.window();
    const int list = w.control("?BROWSE:1");
    const int at = w.selection(list);
    ASSERT_LT(at + 1, w.rowCount(list));
    EXPECT_EQ(w.cell(list, at + 1, 0), "S-10");
    // Nothing read ahead is left to be taken for a later read: a key goes on from what is shown.
    browse.key(Qt::Key_Down);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "S-10");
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
