// SPDX-License-Identifier: GPL-3.0-or-later
// Import benchmark: a CSV file of the log list's export, 100,000 and 1,000,000 entries, into an empty
// LOG file by the log's import (every row checked, then added in one transaction), beside the sqlite3
// shell's .import of the same file into the same schema (its rows into the LOG table, with its
// triggers, in one transaction); then the purge of a third of the entries with its archive, beside the
// purge alone as it was. Builds its files once under import-bench-N/; `tovask_import_bench 100000` runs
// only the sizes named.
#include "Measure.h"
#include "core/CsvFile.h"
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Records.h"
#include "framework/Level.h"
#include "log/ImportLOG.h"
#include "range/PurgeArchive.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const runtime::DayNumber kFirst = *runtime::fromIso("2020-01-01");

// Empty files with 999 buyers, and the CSV file of the entries as the export writes them.
void build(int entries) {
    auto& db = runtime::Database::instance();
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.create());
    bench::require(logs.create());
    bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                              "INSERT INTO BUYER.BUYER (ID, NAME) SELECT i, 'Buyer ' || i FROM n"));
    bench::require(buyers.close());
    std::ofstream file("log.csv", std::ios::binary);
    file << "\xEF\xBB\xBF";
    const auto write = [&file](const std::vector<std::string>& fields) {
        file << runtime::CsvFile::record(fields);
    };
    write({"REQUISITION", "BUYER CODE", "BUYER NAME", "DATE IN", "DATE COMPLETED", "DAYS", "VENDOR", "PO NUMBER",
           "DUE DATE"});
    for (int i = 1; i <= entries; ++i) {
        const runtime::DayNumber in = kFirst + i % 1500;
        const bool open = i % 4 == 0;
        const int days = i % 30 + 1;
        char requisition[16];
        std::snprintf(requisition, sizeof requisition, "R%07d", i);
        write({requisition, std::to_string(1 + i % 999), "Buyer " + std::to_string(1 + i % 999), runtime::toIso(in),
               open ? "" : runtime::toIso(in + days - 1), open ? "0" : std::to_string(days),
               i % 10 == 0 ? "Smith, \"Best\" & Co" : "Vendor " + std::to_string(i % 5000), "PO" + std::to_string(i),
               runtime::toIso(in + 30)});
    }
    file.close();
    bench::copyDatabase("LOG.sqlite", "empty-LOG.sqlite");
}

struct Figures {
    double checkMs = 0, writeMs = 0, shellMs = 0;
    double purgeMs = 0, archivedPurgeMs = 0;
    std::int64_t purged = 0;
};

// The import as the program runs it, without its dialogs: the rows checked, then written.
void importOnce(Figures& figures) {
    bench::copyDatabase("empty-LOG.sqlite", "LOG.sqlite");
    bench::require(LogFileManager.open() == framework::level::GoAhead ? runtime::StorageResult{}
                                                                      : runtime::errors::FileNotOpen);
    LogImport import;
    if (const auto why = import.open("log.csv"); !why.empty()) {
        std::fprintf(stderr, "the file cannot be imported: %s\n", why.c_str());
        std::exit(1);
    }
    auto start = Clock::now();
    if (import.check(nullptr) != framework::ListImport::Outcome::Done || !import.refused().empty()) {
        std::fprintf(stderr, "the check refused rows\n");
        std::exit(1);
    }
    figures.checkMs = since(start);
    start = Clock::now();
    if (import.write(nullptr) != framework::ListImport::Outcome::Done) {
        std::fprintf(stderr, "the import failed: %s\n", runtime::Database::instance().lastError().text.c_str());
        std::exit(1);
    }
    figures.writeMs = since(start);
    (void)LogFileManager.close();
    (void)BuyerFileManager.close();
    bench::copyDatabase("LOG.sqlite", "full-LOG.sqlite");
}

// The shell's .import of the same file, its header skipped, into a table of its own in memory, and from
// there into LOG in the transaction of one statement.
void shellOnce(Figures& figures) {
    bench::copyDatabase("empty-LOG.sqlite", "shell-LOG.sqlite");
    const auto start = Clock::now();
    const int status = std::system(
        "sqlite3 shell-LOG.sqlite \"PRAGMA temp_store = MEMORY\" "
        "\"CREATE TEMP TABLE staging (c1, c2, c3, c4, c5, c6, c7, c8, c9)\" "
        "\".import --csv --skip 1 --schema temp log.csv staging\" "
        "\"INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, DAYS, VENDOR, PO_NUMBER, DUE_DATE) "
        "SELECT c1, CAST(c2 AS INTEGER), c4, c5, CAST(c6 AS INTEGER), c7, c8, c9 FROM temp.staging\"");
    figures.shellMs = since(start);
    if (status != 0) {
        std::fprintf(stderr, "the sqlite3 shell's import failed (status %d)\n", status);
        std::exit(1);
    }
    bench::removeDatabase("shell-LOG.sqlite");
}

// A third of the entries by their completion dates, purged alone and with the archive.
void purgeOnce(Figures& figures) {
    const runtime::DayNumber from = kFirst, to = kFirst + 500;
    for (bool archived : {false, true}) {
        bench::copyDatabase("full-LOG.sqlite", "LOG.sqlite");
        bench::require(LogFileManager.open() == framework::level::GoAhead ? runtime::StorageResult{}
                                                                          : runtime::errors::FileNotOpen);
        bench::require(BuyerFileManager.open() == framework::level::GoAhead ? runtime::StorageResult{}
                                                                            : runtime::errors::FileNotOpen);
        auto& db = runtime::Database::instance();
        const auto start = Clock::now();
        bench::require(db.begin());
        bench::require(LogFileManager.file().verify());
        if (archived) {
            const PurgeArchive archive = archivePurge(from, to);
            if (!archive.error.empty()) {
                std::fprintf(stderr, "the archive failed: %s\n", archive.error.c_str());
                std::exit(1);
            }
        }
        std::int64_t removed = 0;
        bench::require(LogFileManager.file().eraseRange(3, runtime::FieldValue(std::int64_t{from}),
                                                        runtime::FieldValue(std::int64_t{to}), removed, true));
        bench::require(db.commit());
        (archived ? figures.archivedPurgeMs : figures.purgeMs) = since(start);
        figures.purged = removed;
        (void)LogFileManager.close();
        (void)BuyerFileManager.close();
        fs::remove_all("purged");
    }
}

void print(const std::vector<int>& sizes, const std::vector<Figures>& figures) {
    const auto row = [&](const char* name, auto value) {
        std::printf("%-56s", name);
        for (const auto& f : figures) {
            std::printf("%14.1f", static_cast<double>(value(f)));
        }
        std::printf("\n");
    };
    std::printf("%-56s", "the log list's CSV into an empty LOG file");
    for (int entries : sizes) {
        std::printf("%14d", entries);
    }
    std::printf("\n");
    row("import: every row checked (ms)", [](const Figures& f) { return f.checkMs; });
    row("import: the rows added in one transaction (ms)", [](const Figures& f) { return f.writeMs; });
    row("import, whole (ms)", [](const Figures& f) { return f.checkMs + f.writeMs; });
    row("sqlite3 shell, .import of the same file into LOG (ms)", [](const Figures& f) { return f.shellMs; });
    row("import / shell", [](const Figures& f) { return (f.checkMs + f.writeMs) / f.shellMs; });
    row("entries purged (a third, by completion date)", [](const Figures& f) { return f.purged; });
    row("purge alone (ms)", [](const Figures& f) { return f.purgeMs; });
    row("purge with its archive written and synced (ms)", [](const Figures& f) { return f.archivedPurgeMs; });
}

} // namespace

// The sizes named on the command line, or both.
int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {100'000, 1'000'000};
    }
    std::vector<Figures> figures;
    const auto root = fs::current_path();
    InitDictionary();
    for (int entries : sizes) {
        const auto folder = root / ("import-bench-" + std::to_string(entries));
        fs::create_directories(folder);
        fs::current_path(folder);
        if (!fs::exists("log.csv")) {
            std::fprintf(stderr, "building %d entries...\n", entries);
            build(entries);
        }
        Figures f;
        importOnce(f);
        shellOnce(f);
        purgeOnce(f);
        figures.push_back(f);
        fs::current_path(root);
    }
    print(sizes, figures);
    ReleaseDictionary();
    return 0;
}
