// SPDX-License-Identifier: GPL-3.0-or-later
// A test fixture with the program's services up over a fresh data folder: the message table loaded,
// the dictionary configured, message boxes scripted, the clock and the halt under the test's control.
#pragma once

#include "support/Scripted.h"

#include <gtest/gtest.h>
#include <optional>

namespace support {

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The text of the last message box shown, or "" when none was.
    std::string lastMessage() const;

    TempFolder folder;
    ScriptedMessageBoxes boxes;
    TestClock testClock;
    HaltCatcher haltCatcher;
};

} // namespace support
