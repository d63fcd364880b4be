// SPDX-License-Identifier: GPL-3.0-or-later
// Export benchmark: the log browse's list, every entry joined to its buyer in requisition order, to a
// CSV file, over LOG files of 100,000 and 1,000,000 entries: the time it takes and how much the
// process's memory grows meanwhile (it streams a page at a time, so the growth stays flat); beside it
// the sqlite3 shell writing the same rows as CSV. Builds its files once under export-bench-N/. The
// first export also warms the database's page cache, so its growth is that cache's.
#include "Measure.h"
#include "core/CsvFile.h"
#include "data/Dictionary.h"
#include "data/Records.h"
#include "framework/ListExport.h"
#include "log/BrowseLOG.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/View.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void build(int entries) {
    auto& db = runtime::Database::instance();
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.create());
    bench::require(logs.create());
    bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(db.execute("PRAGMA cache_size = -400000"));
    bench::require(db.begin());
    bench::require(db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                              "INSERT INTO BUYER.BUYER (ID, NAME) SELECT i, 'Buyer ' || i FROM n"));
    bench::require(db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(entries) +
        ") INSERT INTO LOG.LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, "
        "DAYS) SELECT printf('R%07d', i), 1 + i % 999, date('1999-01-01', '+' || (i % 700) || ' days'), "
        "CASE WHEN i % 3 = 0 THEN '' ELSE date('1999-01-05', '+' || (i % 700) || ' days') END, "
        "CASE WHEN i % 10 = 0 THEN 'Smith, \"Best\" & Co' ELSE 'Vendor ' || (i % 5000) END, 'PO' || i, "
        "date('1999-02-01', '+' || (i % 700) || ' days'), CASE WHEN i % 3 = 0 THEN 0 ELSE 4 END FROM n"));
    bench::require(db.commit());
    bench::require(logs.close());
    bench::require(buyers.close());
}

double shellCsv() {
    const auto start = Clock::now();
    // A shell that fails would make the comparison meaningless: the run stops there.
    const int status =
        std::system("sqlite3 -csv -header LOG.sqlite \"ATTACH 'BUYER.sqlite' AS B; SELECT REQUISITION, B.BUYER.NAME, "
                    "DATE_IN, DATE_COMPLETED, DAYS, VENDOR, PO_NUMBER, DUE_DATE FROM LOG LEFT JOIN B.BUYER ON "
                    "B.BUYER.ID = LOG.BUYER ORDER BY REQUISITION\" > shell.csv");
    if (status != 0) {
        std::fprintf(stderr, "the sqlite3 shell's export failed (status %d)\n", status);
        std::exit(1);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::filesystem::remove("shell.csv");
    return ms;
}

// What the export of one size of the log comes to.
struct Figures {
    double exportMs = 0;
    long growth = 0; // KiB of VmRSS, the peak over the start
    long peak = 0;   // KiB of VmRSS
    std::uintmax_t bytes = 0;
    double shellMs = 0;
};

// The log browse's list of the files in the working folder streamed to a CSV file, the resident
// memory read every 10,000 rows; then the sqlite3 shell writing the same rows.
Figures measure(const runtime::ListCells& cells) {
    Figures figures;
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.open(runtime::mode::ReadOnly | runtime::mode::DenyNone));
    bench::require(logs.open(runtime::mode::ReadOnly | runtime::mode::DenyNone));
    runtime::View view(logs, LOG_KeyREQUISITION);
    view.join(buyers, BUYER_KeyID, {1});
    // The log browse's row: REQUISITION, BUYER NAME, DATE IN, DATE COMPLETED, DAYS, VENDOR, PO NUMBER, DUE DATE.
    const std::pair<int, int> pairs[] = {{0, 0}, {1, 1}, {0, 2}, {0, 3}, {0, 7}, {0, 4}, {0, 5}, {0, 6}};
    const framework::ListSource source{view,
                                       cells,
                                       [&](const runtime::View::Row& row) {
                                           std::vector<runtime::FieldValue> values;
                                           for (const auto& [file, field] : pairs) {
                                               const auto& layout = file == 0 ? logLayout() : buyerLayout();
                                               values.push_back(
                                                   runtime::fieldValue(layout.fields[static_cast<std::size_t>(field)],
                                                                       row.records[static_cast<std::size_t>(file)]));
                                           }
                                           return values;
                                       },
                                       {}};
    const long before = bench::statusKiB("VmRSS");
    long peak = before;
    std::int64_t written = 0;
    const auto start = Clock::now();
    {
        runtime::CsvFile file("export.csv");
        file.open();
        file.write(cells.headers());
        framework::streamList(source, nullptr, [&](const std::vector<std::string>& row) {
            file.write(row);
            if (++written % 10'000 == 0) {
                peak = std::max(peak, bench::statusKiB("VmRSS"));
            }
        });
        file.commit();
    }
    figures.exportMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    peak = std::max(peak, bench::statusKiB("VmRSS"));
    figures.growth = peak - before;
    figures.peak = peak;
    figures.bytes = std::filesystem::file_size("export.csv");
    std::filesystem::remove("export.csv");
    figures.shellMs = shellCsv();
    bench::require(logs.close());
    bench::require(buyers.close());
    return figures;
}

// A line per figure, a column per size.
void print(const std::vector<int>& sizes, const std::vector<Figures>& figures) {
    std::printf("%-50s", "the log browse's list to CSV, in requisition order");
    for (int entries : sizes) {
        std::printf("%14d", entries);
    }
    std::printf("\n%-50s", "export to CSV (ms)");
    for (const auto& f : figures) {
        std::printf("%14.1f", f.exportMs);
    }
    std::printf("\n%-50s", "memory growth during the export, peak (KiB)");
    for (const auto& f : figures) {
        std::printf("%14ld", f.growth);
    }
    std::printf("\n%-50s", "resident memory during the export, peak (KiB)");
    for (const auto& f : figures) {
        std::printf("%14ld", f.peak);
    }
    std::printf("\n%-50s", "size of the CSV file (bytes)");
    for (const auto& f : figures) {
        std::printf("%14ju", f.bytes);
    }
    std::printf("\n%-50s", "sqlite3 shell, the same rows as CSV (ms)");
    for (const auto& f : figures) {
        std::printf("%14.1f", f.shellMs);
    }
    std::printf("\n");
}

} // namespace

int main() {
    const std::vector<int> sizes = {100'000, 1'000'000};
    std::vector<Figures> figures;
    const auto root = std::filesystem::current_path();
    runtime::Decimal<7> average, counted;
    const auto definition = logBrowseDefinition(average, counted);
    const runtime::ListCells cells(*runtime::parseListFormat(definition.controls.front().text));
    for (int entries : sizes) {
        const auto folder = root / ("export-bench-" + std::to_string(entries));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        if (!std::filesystem::exists("LOG.sqlite")) {
            std::fprintf(stderr, "building %d entries...\n", entries);
            build(entries);
        }
        figures.push_back(measure(cells));
        std::filesystem::current_path(root);
    }
    print(sizes, figures);
    return 0;
}
