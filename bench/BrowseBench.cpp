// Browse benchmark: builds BUYER and LOG files of 1,000, 100,000 and 1,000,000 log entries and times
// what a browse does over them (open at the first page, page down and up, last and first page, locate,
// a thumb drag, the statistics, a reload, a change of tab), the memory the open page holds, and an
// insert through the log form's path, the ranged browse's figures of a month and a purge; beside it the
// sqlite3 shell runs the same seeks, the full pass for the statistics, the month's query and the plain
// DELETE, on the same files. Prints one table.
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Records.h"
#include "framework/BrowsePage.h"
#include "framework/Level.h"
#include "runtime/Database.h"
#include "runtime/Date.h"
#include "runtime/KeyedFile.h"
#include "runtime/View.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPage = 20;

double millis(const std::function<void()>& work, int repeat = 1) {
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) {
        work();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeat;
}

// Fills the files straight in SQL: the benchmark is about reading them.
void build(int entries) {
    auto& db = runtime::Database::instance();
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    buyers.create();
    logs.create();
    buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone);
    logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone);
    db.begin();
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
               "INSERT INTO BUYER.BUYER (ID, NAME) SELECT i, 'Buyer ' || i FROM n");
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(entries) +
        ") INSERT INTO LOG.LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) "
        "SELECT printf('R%07d', (i * 7919) % " +
        std::to_string(entries) +
        "), 1 + i % 999, date('1999-01-01', '+' || (i % 700) || ' days'), "
        "CASE WHEN i % 3 = 0 THEN '' ELSE date('1999-01-05', '+' || (i % 700) || ' days') END, "
        "'Vendor ' || printf('%05d', (i * 31) % 5000), 'PO' || i, date('1999-02-01', '+' || (i % 700) || ' days'), "
        "CASE WHEN i % 3 = 0 THEN 0 ELSE 5 END FROM n");
    db.commit();
    logs.close();
    buyers.close();
}

// The sqlite3 shell running a query many times over, less the same number of empty statements, so
// that what remains is the query's own cost.
std::string shellTime(const std::string& file, const std::string& query) {
    constexpr int kRuns = 200;
    const auto run = [&](const std::string& statement) {
        {
            std::FILE* script = std::fopen("bench.sql", "w");
            for (int i = 0; i < kRuns; ++i) {
                std::fprintf(script, "%s;\n", statement.c_str());
            }
            std::fclose(script);
        }
        return millis([&] { std::system(("sqlite3 " + file + " < bench.sql > /dev/null 2>&1").c_str()); });
    };
    const double cost = (run(query) - run("SELECT 1")) / kRuns;
    std::filesystem::remove("bench.sql");
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", cost < 0 ? 0.0 : cost);
    return text;
}

// The sqlite3 shell running one statement once on a file, less an empty statement's run.
double shellOnce(const std::string& file, const std::string& statement) {
    const auto run = [&](const std::string& sql) {
        return millis([&] { std::system(("sqlite3 " + file + " \"" + sql + "\" > /dev/null 2>&1").c_str()); });
    };
    const double empty = run("SELECT 1");
    return run(statement) - empty;
}

// A fresh copy of a file, with its journal, under another name.
void copyFile(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal"}) {
        std::filesystem::remove(to + suffix);
        if (std::filesystem::exists(from + suffix)) {
            std::filesystem::copy_file(from + suffix, to + suffix);
        }
    }
    std::filesystem::remove(to + "-shm");
}

runtime::FieldValue day(int year, unsigned month, unsigned date) {
    return runtime::FieldValue(std::int64_t{*runtime::dayNumber(year, month, date)});
}

} // namespace

int main() {
    const std::vector<int> sizes = {1'000, 100'000, 1'000'000};
    std::map<std::string, std::vector<std::string>> table;
    std::vector<std::string> order;
    const auto record = [&](const std::string& row, double value) {
        if (!table.count(row)) {
            order.push_back(row);
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", value);
        table[row].push_back(text);
    };
    const auto recordText = [&](const std::string& row, const std::string& value) {
        if (!table.count(row)) {
            order.push_back(row);
        }
        table[row].push_back(value);
    };
    const auto root = std::filesystem::current_path();
    for (int entries : sizes) {
        const auto folder = root / ("bench-" + std::to_string(entries));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        if (!std::filesystem::exists("LOG.sqlite")) {
            std::fprintf(stderr, "building %d entries...\n", entries);
            build(entries);
        }
        BuyerRecord buyer;
        LogRecord log;
        runtime::KeyedFile buyers(buyerLayout(), buyer.image());
        runtime::KeyedFile logs(logLayout(), log.image());
        for (runtime::KeyedFile* file : {&buyers, &logs}) {
            if (file->open(runtime::mode::ReadWrite | runtime::mode::DenyNone) == runtime::errors::InvalidKeyFile) {
                file->rebuildKeys(); // files built by an earlier version of the benchmark
            }
        }

        std::unique_ptr<runtime::View> view;
        framework::BrowsePage page;
        record("open at the first page (ms)", millis([&] {
                   view = std::make_unique<runtime::View>(logs, LOG_KeyVENDOR);
                   view->join(buyers, BUYER_KeyID, {1});
                   page = framework::BrowsePage(*view);
                   page.setSize(kPage);
                   page.first();
               }));
        record("page down (ms)", millis([&] { page.pageDown(); }, 50));
        record("page up (ms)", millis([&] { page.pageUp(); }, 50));
        record("row down past the edge (ms)", millis(
                                                  [&] {
                                                      page.setHighlight(kPage - 1);
                                                      page.down();
                                                  },
                                                  50));
        record("last page (ms)", millis([&] { page.last(); }, 20));
        record("first page (ms)", millis([&] { page.first(); }, 20));
        record("locate a vendor (ms)",
               millis([&] { page.fillAround(runtime::Seek::atOrAfterValues({std::string("Vendor 02500")}), 0); }, 20));
        record("thumb drag to 50% (ms)",
               millis(
                   [&] {
                       const auto first = view->read(runtime::Seek::first(), 1);
                       const auto last = view->read(runtime::Seek::last(), 1);
                       (void)first;
                       (void)last;
                       page.fillAround(runtime::Seek::atOrAfterValues({std::string("Vendor 025")}), 0);
                   },
                   20));
        std::size_t bytes = 0;
        for (const auto& row : page.rows()) {
            bytes += sizeof row + row.position.key.size() * sizeof(runtime::FieldValue);
            for (const auto& image : row.records) {
                bytes += image.size();
            }
        }
        recordText("memory of the open page (bytes)", std::to_string(bytes));
        view->takeStats();
        page.pageDown();
        recordText("engine steps for a page down", std::to_string(view->takeStats().vmSteps));

        record("log statistics from the file's summary (ms)", millis([&] { (void)logs.summary(); }, 50));
        record("full reload of the log browse (ms)", millis(
                                                         [&] {
                                                             (void)logs.summary();
                                                             page.reload();
                                                         },
                                                         20));
        record("change of tab: new order, first page (ms)",
               millis(
                   [&] {
                       view = std::make_unique<runtime::View>(logs, LOG_KeyDUE_DATE);
                       view->join(buyers, BUYER_KeyID, {1});
                       page = framework::BrowsePage(*view);
                       page.setSize(kPage);
                       page.first();
                   },
                   20));
        recordText(
            "sqlite3 shell: count and average, full pass (ms)",
            shellTime("LOG.sqlite", "SELECT count(*), avg(CASE WHEN DATE_COMPLETED <> '' THEN DAYS END) FROM LOG"));
        recordText("sqlite3 shell: first page (ms)",
                   shellTime("LOG.sqlite", "SELECT * FROM LOG WHERE VENDOR >= '' ORDER BY VENDOR, rowid LIMIT 20"));
        recordText("sqlite3 shell: page after a vendor (ms)",
                   shellTime("LOG.sqlite", "SELECT * FROM LOG WHERE VENDOR > 'Vendor 02500' ORDER BY VENDOR, rowid "
                                           "LIMIT 20"));
        recordText("sqlite3 shell: last page (ms)",
                   shellTime("LOG.sqlite", "SELECT * FROM LOG WHERE VENDOR < x'' ORDER BY VENDOR DESC, rowid DESC "
                                           "LIMIT 20"));
        constexpr int kDateCompleted = 3;
        record("month statistics of the ranged browse, June 1999 (ms)",
               millis([&] { (void)logs.summary(kDateCompleted, day(1999, 6, 1), day(1999, 6, 30)); }, 50));
        recordText("sqlite3 shell: month statistics, June 1999 (ms)",
                   shellTime("LOG.sqlite", "SELECT count(*), sum(DATE_COMPLETED <> ''), sum(CASE WHEN DATE_COMPLETED "
                                           "<> '' THEN DAYS ELSE 0 END) FROM LOG WHERE DATE_COMPLETED BETWEEN "
                                           "'1999-06-01' AND '1999-06-30'"));
        view.reset();
        page = framework::BrowsePage();
        logs.close();
        buyers.close();

        // A purge of the completions from January to mid-April 1999, a tenth of the entries, each
        // run on a fresh copy of the file; the file itself is put back afterwards.
        {
            copyFile("LOG.sqlite", "KEEP.sqlite");
            std::int64_t removed = 0;
            logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone);
            record("purge of a tenth of the entries (ms)",
                   millis([&] { logs.eraseRange(kDateCompleted, day(1999, 1, 1), day(1999, 4, 15), removed); }));
            logs.close();
            recordText("purge: entries removed", std::to_string(removed));
            copyFile("KEEP.sqlite", "PURGE.sqlite");
            record("sqlite3 shell: DELETE of the same tenth (ms)",
                   shellOnce("PURGE.sqlite",
                             "DELETE FROM LOG WHERE DATE_COMPLETED BETWEEN '1999-01-01' AND '1999-04-15'"));
            copyFile("KEEP.sqlite", "LOG.sqlite");
            for (const char* file : {"PURGE.sqlite", "KEEP.sqlite"}) {
                for (const char* suffix : {"", "-wal", "-shm"}) {
                    std::filesystem::remove(std::string(file) + suffix);
                }
            }
        }

        // An entry written the way the log form writes it: the buyer looked up, the record added and
        // committed, the summary kept by the database.
        ErrorManager.init({});
        InitDictionary();
        LogRelations.open();
        constexpr int kInserts = 200;
        record("insert through the form's path (ms per entry)",
               millis(
                   [&] {
                       LOG.clear();
                       LOG.REQUISITION.set("BENCH");
                       LOG.BUYER.set(7);
                       LOG.VENDOR.set("Bench Vendor");
                       if (LogFileManager.insert() != framework::level::GoAhead) {
                           std::fprintf(stderr, "insert failed\n");
                       }
                   },
                   kInserts));
        runtime::Database::instance().execute("DELETE FROM LOG.LOG WHERE REQUISITION = 'BENCH'");
        LogRelations.close();
        ReleaseDictionary();
        ErrorManager.release();
        std::filesystem::current_path(root);
    }
    std::printf("%-50s", "browse over LOG joined to BUYER, by vendor");
    for (int entries : sizes) {
        std::printf("%14d", entries);
    }
    std::printf("\n");
    for (const auto& row : order) {
        std::printf("%-50s", row.c_str());
        for (const auto& value : table[row]) {
            std::printf("%14s", value.c_str());
        }
        std::printf("\n");
    }
    return 0;
}
