// SPDX-License-Identifier: GPL-3.0-or-later
// The purge prompt: a warning, the two range dates, and OK that removes every log entry whose completion
// date lies within them, kept first in a file of the purged/ folder. The removal is one transaction:
// all of the entries go, or none. A screen reader
// reads the warning's two lines as the window's description, and first among its controls.
#include "range/PurgeLogRange.h"

#include "core/Busy.h"
#include "core/MessageBox.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "range/PurgeArchive.h"
#include "range/RangePrompt.h"
#include "storage/Database.h"

#include <filesystem>
#include <string>

namespace {

using namespace runtime;

constexpr int kRecordNotDeleted = 27;
constexpr int kArchiveNotWritten = 68;
constexpr int kDateCompleted = 3; // LOG:DATE_COMPLETED

WindowDef purgeDefinition() {
    WindowDef def;
    def.title = "Select Date Range to Purge";
    def.help = "PurgeLogRange";
    def.width = 185;
    def.height = 92;
    def.systemMenu = false;
    constexpr int kWarning = flags::Bold | flags::Describes;
    def.controls.push_back(text("?STRING1", "NOTE:  THIS WILL PERMANENTLY REMOVE", 21, 2, Auto, Auto, kWarning));
    def.controls.push_back(text("?STRING1:2", "RECORDS SELECTED IN RANGE!", 41, 12, Auto, Auto, kWarning));
    for (auto& c : rangeDateControls()) {
        def.controls.push_back(std::move(c));
    }
    def.controls.push_back(
        text("?STRING3", "(Using Date Completed to Select Range)", 25, 59, Auto, Auto, flags::Italic));
    def.controls.push_back(rangeOkButton());
    def.controls.push_back(rangeCancelButton());
    return def;
}

// An empty date is day 0, before every completion date and equal to that of every entry not yet
// completed: a range from it would take the open requisitions too, so it is refused.
bool bothDatesGiven(Window& window) {
    const char* empty = STARTING_DATE.day() == 0 ? "?STARTING_DATE" : ENDING_DATE.day() == 0 ? "?ENDING_DATE" : nullptr;
    if (!empty) {
        return true;
    }
    warn("Select Date Range to Purge", "Enter both a starting and an ending date. An empty date would also "
                                       "remove every entry that is not completed yet.");
    window.select(window.control(empty));
    return false;
}

// Removes the range's entries; true when they are gone, false (nothing removed, the user told) when
// the file refused or their archive could not be written. The archive is read in the purge's own
// transaction, so it holds exactly the entries removed. The file is checked first (the storage waits
// for the check): a damaged one is never purged.
bool purge() {
    if (LogFileManager.use() != framework::level::GoAhead) {
        return false; // the file manager has told the user why
    }
    auto& db = runtime::Database::instance();
    if (db.begin()) {
        ErrorManager.setFile(LogFileManager.name());
        ErrorManager.raise(kRecordNotDeleted);
        return false;
    }
    // The file is checked first, inside the transaction: what the archive reads is what was checked.
    if (const auto unchecked = LogFileManager.file().verify()) {
        const runtime::StorageError error = db.lastError();
        (void)db.rollback(); // nothing was written
        db.setError(error);
        if (unchecked == runtime::errors::FileDamaged) {
            LogFileManager.tellDamaged();
        } else {
            ErrorManager.setFile(LogFileManager.name());
            ErrorManager.raise(kRecordNotDeleted);
        }
        return false;
    }
    const PurgeArchive archive = archivePurge(STARTING_DATE.day(), ENDING_DATE.day());
    if (archive.cancelled || !archive.error.empty()) {
        (void)db.rollback(); // nothing was written: there is nothing a failed rollback could leave
        if (!archive.error.empty()) {
            ErrorManager.setFile(LogFileManager.name());
            ErrorManager.raise(kArchiveNotWritten, archive.path + " (" + archive.error + ")");
        }
        return false;
    }
    showBusy();
    std::int64_t removed = 0;
    runtime::StorageResult result =
        LogFileManager.file().eraseRange(kDateCompleted, FieldValue(std::int64_t{STARTING_DATE.day()}),
                                         FieldValue(std::int64_t{ENDING_DATE.day()}), removed, true);
    result = db.end(result);
    restorePointer();
    if (result || removed == 0) {
        std::error_code ignored; // a file of entries that stay is no archive; one left over does no harm
        std::filesystem::remove(archive.path, ignored);
    }
    if (result == runtime::errors::FileDamaged) {
        LogFileManager.tellDamaged();
        return false;
    }
    if (result) {
        ErrorManager.setFile(LogFileManager.name());
        ErrorManager.raise(kRecordNotDeleted);
        return false;
    }
    std::string notice = std::to_string(removed) + (removed == 1 ? " record purged" : " records purged");
    if (removed > 0) {
        notice += ", kept in " + archive.path;
    }
    Window::showNotice(notice);
    return true;
}

} // namespace

void PurgeLogRange() {
    Window window(purgeDefinition());
    RangePromptManager manager([&window] { return bothDatesGiven(window) && purge(); });
    if (manager.setUp(window) != framework::level::GoAhead) {
        return;
    }
    const bool opened = LogRelations.open() == framework::level::GoAhead;
    manager.run();
    if (opened) {
        LogRelations.close();
    }
}
