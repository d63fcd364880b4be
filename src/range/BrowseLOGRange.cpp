// SPDX-License-Identifier: GPL-3.0-or-later
// The ranged log browse. It asks for the range first, on its own thread; its first tab lists the entries
// completed within STARTING_DATE to ENDING_DATE in completion-date order, with the statistics of that
// range; the other tabs list the whole log as the log browse does. Nothing in it changes the file.
#include "range/BrowseLOGRange.h"

#include "core/Busy.h"
#include "core/Picture.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/BrowseManager.h"
#include "log/BrowseLOG.h"
#include "log/LogChart.h"
#include "range/SelectViewRange.h"

#include <algorithm>

namespace {

using namespace runtime;
using Browse = framework::BrowseManager;

constexpr int kDateCompleted = 3; // LOG:DATE_COMPLETED
constexpr int kRangeOrder = 5;

constexpr const char* kColumns = "64L(2)|M~REQUISITION~L(2)@s15@102C(2)|M~BUYER NAME~C(0)@S25@"
                                 "51C(2)|M~DATE IN~C(0)@D2@80C(2)|M~DATE COMPLETED~C(0)@D2@"
                                 "28D(4)|M~DAYS~C(0)@N-7@120C(2)|M~VENDOR~C(0)@S30@"
                                 "80C(2)|M~PO NUMBER~C(0)@S20@80R(2)|M~DUE DATE~C(0)@D2@";

// The log browse's window without Insert and Change, its Delete button hidden on the first tab, the
// requisition entry greyed, the buyer's name centred in a narrower column, and a help topic of its own.
WindowDef rangedDefinition(Decimal<7>& average, Decimal<7>& counted) {
    WindowDef def = logBrowseDefinition(average, counted);
    def.help = "BrowseLOGRange";
    auto& controls = def.controls;
    std::erase_if(controls, [](const ControlDef& c) { return c.use == "?INSERT:2" || c.use == "?CHANGE:2"; });
    for (auto& c : controls) {
        if (c.use == "?BROWSE:1") {
            c.text = kColumns;
        } else if (c.use == "?LOG:REQUISITION") {
            // The first tab lists by completion date, so no requisition can be located there: its
            // entry stays in view, greyed, and Tab passes it by.
            c.flags |= flags::Disabled;
        } else if (c.use == "?DELETE:2") {
            c.parent = "?TAB:2";
            c.x = 296;
            c.flags |= flags::Hidden | flags::Disabled;
        }
    }
    // A control on a tab follows that tab's other controls in the tab order.
    const auto remove = std::find_if(controls.begin(), controls.end(), [](auto& c) { return c.use == "?DELETE:2"; });
    const ControlDef moved = *remove;
    controls.erase(remove);
    const auto after = std::find_if(controls.begin(), controls.end(), [](auto& c) { return c.use == "?TAB:3"; });
    controls.insert(after, moved);
    return def;
}

std::pair<FieldValue, FieldValue> rangeDates() {
    return {FieldValue(std::int64_t{STARTING_DATE.day()}), FieldValue(std::int64_t{ENDING_DATE.day()})};
}

class RangedBrowse final : public Browse {
public:
    RangedBrowse(Decimal<7>& average, Decimal<7>& counted) : m_average(average), m_counted(counted) {}

    int chooseOrder(bool) override {
        const int tab = window().selectedTab(window().control("?CURRENTTAB"));
        return tab >= 2 && tab <= 5 ? tab - 1 : kRangeOrder;
    }

    // The first tab's figures are those of the range, counted by the database from an index that
    // covers it; the other tabs have the whole file's, which the database keeps. A filtered list's are
    // counted over what passes, within the range on the first tab.
    void readFigures() override {
        auto& file = LogFileManager.file();
        const auto [low, high] = rangeDates();
        showLogFigures(window(),
                       filtered()               ? view().summary()
                       : order() == kRangeOrder ? file.summary(kDateCompleted, low, high)
                                                : file.summary(),
                       m_average, m_counted);
    }
    void figuresAhead() override {
        auto& file = LogFileManager.file();
        if (order() == kRangeOrder) {
            const auto [low, high] = rangeDates();
            file.summaryAhead(kDateCompleted, low, high);
        } else {
            file.summaryAhead();
        }
    }

private:
    Decimal<7>& m_average;
    Decimal<7>& m_counted;
};

} // namespace

void BrowseLOGRange() {
    SelectViewRange();
    if (LastResponse != ResponseCompleted) {
        return;
    }
    Decimal<7> average, counted;
    Window window(rangedDefinition(average, counted));
    RangedBrowse browse(average, counted);
    Browse::Order completed;
    completed.key = LOG_KeyCompleted;
    completed.step = Browse::Step::Numeric;
    completed.locator = Browse::Locator::Step;
    completed.field = kDateCompleted;
    completed.range = [] {
        return std::optional(rangeDates());
    };
    // The first tab holds the range only; the others hold the whole log.
    browse.setScope([&browse] {
        if (browse.order() != kRangeOrder) {
            return std::string();
        }
        const auto date = *Picture::parse("@D2");
        return "DATE COMPLETED from " + date.format(std::int64_t{STARTING_DATE.day()}) + " to " +
               date.format(std::int64_t{ENDING_DATE.day()});
    });
    // No update procedure, no update buttons, no toolbar target: nothing here changes the file. The chart
    // is the range's, on every tab.
    runLogBrowse(window, browse, completed, [&browse] {
        addLogChart(browse, [] {
            const LogChartRange range{STARTING_DATE.day(), ENDING_DATE.day(), std::nullopt};
            const auto date = [picture = runtime::Picture::parse("@D2")](runtime::DayNumber day) {
                return picture->format(FieldValue(std::int64_t{day}));
            };
            return logChart("Chart of the LOG File from " + date(range.low) + " to " + date(range.high), range);
        });
    });
}
