// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer picker: every buyer in code order, for the caller to choose one. The choice comes back in
// the BUYER buffer with ResponseCompleted; any other way out is ResponseCancelled.
#include "buyer/SelectBUYER.h"

#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/BrowseManager.h"
#include "framework/Level.h"
#include "framework/Resizer.h"
#include "framework/WindowManager.h"

namespace {

using namespace runtime;

// Lets the user pick a buyer from a list in a small window. The definition below names the
// controls, and SelectBUYER() looks them up by those names, so a name changed here must change
// there too. The window is built first, then the buyer file is opened and the browse wired to the
// list, and the manager's run does the rest.
WindowDef pickerDefinition() {
    WindowDef def;
    def.title = "Select a BUYER Record";
    def.help = "SelectBUYER";
    def.width = 158;
    def.height = 188;
    def.kind = WindowKind::Own;
    def.resizable = true;
    def.controls = {
        list("?BROWSE:1", "16R(2)|M~ID~C(0)@N03@80L(2)|M~NAME~L(2)@S25@", 8, 20, 142, 124, flags::VScroll,
             "Browsing Records"),
        button("?SELECT:2", "&Select", 105, 148, 45, 14),
        sheet("?CURRENTTAB", 4, 4, 150, 162),
        tab("?CURRENTTAB", "?TAB:2", "By Buyer ID"),
        button("?CLOSE", "Close", 60, 170, 45, 14),
        standardButton("?HELP", "Help", standard::Help, 109, 170, 45, 14),
    };
    return def;
}

} // namespace

void SelectBUYER() {
    Window window(pickerDefinition());
    framework::WindowManager manager;
    framework::BrowseManager browse;
    framework::Resizer resizer;
    // Leaving here comes before the buyer file is opened, so there is nothing to close.
    if (setUpProcedure(manager, window) != framework::level::GoAhead) {
        return;
    }
    const int list = window.control("?BROWSE:1");
    manager.setFirstField(list);
    manager.setCancelButton(window.control("?CLOSE"), ResponseCancelled);
    // Remembered so that the close at the end matches an open that succeeded.
    const bool opened = BuyerRelations.open() == framework::level::GoAhead;
    browse.init(manager, list, BuyerFileManager);
    browse.setSelecting(manager.request == RequestSelect);
    window.open();
    framework::BrowseManager::Order byId;
    byId.key = BUYER_KeyID;
    byId.step = framework::BrowseManager::Step::Numeric;
    byId.locator = framework::BrowseManager::Locator::Step;
    browse.addOrder(byId);
    // One pair for each of the list's two columns, ID and then NAME.
    browse.addPair({0, 0});
    browse.addPair({0, 1});
    resizer.init(manager);
    browse.setSelectButton(window.control("?SELECT:2"), true);
    // The result of the run is what the caller finds in LastResponse.
    LastResponse = static_cast<std::uint8_t>(manager.run());
    if (opened) {
        BuyerRelations.close();
    }
}
