// SPDX-License-Identifier: GPL-3.0-or-later
// The real program started over a fresh data folder, for the tests that work its procedure windows:
// the welcome clicked away, buyers added, the log filled, and the program ended after each test.
#pragma once

#include "support/Robot.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace support {

// What a test finds when the program has started; the defaults are what most procedure tests need.
struct ProcedureStart {
    bool welcomeGone = true; // the welcome window clicked away
    // Added through the buyer file manager, in this order, before the test.
    std::vector<std::pair<int, std::string>> buyers = {{5, "Buyer 5"}, {7, "Buyer 7"}};
    std::string log = {}; // SQL run on LOG by another connection before the test, "" for none
};

class ProcedureFixture : public ::testing::Test {
protected:
    explicit ProcedureFixture(ProcedureStart start = {}) : m_start(std::move(start)) {}
    void SetUp() override;
    void TearDown() override;

    // Writes rows straight into a file, as another program or station could.
    void sql(const std::string& statement) { sql("LOG.sqlite", statement); }
    void sql(const char* file, const std::string& statement);
    // A new log browse, opened from the frame's menu.
    WindowHandle openBrowse();
    // The message the frame's status bar shows.
    std::string status();
    // What the server's administrator does: end every connection to the test's database (a restart
    // does), let nobody connect to it, or let them again.
    void endConnections();
    void allowConnections(bool allowed);

    TempFolder folder;
    TestClock testClock;
    HaltCatcher haltCatcher;
    Robot robot;

private:
    ProcedureStart m_start;
};

} // namespace support
