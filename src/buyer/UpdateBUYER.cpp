// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer form: adds, changes and deletes one buyer. Its second tab lists the buyer's log entries,
// which the log form adds, changes and deletes from there.
#include "buyer/UpdateBUYER.h"

#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Procedure.h"
#include "framework/BrowseManager.h"
#include "framework/FormManager.h"
#include "framework/Level.h"
#include "framework/Resizer.h"
#include "gui/KeyCodes.h"
#include "log/FilterLOG.h"
#include "log/LogChart.h"
#include "log/UpdateLOG.h"

namespace {

using namespace runtime;
namespace level = framework::level;
using Browse = framework::BrowseManager;

// One history copy for the whole run, on every thread: the buyer as it stood at the last save attempt.
BuyerRecord g_history;

constexpr const char* kColumns = "64L(2)|M~REQUISITION~L(2)@s15@24R(2)|M~BUYER~C(0)@N03@80R(2)|M~DATE IN~C(0)@D2@"
                                 "80R(2)|M~DATE COMPLETED~C(0)@D2@80L(2)|M~VENDOR~L(2)@S30@"
                                 "80L(2)|M~PO NUMBER~L(2)@S20@80R(2)|M~DUE DATE~C(0)@D2@";

WindowDef formDefinition() {
    WindowDef def;
    def.title = "Update the BUYER File";
    def.help = "UpdateBUYER";
    def.width = 173;
    def.height = 138;
    def.kind = WindowKind::Own;
    def.resizable = true;
    def.controls = {
        sheet("?CURRENTTAB", 4, 4, 165, 112),
        tab("?CURRENTTAB", "?TAB:1", "Buyer File"),
        onTab("?TAB:1", prompt("?BUY:ID:PROMPT", "&ID:", 8, 20)),
        onTab("?TAB:1", entry("?BUY:ID", bind(BUYER.ID), "@N03", 61, 20, 40, 10, flags::Required)),
        onTab("?TAB:1", prompt("?BUY:NAME:PROMPT", "&NAME:", 8, 34)),
        onTab("?TAB:1", entry("?BUY:NAME", bind(BUYER.NAME), "@S25", 61, 34, 104, 10, flags::Required)),
        tab("?CURRENTTAB", "?TAB:2", "Log File"),
        onTab("?TAB:2", list("?BROWSE:2", kColumns, 8, 20, 157, 74, flags::VScroll, "Browsing Records")),
        onTab("?TAB:2", button("?INSERT:3", "&Insert", 22, 98, 45, 14)),
        onTab("?TAB:2", button("?CHANGE:3", "&Change", 71, 98, 45, 14)),
        onTab("?TAB:2", button("?DELETE:3", "&Delete", 120, 98, 45, 14)),
        button("?OK", "OK", 26, 120, 45, 14, flags::Default),
        button("?CANCEL", "Cancel", 75, 120, 45, 14),
        standardButton("?HELP", "Help", standard::Help, 124, 120, 45, 14),
    };
    return def;
}

class BuyerForm final : public framework::FormManager {
public:
    void setWindowTitle() override {
        window().setTitle(request == RequestInsert ? "Adding a BUYER Record" : "Changing a BUYER Record");
    }
};

// The buyer's log entries. The log form it calls may look other buyers up into the BUYER buffer; the
// buyer under edit is put back each time it returns, so that OK writes this form's buyer and no other.
class LogList final : public Browse {
public:
    explicit LogList(BuyerForm& form) : m_form(form) {}

    // A new entry belongs to the buyer on the form.
    void primeRecord() override {
        Browse::primeRecord();
        LOG.BUYER.set(BUYER.ID.value());
    }

    int askUpdate(int requestCode) override {
        m_form.callKeepingRecord([requestCode] {
            PendingRequest = static_cast<std::uint8_t>(requestCode);
            UpdateLOG();
        });
        return LastResponse;
    }

private:
    BuyerForm& m_form;
};

} // namespace

void UpdateBUYER() {
    Window window(formDefinition());
    BuyerForm form;
    LogList entries(form);
    LogFilter filter; // what the list's filter dialog shows
    framework::Resizer resizer;
    if (setUpProcedure(form, window) != level::GoAhead) {
        return;
    }
    const int idEntry = window.control("?BUY:ID");
    form.setFirstField(window.control("?BUY:ID:PROMPT"));
    form.setHistory(g_history.image(), {{idEntry, 1}, {window.control("?BUY:NAME"), 2}}, keys::CtrlApostrophe);
    form.setCancel(window.control("?CANCEL"));
    form.setAskAfterConflict(true);
    const bool opened = BuyerRelations.open() == level::GoAhead && LogRelations.open() == level::GoAhead;
    form.setPrimary(BuyerRelations);
    form.setOkButton(window.control("?OK"));
    if (form.prime() == level::GoAhead) {
        const int list = window.control("?BROWSE:2");
        entries.init(form, list, LogFileManager);
        Browse::Order byBuyer;
        byBuyer.key = LOG_KeyBUYER;
        // The code in the entry counts even before it is completed: a tab chosen lists its entries.
        byBuyer.range = [&window, idEntry]() -> std::optional<std::pair<FieldValue, FieldValue>> {
            window.store(idEntry);
            const FieldValue code = BUYER.ID.value();
            return std::pair{code, code};
        };
        entries.addOrder(byBuyer);
        for (int field = 0; field < 7; ++field) {
            entries.addPair({0, field});
        }
        entries.setUpdateButtons(window.control("?INSERT:3"), window.control("?CHANGE:3"), window.control("?DELETE:3"));
        entries.setToolbarTarget(true);
        entries.setFilterDialog([&filter](Browse& filtered) { FilterLOG(filtered, filter); });
        // The buyer's own chart, of the code in the entry as the list's range has it.
        addLogChart(entries, [&window, idEntry] {
            window.store(idEntry);
            const LogChartRange range{0, 0, BUYER.ID.value()};
            const std::string name = BUYER.NAME.text();
            return logChart("Chart of the LOG File for " + (name.empty() ? std::to_string(*range.buyer) : name), range);
        });
        window.open();
        resizer.init(form);
        form.setHelpControl(window.control("?HELP"));
        form.run();
    }
    LastResponse = static_cast<std::uint8_t>(form.response);
    if (opened) {
        BuyerRelations.close();
        LogRelations.close();
    }
}
