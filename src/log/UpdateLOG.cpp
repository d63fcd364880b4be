// SPDX-License-Identifier: GPL-3.0-or-later
// The log form: adds, changes and deletes one log entry. It dates a new entry today, looks the buyer up
// as soon as a code is entered (with the picker when no buyer has it), and works out the days to
// complete from the two dates.
#include "log/UpdateLOG.h"

#include "buyer/SelectBUYER.h"
#include "core/Clock.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/FormManager.h"
#include "framework/Level.h"
#include "framework/Resizer.h"
#include "gui/KeyCodes.h"

namespace {

using namespace runtime;
namespace level = framework::level;

// One history copy for the whole run, on every thread: the values of the last form completed with OK.
LogRecord g_history;

WindowDef formDefinition() {
    WindowDef def;
    def.title = "Update the LOG File";
    def.help = "UpdateLOG";
    def.width = 246;
    def.height = 155;
    def.kind = WindowKind::Own;
    def.resizable = true;
    const std::string logTab = "?TAB:1";
    auto days =
        onTab(logTab, entry("?LOG:DAYS", bind(LOG.DAYS), "@N-7", 87, 117, Auto, 10, flags::Right | flags::ReadOnly));
    days.message = "DAYS TO COMPLETE";
    days.tip = "DAYS TO COMPLETE";
    def.controls = {
        sheet("?CURRENTTAB", 4, 4, 237, 134),
        tab("?CURRENTTAB", logTab, "Log File"),
        onTab(logTab, prompt("?LOG:REQUISITION:PROMPT", "&REQUISITION:", 8, 20)),
        onTab(logTab, entry("?LOG:REQUISITION", bind(LOG.REQUISITION), "@s15", 76, 20, 64, 10, flags::Required)),
        onTab(logTab, prompt("?LOG:BUYER:PROMPT", "&BUYER:", 8, 34)),
        onTab(logTab, entry("?LOG:BUYER", bind(LOG.BUYER), "@N03", 76, 34, 40, 10, flags::Required | flags::Right)),
        onTab(logTab, display("?BUY:NAME", bind(BUYER.NAME), "@S25", 124, 34)),
        onTab(logTab, prompt("?LOG:DATE_IN:PROMPT", "&DATE IN:", 8, 48)),
        onTab(logTab, entry("?LOG:DATE_IN", bind(LOG.DATE_IN), "@D2", 76, 48, 104, 10, flags::Required | flags::Right)),
        onTab(logTab, prompt("?LOG:DATE_COMPLETED:PROMPT", "&DATE COMPLETED:", 8, 62)),
        onTab(logTab, entry("?LOG:DATE_COMPLETED", bind(LOG.DATE_COMPLETED), "@D2", 76, 62, 104, 10, flags::Right)),
        onTab(logTab, prompt("?LOG:VENDOR:PROMPT", "&VENDOR:", 8, 76)),
        onTab(logTab, entry("?LOG:VENDOR", bind(LOG.VENDOR), "@S30", 76, 76, 124, 10)),
        onTab(logTab, prompt("?LOG:PO_NUMBER:PROMPT", "&PO NUMBER:", 8, 90)),
        onTab(logTab, entry("?LOG:PO_NUMBER", bind(LOG.PO_NUMBER), "@S20", 76, 90, 84, 10)),
        onTab(logTab, prompt("?LOG:DUE_DATE:PROMPT", "&DUE DATE:", 8, 104)),
        onTab(logTab, entry("?LOG:DUE_DATE", bind(LOG.DUE_DATE), "@D2", 76, 104, 104, 10, flags::Right)),
        onTab(logTab, prompt("?LOG:DAYS:PROMPT", "DAYS TO COMPLETE:", 7, 118)),
        days,
        button("?OK", "OK", 97, 140, 45, 14, flags::Default),
        button("?CANCEL", "Cancel", 145, 140, 45, 14),
        standardButton("?HELP", "Help", standard::Help, 195, 140, 45, 14),
    };
    return def;
}

class LogForm final : public framework::FormManager {
public:
    void primeRecord() override { LOG.DATE_IN.set(runtime::clock().today()); }

    void setWindowTitle() override {
        window().setTitle(request == RequestInsert ? "Adding a LOG Record" : "Changing a LOG Record");
    }

    // The other station's entry may name another buyer: its name is shown, never the one read before.
    void recordReplaced() override {
        BUYER.ID.set(LOG.BUYER.value());
        if (BuyerFileManager.fetch(BUYER_KeyID)) {
            clearRecord(buyerLayout(), BUYER.image());
        }
    }

    framework::Level takeAccepted() override {
        auto& w = window();
        const int control = event().control;
        if (control == w.control("?LOG:DATE_COMPLETED") && LOG.DATE_COMPLETED.day() != 0) {
            const std::int32_t days = LOG.DATE_COMPLETED.day() - LOG.DATE_IN.day() + 1;
            LOG.DAYS.set(days);
            w.display();
        }
        const framework::Level result = FormManager::takeAccepted();
        if (control != w.control("?LOG:BUYER")) {
            return result;
        }
        // Every accepted code is looked up, zero included; the rule below takes the buyer found.
        LogFileManager.forgetBuyer();
        BUYER.ID.set(LOG.BUYER.value());
        const auto found = lookUpBuyer();
        if (found == BuyerLookup::Failed) {
            w.select(control);
            return level::Notice;
        }
        if (found == BuyerLookup::Missing) {
            PendingRequest = RequestSelect;
            SelectBUYER();
            if (LastResponse != ResponseCompleted) {
                // No buyer has the code: the name beside it is blank, not whatever the picker last read.
                clearRecord(buyerLayout(), BUYER.image());
                w.display(w.control("?BUY:NAME"));
                w.select(control);
                return level::Notice;
            }
            LOG.BUYER.set(BUYER.ID.value());
        } else {
            // Just read: the rule takes it. The picker's choice is a row of its list, read earlier.
            LogFileManager.confirmBuyer(LOG.BUYER.value());
        }
        w.display();
        if (LogFileManager.validateField(LOG_FieldBUYER) != level::GoAhead) {
            w.select(control);
            return level::Notice;
        }
        return result;
    }
};

} // namespace

void UpdateLOG() {
    Window window(formDefinition());
    LogForm form;
    framework::Resizer resizer;
    if (setUpProcedure(form, window) != level::GoAhead) {
        return;
    }
    form.setFirstField(window.control("?LOG:REQUISITION:PROMPT"));
    std::vector<std::pair<int, int>> history;
    int field = 1;
    for (const char* use : {"?LOG:REQUISITION", "?LOG:BUYER", "?LOG:DATE_IN", "?LOG:DATE_COMPLETED", "?LOG:VENDOR",
                            "?LOG:PO_NUMBER", "?LOG:DUE_DATE", "?LOG:DAYS"}) {
        history.emplace_back(window.control(use), field++);
    }
    form.setHistory(g_history.image(), history, keys::CtrlApostrophe);
    form.setCancel(window.control("?CANCEL"));
    bool opened = BuyerRelations.open() == level::GoAhead && LogRelations.open() == level::GoAhead &&
                  BuyerFileManager.use() == level::GoAhead;
    form.setPrimary(LogRelations);
    form.setOkButton(window.control("?OK"));
    if (form.prime() == level::GoAhead) {
        window.open();
        resizer.init(form);
        form.setHelpControl(window.control("?HELP"));
        form.run();
    }
    LastResponse = static_cast<std::uint8_t>(form.response);
    LogFileManager.forgetBuyer(); // what the form found holds for its own writes only
    if (opened) {
        BuyerRelations.close();
        LogRelations.close();
    }
}
