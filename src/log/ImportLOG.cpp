// SPDX-License-Identifier: GPL-3.0-or-later
// The log's and the buyers' imports.
#include "log/ImportLOG.h"

#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "storage/Database.h"

namespace {

namespace column {
enum { Requisition, Buyer, BuyerName, DateIn, DateCompleted, Vendor, PoNumber, DueDate };
}

std::vector<framework::ImportColumn> logColumns() {
    return {
        {{"REQUISITION"}, 0, "@s15", true}, {{"BUYER CODE", "BUYER"}, 1, "@N03", true, column::BuyerName},
        {{"BUYER NAME"}, -1, "@S25"},       {{"DATE IN"}, 2, "@D2", true},
        {{"DATE COMPLETED"}, 3, "@D2"},     {{"VENDOR"}, 4, "@S30"},
        {{"PO NUMBER"}, 5, "@S20"},         {{"DUE DATE"}, 6, "@D2"},
    };
}

std::string trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(' ');
    const auto end = text.find_last_not_of(' ');
    return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin + 1));
}

} // namespace

LogImport::LogImport() : ListImport(LogFileManager, logColumns(), LOG_KeyREQUISITION) {}

namespace {

// Why the buyers could not be read, as the storage says it ("the wait for the server was cancelled").
std::string buyersUnread() {
    const auto& error = runtime::Database::instance().lastError();
    return "the BUYER file cannot be read (" +
           (error.systemText.empty() ? runtime::errorText(error.code) : error.systemText) + ")";
}

} // namespace

// The buyers are few: they are read once, and each entry's is looked up among them.
std::string LogImport::prepare() {
    m_buyers.clear();
    m_named.clear();
    if (BuyerFileManager.use() != framework::level::GoAhead) {
        return "the BUYER file cannot be opened";
    }
    auto& buyers = BuyerFileManager.file();
    if (buyers.setStart(BUYER_KeyID)) {
        return buyersUnread();
    }
    for (;;) {
        const runtime::StorageResult read = buyers.next();
        if (read == runtime::errors::RecordNotAvailable) {
            break;
        }
        if (read) {
            return buyersUnread();
        }
        m_buyers.emplace(BUYER.ID.value(), BUYER.NAME.text());
        m_named.emplace(BUYER.NAME.text(), BUYER.ID.value());
    }
    return {};
}

std::string LogImport::checkRecord() {
    if (given(column::Buyer)) {
        if (m_buyers.find(LOG.BUYER.value()) == m_buyers.end()) {
            return header(column::Buyer) + ": no buyer has the code " + std::to_string(LOG.BUYER.value()) + ".";
        }
    } else {
        // A file of the earlier export names the buyer only: the name is the code when one buyer has it.
        const std::string name = trimmed(cell(column::BuyerName));
        if (name.empty()) {
            return header(column::BuyerName) + ": an entry is required.";
        }
        const auto [first, last] = m_named.equal_range(name);
        const auto count = std::distance(first, last);
        if (count == 0) {
            return header(column::BuyerName) + ": no buyer is named " + name + ".";
        }
        if (count > 1) {
            return header(column::BuyerName) + ": " + std::to_string(count) + " buyers are named " + name + ".";
        }
        LOG.BUYER.set(first->second);
    }
    // As the form works it out once the completion date is entered.
    if (LOG.DATE_COMPLETED.day() != 0) {
        LOG.DAYS.setOrTooWide(LOG.DATE_COMPLETED.day() - LOG.DATE_IN.day() + 1);
    }
    return {};
}

BuyerImport::BuyerImport()
    : ListImport(BuyerFileManager, {{{"ID", "BUYER CODE", "BUYER", "CODE"}, 0, "@N03", true},
                                    {{"NAME", "BUYER NAME"}, 1, "@S25", true}}) {}

void ImportLOG() {
    LogImport().run();
}

void ImportBUYER() {
    BuyerImport().run();
}
