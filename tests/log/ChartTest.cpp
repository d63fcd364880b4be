// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window of the log's lists: opened from the popup menu and from Ctrl+G, over each list's
// range, its table copied, closed by Esc; its buyers chosen, saved and printed by the keyboard alone.
#include "gui/ChartWindow.h"
#include "support/ProcedureFixture.h"

#include <QApplication>
#include <QBarSeries>
#include <QChartView>
#include <QClipboard>
#include <QHelpEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// The figures in the tests come from these five entries. May 1999 has R1, R2 and R5 with 4, 6 and
// 7 days: 17 / 3 = 5.67, shown as 5.7. July has R3 alone with 10. R4 has no completion date and is
// counted nowhere. June has no entry but lies between the two, so it gets a row of zeros.
class ChartTest : public support::ProcedureFixture {
protected:
    ChartTest()
        : ProcedureFixture({.log = "INSERT INTO LOG (REQUISITION, BUYER, DATE_COMPLETED, DAYS) VALUES "
                                   "('R1', 5, '1999-05-03', 4), ('R2', 7, '1999-05-20', 6), ('R3', 7, '1999-07-01', "
                                   "10), ('R4', 5, '', 0), ('R5', 5, '1999-05-31', 7)"}) {}

    // Gives the first visible chart window, or null when none is open, so a test closes its chart
    // before it opens the next one.
    static QWidget* chart() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "ChartWindow" && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
    // A key to the chart window's focused control, as the user gives it.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A failed ASSERT leaves this helper but not the test that called it.
        QWidget* window = chart();
        ASSERT_TRUE(window);
        QWidget* focused = QApplication::focusWidget();
        // Sent to the focused control as long as that belongs to the chart, since the chooser and
        // the table handle keys of their own. If the focus is elsewhere, the window itself gets
        // the key.
        QTest::keyClick(focused && focused->window() == window ? focused : window, key, modifiers);
        robot.settle();
    }
    std::string copied() {
        // Emptied first, so that a Ctrl+C that copies nothing gives an empty text and not the
        // table of an earlier case.
        QApplication::clipboard()->clear();
        key(Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text().toStdString();
    }
    static std::string content(const std::string& path) {
        // Binary, as the signatures compared below contain line-end bytes that must not be
        // translated. A file that cannot be opened gives an empty text, which fails the
        // comparison.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Answers the file and print dialogs with the paths a test puts into it, and keeps the file
    // names that were suggested.
    support::ScriptedDialogs dialogs;
};

// The cases build on one another: the second takes the browse that the first left open, and the
// third takes the newest of the browses then open. Their order must be kept.
TEST_F(ChartTest, EachLogListChartsItsRangeFromThePopupAndFromItsKey) {
    const std::string heading = "Month\tBuyer\tCompleted\tAverage days\n";
    const struct {
        const char* name;
        // A function and not a handle, so that each window is looked up or opened when its turn
        // comes in the loop, not while the table of cases is being built.
        std::function<support::WindowHandle()> open;
        const char* list;
        bool byKey;
        std::string title;
        std::string table;
    } cases[] = {
        {"whole log, from the popup", [&] { return openBrowse(); }, "?BROWSE:1", false, "Chart of the LOG File",
         "1999-05\tAll buyers\t3\t5.7\n1999-06\tAll buyers\t0\t0.0\n1999-07\tAll buyers\t1\t10.0\n"},
        {"whole log, by its key", [&] { return robot.windows("Browse the LOG File").front(); }, "?BROWSE:1", true,
         "Chart of the LOG File",
         "1999-05\tAll buyers\t3\t5.7\n1999-06\tAll buyers\t0\t0.0\n1999-07\tAll buyers\t1\t10.0\n"},
        {"month view",
         [&] {
             // The title names the exact days, but the table counts whole months. R1 was completed
             // on May 3, before the start on May 15, and is still one of the 3 entries of May.
             // July lies past the end and has no row.
             robot.menu("Browse", "Browse the LOG file for a month");
             auto prompt = robot.window("Select Date Range to View");
             prompt.type("?STARTING_DATE", "05/15/1999").key(Qt::Key_Tab);
             prompt.type("?ENDING_DATE", "06/30/1999").key(Qt::Key_Tab);
             prompt.press("?OKBUTTON");
             return robot.windows("Browse the LOG File").back();
         },
         "?BROWSE:1", false, "Chart of the LOG File from 05/15/1999 to 06/30/1999",
         "1999-05\tAll buyers\t3\t5.7\n1999-06\tAll buyers\t0\t0.0\n"},
        {"buyer form's log tab",
         [&] {
             // The second row is buyer 7, as the chart's title confirms. That leaves R2 with 6
             // days in May and R3 with 10 in July, each the average of a single entry.
             robot.menu("Browse", "Browse the BUYER file");
             auto buyers = robot.window("Browse the BUYER File");
             buyers.clickRow("?BROWSE:1", 1);
             buyers.press("?CHANGE:2");
             auto form = robot.window("Changing a BUYER Record");
             form.selectTab("?CURRENTTAB", 2);
             form.clickRow("?BROWSE:2", 0);
             return form;
         },
         "?BROWSE:2", true, "Chart of the LOG File for Buyer 7",
         "1999-05\tBuyer 7\t1\t6.0\n1999-06\tBuyer 7\t0\t0.0\n1999-07\tBuyer 7\t1\t10.0\n"},
    };
    for (const auto& c : cases) {
        auto list = c.open();
        if (c.byKey) {
            // The row is clicked first so that the list has the focus when Ctrl+G comes; the popup
            // below is opened on a row directly.
            list.clickRow(c.list, 0);
            list.key(Qt::Key_G, Qt::ControlModifier);
        } else {
            list.choosePopup(c.list, 0, "Chart\u2026");
        }
        robot.settle();
        QWidget* window = chart();
        ASSERT_TRUE(window) << c.name;
        EXPECT_EQ(window->windowTitle().toStdString(), c.title) << c.name;
        EXPECT_EQ(window->accessibleName().toStdString(), c.title) << c.name << ": a screen reader names it";
        EXPECT_EQ(copied(), heading + c.table) << c.name;
        // Closed before the next case, or chart() could find this window again instead of the new
        // one.
        key(Qt::Key_Escape);
        EXPECT_FALSE(chart()) << c.name << ": Esc closes it";
    }
}

// However small the user makes it, the chart keeps room for its figures: every button whole, the buyers'
// names and the chart's own plot, its axes and legend readable.
TEST_F(ChartTest, TheWindowMadeSmallKeepsItsControlsReadable) {
    auto browse = openBrowse();
    browse.key(Qt::Key_G, Qt::ControlModifier);
    QWidget* window = chart();
    ASSERT_TRUE(window);
    // Smaller than the plot alone is expected to stay, so the test passes only if the window holds
    // to a larger minimum size.
    window->resize(200, 150);
    robot.settle();
    for (auto* button : window->findChildren<QPushButton*>()) {
        // The size hint is the room a button asks for to show its whole text, so a narrower button
        // would cut it off.
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    auto* buyers = window->findChild<QListWidget*>("ChartBuyers");
    ASSERT_TRUE(buyers);
    EXPECT_GE(buyers->viewport()->width(), buyers->fontMetrics().horizontalAdvance("Buyer 7") + 24);
    auto* view = window->findChild<QChartView*>("ChartView");
    ASSERT_TRUE(view);
    // The plot area is the part inside the axes and the legend. Measuring the view instead would
    // not show how much they leave for the bars.
    const QRectF plot = view->chart()->plotArea();
    EXPECT_GE(plot.width(), 200) << "the bars have room";
    EXPECT_GE(plot.height(), 150) << "the bars have room";
    key(Qt::Key_Escape);
}

// Two buyers checked by the keyboard in the buyer chooser, one series each; the chart saved as PNG and
// as SVG and printed, the save dialog reached by the button's mnemonic.
TEST_F(ChartTest, TwoBuyersChosenAreChartedSavedAndPrintedByTheKeyboard) {
    auto browse = openBrowse();
    browse.key(Qt::Key_G, Qt::ControlModifier);
    QWidget* window = chart();
    ASSERT_TRUE(window);
    auto* buyers = window->findChild<QListWidget*>("ChartBuyers");
    ASSERT_TRUE(buyers);
    EXPECT_EQ(buyers->accessibleName().toStdString(), "Buyers");
    key(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), buyers) << "Alt+B goes to the chooser";
    // Home goes to the first buyer and Space checks it, then Down and Space check the second. Each
    // month now has one row for each of the two: in May buyer 5 has R1 and R5, (4 + 7) / 2 = 5.5,
    // and buyer 7 has R2 with 6.0. Had R4 been counted, buyer 5 would show 3 entries.
    key(Qt::Key_Home);
    key(Qt::Key_Space);
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    EXPECT_EQ(copied(), "Month\tBuyer\tCompleted\tAverage days\n"
                        "1999-05\tBuyer 5\t2\t5.5\n1999-05\tBuyer 7\t1\t6.0\n"
                        "1999-06\tBuyer 5\t0\t0.0\n1999-06\tBuyer 7\t0\t0.0\n"
                        "1999-07\tBuyer 5\t0\t0.0\n1999-07\tBuyer 7\t1\t10.0\n");

    // Hovering over Buyer 5's bar of May shows its figures.
    auto* view = window->findChild<QChartView*>("ChartView");
    ASSERT_TRUE(view);
    auto* bars = qobject_cast<QBarSeries*>(view->chart()->series().front());
    ASSERT_TRUE(bars);
    // May is the first category, centred at 0 on the bar axis, and with two bars side by side the
    // first one lies left of the centre, hence -0.12. Height 1 is inside a bar that reaches 2. The
    // point is then turned from the chart's coordinates into pixels of the view.
    const QPoint bar = view->mapFromScene(view->chart()->mapToPosition(QPointF(-0.12, 1), bars));
    QHelpEvent hover(QEvent::ToolTip, bar, view->viewport()->mapToGlobal(bar));
    // Sent straight to the viewport, which is the widget that gets mouse and help events in a
    // graphics view, so the test does not depend on the delay before a tooltip.
    QApplication::sendEvent(view->viewport(), &hover);
    EXPECT_EQ(QToolTip::text().toStdString(), "Buyer 5, 1999-05: 2 completed, 5.5 days on average");

    for (const char* name : {"chart.png", "chart.svg"}) {
        // The path the save dialog will give back. It has to be set before Alt+S, because the
        // dialog is answered while the key is being handled.
        dialogs.file = (fs::current_path() / name).string();
        key(Qt::Key_S, Qt::AltModifier);
        ASSERT_TRUE(fs::exists(*dialogs.file))
            << name << dialogs.suggested.size() << " "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none")
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "noactive");
    }
    // A PNG file begins with these eight bytes. The content is checked because a file's name alone
    // would not show that the format followed its extension.
    EXPECT_EQ(content("chart.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string svg = content("chart.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("Buyer 7"), std::string::npos) << "the legend's text is in the drawing";
    // The suggestion was the PNG name both times, so the SVG came from the extension in the
    // dialog's answer.
    EXPECT_EQ(dialogs.suggested, (std::vector<std::string>{"chart.png", "chart.png"}));

    // The table's key takes the keys into the table, where a screen reader reads it and Down walks its
    // rows; the chart's key shows the chart again, the keys still in its window.
    auto* table = window->findChild<QTableWidget*>("ChartTable");
    ASSERT_TRUE(table);
    key(Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), table) << "Alt+T goes to the table";
    // Remembered because the chooser also walks its rows on Down: if the focus had not really
    // moved, the current buyer would change.
    const int buyer = buyers->currentRow();
    key(Qt::Key_Down);
    EXPECT_EQ(buyers->currentRow(), buyer) << "Down walks the table, not the chooser";
    key(Qt::Key_C, Qt::AltModifier);
    // Showing the chart again takes the table, which had the focus, off the screen. The focus has
    // to land on something in this window or the keys that follow would go nowhere.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->window(), window);

    dialogs.pdf = (fs::current_path() / "chart.pdf").string();
    key(Qt::Key_P, Qt::AltModifier);
    // PDF files begin with this mark, so an empty or missing file fails here.
    EXPECT_EQ(content("chart.pdf").substr(0, 5), "%PDF-");
    key(Qt::Key_Escape);
    EXPECT_FALSE(chart());
}

} // namespace

namespace {

// A filtered list's chart counts only the entries that pass the filter, and names the filter in its title.
TEST_F(ChartTest, AFilteredListsChartCountsWhatPassesItsFilter) {
    // With buyer 5 alone, R1 and R5 give (4 + 7) / 2 = 5.5. The table ends with May, as the one
    // July entry is filtered out: the months follow the entries that pass, not the whole file.
    auto browse = openBrowse();
    // Gives the list the focus, so that Ctrl+L reaches it and opens its filter.
    browse.click("?BROWSE:1");
    browse.key(Qt::Key_L, Qt::ControlModifier);
    robot.window("Filter the LOG File").type("?FILTER:BUYER", "5").press("?OKBUTTON");
    browse.choosePopup("?BROWSE:1", 0, "Chart\u2026");
    robot.settle();
    QWidget* window = chart();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle().toStdString(), "Chart of the LOG File \u2014 Filter: buyer 5");
    EXPECT_EQ(copied(), "Month\tBuyer\tCompleted\tAverage days\n1999-05\tAll buyers\t2\t5.5\n")
        << "R1 and R5; R4 is not completed, R2 and R3 are buyer 7's";
    key(Qt::Key_Escape);
}

} // namespace
