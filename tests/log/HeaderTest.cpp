// SPDX-License-Identifier: GPL-3.0-or-later
// A click on a column's header in the log browse: a column that one of the tabs orders by chooses that
// tab and the list reads again in its order; any other column changes nothing. Each header says which
// it is, to the pointer and to screen readers.
#include "support/ProcedureFixture.h"
#include "support/Robot.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using support::WindowHandle;

class HeaderTest : public support::ProcedureFixture {
protected:
    HeaderTest()
        : ProcedureFixture({.log = "INSERT INTO LOG (REQUISITION, BUYER, VENDOR, PO_NUMBER, DUE_DATE) VALUES "
                                   "('R1', 5, 'Cogs', 'P2', '1999-03-01'), ('R2', 7, 'Acme', 'P3', '1999-01-01'), "
                                   "('R3', 5, 'Bolts', 'P1', '1999-02-01')"}) {}
    QHeaderView* header(WindowHandle& browse) {
        return browse.widget("?BROWSE:1")->findChild<QTableView*>()->horizontalHeader();
    }
    void clickHeader(WindowHandle& browse, int column) {
        QHeaderView* h = header(browse);
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseMove(h->viewport(), at);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        robot.settle();
    }
    std::string tip(WindowHandle& browse, int column, int role = Qt::ToolTipRole) {
        return header(browse)->model()->headerData(column, Qt::Horizontal, role).toString().toStdString();
    }
    std::vector<std::string> firstColumn(WindowHandle& browse) {
        std::vector<std::string> cells;
        auto& w = browse.window();
        for (int row = 0; row < w.rowCount(w.control("?BROWSE:1")); ++row) {
            cells.push_back(w.cell(w.control("?BROWSE:1"), row, 0));
        }
        return cells;
    }
};

// The columns: requisition, buyer's name, date in, date completed, days, vendor, PO number, due date.
TEST_F(HeaderTest, AClickOnAnOrderingColumnChoosesItsTabAndOtherColumnsDoNothing) {
    auto browse = openBrowse();
    const int sheet = browse.window().control("?CURRENTTAB");
    ASSERT_EQ(browse.window().selectedTab(sheet), 1);
    const struct {
        int column;
        int tab; // the tab chosen after the click
        std::vector<std::string> requisitions;
    } clicks[] = {
        {5, 3, {"R2", "R3", "R1"}}, // vendor
        {1, 3, {"R2", "R3", "R1"}}, // the buyer's name orders nothing
        {6, 4, {"R3", "R1", "R2"}}, // PO number
        {2, 4, {"R3", "R1", "R2"}}, // date in
        {7, 5, {"R2", "R3", "R1"}}, // due date
        {0, 1, {"R1", "R2", "R3"}}, // requisition
    };
    for (const auto& click : clicks) {
        clickHeader(browse, click.column);
        EXPECT_EQ(browse.window().selectedTab(sheet), click.tab) << click.column;
        EXPECT_EQ(firstColumn(browse), click.requisitions) << click.column;
    }
}

TEST_F(HeaderTest, EachHeaderSaysWhetherItOrdersTheList) {
    auto browse = openBrowse();
    const struct {
        int column;
        const char* says;
        Qt::CursorShape pointer;
    } columns[] = {
        {0, "Sorted by this column", Qt::PointingHandCursor},
        {1, "", Qt::ForbiddenCursor},
        {2, "", Qt::ForbiddenCursor},
        {5, "Click to order by this column", Qt::PointingHandCursor},
        {7, "Click to order by this column", Qt::PointingHandCursor},
    };
    for (const auto& c : columns) {
        EXPECT_EQ(tip(browse, c.column), c.says) << c.column;
        EXPECT_EQ(tip(browse, c.column, Qt::AccessibleDescriptionRole), c.says) << c.column;
        QHeaderView* h = header(browse);
        QTest::mouseMove(h->viewport(), QPoint(h->sectionViewportPosition(c.column) + 3, h->height() / 2));
        EXPECT_EQ(h->viewport()->cursor().shape(), c.pointer) << c.column;
    }
    browse.selectTab("?CURRENTTAB", 3);
    EXPECT_EQ(tip(browse, 5), "Sorted by this column");
    EXPECT_EQ(tip(browse, 0), "Click to order by this column");
}

} // namespace
