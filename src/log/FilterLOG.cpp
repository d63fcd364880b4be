// SPDX-License-Identifier: GPL-3.0-or-later
// The filter dialog of the log's lists, and the conditions and words of a log filter.
#include "log/FilterLOG.h"

#include "core/Clock.h"
#include "core/MessageBox.h"
#include "core/Picture.h"
#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/Level.h"
#include "framework/WindowManager.h"
#include "gui/WindowDef.h"

#include <utility>

namespace {

using namespace runtime;

// LOG's fields.
constexpr int kRequisition = 0;
// These positions must match the LOG record's layout, because conditions() passes them on as bare
// numbers. Positions 2 and 5 are skipped because no filter entry uses them.
constexpr int kBuyer = 1;
constexpr int kDateCompleted = 3;
constexpr int kVendor = 4;
constexpr int kDueDate = 6;

// Uses the same @D2 picture as the dialog's date entries, so the description shows a date as the
// user sees it there.
std::string shownDate(DayNumber day) {
    return Picture::parse("@D2")->format(std::int64_t{day});
}

// Anything but Y or y counts as no, the empty answer and stray letters included; yesOrNo has to
// turn the stray ones away first.
bool yes(const std::string& answer) {
    return answer == "Y" || answer == "y";
}

// Empty is a valid answer and later reads as no.
bool yesOrNo(const std::string& answer) {
    return answer.empty() || yes(answer) || answer == "N" || answer == "n";
}

// What the dialog's entries are bound to.
struct Entries {
    FixedString<1> open, overdue;
    DateField from, to;
    // Three digits, as the @N03 picture of its entry takes; 0 stands for no buyer chosen.
    Decimal<3> buyer;
    FixedString<30> vendor;
    FixedString<15> requisition;
};

// The prompts read as the start of a sentence the entry ends ("Vendor contains steel"), with no colon.
WindowDef filterDefinition(Entries& entries) {
    WindowDef def;
    def.title = "Filter the LOG File";
    def.help = "FilterLOG";
    def.width = 200;
    def.height = 140;
    def.systemMenu = false;
    def.controls = {
        prompt("?FILTER:OPEN:PROMPT", "&Open entries only (Y/N)", 8, 8),
        entry("?FILTER:OPEN", bind(entries.open), "@s1", 110, 6, 14),
        prompt("?FILTER:OVERDUE:PROMPT", "O&verdue entries only (Y/N)", 8, 23),
        entry("?FILTER:OVERDUE", bind(entries.overdue), "@s1", 110, 21, 14),
        prompt("?FILTER:FROM:PROMPT", "Completed &from", 8, 38),
        entry("?FILTER:FROM", bind(entries.from), "@D2", 110, 36),
        prompt("?FILTER:TO:PROMPT", "Completed &to", 8, 53),
        entry("?FILTER:TO", bind(entries.to), "@D2", 110, 51),
        prompt("?FILTER:BUYER:PROMPT", "&Buyer code", 8, 68),
        entry("?FILTER:BUYER", bind(entries.buyer), "@N03", 110, 66, 24),
        prompt("?FILTER:VENDOR:PROMPT", "V&endor contains", 8, 83),
        entry("?FILTER:VENDOR", bind(entries.vendor), "@S30", 110, 81, 82),
        prompt("?FILTER:REQUISITION:PROMPT", "&Requisition contains", 8, 98),
        entry("?FILTER:REQUISITION", bind(entries.requisition), "@s15", 110, 96, 60),
        button("?FILTER:CLEAR", "C&lear Filter", 8, 120, 56, 14),
        button("?CANCELBUTTON", "Cancel", 112, 120, 36, 14),
        button("?OKBUTTON", "OK", 156, 120, 36, 14, flags::Default),
    };
    return def;
}

// Runs the dialog and records how it ended. OK and Clear Filter both finish with
// ResponseCompleted, so the caller must read outcome, not response, to tell them apart.
class FilterManager final : public framework::WindowManager {
public:
    using Outcome = FilterOutcome;

    // The controls are looked up only once setUpProcedure has succeeded; on any other result the
    // caller must not go on to run().
    framework::Level setUp(Window& window, const std::string& firstEntry) {
        if (const framework::Level result = setUpProcedure(*this, window); result != framework::level::GoAhead) {
            return result;
        }
        m_ok = window.control("?OKBUTTON");
        m_clear = window.control("?FILTER:CLEAR");
        setFirstField(window.control(firstEntry));
        setCancelButton(window.control("?CANCELBUTTON"), ResponseCancelled);
        return framework::level::GoAhead;
    }

    framework::Level takeAccepted() override {
        // The order matters: the typed text is stored first, so that accepted judges the new
        // values and not the old ones. Without a callback, storing is enough. If either step says
        // no, the event goes on to the base class and outcome stays as it was.
        if (event().control == m_ok && storeTypedEntries() && (!accepted || accepted(window()))) {
            finish(Outcome::Set);
            return framework::level::Notice;
        }
        // Nothing typed is stored or checked here, so a bad entry cannot stop the user from
        // clearing the filter.
        if (event().control == m_clear) {
            finish(Outcome::Cleared);
            return framework::level::Notice;
        }
        return WindowManager::takeAccepted();
    }

    // Starts as Cancelled, so a dialog closed in any way that does not pass through finish()
    // counts as cancelled.
    Outcome outcome = Outcome::Cancelled;
    std::function<bool(Window&)> accepted;

private:
    void finish(Outcome how) {
        outcome = how;
        response = ResponseCompleted;
        close();
    }
    int m_ok = 0;
    int m_clear = 0;
};

} // namespace

FilterOutcome runFilterDialog(Window& window, const std::string& firstEntry, std::function<bool(Window&)> accepted) {
    FilterManager manager;
    manager.accepted = std::move(accepted);
    // A dialog that could not be set up is reported as cancelled, which makes FilterLOG leave the
    // list's filter alone.
    if (manager.setUp(window, firstEntry) != framework::level::GoAhead) {
        return FilterOutcome::Cancelled;
    }
    manager.run();
    return manager.outcome;
}

// Has to test each field that conditions() uses: FilterLOG clears the list's filter when this is
// false, so a field left out here would be ignored when given alone.
bool LogFilter::any() const {
    return open || overdue || completedFrom != 0 || completedTo != 0 || buyer != 0 || !vendor.empty() ||
           !requisition.empty();
}

std::vector<Condition> LogFilter::conditions() const {
    std::vector<Condition> result;
    // Overdue implies open, so the condition is added once whether one or both are set.
    if (open || overdue) {
        result.push_back(Condition::empty(kDateCompleted));
    }
    if (overdue) {
        // A due date given, and before today.
        result.push_back(Condition::atLeast(kDueDate, std::int64_t{1}));
        // An entry due today is not overdue yet: if today is day 80000, due days 1 to 79999 pass
        // and 80000 does not.
        result.push_back(Condition::atMost(kDueDate, std::int64_t{runtime::clock().today() - 1}));
    }
    if (completedFrom != 0 || completedTo != 0) {
        // The lower bound is at least 1 even when only the last date is given, which keeps out
        // entries with no completion date. From 0 to 500 gives 1 to 500; from 300 to 0 gives 300
        // and later, with no upper bound.
        result.push_back(Condition::atLeast(kDateCompleted, std::int64_t{std::max<DayNumber>(completedFrom, 1)}));
        if (completedTo != 0) {
            result.push_back(Condition::atMost(kDateCompleted, std::int64_t{completedTo}));
        }
    }
    if (buyer != 0) {
        result.push_back(Condition::equal(kBuyer, buyer));
    }
    if (!vendor.empty()) {
        result.push_back(Condition::contains(kVendor, vendor));
    }
    if (!requisition.empty()) {
        result.push_back(Condition::contains(kRequisition, requisition));
    }
    return result;
}

// Joins the parts in a fixed order: open, buyer 12 and vendor steel give: open, buyer 12, vendor
// contains "steel". A filter that holds nothing gives an empty text.
std::string LogFilter::description() const {
    std::vector<std::string> parts;
    if (open) {
        parts.emplace_back("open");
    }
    if (overdue) {
        parts.emplace_back("overdue");
    }
    if (completedFrom != 0 && completedTo != 0) {
        parts.push_back("completed " + shownDate(completedFrom) + " to " + shownDate(completedTo));
    } else if (completedFrom != 0) {
        parts.push_back("completed from " + shownDate(completedFrom));
    } else if (completedTo != 0) {
        parts.push_back("completed up to " + shownDate(completedTo));
    }
    if (buyer != 0) {
        parts.push_back("buyer " + std::to_string(buyer));
    }
    if (!vendor.empty()) {
        parts.push_back("vendor contains \"" + vendor + "\"");
    }
    if (!requisition.empty()) {
        parts.push_back("requisition contains \"" + requisition + "\"");
    }
    std::string text;
    for (const auto& part : parts) {
        // The text is still empty only before the first part, so the comma goes between parts and
        // never in front.
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

void FilterLOG(framework::BrowseManager& browse, LogFilter& kept) {
    if (!browse.filtered()) {
        kept = {}; // cleared from the popup menu meanwhile
    }
    // Declared before the window whose controls are bound to it, so it is destroyed after the
    // window.
    Entries entries;
    // A no is shown as an empty entry, not as N.
    entries.open.set(kept.open ? "Y" : "");
    entries.overdue.set(kept.overdue ? "Y" : "");
    entries.from.set(kept.completedFrom);
    entries.to.set(kept.completedTo);
    entries.buyer.set(kept.buyer);
    entries.vendor.set(kept.vendor);
    entries.requisition.set(kept.requisition);
    Window window(filterDefinition(entries));
    // What no entry could pass, or a letter that is neither answer, is said, not taken as no filter.
    const auto accepted = [&entries](Window& dialog) {
        // Stops at the first bad answer and selects its entry, so one message is shown at a time.
        for (auto [answer, use] : {std::pair{&entries.open, "?FILTER:OPEN"}, {&entries.overdue, "?FILTER:OVERDUE"}}) {
            if (!yesOrNo(answer->text())) {
                runtime::warn("Filter the LOG File", "Answer Y or N, or leave the entry empty.");
                dialog.select(dialog.control(use));
                return false;
            }
        }
        // Compared only when both dates are given; equal dates pass and mean a single day.
        if (entries.from.day() != 0 && entries.to.day() != 0 && entries.from.day() > entries.to.day()) {
            runtime::warn("Filter the LOG File", "The first completion date is after the last one: no entry "
                                                 "could pass. Enter the earlier date first.");
            dialog.select(dialog.control("?FILTER:FROM"));
            return false;
        }
        return true;
    };
    switch (runFilterDialog(window, "?FILTER:OPEN", accepted)) {
    case FilterOutcome::Cancelled:
        return;
    case FilterOutcome::Cleared:
        kept = {};
        browse.clearFilter();
        return;
    case FilterOutcome::Set:
        break;
    }
    LogFilter chosen;
    chosen.open = yes(entries.open.text());
    chosen.overdue = yes(entries.overdue.text());
    chosen.completedFrom = entries.from.day();
    chosen.completedTo = entries.to.day();
    chosen.buyer = entries.buyer.value();
    chosen.vendor = entries.vendor.text();
    chosen.requisition = entries.requisition.text();
    // Stored before the test for an empty filter, so the next dialog starts blank when the user
    // has emptied each entry and pressed OK.
    kept = chosen;
    if (!chosen.any()) {
        browse.clearFilter();
        return;
    }
    // The function holds its own copy of the choice, so later changes to kept do not reach it. It
    // works the conditions out at each call, so overdue follows the clock past midnight, while the
    // description is a text made once, here.
    browse.setFilter({[chosen] { return chosen.conditions(); }, chosen.description()});
}
