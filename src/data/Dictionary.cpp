// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration of the file and relation managers of BUYER and LOG, and LOG's buyer-code rule.
#include "data/Dictionary.h"

#include "core/Threads.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "storage/StorageError.h"

// Sets up a file manager and a relation manager for each of BUYER and LOG, and refuses a log entry
// whose buyer code finds no buyer. InitDictionary has to run before the managers are used. The
// buyer rule works through the BUYER buffer: the code goes into BUYER.ID and lookUpBuyer fetches
// by it, unless confirmBuyer has just vouched for the same code.
framework::FileManager BuyerFileManager;
LogFile LogFileManager;
framework::RelationManager BuyerRelations;
framework::RelationManager LogRelations;

namespace {
constexpr int kLockRecovery = 10;
constexpr int kFieldContentsError = 22;
constexpr int kFileLoadError = 12;
} // namespace

framework::Level LogFile::validateField(int field) {
    if (const framework::Level result = FileManager::validateField(field); result != framework::level::GoAhead) {
        return result;
    }
    if (field != LOG_FieldBUYER) {
        return framework::level::GoAhead;
    }
    ErrorManager.setField("LOG:BUYER");
    const auto& confirmed = m_confirmed;
    // A confirmation counts only while code, change count and thread all match: code 12 confirmed
    // at count 7 is fetched again once the count is 8. When it counts, the BUYER buffer is left
    // untouched.
    if (confirmed && confirmed->code == LOG.BUYER.value() && confirmed->buyerChanges == BuyerFileManager.changes() &&
        confirmed->thread == runtime::Scheduler::instance().current()) {
        return framework::level::GoAhead;
    }
    BUYER.ID.set(LOG.BUYER.value());
    switch (lookUpBuyer()) {
    case BuyerLookup::Found:
        return framework::level::GoAhead;
    case BuyerLookup::Failed:
        // lookUpBuyer has already raised the load error, so no second message follows; Notice
        // still keeps the field from passing.
        return framework::level::Notice;
    case BuyerLookup::Missing:
        break;
    }
    ErrorManager.setField("LOG:BUYER");
    return ErrorManager.raise(kFieldContentsError, "BUYER");
}

void LogFile::confirmBuyer(std::int64_t code) {
    m_confirmed = Confirmed{code, BuyerFileManager.changes(), runtime::Scheduler::instance().current()};
}

BuyerLookup lookUpBuyer() {
    const runtime::StorageResult found = BuyerFileManager.fetch(BUYER_KeyID);
    // A StorageResult tests true when it holds an error, so the negated one means the record was
    // read.
    if (!found) {
        return BuyerLookup::Found;
    }
    if (found == runtime::errors::RecordNotFound || found == runtime::errors::RecordNotAvailable) {
        return BuyerLookup::Missing;
    }
    ErrorManager.setFile(BuyerFileManager.name());
    ErrorManager.raise(kFileLoadError);
    return BuyerLookup::Failed;
}

void InitDictionary() {
    using framework::Rule;
    BuyerFileManager.init({&ErrorManager, &buyerLayout(), BUYER.image(), true, kLockRecovery});
    BuyerFileManager.registerKey(BUYER_KeyID);
    BuyerRelations.init(BuyerFileManager, true);

    LogFileManager.init({&ErrorManager, &logLayout(), LOG.image(), true, kLockRecovery});
    // The order of this list has to match the key numbers in Records.h, 0 to 5.
    for (int key :
         {LOG_KeyREQUISITION, LOG_KeyCompleted, LOG_KeyBUYER, LOG_KeyVENDOR, LOG_KeyPO_NUMBER, LOG_KeyDUE_DATE}) {
        LogFileManager.registerKey(key);
    }
    LogRelations.init(LogFileManager, true);

    // BUY:ID -> LOG:BUYER, one to many, with no referential action either way.
    BuyerRelations.addRelation(LogRelations, LOG_KeyBUYER, {{0, 1}}, Rule::None, Rule::None);
    LogRelations.addRelation(BuyerRelations, -1, {}, Rule::None, Rule::None);
}

void ReleaseDictionary() {
    BuyerRelations.release();
    LogRelations.release();
}
