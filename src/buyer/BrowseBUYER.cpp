// The buyer browse: every buyer in code order, on the picker's list, with the buyer form for adding,
// changing and deleting buyers.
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

namespace {

using namespace runtime;
using Browse = framework::BrowseManager;

WindowDef browseDefinition() {
    WindowDef def;
    def.title = "Browse the BUYER File";
    def.help = "BrowseBUYER";
    def.width = 159;
    def.height = 188;
    def.kind = WindowKind::MdiChild;
    def.resizable = true;
    auto list =
        control("?BROWSE:1", ControlKind::List, "16R(2)|M~ID~C(0)@N03@80L(2)|M~NAME~L(2)@S25@", 8, 20, 143, 124);
    list.flags = flags::VScroll;
    list.message = "Browsing Records";
    auto change = control("?CHANGE:2", ControlKind::Button, "&Change", 57, 148, 45, 14);
    change.flags = flags::Default;
    auto tab = control("?TAB:2", ControlKind::Tab, "By Buyer ID");
    tab.parent = "?CURRENTTAB";
    auto help = control("?HELP", ControlKind::Button, "Help", 110, 170, 45, 14);
    help.standard = standard::Help;
    def.controls = {
        list,
        control("?INSERT:2", ControlKind::Button, "&Insert", 8, 148, 45, 14),
        change,
        control("?DELETE:2", ControlKind::Button, "&Delete", 106, 148, 45, 14),
        control("?CURRENTTAB", ControlKind::Sheet, "", 4, 4, 151, 162),
        tab,
        control("?CLOSE", ControlKind::Button, "Close", 61, 170, 45, 14),
        help,
    };
    return def;
}

class BuyerBrowse final : public Browse {
public:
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
    manager.run();
    LastResponse = static_cast<std::uint8_t>(manager.response);
    if (opened) {
        BuyerRelations.close();
    }
}
