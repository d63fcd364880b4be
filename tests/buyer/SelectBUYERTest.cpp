// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer picker as a user meets it: filling, the step locator, choosing, cancelling, an empty file,
// the thumb, paging and resizing.
#include "buyer/SelectBUYER.h"

#include "app/MessageTable.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "gui/Events.h"
#include "support/Robot.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the buyer picker on its own, without the frame or the log form, and checks what it shows
// and what it hands back. Tests add buyers through the file manager, open the picker with
// openPicker(), work it with keys or buttons, and close it. The call to the picker ends only when
// its window does; the code after it then copies the answer from the globals into the fixture,
// where the tests read it. The files must be open before the first buyer is added, which SetUp()
// sees to.
class SelectBUYERTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The messages are loaded first and the dictionary is set up before its files are opened;
        // TearDown() goes the opposite way, closing the files before it releases the dictionary
        // and the messages.
        ErrorManager.init(messageTable());
        InitDictionary();
        ASSERT_EQ(BuyerRelations.open(), framework::level::GoAhead);
    }
    void TearDown() override {
        robot.settle();
        BuyerRelations.close();
        ReleaseDictionary();
        ErrorManager.release();
    }
    // Inserts through the BUYER buffer, which afterwards still holds the last buyer; openPicker()
    // sets the ID anew for that reason. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    void addBuyers(std::initializer_list<int> ids) {
        for (int id : ids) {
            BUYER.ID.set(id);
            BUYER.NAME.set("Buyer " + std::to_string(id));
            ASSERT_EQ(BuyerFileManager.insert(), framework::level::GoAhead);
        }
    }
    // Opens the picker as the log form does, and keeps what it hands back.
    support::WindowHandle openPicker(int leftInBuyerId = 0) {
        // Plays the part of the calling procedure: the request is set just before the call, and
        // the answer is copied straight after it, before anything else can alter the globals.
        robot.start([this, leftInBuyerId] {
            BUYER.ID.set(leftInBuyerId);
            PendingRequest = RequestSelect;
            SelectBUYER();
            response = LastResponse;
            chosenId = static_cast<int>(BUYER.ID.value());
            chosenName = BUYER.NAME.text();
            ended = true;
        });
        return robot.window("Select a BUYER Record");
    }
    int highlightedId(support::WindowHandle& picker) {
        auto& w = picker.window();
        const int list = w.control("?BROWSE:1");
        const std::string cell = w.cell(list, w.selection(list), 0);
        // The cell is padded text, so "007" becomes 7; an empty cell gives -1 instead of making
        // stoi throw.
        return cell.empty() ? -1 : std::stoi(cell);
    }

    // Members are destroyed in reverse order, so the folder outlives the clock and the robot
    // declared after it.
    support::TempFolder folder;
    support::TestClock testClock;
    support::Robot robot;
    int response = 0;
    // No buyer in these tests has code -1, so it shows that nothing was handed back yet.
    int chosenId = -1;
    std::string chosenName;
    bool ended = false;
};

TEST_F(SelectBUYERTest, TypingADigitStepsDownAndLocatesTheFirstCodeThatStartsWithIt) {
    // The match goes by the number without its leading zeros: the list shows 50 as "050", yet
    // typing 5 finds it.
    addBuyers({5, 7, 50, 51});
    const struct {
        int downs; // moves from the first row before typing
        Qt::Key key;
        int expected;
    } cases[] = {
        {0, Qt::Key_5, 5},  // 7 does not start with 5: back to the first code not below 5
        {0, Qt::Key_7, 7},  // the next row starts with 7
        {2, Qt::Key_5, 51}, // from 50 the next row, 51, starts with 5
        {3, Qt::Key_5, 51}, // on the last row there is no next row, and 51 starts with 5
    };
    for (const auto& c : cases) {
        // A fresh picker for each case, since it opens on the lowest code and the number of moves
        // counts from there.
        auto picker = openPicker();
        for (int i = 0; i < c.downs; ++i) {
            picker.key(Qt::Key_Down);
        }
        picker.key(c.key);
        EXPECT_EQ(highlightedId(picker), c.expected) << c.downs << " down, then " << QTest::toString(c.key);
        picker.press("?CLOSE");
    }
}

TEST_F(SelectBUYERTest, ItOpensOnTheLowestCodeAndHandsBackExactlyTheChosenRow) {
    // Added out of order, and opened with 300 left in the ID, which is a code that exists: a
    // picker that started from the caller's value would open on 300 instead of 7.
    addBuyers({42, 7, 300});
    auto picker = openPicker(300);
    EXPECT_EQ(highlightedId(picker), 7) << "whatever the caller left in BUY:ID";
    EXPECT_EQ(picker.text("?SELECT:2"), "&Select");
    picker.key(Qt::Key_Down);
    // Another user renames the buyer after the row was read: the choice is the row as shown.
    testfiles::OtherConnection("BUYER.sqlite").exec("UPDATE BUYER SET NAME = 'Renamed' WHERE ID = 42");
    picker.key(Qt::Key_Return);
    EXPECT_TRUE(ended);
    EXPECT_EQ(response, ResponseCompleted);
    EXPECT_EQ(chosenId, 42);
    EXPECT_EQ(chosenName, "Buyer 42");
}

TEST_F(SelectBUYERTest, TheCloseBoxAndCloseGiveResponseCancelled) {
    addBuyers({1});
    for (bool closeBox : {true, false}) {
        // The flag stays true from the first pass, so it is cleared before the picker opens again.
        ended = false;
        auto picker = openPicker();
        if (closeBox) {
            picker.window().widget()->close();
            // The close goes to the Qt widget directly and not through the robot, so the test
            // itself waits for it to take effect.
            robot.settle();
        } else {
            picker.press("?CLOSE");
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(response, ResponseCancelled);
    }
}

TEST_F(SelectBUYERTest, OnAnEmptyFileSelectIsDisabledAndEnterOrDoubleClickDoNothing) {
    auto picker = openPicker();
    EXPECT_FALSE(picker.isEnabled("?SELECT:2"));
    picker.key(Qt::Key_Return);
    // The last argument makes it a double click, which must choose nothing when there is no row
    // under it.
    picker.click("?BROWSE:1", Qt::LeftButton, true);
    picker.key(Qt::Key_7);
    EXPECT_FALSE(ended);
    picker.press("?CLOSE");
    EXPECT_EQ(response, ResponseCancelled);
}

TEST_F(SelectBUYERTest, TheThumbShowsWhereTheHighlightedCodeLiesAndADragPositionsTheList) {
    addBuyers({10, 20, 110});
    auto picker = openPicker();
    auto* bar = picker.widget("?BROWSE:1")->findChild<QScrollBar*>();
    ASSERT_TRUE(bar);
    // The thumb shows how far the code lies between the lowest and the highest: for 20 among 10 to
    // 110 that is 10 of 100, so 10 percent.
    const std::pair<int, int> expected[] = {{10, 1}, {20, 10}, {110, 100}}; // 0 is shown as 1
    for (const auto& [id, percent] : expected) {
        EXPECT_EQ(highlightedId(picker), id);
        EXPECT_EQ(bar->value(), percent) << id;
        picker.key(Qt::Key_Down);
    }
    // A drag works the other way and takes the first code not below the position: 50 percent is
    // 60, which leads to 110, and 9 percent is 19, which leads to 20. A value of 1 counts as the
    // very top and gives 10, not the 20 that 11 would lead to.
    const std::pair<int, int> drags[] = {{50, 110}, {1, 10}, {100, 110}, {9, 20}, {10, 20}};
    for (const auto& [percent, id] : drags) {
        // Holding the slider down while the value changes and then letting go is how a drag with
        // the mouse reaches the list.
        bar->setSliderDown(true);
        bar->setValue(percent);
        bar->setSliderDown(false);
        robot.settle();
        EXPECT_EQ(highlightedId(picker), id) << "drag to " << percent;
    }
    picker.press("?CLOSE");
}

TEST_F(SelectBUYERTest, WithOneBuyerTheThumbIsInTheMiddle) {
    addBuyers({5});
    auto picker = openPicker();
    // The lowest and highest code are the same here, so there is no range to take a share of, and
    // the thumb is expected at 50.
    EXPECT_EQ(picker.widget("?BROWSE:1")->findChild<QScrollBar*>()->value(), 50);
    picker.press("?CLOSE");
}

TEST_F(SelectBUYERTest, ThePageHoldsWhatTheListShowsAndMovesAPageOrARowAtATime) {
    for (int id = 1; id <= 60; ++id) {
        addBuyers({id});
    }
    auto picker = openPicker();
    auto& w = picker.window();
    const int list = w.control("?BROWSE:1");
    const int page = w.pageSize(list);
    // The steps below need a list that shows several rows but not all 60; otherwise nothing would
    // scroll and the checks would prove little.
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 60);
    EXPECT_EQ(w.rowCount(list), page) << "only the visible page is held";
    for (int i = 1; i < page; ++i) {
        picker.key(Qt::Key_Down);
    }
    EXPECT_EQ(highlightedId(picker), page);
    picker.key(Qt::Key_Down);
    EXPECT_EQ(highlightedId(picker), page + 1) << "past the edge one more row is read";
    // The page moved by a single row, so 1 has dropped off the top and 2 is first.
    EXPECT_EQ(w.cell(list, 0, 0), "002");
    picker.key(Qt::Key_End);
    EXPECT_EQ(highlightedId(picker), 60);
    picker.key(Qt::Key_PageUp);
    // End shows the last page and PageUp the one before it, which starts at 60 - 2 * page + 1.
    // With a page of 10 that is 41; adding 1000 and dropping the first digit gives "041", padded
    // as the list shows it. Two whole pages must fit into the 60 buyers for this.
    EXPECT_EQ(w.cell(list, 0, 0), std::to_string(1000 + 60 - 2 * page + 1).substr(1));
    picker.key(Qt::Key_Home);
    EXPECT_EQ(highlightedId(picker), 1);
    picker.press("?CLOSE");
}

TEST_F(SelectBUYERTest, TheWindowKeepsItsDesignedSizeAsTheMinimumAndStretchesByTheRule) {
    addBuyers({1});
    auto picker = openPicker();
    auto& w = picker.window();
    QWidget* root = w.widget();
    const QSize designed = w.designedSize();
    EXPECT_EQ(root->minimumSize(), designed);
    // The positions are taken before the window grows, as the base for the comparison.
    const QRect list = w.widget(w.control("?BROWSE:1"))->geometry();
    const QRect close = w.widget(w.control("?CLOSE"))->geometry();
    const QRect select = w.widget(w.control("?SELECT:2"))->geometry();
    root->resize(designed + QSize(100, 60));
    robot.settle();
    // The list takes up all the extra room, 100 wider and 60 taller, while the buttons keep their
    // size and move with the lower right corner.
    EXPECT_EQ(w.widget(w.control("?BROWSE:1"))->geometry(), list.adjusted(0, 0, 100, 60));
    EXPECT_EQ(w.widget(w.control("?CLOSE"))->geometry(), close.translated(100, 60));
    EXPECT_EQ(w.widget(w.control("?SELECT:2"))->geometry(), select.translated(100, 60));
    EXPECT_GT(w.pageSize(w.control("?BROWSE:1")), 0);
    picker.press("?CLOSE");
}

} // namespace
