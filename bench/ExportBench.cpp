// SPDX-License-Identifier: GPL-3.0-or-later
// Export benchmark: the log browse's list, every entry joined to its buyer in requisition order, to a
// CSV file, over LOG files of 100,000 and 1,000,000 entries added in scrambled requisition order (as
// an office adds them: a requisition's place in the file says nothing of its place in the key), so that
// the read follows the index across the whole file. Beside it, in turn with it and as many times, the
// sqlite3 shell writing the same rows as CSV, and the list's rows formatted as the list shows them (the
// way a print goes): each figure is the median of the runs. The memory figure is the process's own
// (anonymous) memory: the mapped file's pages are the page cache's, not the program's. Builds its files
// once under export-bench-N/.
#include "Measure.h"
#include "core/CsvFile.h"
#include "data/Dictionary.h"
#include "data/Records.h"
#include "framework/ListExport.h"
#include "log/BrowseLOG.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/View.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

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
    // The i-th entry added has requisition 1 + (i * 7919) mod N: every number once, in scrambled order.
    const std::string n = std::to_string(entries);
    bench::require(db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
        " - 1), s(i) AS (SELECT 1 + (i * 7919) % " + n +
        " FROM n) INSERT INTO LOG.LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, "
        "DAYS) SELECT printf('R%07d', i), 1 + i % 999, date('1999-01-01', '+' || (i % 700) || ' days'), "
        "CASE WHEN i % 3 = 0 THEN '' ELSE date('1999-01-05', '+' || (i % 700) || ' days') END, "
        "CASE WHEN i % 10 = 0 THEN 'Smith, \"Best\" & Co' ELSE 'Vendor ' || (i % 5000) END, 'PO' || i, "
        "date('1999-02-01', '+' || (i % 700) || ' days'), CASE WHEN i % 3 = 0 THEN 0 ELSE 4 END FROM s"));
    bench::require(db.commit());
    bench::require(logs.close());
    bench::require(buyers.close());
}

double shellCsv() {
    const auto start = Clock::now();
    // A shell that fails would make the comparison meaningless: the run stops there.
    const int status = std::system(
        "sqlite3 -csv -header LOG.sqlite \"ATTACH 'BUYER.sqlite' AS B; SELECT REQUISITION, LOG.BUYER, B.BUYER.NAME, "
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

// What the runs over one size of the log come to.
struct Figures {
    std::vector<double> exportMs, cellsMs, shellMs;
    long growth = 0; // KiB of RssAnon at the export's end over its start, the largest of the runs
    std::uintmax_t bytes = 0;
};

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

struct Files {
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers{buyerLayout(), buyer.image()};
    runtime::KeyedFile logs{logLayout(), log.image()};
    Files() {
        bench::require(buyers.open(runtime::mode::ReadOnly | runtime::mode::DenyNone));
        bench::require(logs.open(runtime::mode::ReadOnly | runtime::mode::DenyNone));
    }
    ~Files() {
        bench::require(logs.close());
        bench::require(buyers.close());
    }
};

// The log browse's export of the files in the working folder, as the program writes it, and the
// process's own memory before and at its end.
void exportOnce(Figures& figures) {
    Files files;
    runtime::View view(files.logs, LOG_KeyREQUISITION);
    view.join(files.buyers, BUYER_KeyID, {1});
    const long before = bench::statusKiB("RssAnon");
    long peak = before;
    const auto column = [](const char* header, int file, int field) {
        const auto& layout = file == 0 ? logLayout() : buyerLayout();
        return framework::ExportColumn{header, file, field, &layout.fields.at(static_cast<std::size_t>(field))};
    };
    const framework::ExportSource source{view,
                                         {column("REQUISITION", 0, 0), column("BUYER CODE", 0, 1),
                                          column("BUYER NAME", 1, 1), column("DATE IN", 0, 2),
                                          column("DATE COMPLETED", 0, 3), column("DAYS", 0, 7), column("VENDOR", 0, 4),
                                          column("PO NUMBER", 0, 5), column("DUE DATE", 0, 6)},
                                         {}};
    const auto start = Clock::now();
    {
        runtime::CsvFile file("export.csv");
        file.open();
        const auto streamed = framework::exportRows(source, nullptr, file);
        peak = std::max(peak, bench::statusKiB("RssAnon")); // with the file's buffer and the view's statements
        bench::require(streamed == framework::Streamed::Done ? runtime::StorageResult{} : view.error());
        file.commit();
    }
    figures.exportMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    figures.growth = std::max(figures.growth, std::max(peak, bench::statusKiB("RssAnon")) - before);
    figures.bytes = std::filesystem::file_size("export.csv");
    std::filesystem::remove("export.csv");
}

// The same rows formatted through the list's pictures, a record made of each, as a print takes them.
void cellsOnce(Figures& figures, const runtime::ListCells& cells) {
    Files files;
    runtime::View view(files.logs, LOG_KeyREQUISITION);
    view.join(files.buyers, BUYER_KeyID, {1});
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
    const auto start = Clock::now();
    {
        runtime::CsvFile file("cells.csv");
        file.open();
        file.write(cells.headers());
        framework::streamList(source, nullptr, [&](const std::vector<std::string>& row) { file.write(row); });
        file.commit();
    }
    figures.cellsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::filesystem::remove("cells.csv");
}

// A line per figure, a column per size.
void print(const std::vector<int>& sizes, const std::vector<Figures>& figures) {
    std::printf("%-58s", "the log browse's list to CSV, in requisition order");
    for (int entries : sizes) {
        std::printf("%14d", entries);
    }
    const auto line = [&](const char* name, auto value) {
        std::printf("\n%-58s", name);
        for (const auto& f : figures) {
            value(f);
        }
    };
    line("export to CSV, median (ms)", [](const Figures& f) { std::printf("%14.1f", median(f.exportMs)); });
    line("sqlite3 shell, the same rows as CSV, median (ms)",
         [](const Figures& f) { std::printf("%14.1f", median(f.shellMs)); });
    line("export against the shell, median of the runs' ratios", [](const Figures& f) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < f.exportMs.size(); ++i) {
            ratios.push_back(f.exportMs[i] / f.shellMs[i]);
        }
        std::printf("%14.2f", median(ratios));
    });
    line("the list's cells through its pictures, median (ms)",
         [](const Figures& f) { std::printf("%14.1f", median(f.cellsMs)); });
    line("memory growth over the export, the most of the runs (KiB)",
         [](const Figures& f) { std::printf("%14ld", f.growth); });
    line("size of the CSV file (bytes)", [](const Figures& f) { std::printf("%14ju", f.bytes); });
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
        if (!std::filesystem::exists("LOG.sqlite") || !std::filesystem::exists("scrambled")) {
            std::fprintf(stderr, "building %d entries...\n", entries);
            std::filesystem::remove("LOG.sqlite");
            std::filesystem::remove("BUYER.sqlite");
            build(entries);
            std::FILE* mark = std::fopen("scrambled", "w");
            std::fclose(mark);
        }
        Figures f;
        // In turn, so that what the machine does meanwhile falls on each alike; the first run of each
        // warms the page cache.
        for (int run = 0; run < kRuns; ++run) {
            exportOnce(f);
            f.shellMs.push_back(shellCsv());
            cellsOnce(f, cells);
        }
        figures.push_back(std::move(f));
        std::filesystem::current_path(root);
    }
    print(sizes, figures);
    return 0;
}
