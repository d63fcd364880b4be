// SPDX-License-Identifier: GPL-3.0-or-later
// Find in the log browse as a user works it, by the keyboard alone: Ctrl+F, the text typed, Enter and
// F3 stepping through the entries that hold it, Shift+F3 back, the search going on from the start
// past the end, and F3 going on in the list once the window has closed.
#include "support/ProcedureFixture.h"
#include "support/Robot.h"

#include <gtest/gtest.h>

namespace {

using support::WindowHandle;

// Three vendors hold "steel" in some case, one in a word of its own; the rest do not.
const char* const kEntries = "INSERT INTO LOG (REQUISITION, BUYER, VENDOR, PO_NUMBER) VALUES "
                             "('R1', 5, 'Acme', 'P1'), ('R2', 5, 'Stainless STEEL', 'P2'), ('R3', 7, 'Bolts', 'P3'),"
                             "('R4', 7, 'Steelworks', 'P4'), ('R5', 5, 'Nuts', 'PSTEEL'), ('R6', 7, 'Wood', 'P6')";

class FindTest : public support::ProcedureFixture {
protected:
    FindTest() : ProcedureFixture({.log = kEntries}) {}
    // Ctrl+F in the list, the text typed into the find window.
    WindowHandle openFind(WindowHandle& browse, const std::string& text) {
        browse.click("?BROWSE:1");
        browse.key(Qt::Key_F, Qt::ControlModifier);
        auto finder = robot.window("Find");
        finder.typeKeys(text);
        return finder;
    }
};

TEST_F(FindTest, EnterAndF3StepThroughTheHoldersAndTheSearchGoesOnFromTheStart) {
    auto browse = openBrowse();
    auto finder = openFind(browse, "steel");
    EXPECT_TRUE(finder.widget("?FIND:TEXT")->hasFocus());
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* highlighted;
        const char* status;
    } steps[] = {
        {Qt::Key_Return, Qt::NoModifier, "R2", "Found: steel"},
        {Qt::Key_F3, Qt::NoModifier, "R4", "Found: steel"},
        {Qt::Key_Return, Qt::NoModifier, "R5", "Found: steel"}, // the PO number holds it
        {Qt::Key_F3, Qt::NoModifier, "R2", "Continued from the start"},
        {Qt::Key_F3, Qt::ShiftModifier, "R5", "Continued from the end"},
        {Qt::Key_F3, Qt::ShiftModifier, "R4", "Found: steel"},
    };
    for (const auto& step : steps) {
        finder.key(step.key, step.modifiers);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), step.highlighted) << step.highlighted;
        EXPECT_EQ(status(), step.status) << step.highlighted;
        EXPECT_TRUE(finder.isOpen());
    }
    finder.key(Qt::Key_Escape);
    EXPECT_FALSE(robot.hasWindow("Find"));
    EXPECT_TRUE(browse.widget("?BROWSE:1")->hasFocus()) << "the keys back in the list";
    browse.key(Qt::Key_F3);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R5") << "the last text, in the list";
    browse.key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R4");
}

TEST_F(FindTest, ATextNobodyHoldsIsSaidAndTheHighlightStays) {
    auto browse = openBrowse();
    browse.clickRow("?BROWSE:1", 2);
    auto finder = openFind(browse, "copper");
    finder.key(Qt::Key_Return);
    EXPECT_EQ(status(), "Not found: copper");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R3");
    // The buyer's name is a column of the list too.
    finder.type("?FIND:TEXT", "BUYER 7").key(Qt::Key_Return);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R4");
    finder.press("?FIND:CLOSE");
    EXPECT_FALSE(robot.hasWindow("Find"));
}

TEST_F(FindTest, ThePopupMenuOpensTheFindWindowWithTheLastText) {
    auto browse = openBrowse();
    auto finder = openFind(browse, "wood");
    finder.key(Qt::Key_Return);
    finder.key(Qt::Key_Escape);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R6");
    browse.choosePopup("?BROWSE:1", 0, "Find\u2026");
    auto again = robot.window("Find");
    EXPECT_EQ(again.text("?FIND:TEXT"), "wood");
    again.press("?FIND:NEXT");
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R6");
    EXPECT_EQ(status(), "Found: wood");
}

} // namespace
