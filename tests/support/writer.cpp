// SPDX-License-Identifier: GPL-3.0-or-later
// A station that writes both files without pause until it is killed, for the crash test:
//   tovask_test_writer FOLDER PREFIX SEED LEDGER [CUT]
// works on the entries PREFIX-00 to PREFIX-29 and on buyers of its own, in transactions of their own:
// changes through the keyed files, the form's insert and change through the file and relation managers,
// a purge of a completion date of its own, and at its start now and then the log's table remade from
// a file in the old format. Every record it writes carries a version, one above the version it read from
// the file ("v1" when it adds the record), so that a change the file lost shows in the ledger as a
// version written twice or a record added twice. CUT makes the power go before the CUT-th write or sync
// of the files (support/PowerCut.h).
//
// The ledger, outside the files: before each transaction commits, the line
//   try FILE VERB KEY VALUE | FILE VERB KEY VALUE | ...
// (VERB add, put, erase or purge, whose key is the range FIRST..LAST), and once the program has told the
// station how its commit ended, "ok N" (N the records purged, else 0) or "failed". Each line is a single
// write and is on the disk before the station goes on, so a kill or a power cut leaves whole lines only.
// A value is BUYER,DATE_COMPLETED,VENDOR,PO_NUMBER,DAYS for an entry and NAME for a buyer.
//
//   tovask_test_writer FOLDER check
// opens both files as the program does at its start and prints each record, one a line, "= LOG KEY VALUE"
// or "= BUYER KEY VALUE"; exits 0 when both opened and were read to their ends.
#include "app/MessageTable.h"
#include "core/Date.h"
#include "core/Halt.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "storage/Database.h"
#include "storage/Statement.h"
#include "storage/StorageError.h"
#include "support/PowerCut.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = 30;
constexpr int kBuyers = 10;
constexpr int kDates = 6;

namespace errors = runtime::errors;
using framework::level::GoAhead;

int g_ledger = -1;

void append(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(g_ledger, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(g_ledger) != 0) {
        std::_Exit(4);
    }
}

std::string logValue() {
    return std::to_string(LOG.BUYER.value()) + "," + runtime::toIso(LOG.DATE_COMPLETED.day()) + "," +
           LOG.VENDOR.text() + "," + LOG.PO_NUMBER.text() + "," + std::to_string(LOG.DAYS.value());
}

// The version a record read from the file carries ("v7" is 7).
long versionOf(const std::string& text) {
    return text.size() > 1 && text[0] == 'v' ? std::atol(text.c_str() + 1) : 0;
}

class Station {
public:
    Station(std::string prefix, unsigned seed)
        : m_prefix(std::move(prefix)), m_seed(std::to_string(seed)), m_random(seed),
          m_firstDay(m_prefix == "A" ? *runtime::dayNumber(2026, 12, 1) : *runtime::dayNumber(2027, 6, 1)),
          m_homeBuyer(m_prefix == "A" ? 100 : 500) {}

    void run();
    bool remakeFromOldFormat();

private:
    unsigned pick(unsigned n) { return static_cast<unsigned>(m_random() % n); }
    std::string requisition(int entry) const {
        char text[16];
        std::snprintf(text, sizeof text, "%s-%02d", m_prefix.c_str(), entry);
        return text;
    }
    std::string vendor(long transaction) const { return m_prefix + m_seed + "-" + std::to_string(transaction); }
    void fillEntry(long version, long transaction);

    // Each gives the ledger's "try" text of what it did, or nothing when the file refused and the
    // transaction is to be rolled back.
    bool changeEntries(long transaction, std::string& done);
    bool changeBuyers(long transaction, std::string& done);
    bool purge(std::string& done, std::int64_t& removed);
    void inOwnTransaction(long transaction, int kind);
    void throughTheForm(long transaction);
    bool ensureHomeBuyer(long transaction);

    std::string m_prefix, m_seed;
    std::mt19937 m_random;
    runtime::DayNumber m_firstDay;
    int m_homeBuyer;
};

void Station::fillEntry(long version, long transaction) {
    LOG.BUYER.set(m_homeBuyer);
    LOG.DATE_COMPLETED.set(pick(4) == 0 ? 0 : m_firstDay + static_cast<int>(pick(kDates)));
    LOG.VENDOR.set(vendor(transaction));
    LOG.PO_NUMBER.set("v" + std::to_string(version));
    LOG.DAYS.set(pick(100));
}

// One to three of the station's entries added, changed or deleted through the keyed file.
bool Station::changeEntries(long transaction, std::string& done) {
    auto& file = LogFileManager.file();
    std::vector<int> picked;
    const unsigned count = 1 + pick(3);
    while (picked.size() < count) {
        const int entry = static_cast<int>(pick(kEntries));
        if (std::find(picked.begin(), picked.end(), entry) == picked.end()) {
            picked.push_back(entry);
        }
    }
    for (const int entry : picked) {
        LOG.clear();
        LOG.REQUISITION.set(requisition(entry));
        const runtime::StorageResult found = file.get(LOG_KeyREQUISITION);
        if (found && found != errors::RecordNotFound) {
            return false;
        }
        done += std::string(done.empty() ? "" : " | ") + "LOG ";
        if (found.ok() && pick(3) == 0) {
            done += "erase " + requisition(entry) + " -";
            if (file.erase()) {
                return false;
            }
            continue;
        }
        const long version = found.ok() ? versionOf(LOG.PO_NUMBER.text()) + 1 : 1;
        fillEntry(version, transaction);
        done += std::string(found.ok() ? "put " : "add ") + requisition(entry) + " " + logValue();
        if (found.ok() ? file.put() : file.add()) {
            return false;
        }
    }
    return true;
}

// One or two of the station's buyers; the first of them, whom its entries name, is never deleted.
bool Station::changeBuyers(long transaction, std::string& done) {
    auto& file = BuyerFileManager.file();
    const unsigned count = 1 + pick(2);
    int last = -1;
    for (unsigned i = 0; i < count; ++i) {
        const int id = m_homeBuyer + static_cast<int>(pick(kBuyers));
        if (id == last) {
            continue;
        }
        last = id;
        BUYER.clear();
        BUYER.ID.set(id);
        const runtime::StorageResult found = file.get(BUYER_KeyID);
        if (found && found != errors::RecordNotFound) {
            return false;
        }
        done += std::string(done.empty() ? "" : " | ") + "BUYER ";
        if (found.ok() && id != m_homeBuyer && pick(3) == 0) {
            done += "erase " + std::to_string(id) + " -";
            if (file.erase()) {
                return false;
            }
            continue;
        }
        const long version = found.ok() ? versionOf(BUYER.NAME.text()) + 1 : 1;
        BUYER.NAME.set("v" + std::to_string(version) + "-" + vendor(transaction));
        done += std::string(found.ok() ? "put " : "add ") + std::to_string(id) + " " + BUYER.NAME.text();
        if (found.ok() ? file.put() : file.add()) {
            return false;
        }
    }
    return true;
}

// The purge of one or two of the station's completion dates, as the purge window makes it.
bool Station::purge(std::string& done, std::int64_t& removed) {
    const runtime::DayNumber first = m_firstDay + static_cast<int>(pick(kDates));
    const runtime::DayNumber last = first + static_cast<int>(pick(2));
    done = "LOG purge " + runtime::toIso(first) + ".." + runtime::toIso(last) + " -";
    append("try " + done);
    constexpr int kDateCompleted = 3;
    return !LogFileManager.file().eraseRange(kDateCompleted, runtime::FieldValue(std::int64_t{first}),
                                             runtime::FieldValue(std::int64_t{last}), removed);
}

void Station::inOwnTransaction(long transaction, int kind) {
    auto& db = runtime::Database::instance();
    // The buyer file is opened (made, when it is missing) before the transaction that writes it.
    if (kind == 1 && BuyerFileManager.use() != GoAhead) {
        return;
    }
    if (db.begin()) {
        return; // the other station holds the file; try again
    }
    std::string done;
    const bool written = kind == 0 ? changeEntries(transaction, done) : changeBuyers(transaction, done);
    if (!written) {
        (void)db.rollback();
        return;
    }
    append("try " + done);
    if (db.commit().ok()) {
        append("ok 0");
    } else {
        (void)db.rollback();
        append("failed");
    }
}

bool Station::ensureHomeBuyer(long transaction) {
    BUYER.clear();
    BUYER.ID.set(m_homeBuyer);
    const runtime::StorageResult found = BuyerFileManager.fetch(BUYER_KeyID);
    if (found.ok()) {
        return true;
    }
    if (found != errors::RecordNotFound) {
        return false;
    }
    BUYER.NAME.set("v1-" + vendor(transaction));
    append("try BUYER add " + std::to_string(m_homeBuyer) + " " + BUYER.NAME.text());
    const bool added = BuyerFileManager.insert() == GoAhead;
    append(added ? "ok 0" : "failed");
    return added;
}

// An entry added or changed as the form does it: the change in the relation manager's transaction, the
// insert in the file manager's, the buyer looked up in the buyer file first.
void Station::throughTheForm(long transaction) {
    if (!ensureHomeBuyer(transaction)) {
        return;
    }
    const std::string key = requisition(static_cast<int>(pick(kEntries)));
    LOG.clear();
    LOG.REQUISITION.set(key);
    const runtime::StorageResult found = LogFileManager.fetch(LOG_KeyREQUISITION);
    if (found && found != errors::RecordNotFound) {
        return;
    }
    if (found.ok()) {
        LOG.VENDOR.set(vendor(transaction));
        LOG.PO_NUMBER.set("v" + std::to_string(versionOf(LOG.PO_NUMBER.text()) + 1));
        LOG.DAYS.set(pick(100));
        append("try LOG put " + key + " " + logValue());
        append(LogRelations.update(2) == GoAhead ? "ok 0" : "failed");
        return;
    }
    fillEntry(1, transaction);
    append("try LOG add " + key + " " + logValue());
    append(LogFileManager.insert() == GoAhead ? "ok 0" : "failed");
}

void Station::run() {
    for (long transaction = 0;; ++transaction) {
        // A breath between transactions, so that the other station's lock waits end.
        ::usleep(static_cast<useconds_t>(pick(2000)));
        const unsigned kind = pick(20);
        if (kind < 11) {
            inOwnTransaction(transaction, 0);
        } else if (kind < 14) {
            inOwnTransaction(transaction, 1);
        } else if (kind < 19) {
            throughTheForm(transaction);
        } else {
            std::string done;
            std::int64_t removed = 0;
            append(purge(done, removed) ? "ok " + std::to_string(removed) : "failed");
        }
    }
}

// The log's table made again as a file of the old format has it, its text checks counting bytes, with
// no keys or triggers; the file manager's next open remakes it with its records where they were.
bool Station::remakeFromOldFormat() {
    auto& db = runtime::Database::instance();
    if (db.begin()) {
        return false;
    }
    runtime::Statement table("SELECT sql FROM \"LOG\".sqlite_master WHERE type = 'table' AND name = 'LOG'");
    if (table.step() != runtime::Step::Row) {
        (void)db.rollback();
        return false;
    }
    std::string sql = table.text(0);
    table.reset();
    const std::string head = "CREATE TABLE \"LOG\"";
    if (sql.rfind(head, 0) != 0) {
        (void)db.rollback();
        return false;
    }
    sql = "CREATE TABLE \"LOG\".\"LOG_OLD\"" + sql.substr(head.size());
    std::string columns = "rowid";
    for (const auto& field : logLayout().fields) {
        const std::string name = "\"" + field.name + "\"";
        columns += ", " + name;
        for (std::size_t at; (at = sql.find("length(" + name + ")")) != std::string::npos;) {
            sql.replace(at, name.size() + 8, "length(CAST(" + name + " AS BLOB))");
        }
    }
    const auto result = db.end(db.executeAll({
        sql,
        "INSERT INTO \"LOG\".\"LOG_OLD\" (" + columns + ") SELECT " + columns + " FROM \"LOG\".\"LOG\"",
        "DROP TABLE \"LOG\".\"LOG\"",
        "ALTER TABLE \"LOG\".\"LOG_OLD\" RENAME TO \"LOG\"",
    }));
    return result.ok();
}

int check() {
    const bool opened = LogFileManager.open() == GoAhead && BuyerFileManager.open() == GoAhead;
    bool whole = opened;
    if (opened) {
        auto& log = LogFileManager.file();
        whole = whole && log.setStart(-1).ok();
        runtime::StorageResult read;
        while (whole && (read = log.next()).ok()) {
            std::cout << "= LOG " << LOG.REQUISITION.text() << " " << logValue() << "\n";
        }
        whole = whole && read == errors::RecordNotAvailable;
        auto& buyers = BuyerFileManager.file();
        whole = whole && buyers.setStart(-1).ok();
        while (whole && (read = buyers.next()).ok()) {
            std::cout << "= BUYER " << BUYER.ID.value() << " " << BUYER.NAME.text() << "\n";
        }
        whole = whole && read == errors::RecordNotAvailable;
    }
    LogFileManager.close();
    BuyerFileManager.close();
    std::cout.flush();
    return whole ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const bool checking = argc == 3 && std::string(argv[2]) == "check";
    if (argc != 5 && argc != 6 && !checking) {
        return 2;
    }
    if (argc == 6) {
        support::installPowerCut(std::atoll(argv[5]));
    }
    if (!checking) {
        g_ledger = ::open(argv[4], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (g_ledger < 0) {
            return 2;
        }
    }
    std::filesystem::current_path(argv[1]);
    runtime::setHaltHandler([](int, const std::string&) { std::_Exit(3); });
    ErrorManager.init(messageTable());
    InitDictionary();
    if (checking) {
        return check();
    }
    const auto seed = static_cast<unsigned>(std::stoul(argv[3]));
    Station station(argv[2], seed);
    if (LogRelations.open() != GoAhead) {
        return 1;
    }
    // Now and then a station finds the log in the old format and remakes it as it opens it again.
    if (argv[2] == std::string("A") && seed % 8 == 0 && station.remakeFromOldFormat()) {
        LogRelations.close();
        if (LogRelations.open() != GoAhead) {
            return 1;
        }
    }
    station.run();
}
