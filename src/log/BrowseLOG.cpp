// SPDX-License-Identifier: GPL-3.0-or-later
// The log browse: every log entry with its buyer's name, in one of five orders chosen by tab, a locator
// entry for each order, the number of entries and the average days to complete under the list, and
// the log form for inserting, changing and deleting.
#include "log/BrowseLOG.h"

#include "core/Busy.h"
#include "core/ListFormat.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Procedure.h"
#include "data/Records.h"
#include "framework/BrowseManager.h"
#include "framework/Level.h"
#include "framework/Resizer.h"
#include "framework/ToolbarManager.h"
#include "framework/WindowManager.h"
#include "log/FilterLOG.h"
#include "log/ImportLOG.h"
#include "log/LogChart.h"
#include "log/UpdateLOG.h"

#include <cmath>

namespace {

using namespace runtime;
namespace level = framework::level;
using Browse = framework::BrowseManager;

// Assembles a tabbed list over the log from pieces that other browses can reuse: a window
// definition, the orders, the row layout and the figures. BrowseLOG owns two decimals that the
// window displays and the browse object fills. runLogBrowse joins the pieces in a fixed sequence,
// with the first tab's order added last, and runs the loop. During the loop the overrides in
// LogBrowse pick the order from the tab, refresh the figures and call the update form, passing
// requests and responses through PendingRequest and LastResponse.
constexpr const char* kColumns = "64L(2)|M~REQUISITION~L(2)@s15@105L(2)|M~BUYER NAME~C(0)@S25@"
                                 "51C(2)|M~DATE IN~C(0)@D2@80C(2)|M~DATE COMPLETED~C(0)@D2@"
                                 "28D(4)|M~DAYS~C(0)@N-7@120C(2)|M~VENDOR~C(0)@S30@"
                                 "80C(2)|M~PO NUMBER~C(0)@S20@80R(2)|M~DUE DATE~C(0)@D2@";

} // namespace

// The controls are bound to the two decimals, so both must outlive a window made from this
// definition. The locator entries are bound to fields of the global LOG record itself, not to
// separate search values.
WindowDef logBrowseDefinition(Decimal<7>& average, Decimal<7>& counted) {
    WindowDef def;
    def.title = "Browse the LOG File";
    def.help = "BrowseLOG";
    def.width = 358;
    def.height = 188;
    def.kind = WindowKind::MdiChild;
    def.resizable = true;
    def.controls = {
        list("?BROWSE:1", kColumns, 8, 20, 342, 124, flags::VScroll, "Browsing Records"),
        button("?INSERT:2", "&Insert", 207, 148, 45, 14),
        button("?CHANGE:2", "&Change", 256, 148, 45, 14, flags::Default),
        button("?DELETE:2", "&Delete", 305, 148, 45, 14),
        text("?STRING2", "Press TAB key to start search", 5, 167, 121, 12),
        text("?STRING10", "Avg. D.T.C.", 153, 167),
        text("?STRING8", "Total Records:", 206, 167),
        sheet("?CURRENTTAB", 4, 4, 350, 162),
        tab("?CURRENTTAB", "?TAB:2", "By Requisition"),
        onTab("?TAB:2", text("?STRING1", "Enter Requisition:", 9, 150)),
        onTab("?TAB:2", entry("?LOG:REQUISITION", bind(LOG.REQUISITION), "@s15", 69, 151, Auto, 10)),
        tab("?CURRENTTAB", "?TAB:3", "By Buyer"),
        onTab("?TAB:3", text("?STRING3", "Enter Buyer Code:", 7, 148)),
        onTab("?TAB:3", entry("?LOG:BUYER", bind(LOG.BUYER), "@N03", 68, 148, Auto, 10)),
        tab("?CURRENTTAB", "?TAB:4", "By Vendor"),
        onTab("?TAB:4", text("?STRING4", "Enter Vendor:", 7, 148)),
        onTab("?TAB:4", entry("?LOG:VENDOR", bind(LOG.VENDOR), "@S30", 55, 148, Auto, 10)),
        tab("?CURRENTTAB", "?TAB:5", "By PO Number"),
        onTab("?TAB:5", text("?STRING5", "Enter PO Number:", 8, 150)),
        onTab("?TAB:5", entry("?LOG:PO_NUMBER", bind(LOG.PO_NUMBER), "@S20", 69, 150, Auto, 10)),
        tab("?CURRENTTAB", "?TAB:6", "By Due Date"),
        onTab("?TAB:6", text("?STRING6", "Enter Due Date:", 8, 149)),
        onTab("?TAB:6", entry("?LOG:DUE_DATE", bind(LOG.DUE_DATE), "@D2", 65, 148, Auto, 10)),
        button("?CLOSE", "Close", 260, 170, 45, 14),
        standardButton("?HELP", "Help", standard::Help, 309, 170, 45, 14),
        display("?AVG", bind(average), "@n-10.0", 153, 177),
        display("?COUNTED", bind(counted), "@n-10.0", 210, 177),
    };
    return def;
}

void showLogFigures(Window& window, const std::vector<std::int64_t>& figures, Decimal<7>& average,
                    Decimal<7>& counted) {
    if (figures.size() != 3) {
        return;
    }
    counted.setOrTooWide(figures[0]);
    // With no completed entries the average is 0 instead of a division by zero. Figures {120, 40,
    // 300} show 120 entries and 300 / 40 = 7.5 days, which rounds to 8.
    const double days = figures[1] ? static_cast<double>(figures[2]) / static_cast<double>(figures[1]) : 0;
    average.setOrTooWide(static_cast<std::int64_t>(std::llround(days)));
    // Both values are set before either control is redrawn, as the controls show what the decimals
    // hold at that moment.
    window.display(window.control("?AVG"));
    window.display(window.control("?COUNTED"));
}

// The sequence of this table matters: an order's number is its place among the addOrder calls, and
// chooseOrder relies on buyer being 1 and due date 4. Each field number is the position in the LOG
// record, the same numbering logRowPairs uses.
void addLogOrders(Browse& browse, Window& window) {
    const struct {
        int key;
        Browse::Step step;
        const char* entry;
        int field;
    } orders[] = {
        {LOG_KeyBUYER, Browse::Step::Numeric, "?LOG:BUYER", 1},
        {LOG_KeyVENDOR, Browse::Step::Alphabetic, "?LOG:VENDOR", 4},
        {LOG_KeyPO_NUMBER, Browse::Step::Alphabetic, "?LOG:PO_NUMBER", 5},
        {LOG_KeyDUE_DATE, Browse::Step::Numeric, "?LOG:DUE_DATE", 6},
    };
    // Tabs count from 1 in the sheet, so the buyer order belongs to tab 2, although that tab's
    // control is named ?TAB:3.
    int tab = 2; // the first tab lists by the order each browse adds last
    for (const auto& order : orders) {
        Browse::Order added;
        added.tab = tab++;
        added.key = order.key;
        added.step = order.step;
        added.locator = Browse::Locator::Entry;
        added.entry = window.control(order.entry);
        added.field = order.field;
        browse.addOrder(added);
    }
}

// In each pair the first number is the file and the second the field in it. The first eight must
// keep the sequence of the columns in kColumns: the fifth, {0, 7}, fills DAYS. The last two have
// no column there, so they are carried in the row without being shown.
const std::vector<Browse::Pair>& logRowPairs() {
    // The row: REQUISITION, BUYER NAME, DATE IN, DATE COMPLETED, DAYS, VENDOR, PO NUMBER, DUE DATE,
    // then the two buyer codes.
    static const std::vector<Browse::Pair> pairs{{0, 0}, {1, 1}, {0, 2}, {0, 3}, {0, 7},
                                                 {0, 4}, {0, 5}, {0, 6}, {0, 1}, {1, 0}};
    return pairs;
}

std::string logListFormat() {
    return kColumns;
}

namespace {

// An export holds every field of the entry: its buyer's code too, before the name.
constexpr int kBuyerCodeBefore = 1;
constexpr const char* kBuyerCodeHeader = "BUYER CODE";
// The code comes from the log entry, not from the joined buyer record, so it does not depend on
// the join.
constexpr Browse::Pair kBuyerCode{0, 1};

} // namespace

void addLogRow(Browse& browse) {
    for (const auto& pair : logRowPairs()) {
        browse.addPair(pair);
    }
    browse.addExportColumn(kBuyerCodeBefore, kBuyerCodeHeader, kBuyerCode);
}

// Builds the same columns as addLogRow, but without a browse or a window, so a change to the row
// or to the extra column reaches both. If the format does not parse, an empty column list is
// passed on. File 0 takes the log's layout and any other number the buyer's.
std::vector<framework::ExportColumn> logExportColumns() {
    return Browse::exportColumns(
        runtime::parseListFormat(kColumns).value_or(std::vector<runtime::ListColumn>{}), logRowPairs(),
        {{kBuyerCodeBefore, kBuyerCodeHeader, kBuyerCode}},
        [](int file) -> const runtime::RecordLayout& { return file == 0 ? logLayout() : buyerLayout(); });
}

void addLogFigures(Browse& browse, Window& window) {
    browse.addFigure(window.control("?STRING8"), window.control("?COUNTED"));
    browse.addFigure(window.control("?STRING10"), window.control("?AVG"));
}

namespace {

// Holds references to the caller's decimals, the same ones the window definition was given; with
// different ones the figures read here would not appear on the window.
class LogBrowse final : public Browse {
public:
    LogBrowse(Decimal<7>& average, Decimal<7>& counted) : m_average(average), m_counted(counted) {}

    // The selected tab chooses the order: the second tab the first order, and so on; the first tab
    // (and any other) the fifth.
    int chooseOrder(bool) override {
        const int tab = window().selectedTab(window().control("?CURRENTTAB"));
        // Tab 3 gives order 2, by vendor. Tab 1 gives 5 because runLogBrowse adds that order after
        // the other four.
        return tab >= 2 && tab <= 5 ? tab - 1 : 5;
    }

    // The statistics are read with each page read: the database keeps the figures of the whole
    // file, so they cost the same on any size of log. A filtered list's are counted over what passes.
    void readFigures() override {
        showLogFigures(window(), filtered() ? view().summary() : LogFileManager.file().summary(), m_average, m_counted);
    }
    void figuresAhead() override {
        // Only the whole file's summary is requested early; with a filter on, readFigures takes
        // the view's summary and this one would go unused.
        if (!filtered()) {
            LogFileManager.file().summaryAhead();
        }
    }

    int askUpdate(int requestCode) override {
        // The request must be in place before the form starts, and the response is read straight
        // after it returns, before another procedure can overwrite the global.
        PendingRequest = static_cast<std::uint8_t>(requestCode);
        UpdateLOG();
        return LastResponse;
    }

private:
    Decimal<7>& m_average;
    Decimal<7>& m_counted;
};

} // namespace

// The window and the browse belong to the caller, while the manager, toolbar, resizer and filter
// live only for this call. That works because manager.run() holds the call until the loop ends.
// The steps before it depend on each other: init before join and the orders, and all of them
// before `ready`.
void runLogBrowse(Window& window, Browse& browse, const Browse::Order& firstTab, const std::function<void()>& ready) {
    framework::WindowManager manager;
    framework::ToolbarManager toolbar;
    framework::Resizer resizer;
    // Nothing has been opened at this point, so leaving here needs no close.
    if (setUpProcedure(manager, window) != level::GoAhead) {
        return;
    }
    const int list = window.control("?BROWSE:1");
    manager.setFirstField(list);
    manager.addToolbar(&toolbar);
    manager.setCancelButton(window.control("?CLOSE"), ResponseCancelled);
    // Remembered so that the close at the end matches only an open that succeeded.
    const bool opened = LogRelations.open() == level::GoAhead;
    browse.init(manager, list, LogFileManager);
    // Field 1 of the log entry, the buyer code, is the value looked up in the buyer file's ID key.
    browse.join(BuyerFileManager, BUYER_KeyID, {1});
    window.open();
    addLogOrders(browse, window);
    // The caller's order is copied so that its tab can be set to 1 whatever it held. It must be
    // added after addLogOrders to become order 5.
    Browse::Order first = firstTab;
    first.tab = 1;
    browse.addOrder(first);
    browse.setOrderSheet(window.control("?CURRENTTAB"));
    addLogRow(browse);
    addLogFigures(browse, window);
    // Declared outside the dialog callback, so one LogFilter serves each opening of the dialog
    // during this run. The callback refers to this local, so it must not be called once this
    // function has returned.
    LogFilter filter;
    browse.setFilterDialog([&filter](Browse& filtered) { FilterLOG(filtered, filter); });
    resizer.init(manager);
    if (ready) {
        ready();
    }
    manager.run();
    // Stored after the loop, because forms run inside it use the same global for their own
    // responses.
    LastResponse = static_cast<std::uint8_t>(manager.response);
    if (opened) {
        LogRelations.close();
    }
}

void BrowseLOG() {
    // Declared first so that they are destroyed last, after the browse and the window that refer
    // to them.
    Decimal<7> average, counted;
    Window window(logBrowseDefinition(average, counted));
    LogBrowse browse(average, counted);
    Browse::Order requisition;
    requisition.key = LOG_KeyREQUISITION;
    requisition.step = Browse::Step::Alphabetic;
    requisition.locator = Browse::Locator::Entry;
    requisition.entry = window.control("?LOG:REQUISITION");
    requisition.field = 0;
    // The extras are added through the callback because they need a browse that has already been
    // initialised, which happens inside runLogBrowse. Capturing by reference is enough, as the
    // callback runs before that call returns.
    runLogBrowse(window, browse, requisition, [&] {
        browse.setUpdateButtons(window.control("?INSERT:2"), window.control("?CHANGE:2"), window.control("?DELETE:2"));
        browse.setToolbarTarget(true);
        browse.setImport(ImportLOG);
        addLogChart(browse, [] { return logChart("Chart of the LOG File", {}); });
    });
}
