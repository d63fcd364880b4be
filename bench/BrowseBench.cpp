// SPDX-License-Identifier: GPL-3.0-or-later
// Browse benchmark: builds BUYER and LOG files of 1,000, 100,000 and 1,000,000 log entries and times
// what a browse does over them, in the vendor order and in the log browse's own order (by
// requisition): opening at the first page, paging from the top and from the middle, a row past the
// page's edge, the last and the first page, locating, a reload, a change of tab, the statistics, the
// month's figures, an insert through the log form's path and a purge; and the opening with the file's
// pages out of the page cache. Beside each, the sqlite3 library runs the very statements the program
// runs, on a connection of its own; the ratio is the program's median over the library's. Then the
// program itself, driven through its widgets in a process of its own: a key press to the list
// painted, the form's OK to the browse painted, and the memory the process grows by. Prints one
// table, and names the rows over 1.25 times the library and over the goal of a user's action.
#include "Feel.h"
#include "Library.h"
#include "Measure.h"
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Records.h"
#include "framework/BrowsePage.h"
#include "framework/Level.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/SqliteDriver.h"
#include "storage/View.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using bench::Library;
using bench::sample;
using bench::Timing;
using runtime::Seek;

constexpr int kPage = 20;
constexpr int kSamples = 41;
constexpr double kLibraryRatio = 1.25;
constexpr double kGoal = 8.0; // half a frame of a 60 Hz screen, for what a user waits for

// Fills the files straight in SQL: the benchmark is about reading them.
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
    bench::require(db.begin());
    bench::require(db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                              "INSERT INTO BUYER.BUYER (ID, NAME) SELECT i, 'Buyer ' || i FROM n"));
    bench::require(db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(entries) +
        ") INSERT INTO LOG.LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) "
        "SELECT printf('R%07d', (i * 7919) % " +
        std::to_string(entries) +
        "), 1 + i % 999, date('1999-01-01', '+' || (i % 700) || ' days'), "
        "CASE WHEN i % 3 = 0 THEN '' ELSE date('1999-01-05', '+' || (i % 700) || ' days') END, "
        "'Vendor ' || printf('%05d', (i * 31) % 5000), 'PO' || i, date('1999-02-01', '+' || (i % 700) || ' days'), "
        "CASE WHEN i % 3 = 0 THEN 0 ELSE 5 END FROM n"));
    bench::require(db.commit());
    bench::require(logs.close());
    bench::require(buyers.close());
}

// The statements the program's connection runs during some work, as prepared: values as parameters.
std::vector<std::string> traced(const std::function<void()>& work) {
    std::vector<std::string> texts;
    sqlite3* db = dynamic_cast<runtime::SqliteDriver&>(runtime::Database::instance().driver()).handle();
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void* text) -> int {
            // Trigger programs report themselves as comments; they run inside their statement.
            if (std::strncmp(static_cast<const char*>(text), "--", 2) != 0) {
                static_cast<std::vector<std::string>*>(context)->push_back(
                    sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
            }
            return 0;
        },
        &texts);
    work();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return texts;
}

// The one statement some work runs; the benchmark stops when the program runs more or none.
std::string tracedOne(const std::function<void()>& work) {
    const auto texts = traced(work);
    if (texts.size() != 1) {
        std::fprintf(stderr, "expected one statement, the program ran %zu\n", texts.size());
        std::exit(1);
    }
    return texts.front();
}

runtime::FieldValue day(int year, unsigned month, unsigned date) {
    return runtime::FieldValue(std::int64_t{*runtime::dayNumber(year, month, date)});
}

struct Row {
    std::string name;
    int entries = 0;
    std::optional<Timing> tovask;
    std::optional<Timing> library;
    std::string value; // a count rather than a time
    bool felt = false; // a user's action, held to its goal
    double goal = kGoal;
};

class Table {
public:
    void time(const std::string& name, int entries, Timing tovask, std::optional<Timing> library = {}) {
        add(Row{name, entries, tovask, library, {}, false});
    }
    void felt(const std::string& name, int entries, Timing tovask, double goal) {
        add(Row{name, entries, tovask, {}, {}, true, goal});
    }
    void count(const std::string& name, int entries, const std::string& value) {
        add(Row{name, entries, {}, {}, value, false});
    }
    void print() const;

private:
    void add(Row row) {
        bool known = false;
        for (const auto& name : m_order) {
            known = known || name == row.name;
        }
        if (!known) {
            m_order.push_back(row.name);
        }
        m_rows.push_back(std::move(row));
    }
    std::vector<std::string> m_order;
    std::vector<Row> m_rows;
};

void Table::print() const {
    int width = 40;
    for (const auto& name : m_order) {
        width = std::max(width, static_cast<int>(name.size()));
    }
    std::printf("%-*s %9s %10s %9s %10s %9s %8s %8s\n", width, "LOG joined to BUYER (ms unless named)", "entries",
                "Tovask", "min", "library", "min", "ratio", "of mins");
    // Row names with the sizes at which they are over.
    std::vector<std::pair<std::string, std::string>> overLibrary, overGoal;
    const auto note = [](std::vector<std::pair<std::string, std::string>>& list, const Row& row) {
        if (list.empty() || list.back().first != row.name) {
            list.emplace_back(row.name, std::to_string(row.entries));
        } else {
            list.back().second += ", " + std::to_string(row.entries);
        }
    };
    for (const auto& name : m_order) {
        bool first = true;
        for (const auto& row : m_rows) {
            if (row.name != name) {
                continue;
            }
            std::printf("%-*s %9d", width, first ? name.c_str() : "", row.entries);
            first = false;
            if (!row.tovask) {
                std::printf(" %10s\n", row.value.c_str());
                continue;
            }
            std::printf(" %10.3f %9.3f", row.tovask->median, row.tovask->min);
            if (row.library) {
                const double ratio = row.tovask->median / row.library->median;
                const double ofMins = row.tovask->min / row.library->min;
                std::printf(" %10.3f %9.3f %7.2fx %7.2fx\n", row.library->median, row.library->min, ratio, ofMins);
                // Noise on a loaded machine slows some runs of one side; a real regression slows the
                // program's best run against the library's best as well.
                if (ratio > kLibraryRatio && ofMins > kLibraryRatio) {
                    note(overLibrary, row);
                }
            } else if (row.felt) {
                std::printf(" %10s %9s %7.2fg\n", "", "", row.tovask->median / row.goal);
                if (row.tovask->median > row.goal) {
                    note(overGoal, row);
                }
            } else {
                std::printf("\n");
            }
        }
    }
    const auto list = [](const std::vector<std::pair<std::string, std::string>>& rows) {
        std::string text;
        for (const auto& [name, sizes] : rows) {
            text += (text.empty() ? "" : "; ") + name + " (" + sizes + ")";
        }
        return text.empty() ? std::string("none") : text;
    };
    std::printf("\nratio: Tovask's median over the library's running the same statements, and its best run over the "
                "library's; g: a user's action over its goal (%.0f ms, a filter's rows 100 ms)\n",
                kGoal);
    std::printf("over %.2fx the library, in the medians and the best runs both: %s\n", kLibraryRatio,
                list(overLibrary).c_str());
    std::printf("over their goals: %s\n", list(overGoal).c_str());
}

// The figures of the program driven through its widgets, from a process of its own in this folder.
void feel(Table& table, int entries) {
    const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " --feel";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) {
        std::fprintf(stderr, "cannot start %s\n", command.c_str());
        std::exit(1);
    }
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        const auto tab = text.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        const std::string name = text.substr(0, tab);
        const std::string rest = text.substr(tab + 1);
        const auto second = rest.find('\t');
        if (second == std::string::npos) {
            table.count(name, entries, rest);
            continue;
        }
        const Timing timing{std::stod(rest.substr(0, second)), std::stod(rest.substr(second + 1))};
        if (const auto goal = rest.find("\tgoal"); goal != std::string::npos) {
            // "goal" alone: the keystroke's; "goal N": N ms.
            const std::string given = rest.substr(goal + 5);
            table.felt(name, entries, timing, given.empty() ? kGoal : std::stod(given));
        } else {
            table.time(name, entries, timing);
        }
    }
    if (pclose(child) != 0) {
        std::fprintf(stderr, "the widget benchmark failed at %d entries\n", entries);
        std::exit(1);
    }
}

struct Order {
    int key;
    const char* name;
    std::string middle; // a key value halfway through the file
};

// The log browse's view in a key's order, joined to the buyers, with its page read from the top.
void openBrowse(std::unique_ptr<runtime::View>& view, framework::BrowsePage& page, runtime::KeyedFile& logs,
                runtime::KeyedFile& buyers, int key) {
    view = std::make_unique<runtime::View>(logs, key);
    view->join(buyers, BUYER_KeyID, {1});
    page = framework::BrowsePage(*view);
    page.setSize(kPage);
    page.first();
}

// The moves of a browse in one order, each beside the library running the statements of its seek.
void browse(Table& table, int entries, runtime::KeyedFile& logs, runtime::KeyedFile& buyers, Library& library,
            const Order& order) {
    const std::string by = std::string(", ") + order.name;
    std::unique_ptr<runtime::View> view;
    framework::BrowsePage page;
    const auto middle = Seek::atOrAfterValues({order.middle});
    const auto toMiddle = [&] {
        page.fillAround(middle, 0);
    };
    // The library's side of a move: the statements the view runs for the seek, from the same page.
    const auto beside = [&](const std::function<void()>& setup, const std::function<Seek()>& seek, int count,
                            bool prepare = false) {
        setup();
        const auto queries = view->queries(seek());
        return sample(
            kSamples, [&] { library.read(queries, count); }, [&] { prepare ? library.forget() : void(); });
    };
    const auto top = [&] {
        page.first();
    };
    const auto afterPage = [&] {
        return Seek::after(page.rows().back().position);
    };
    const auto beforePage = [&] {
        return Seek::before(page.rows().front().position);
    };

    const Timing opened = sample(kSamples, [&] { openBrowse(view, page, logs, buyers, order.key); });
    table.time("open at the first page" + by, entries, opened,
               beside(
                   top, [] { return Seek::first(); }, kPage, true));
    table.time("page down from the top" + by, entries,
               sample(
                   kSamples, [&] { page.pageDown(); }, top),
               beside(top, afterPage, kPage));
    table.time("page down from the middle" + by, entries,
               sample(
                   kSamples, [&] { page.pageDown(); }, toMiddle),
               beside(toMiddle, afterPage, kPage));
    table.time("page up from the middle" + by, entries,
               sample(
                   kSamples, [&] { page.pageUp(); }, toMiddle),
               beside(toMiddle, beforePage, kPage));
    const auto atEdge = [&] {
        toMiddle();
        page.setHighlight(kPage - 1);
    };
    table.time("row down past the page's edge" + by, entries,
               sample(
                   kSamples, [&] { page.down(); }, atEdge),
               beside(atEdge, afterPage, 1));
    table.time("last page" + by, entries, sample(kSamples, [&] { page.last(); }),
               beside(
                   top, [] { return Seek::last(); }, kPage));
    table.time("first page" + by, entries, sample(kSamples, [&] { page.first(); }),
               beside(
                   top, [] { return Seek::first(); }, kPage));
    table.time("locate the middle" + by, entries, sample(kSamples, toMiddle),
               beside(
                   top, [&] { return middle; }, kPage));
    const std::string summary = tracedOne([&] { (void)logs.summary(); });
    const Timing reloaded = sample(kSamples, [&] {
        (void)logs.summary();
        page.reload();
    });
    toMiddle();
    const auto reloadQueries = view->queries(Seek::atOrAfter(page.rows().front().position));
    table.time("full reload: statistics and the page" + by, entries, reloaded, sample(kSamples, [&] {
                   library.run(summary);
                   library.read(reloadQueries, kPage);
               }));
    top();
    auto& engine = dynamic_cast<runtime::SqliteDriver&>(runtime::Database::instance().driver());
    engine.takeStats();
    page.pageDown();
    table.count("engine steps for a page down" + by, entries, std::to_string(engine.takeStats().vmSteps));
}

// The month view: the log in completion-date order within a range of two years, read as its browse
// reads it, and the first and the last entries its thumb lays its scale on.
void monthView(Table& table, int entries, runtime::KeyedFile& logs, runtime::KeyedFile& buyers, Library& library) {
    runtime::View view(logs, LOG_KeyCompleted);
    view.join(buyers, BUYER_KeyID, {1});
    view.setRange(day(1999, 1, 1), day(2000, 12, 31));
    framework::BrowsePage page(view);
    page.setSize(kPage);
    const auto middle = Seek::atOrAfterValues({day(1999, 12, 1)});
    const auto toMiddle = [&] {
        page.fillAround(middle, 0);
    };
    const auto beside = [&](const Seek& seek, int count) {
        const auto queries = view.queries(seek);
        return sample(kSamples, [&] { library.read(queries, count); });
    };
    const std::string name = ", month view of two years";
    table.time("first page" + name, entries, sample(kSamples, [&] { page.first(); }), beside(Seek::first(), kPage));
    table.time("last page" + name, entries, sample(kSamples, [&] { page.last(); }), beside(Seek::last(), kPage));
    table.time("page down from the middle" + name, entries,
               sample(
                   kSamples, [&] { page.pageDown(); }, toMiddle),
               [&] {
                   toMiddle();
                   return beside(Seek::after(page.rows().back().position), kPage);
               }());
    const auto atEdge = [&] {
        toMiddle();
        page.setHighlight(kPage - 1);
    };
    table.time("row down past the page's edge" + name, entries,
               sample(
                   kSamples, [&] { page.down(); }, atEdge),
               [&] {
                   atEdge();
                   return beside(Seek::after(page.rows().back().position), 1);
               }());
}

// Both files opened for reading and writing, their keys rebuilt when an earlier version built them.
void openFiles(runtime::KeyedFile& buyers, runtime::KeyedFile& logs) {
    for (runtime::KeyedFile* file : {&buyers, &logs}) {
        if (file->open(runtime::mode::ReadWrite | runtime::mode::DenyNone) == runtime::errors::InvalidKeyFile) {
            bench::require(file->rebuildKeys()); // files built by an earlier version of the benchmark
        }
    }
}

// A change of tab: the log joined to its buyers in the due date order, at the first page.
void changeOfTab(Table& table, int entries, runtime::KeyedFile& logs, runtime::KeyedFile& buyers, Library& library) {
    std::unique_ptr<runtime::View> view;
    framework::BrowsePage page;
    const Timing changed = sample(kSamples, [&] { openBrowse(view, page, logs, buyers, LOG_KeyDUE_DATE); });
    const auto firstQueries = view->queries(Seek::first());
    table.time("change of tab: due date order, first page", entries, changed,
               sample(
                   kSamples, [&] { library.read(firstQueries, kPage); }, [&] { library.forget(); }));
    page = framework::BrowsePage();
    view.reset();
}

// The figures the file's summary keeps: of the whole log, and of a month of the ranged browse. Timed
// alone: the library running the same statement reads the same few summary rows, a ratio of one by
// its making.
void statistics(Table& table, int entries, runtime::KeyedFile& logs) {
    table.time("log statistics from the file's summary", entries, sample(kSamples, [&] { (void)logs.summary(); }));
    constexpr int kDateCompleted = 3;
    const auto low = day(1999, 6, 1), high = day(1999, 6, 30);
    table.time("month statistics of the ranged browse, June 1999", entries,
               sample(kSamples, [&] { (void)logs.summary(kDateCompleted, low, high); }));
}

// The log browse opened afresh with none of the files' pages in memory, neither the process's nor
// the system's: the first thing a user sees after a start in the morning. Leaves the files open.
void coldOpen(Table& table, int entries, runtime::KeyedFile& logs, runtime::KeyedFile& buyers,
              const std::vector<std::pair<std::string, std::string>>& files) {
    const auto drop = [] {
        for (const char* file : {"LOG.sqlite", "LOG.sqlite-wal", "BUYER.sqlite", "BUYER.sqlite-wal"}) {
            bench::dropFromCache(file);
        }
    };
    std::unique_ptr<runtime::View> view;
    framework::BrowsePage page;
    const auto close = [&] {
        page = framework::BrowsePage();
        view.reset();
        bench::require(logs.close());
        bench::require(buyers.close());
    };
    constexpr int kColdRuns = 7;
    const Timing tovask = sample(
        kColdRuns,
        [&] {
            openFiles(buyers, logs);
            openBrowse(view, page, logs, buyers, LOG_KeyREQUISITION);
        },
        [&] {
            close();
            drop();
        });
    const auto queries = view->queries(Seek::first());
    std::unique_ptr<Library> cold;
    const Timing library = sample(
        kColdRuns,
        [&] {
            cold = std::make_unique<Library>(files);
            cold->read(queries, kPage);
        },
        [&] {
            cold.reset();
            drop();
        });
    cold.reset();
    table.time("cold: open the files and the first page, by requisition", entries, tovask, library);
    close();
    openFiles(buyers, logs);
}

void measureFiles(Table& table, int entries) {
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    openFiles(buyers, logs);
    const std::vector<std::pair<std::string, std::string>> files = {{"LOG", "LOG.sqlite"}, {"BUYER", "BUYER.sqlite"}};
    {
        Library library(files);
        char middle[16];
        std::snprintf(middle, sizeof middle, "R%07d", entries / 2);
        browse(table, entries, logs, buyers, library, {LOG_KeyREQUISITION, "by requisition", middle});
        browse(table, entries, logs, buyers, library, {LOG_KeyVENDOR, "by vendor", "Vendor 02500"});
        changeOfTab(table, entries, logs, buyers, library);
        monthView(table, entries, logs, buyers, library);
        statistics(table, entries, logs);
    }
    coldOpen(table, entries, logs, buyers, files);
    bench::require(logs.close());
    bench::require(buyers.close());
}

// A purge of the completions from January to mid-April 1999, a tenth of the entries, on a fresh copy
// of the file each run; the library deletes the same rows in one transaction on another copy.
void purge(Table& table, int entries) {
    constexpr int kDateCompleted = 3;
    const int runs = entries >= 1'000'000 ? 1 : 3;
    bench::copyDatabase("LOG.sqlite", "KEEP.sqlite");
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile logs(logLayout(), log.image());
    std::int64_t removed = 0;
    const Timing tovask = sample(
        runs,
        [&] {
            bench::require(logs.eraseRange(kDateCompleted, day(1999, 1, 1), day(1999, 4, 15), removed));
            bench::require(logs.close());
        },
        [&] {
            bench::copyDatabase("KEEP.sqlite", "LOG.sqlite");
            bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
        });
    const Timing library = sample(
        runs,
        [&] {
            // With the cache the program's purge takes; the file's trigger keeps its summary as the
            // program's purge does.
            Library copy(std::vector<std::pair<std::string, std::string>>{{"LOG", "PURGE.sqlite"}});
            copy.run("PRAGMA \"LOG\".cache_size = -65536");
            copy.run("BEGIN IMMEDIATE");
            copy.run("DELETE FROM \"LOG\".\"LOG\" WHERE DATE_COMPLETED BETWEEN ? AND ?",
                     {std::string("1999-01-01"), std::string("1999-04-15")});
            copy.run("COMMIT");
        },
        [&] { bench::copyDatabase("KEEP.sqlite", "PURGE.sqlite"); });
    table.time("purge of a tenth of the entries", entries, tovask, library);
    table.count("purge: entries removed", entries, std::to_string(removed));
    bench::copyDatabase("KEEP.sqlite", "LOG.sqlite");
    bench::removeDatabase("PURGE.sqlite");
    bench::removeDatabase("KEEP.sqlite");
}

// An entry written the way the log form writes it: the buyer looked up, the record added and
// committed, the summary and the find index kept by the database; the library looks up the buyer and
// inserts the same row in a transaction. The two take turns, so that each writes to a file as full as
// the other's, and each is timed on the wall clock and on the processor, the disk's syncs apart.
void insert(Table& table, int entries) {
    ErrorManager.init({});
    InitDictionary();
    LogRelations.open();
    constexpr int kInserts = 100;
    Library library(std::vector<std::pair<std::string, std::string>>{{"LOG", "LOG.sqlite"}, {"BUYER", "BUYER.sqlite"}});
    const auto program = [] {
        LOG.clear();
        LOG.REQUISITION.set("BENCH");
        LOG.BUYER.set(7);
        LOG.VENDOR.set("Bench Vendor");
        if (LogFileManager.insert() != framework::level::GoAhead) {
            std::fprintf(stderr, "insert failed\n");
        }
    };
    const auto beside = [&library] {
        library.run("SELECT * FROM \"BUYER\".\"BUYER\" WHERE ID = ?", {std::int64_t{7}});
        library.run("BEGIN IMMEDIATE");
        library.run("INSERT INTO \"LOG\".\"LOG\" (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, "
                    "DUE_DATE, DAYS) VALUES (?, ?, '', '', ?, '', '', 0)",
                    {std::string("BENCH"), std::int64_t{7}, std::string("Bench Vendor")});
        library.run("COMMIT");
    };
    program(); // the file's first write waits for its check at the open
    std::vector<double> tovaskWall, tovaskCpu, libraryWall, libraryCpu;
    for (int i = 0; i < kInserts; ++i) {
        bench::timeOnce(program, tovaskWall, tovaskCpu);
        bench::timeOnce(beside, libraryWall, libraryCpu);
    }
    table.time("insert through the form's path, per entry", entries, bench::ofSamples(tovaskWall),
               bench::ofSamples(libraryWall));
    table.time("insert through the form's path, processor time per entry", entries, bench::ofSamples(tovaskCpu),
               bench::ofSamples(libraryCpu));
    bench::require(runtime::Database::instance().execute("DELETE FROM LOG.LOG WHERE REQUISITION LIKE 'BENCH%'"));
    LogRelations.close();
    ReleaseDictionary();
    ErrorManager.release();
}

// The entries the widget run adds through the log form go again, so that the file stays as built.
void removeBenchEntries() {
    LogRecord log;
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(runtime::Database::instance().execute("DELETE FROM LOG.LOG WHERE REQUISITION LIKE 'BENCH%'"));
    bench::require(logs.close());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--feel") == 0) {
        return bench::feelMain(argc, argv);
    }
    // The sizes of the files, from the command line when given there; --no-feel leaves out the rows of
    // the program driven through its widgets.
    std::vector<int> sizes;
    bool feels = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-feel") == 0) {
            feels = false;
        } else {
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    if (sizes.empty()) {
        sizes = {1'000, 100'000, 1'000'000};
    }
    Table table;
    const auto root = std::filesystem::current_path();
    for (int entries : sizes) {
        const auto folder = root / ("bench-" + std::to_string(entries));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        if (!std::filesystem::exists("LOG.sqlite")) {
            std::fprintf(stderr, "building %d entries...\n", entries);
            build(entries);
        }
        std::fprintf(stderr, "measuring %d entries...\n", entries);
        measureFiles(table, entries);
        purge(table, entries);
        insert(table, entries);
        removeBenchEntries(); // of a run that stopped halfway
        if (feels) {
            feel(table, entries);
            removeBenchEntries();
        }
        std::filesystem::current_path(root);
    }
    table.print();
    return 0;
}
