// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message table: every message the program can show, numbered once, at a level it knows.
#include "app/MessageTable.h"

#include "support/ManagerFixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(MessageTable, HoldsFortySixMessagesWithDistinctNumbersAndKnownLevels) {
    const auto table = messageTable();
    ASSERT_EQ(table.size(), 46u);
    std::set<int> numbers;
    for (const auto& message : table) {
        numbers.insert(message.number);
        EXPECT_TRUE(message.level == framework::level::Question || message.level == framework::level::Fatal ||
                    message.level == framework::level::Notice)
            << message.number;
        EXPECT_LE(message.title.size(), 255u);
        EXPECT_LE(message.text.size(), 255u);
    }
    EXPECT_EQ(numbers.size(), 46u);
    EXPECT_EQ(table.front().number, 18);
    EXPECT_EQ(table.back().number, 45);
}

// The managers' tests raise their messages from a table of their own: it must say what the program says.
TEST(MessageTable, HoldsEveryMessageOfTheManagersTestsAsTheyWordIt) {
    const auto table = messageTable();
    for (const auto& message : support::managerMessages()) {
        const auto found = std::find_if(table.begin(), table.end(),
                                        [&](const framework::Message& m) { return m.number == message.number; });
        ASSERT_NE(found, table.end()) << message.number;
        EXPECT_EQ(found->level, message.level) << message.number;
        EXPECT_EQ(found->title, message.title) << message.number;
        EXPECT_EQ(found->text, message.text) << message.number;
    }
}

} // namespace
