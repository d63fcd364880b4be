// A station that writes the log without pause until it is killed, for the crash test:
//   tovask_test_writer FOLDER PREFIX SEED JOURNAL
// Each transaction of its own, a moment after the last, inserts, changes or deletes one to three of the entries
// PREFIX-00 to PREFIX-29 through the storage layer. Before it commits, it appends to JOURNAL the line
//   begin REQUISITION=VENDOR,DATE_COMPLETED,DAYS REQUISITION=- ...
// with each entry as the transaction leaves it ("-" when deleted), then "commit" once the commit has
// returned, or "rollback" when the transaction did not go through. Each line is a single write, so a kill
// leaves whole lines only.
#include "app/MessageTable.h"
#include "core/Date.h"
#include "core/Halt.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "storage/Database.h"
#include "storage/StorageError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = 30;

void append(int journal, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(journal, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(4);
    }
}

// One change to the entry in the buffer's requisition, or nothing when the file refused it.
bool changeOne(runtime::KeyedFile& file, std::mt19937& random, const std::string& vendor, std::string& line) {
    const runtime::StorageResult found = file.get(LOG_KeyREQUISITION);
    if (found && found != runtime::errors::RecordNotFound) {
        return false;
    }
    line += " " + LOG.REQUISITION.text() + "=";
    if (found.ok() && random() % 3 == 0) {
        line += "-";
        return file.erase().ok();
    }
    // A few completion dates only, so that the figures by date gather several entries each.
    const runtime::DayNumber completed =
        random() % 4 == 0 ? 0 : *runtime::dayNumber(2026, 12, 1) + static_cast<int>(random() % 6);
    const auto days = static_cast<std::int64_t>(random() % 100);
    LOG.VENDOR.set(vendor);
    LOG.DATE_COMPLETED.set(completed);
    LOG.DAYS.set(days);
    line += vendor + "," + runtime::toIso(completed) + "," + std::to_string(days);
    return (found.ok() ? file.put() : file.add()).ok();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const std::string prefix = argv[2];
    const std::string seed = argv[3];
    std::mt19937 random(static_cast<std::mt19937::result_type>(std::stoul(seed)));
    const int journal = ::open(argv[4], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (journal < 0) {
        return 2;
    }
    std::filesystem::current_path(argv[1]);
    runtime::setHaltHandler([](int, const std::string&) { std::_Exit(3); });
    ErrorManager.init(messageTable());
    InitDictionary();
    if (LogFileManager.open() != framework::level::GoAhead) {
        return 1;
    }
    auto& file = LogFileManager.file();
    auto& db = runtime::Database::instance();
    for (long transaction = 0;; ++transaction) {
        // A breath between transactions, so that the other station's lock waits end.
        ::usleep(static_cast<useconds_t>(random() % 2000));
        if (db.begin()) {
            continue; // the other station holds the file; try again
        }
        std::vector<int> picked;
        const int count = 1 + static_cast<int>(random() % 3);
        while (static_cast<int>(picked.size()) < count) {
            const int entry = static_cast<int>(random() % kEntries);
            if (std::find(picked.begin(), picked.end(), entry) == picked.end()) {
                picked.push_back(entry);
            }
        }
        std::string line = "begin";
        bool written = true;
        for (const int entry : picked) {
            char requisition[16];
            std::snprintf(requisition, sizeof requisition, "%s-%02d", prefix.c_str(), entry);
            LOG.clear();
            LOG.REQUISITION.set(requisition);
            const std::string vendor = prefix + seed + "-" + std::to_string(transaction);
            if (!changeOne(file, random, vendor, line)) {
                written = false;
                break;
            }
        }
        if (!written) {
            (void)db.rollback();
            continue;
        }
        append(journal, line);
        if (db.commit().ok()) {
            append(journal, "commit");
        } else {
            (void)db.rollback();
            append(journal, "rollback");
        }
    }
}
