// SPDX-License-Identifier: GPL-3.0-or-later
// The shapes of the log browse, the log form and the frame: designed, grown, maximised and restored,
// and the frame's own size while its windows are tiled and cascaded; the log list's thumb, its
// horizontal scrolling and where a double click acts.
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "support/ProcedureFixture.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using runtime::ControlKind;
using support::WindowHandle;

// Entries R99-0001 on, with keys that share long prefixes and every fifth due date empty.
std::string numberedEntries(int count) {
    // The recursion counts i from 1 to count. For i = 3 it gives R99-0003, buyer 3, Vendor 03,
    // PO-1999-3 and due date 1999-06-04; for i = 5 the due date is empty. Requisitions and vendors
    // are padded with zeros, so their text order is the order of the numbers. The PO numbers are
    // not: PO-1999-10 sorts before PO-1999-2.
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
           ") INSERT INTO LOG (REQUISITION, BUYER, VENDOR, PO_NUMBER, DUE_DATE) "
           "SELECT printf('R99-%04d', i), i, printf('Vendor %02d', i), 'PO-1999-' || i, "
           "CASE WHEN i % 5 = 0 THEN '' ELSE date('1999-06-01', '+' || i || ' days') END FROM n";
}

class LayoutTest : public support::ProcedureFixture {
protected:
    // The tests below count on exactly fifty entries: End leads to R99-0050, and the thumb
    // positions they expect are worked out from that number. Only buyer 5 is on file.
    LayoutTest() : ProcedureFixture({.buyers = {{5, "Buyer 5"}}, .log = numberedEntries(50)}) {}
    // Keyed by use name, two of these maps can be compared whole, so a single control that is a
    // pixel off makes them differ. Controls without a widget are left out.
    static std::map<std::string, QRect> rects(runtime::Window& w) {
        std::map<std::string, QRect> result;
        for (int control : w.controls()) {
            if (QWidget* widget = w.widget(control)) {
                result[w.use(control)] = widget->geometry();
            }
        }
        return result;
    }
    // What holds at every size: each control lies inside the window, nothing but the sheet that holds
    // it overlaps a list, and the entries and displays keep their order across each line.
    static void expectSound(runtime::Window& w, const std::string& shape) {
        // The controls are measured against the parent of the first one, which takes them to be
        // children of the same widget, with their rectangles in the same coordinates. The window
        // must have at least one control.
        const QRect inside = w.widget(w.controls().front())->parentWidget()->rect();
        // The lists are gathered in a pass of their own, because a control may come before the
        // list it is compared with.
        std::vector<QRect> lists;
        for (int control : w.controls()) {
            if (w.controlDef(control)->kind == ControlKind::List) {
                lists.push_back(w.widget(control)->geometry());
            }
        }
        for (int control : w.controls()) {
            const auto kind = w.controlDef(control)->kind;
            QWidget* widget = w.widget(control);
            // A sheet encloses its list, and a list would overlap itself, so neither goes through
            // the comparison.
            if (!widget || kind == ControlKind::Sheet || kind == ControlKind::List) {
                continue;
            }
            EXPECT_TRUE(inside.contains(widget->geometry())) << shape << ": " << w.use(control) << " leaves the window";
            for (const QRect& list : lists) {
                EXPECT_FALSE(list.intersects(widget->geometry()))
                    << shape << ": " << w.use(control) << " over the list";
            }
        }
    }

    // The list's own scroll bar, the one whose thumb tells where the page lies in the file.
    static QScrollBar* thumbBar(WindowHandle& browse) {
        // The search stops at direct children because the table inside the control has scroll bars
        // of its own, which lie deeper and would otherwise be found too.
        return browse.widget("?BROWSE:1")->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // Where on a scroll bar the middle of its thumb is when the thumb shows a value.
    static QPoint thumbAt(QScrollBar* bar, int value) {
        // The bar's state is copied into a style option with the wanted value in place of its own,
        // and the style is asked where it would draw the thumb. The bar itself does not move, so a
        // test can learn where to let go before it starts to drag.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.sliderPosition = value;
        option.sliderValue = value;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
    }
    // The number starts after the four characters "R99-", so R99-0050 gives 50. A highlight must
    // exist: on a text shorter than four characters substr throws.
    static int requisition(WindowHandle& browse) { return std::stoi(browse.highlighted("?BROWSE:1", 0).substr(4)); }
};

// Each shape, one after the other; the last ones must give back the designed window exactly.
struct Shape {
    const char* name;
    // This acts on the window's own widget and returns at once; the caller lets the events settle
    // before it measures.
    std::function<void(QWidget*, QSize designed)> apply;
    bool designed; // the window is back at its designed size
};

// The shapes build on one another, so their order matters. The two growths add up to 300 by 180
// pixels, and restoring after the second maximising must return to that size, not to the designed
// one. The last shape goes to the minimum size, which therefore has to be the designed size.
const Shape shapes[] = {
    {"designed", [](QWidget*, QSize) {}, true},
    {"maximised", [](QWidget* top, QSize) { top->showMaximized(); }, false},
    {"restored", [](QWidget* top, QSize) { top->showNormal(); }, true},
    {"grown", [](QWidget* top, QSize) { top->resize(top->size() + QSize(150, 90)); }, false},
    {"grown again", [](QWidget* top, QSize) { top->resize(top->size() + QSize(150, 90)); }, false},
    {"maximised after growing", [](QWidget* top, QSize) { top->showMaximized(); }, false},
    {"restored to grown", [](QWidget* top, QSize) { top->showNormal(); }, false},
    {"shrunk to designed", [](QWidget* top, QSize) { top->resize(top->minimumSize()); }, true},
};

TEST_F(LayoutTest, TheLogBrowseHoldsItsShapeAtEverySize) {
    auto* frame = robot.frame().window().widget();
    // The frame is enlarged first, so that the browse has room to grow inside it.
    frame->resize(1100, 800);
    robot.settle();
    auto browse = openBrowse();
    auto& w = browse.window();
    const int list = w.control("?BROWSE:1");
    auto* table = browse.widget("?BROWSE:1")->findChild<QTableView*>();
    // The measures to compare with are taken before the first shape is applied.
    const auto designed = rects(w);
    const int designedPage = w.pageSize(list);
    const QRect vendor = designed.at("?LOG:VENDOR");
    for (const Shape& shape : shapes) {
        shape.apply(w.widget(), w.designedSize());
        robot.settle();
        expectSound(w, shape.name);
        const auto now = rects(w);
        // expectSound compares controls with lists and not with one another, so the vendor locator
        // and the buttons need a check of their own.
        for (const char* button : {"?INSERT:2", "?CHANGE:2", "?DELETE:2"}) {
            EXPECT_FALSE(now.at("?LOG:VENDOR").intersects(now.at(button))) << shape.name << ": vendor over " << button;
        }
        // The vendor locator scales from its designed width, never from the width it has now.
        const double ratio = double(w.size().width()) / w.designedSize().width();
        // In a window 1.5 times its designed width the locator must be 1.5 times its designed
        // width too, give or take a pixel for rounding. Scaling from the current width would let
        // the rounding pile up from shape to shape.
        EXPECT_NEAR(now.at("?LOG:VENDOR").width(), vendor.width() * ratio, 1.0) << shape.name;
        // A page with room for 60 rows still shows 50, since there are no more entries; a page of
        // 20 must be full.
        EXPECT_EQ(w.rowCount(list), std::min(w.pageSize(list), 50)) << shape.name << ": the page fills the list";
        // With rows 20 pixels high and 110 pixels to show them in, a page may count five rows at
        // most, as a sixth would be cut.
        EXPECT_LE(w.pageSize(list) * table->verticalHeader()->defaultSectionSize(), table->viewport()->height())
            << shape.name << ": only whole rows";
        if (shape.designed) {
            // The comparison is exact, without the pixel allowed above, so any drift from the
            // growing and shrinking shows here.
            EXPECT_EQ(now, designed) << shape.name;
            EXPECT_EQ(w.pageSize(list), designedPage) << shape.name;
        }
        // The default button is the one Return presses, and changing the window's size must not
        // hand that role to another.
        EXPECT_TRUE(static_cast<QPushButton*>(browse.widget("?CHANGE:2"))->isDefault()) << shape.name;
        EXPECT_EQ(w.focus(), list) << shape.name << ": the list keeps the focus, so the arrows still move in it";
    }
}

TEST_F(LayoutTest, TheLogFormHoldsItsShapeAtEverySize) {
    auto browse = openBrowse();
    browse.press("?CHANGE:2");
    auto form = robot.window("Changing a LOG Record");
    auto& w = form.window();
    const auto designed = rects(w);
    for (const Shape& shape : shapes) {
        shape.apply(w.widget(), w.designedSize());
        robot.settle();
        expectSound(w, shape.name);
        const auto now = rects(w);
        // The name is measured against the code beside it, since expectSound would not notice if
        // the two ran into each other.
        EXPECT_GE(now.at("?BUY:NAME").left(), now.at("?LOG:BUYER").right()) << shape.name << ": name right of code";
        if (shape.designed) {
            EXPECT_EQ(now, designed) << shape.name;
        }
    }
    form.press("?CANCEL");
}

TEST_F(LayoutTest, TheFrameKeepsItsDesignedSizeAndToolbarWhileItsWindowsAreArranged) {
    auto& frame = robot.frame().window();
    auto* main = static_cast<QMainWindow*>(frame.widget());
    auto* toolbar = main->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    // The 22 here and the 400 below are design measures, turned into pixels by the frame's own
    // conversion, so the checks do not depend on how many pixels a unit takes.
    EXPECT_EQ(toolbar->height(), frame.pixelsY(22));
    EXPECT_EQ(main->width(), frame.pixelsX(400));
    const auto buttons = toolbar->findChildren<QToolButton*>();
    EXPECT_GE(buttons.size(), 13);
    for (QToolButton* button : buttons) {
        // Qt gives a toolbar an extension button of its own as a direct child, for what does not
        // fit. It is passed over, and the buttons that sit in a widget on the toolbar are
        // measured.
        if (button->parentWidget() != toolbar) {
            // isVisibleTo asks whether the button would show if the frame did. Its rectangle is in
            // its parent's coordinates, so the parent is what it must fit in.
            EXPECT_TRUE(button->isVisibleTo(main) && button->parentWidget()->rect().contains(button->geometry()))
                << button->toolTip().toStdString() << " is cut off";
        }
    }
    const QSize designed = main->size();
    openBrowse();
    openBrowse();
    // Tile comes twice so that it is also tried on windows that have been cascaded.
    for (const char* item : {"Tile", "Cascade", "Tile"}) {
        robot.menu("Window", item);
        EXPECT_EQ(main->size(), designed) << item;
        EXPECT_EQ(toolbar->height(), frame.pixelsY(22)) << item;
    }
}

// Each new window opens a step down and right of the last, but never reaches past the frame's area
// where it would fit inside it.
TEST_F(LayoutTest, ANewWindowOpensInsideTheFramesArea) {
    auto* mdi = static_cast<QMainWindow*>(robot.frame().window().widget())->findChild<QMdiArea*>();
    ASSERT_TRUE(mdi);
    // Several windows are opened because the steps down and right add up, and it is a later window
    // that would be the first to reach past the edge.
    for (int i = 0; i < 4; ++i) {
        openBrowse();
    }
    const QSize area = mdi->viewport()->size();
    for (QMdiSubWindow* child : mdi->subWindowList()) {
        const QRect placed = child->geometry();
        EXPECT_GE(placed.x(), 0);
        EXPECT_GE(placed.y(), 0);
        // A window wider than the area cannot fit wherever it is put, so its right edge is not
        // checked; the height is treated the same way.
        if (placed.width() <= area.width()) {
            // QRect counts right() as the last pixel inside: a window at 100 that is 700 wide ends
            // at 799, which just fits an area of 800.
            EXPECT_LE(placed.right(), area.width() - 1) << "past the right edge";
        }
        if (placed.height() <= area.height()) {
            EXPECT_LE(placed.bottom(), area.height() - 1) << "past the bottom edge";
        }
    }
}

TEST_F(LayoutTest, TheThumbMovesWithTheHighlightInEveryOrder) {
    auto browse = openBrowse();
    auto* bar = thumbBar(browse);
    for (int tab = 1; tab <= 5; ++tab) {
        browse.selectTab("?CURRENTTAB", tab);
        // The focus goes to the list after the change of tab, so that the Down keys reach it.
        browse.window().select(browse.window().control("?BROWSE:1"));
        // The first reading and 49 presses make fifty, one for each entry from first to last.
        std::vector<int> thumbs{bar->value()};
        for (int i = 1; i < 50; ++i) {
            browse.key(Qt::Key_Down);
            thumbs.push_back(bar->value());
        }
        // Sorted here allows equal neighbours: the thumb may stay where it is for a step but may
        // not go back.
        EXPECT_TRUE(std::is_sorted(thumbs.begin(), thumbs.end())) << "tab " << tab << ": never back";
        EXPECT_LE(thumbs.front(), 2) << "tab " << tab;
        EXPECT_EQ(thumbs.back(), 100) << "tab " << tab;
        // At least twenty different places in fifty readings rule out a thumb that jumps from the
        // start to the end, while entries with close keys may still share a place.
        EXPECT_GE(std::set<int>(thumbs.begin(), thumbs.end()).size(), 20u) << "tab " << tab << ": it moves";
    }
}

// The thumb lays the entries between the first and the last: once an entry beyond the last is added
// or goes, elsewhere or here, the same entry stands elsewhere on the line.
TEST_F(LayoutTest, TheThumbsLineFollowsTheLastEntryAddedAndGone) {
    auto browse = openBrowse();
    auto* bar = thumbBar(browse);
    browse.selectTab("?CURRENTTAB", 1);
    browse.window().select(browse.window().control("?BROWSE:1"));
    browse.key(Qt::Key_End);
    ASSERT_EQ(requisition(browse), 50);
    ASSERT_EQ(bar->value(), 100);
    const struct {
        const char* change;
        int last;      // the requisition End goes to
        // With R99-0100 as the last entry, number 50 lies 49 steps along a line of 99, about 49 in
        // 100, hence 40 to 60. Once that entry is deleted, number 50 is the last again and must
        // stand at exactly 100.
        int low, high; // where R99-0050 stands
    } changes[] = {
        {"INSERT INTO LOG (REQUISITION, BUYER) VALUES ('R99-0100', 5)", 100, 40, 60},
        {"DELETE FROM LOG WHERE REQUISITION = 'R99-0100'", 50, 100, 100},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // The change goes straight to the database, past the open browse, as one made by another
        // user would.
        sql(c.change);
        testClock.advance(1000); // the change elsewhere is heard of, and the list reads again
        robot.settle();
        browse.key(Qt::Key_End);
        EXPECT_EQ(requisition(browse), c.last);
        EXPECT_EQ(bar->value(), 100);
        // From R99-0100 one Up is enough, as nothing lies between it and R99-0050. After the
        // deletion End is already there and the loop does not run.
        while (requisition(browse) > 50) {
            browse.key(Qt::Key_Up);
        }
        EXPECT_GE(bar->value(), c.low);
        EXPECT_LE(bar->value(), c.high);
    }
}

TEST_F(LayoutTest, ADragOfTheThumbLandsWhereItWasLetGoAndAClickMovesNothing) {
    auto browse = openBrowse();
    auto* bar = thumbBar(browse);
    for (int tab : {1, 3}) { // by requisition and by vendor, where the order is the entries' numbers
        browse.selectTab("?CURRENTTAB", tab);
        // The press must land on the thumb itself for the drag to begin, so its place is worked
        // out from the bar's present value.
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumbAt(bar, bar->value()));
        QTest::mouseMove(bar, thumbAt(bar, 80));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumbAt(bar, 80));
        robot.settle();
        // On a line from 1 to 50 the place 80 falls at 1 + 0.8 * 49, about 40. The allowance
        // covers the whole pixels the mouse moves in.
        EXPECT_NEAR(requisition(browse), 40, 3) << "tab " << tab;
        EXPECT_NEAR(bar->value(), 80, 4) << "tab " << tab;
    }
    browse.selectTab("?CURRENTTAB", 1);
    browse.window().select(browse.window().control("?BROWSE:1"));
    // Four presses lead from the first entry to R99-0005, so the highlight is away from the start,
    // where a click that moved it could go unnoticed.
    for (int i = 0; i < 4; ++i) {
        browse.key(Qt::Key_Down);
    }
    // The text of the top row is kept as well as the thumb's value, because the page could scroll
    // while the highlight stays on the same entry.
    const std::string top = browse.window().cell(browse.window().control("?BROWSE:1"), 0, 0);
    const int thumb = bar->value();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, thumbAt(bar, thumb));
    robot.settle();
    EXPECT_EQ(requisition(browse), 5);
    EXPECT_EQ(browse.window().cell(browse.window().control("?BROWSE:1"), 0, 0), top);
    EXPECT_EQ(bar->value(), thumb);
}

TEST_F(LayoutTest, TheListKeepsItsHorizontalScrollWhileTheHighlightMoves) {
    auto browse = openBrowse();
    auto* table = browse.widget("?BROWSE:1")->findChild<QTableView*>();
    QScrollBar* across = table->horizontalScrollBar();
    ASSERT_TRUE(across->isVisible());
    // The click lands near the right end of the bar, beyond the thumb, which moves the columns on.
    QTest::mouseClick(across, Qt::LeftButton, Qt::NoModifier, QPoint(across->width() - 30, across->height() / 2));
    robot.settle();
    const int scrolled = across->value();
    // At zero the comparisons below would also hold for a list that jumps back to its left edge,
    // so the test needs a real scroll first.
    ASSERT_GT(scrolled, 0);
    // Down and Up stay on the page, while PageDown and End make the list show other entries. Home
    // comes last and brings back the first page, which the click below relies on.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home}) {
        browse.key(key);
        EXPECT_EQ(across->value(), scrolled) << "after key " << key;
    }
    // Rows count from zero, so row 3 of the first page is the fourth entry.
    browse.clickRow("?BROWSE:1", 3);
    EXPECT_EQ(requisition(browse), 4);
    EXPECT_EQ(across->value(), scrolled) << "after a click on a row";
}

TEST_F(LayoutTest, ADoubleClickActsOnlyOnARow) {
    auto browse = openBrowse();
    auto* table = browse.widget("?BROWSE:1")->findChild<QTableView*>();
    // The points are worked out once, before the first click, while the table and its bars stand
    // as they opened.
    const struct {
        const char* where;
        QWidget* widget;
        QPoint point;
    } places[] = {
        {"the header", table->horizontalHeader()->viewport(), QPoint(20, table->horizontalHeader()->height() / 2)},
        {"the thumb's scroll bar", thumbBar(browse), thumbAt(thumbBar(browse), thumbBar(browse)->value())},
        {"the scroll bar across", table->horizontalScrollBar(), QPoint(table->horizontalScrollBar()->width() / 2, 5)},
    };
    for (const auto& place : places) {
        QTest::mouseDClick(place.widget, Qt::LeftButton, Qt::NoModifier, place.point);
        robot.settle();
        EXPECT_FALSE(robot.hasWindow("Changing a LOG Record")) << place.where;
        // If a form did open, it is cancelled so that the next place starts from the browse again
        // and is judged on its own.
        if (robot.hasWindow("Changing a LOG Record")) {
            robot.window("Changing a LOG Record").press("?CANCEL");
        }
    }
    // The last argument makes this a double click. Rows count from zero, so row 2 is R99-0003, and
    // the form must show that entry and not the one highlighted before.
    browse.clickRow("?BROWSE:1", 2, Qt::LeftButton, true);
    ASSERT_TRUE(robot.hasWindow("Changing a LOG Record")) << "a double click on a row changes it";
    EXPECT_EQ(robot.window("Changing a LOG Record").text("?LOG:REQUISITION"), "R99-0003");
    robot.window("Changing a LOG Record").press("?CANCEL");
}

} // namespace
