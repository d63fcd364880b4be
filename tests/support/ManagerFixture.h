// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture for the managers on their own, below the dictionary and the program: a fresh data folder,
// message boxes scripted, the clock and the halt under the test's control, and an error manager of the
// test's own over the messages the managers raise.
#pragma once

#include "framework/ErrorManager.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace support {

// The messages the managers raise, by the numbers they raise them with, worded as the program words them.
std::vector<framework::Message> managerMessages();

class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override { errors.init(managerMessages()); }
    void TearDown() override { errors.release(); }

    // The text of the last message box shown, or "" when none was.
    std::string lastMessage() const { return boxes.shown().empty() ? std::string() : boxes.shown().back().text; }

    TempFolder folder;
    ScriptedMessageBoxes boxes;
    TestClock testClock;
    HaltCatcher haltCatcher;
    framework::ErrorManager errors;
};

} // namespace support
