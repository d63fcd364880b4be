// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer browse: every buyer in code order, on the picker's list, with the buyer form for adding,
// changing and deleting buyers, and a filter by a text the name holds.
#include "buyer/BrowseBUYER.h"

#include "buyer/UpdateBUYER.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/BrowseManager.h"
#include "framework/Level.h"
#include "framework/Resizer.h"
#include "framework/ToolbarManager.h"
#include "framework/WindowManager.h"
#include "log/FilterLOG.h"
#include "log/ImportLOG.h"

namespace {

using namespace runtime;
using Browse = framework::BrowseManager;

// Lists the buyers in a window and lets the user add, change, delete, import and filter them.
// BrowseBUYER wires the window, its manager, the toolbar and the browse together, then stays in
// the event loop until the window closes. The browse calls back from there: askUpdate runs the
// buyer form, and the filter dialog changes the browse's filter. The form is reached through the
// globals PendingRequest and LastResponse, while the filter text lives in a local of BrowseBUYER
// and so lasts as long as the window.
WindowDef browseDefinition() {
    WindowDef def;
    def.title = "Browse the BUYER File";
    def.help = "BrowseBUYER";
    def.width = 159;
    def.height = 188;
    def.kind = WindowKind::MdiChild;
    def.resizable = true;
    def.controls = {
        list("?BROWSE:1", "16R(2)|M~ID~C(0)@N03@80L(2)|M~NAME~L(2)@S25@", 8, 20, 143, 124, flags::VScroll,
             "Browsing Records"),
        button("?INSERT:2", "&Insert", 8, 148, 45, 14),
        button("?CHANGE:2", "&Change", 57, 148, 45, 14, flags::Default),
        button("?DELETE:2", "&Delete", 106, 148, 45, 14),
        sheet("?CURRENTTAB", 4, 4, 151, 162),
        tab("?CURRENTTAB", "?TAB:2", "By Buyer ID"),
        button("?CLOSE", "Close", 61, 170, 45, 14),
        standardButton("?HELP", "Help", standard::Help, 110, 170, 45, 14),
    };
    return def;
}

constexpr int kName = 1; // BUYER:NAME

// The buyer list's filter dialog: the buyers whose name holds a text, case ignored.
void filterBuyers(Browse& browse, std::string& kept) {
    // The browse can lose its filter without this text knowing; left as it was, the dialog would
    // offer a text that no longer narrows the list.
    if (!browse.filtered()) {
        kept.clear(); // cleared from the popup menu meanwhile
    }
    // Holds 25 characters, as the entry's @S25 picture does. The dialog edits this copy, so Cancel
    // leaves the kept text alone.
    FixedString<25> name;
    name.set(kept);
    WindowDef def;
    def.title = "Filter the BUYER File";
    def.help = "FilterLOG";
    def.width = 200;
    def.height = 50;
    def.systemMenu = false;
    def.controls = {
        prompt("?FILTER:NAME:PROMPT", "&Name contains", 8, 8),
        entry("?FILTER:NAME", bind(name), "@S25", 72, 6, 120),
        button("?FILTER:CLEAR", "C&lear Filter", 8, 30, 56, 14),
        button("?CANCELBUTTON", "Cancel", 112, 30, 36, 14),
        button("?OKBUTTON", "OK", 156, 30, 36, 14, flags::Default),
    };
    Window window(std::move(def));
    const FilterOutcome outcome = runFilterDialog(window, "?FILTER:NAME");
    if (outcome == FilterOutcome::Cancelled) {
        return;
    }
    // Clear Filter and OK on an empty name both end up with an empty text, and so both remove the
    // filter instead of setting one that looks for nothing.
    kept = outcome == FilterOutcome::Set ? name.text() : std::string();
    if (kept.empty()) {
        browse.clearFilter();
        return;
    }
    // The condition is built later, when the browse asks for it, so the lambda owns a copy: the
    // kept text may change or be cleared before then. A text of "ann" is described as: name
    // contains "ann".
    const std::string text = kept;
    browse.setFilter(
        {[text] { return std::vector{Condition::contains(kName, text)}; }, "name contains \"" + text + "\""});
}

class BuyerBrowse final : public Browse {
public:
    // The request has to be in PendingRequest before the form starts, and LastResponse is read
    // straight after it returns, before another procedure can set it.
    int askUpdate(int requestCode) override {
        PendingRequest = static_cast<std::uint8_t>(requestCode);
        UpdateBUYER();
        return LastResponse;
    }
};

} // namespace

void BrowseBUYER() {
    Window window(browseDefinition());
    framework::WindowManager manager;
    framework::ToolbarManager toolbar;
    BuyerBrowse browse;
    framework::Resizer resizer;
    if (setUpProcedure(manager, window) != framework::level::GoAhead) {
        return;
    }
    const int list = window.control("?BROWSE:1");
    manager.setFirstField(list);
    manager.addToolbar(&toolbar);
    manager.setCancelButton(window.control("?CLOSE"), ResponseCancelled);
    // A failed open does not stop the window from showing; the result is remembered for the close
    // at the end.
    const bool opened = BuyerRelations.open() == framework::level::GoAhead;
    browse.init(manager, list, BuyerFileManager);
    window.open();
    Browse::Order byId;
    byId.key = BUYER_KeyID;
    byId.step = Browse::Step::Numeric;
    byId.locator = Browse::Locator::Step;
    browse.addOrder(byId);
    browse.addPair({0, 0});
    browse.addPair({0, 1});
    resizer.init(manager);
    browse.setUpdateButtons(window.control("?INSERT:2"), window.control("?CHANGE:2"), window.control("?DELETE:2"));
    browse.setToolbarTarget(true);
    std::string filter; // the text the names hold, as the filter dialog shows it
    // Captured by reference, so that each opening of the dialog finds the text of the last one;
    // the string must therefore outlive the event loop below.
    browse.setFilterDialog([&filter](Browse& filtered) { filterBuyers(filtered, filter); });
    browse.setImport(ImportBUYER);
    manager.run();
    // Taken from the manager's response, which is where the Close button's ResponseCancelled
    // belongs, and not from what run returns.
    LastResponse = static_cast<std::uint8_t>(manager.response);
    // Closes only what this call opened, so that opens and closes stay in balance.
    if (opened) {
        BuyerRelations.close();
    }
}
