// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's opening at 1,000,000 entries (999 buyers, completions over two years) on the embedded
// files and on a PostgreSQL server on a local socket: the figures read from the summary by month and
// buyer, the window made and drawn whole, for the whole log, a month view and one buyer; beside it the
// same figures counted by a pass over the entries, which the summary spares. The files are made under
// chart-N/ and the server's database in the cluster under server/, and kept for the next run.
#include "Measure.h"
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Records.h"
#include "framework/Level.h"
#include "gui/ChartWindow.h"
#include "log/LogChart.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/Statement.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::sample;
using bench::Timing;

constexpr int kSamples = 21;
constexpr double kGoal = 200; // ms, from the key to the chart drawn

std::string g_cluster, g_script;

bool cluster(const std::string& what) {
    return std::system((g_script + " " + what).c_str()) == 0;
}

std::string conninfo(const std::string& database) {
    return "host=" + g_cluster + "/socket user=tovask dbname=" + database;
}

// The entries, made by the engine in SQL through the program's own connection; the summary's triggers
// keep the figures as they go in.
void fill(int entries, bool server) {
    auto& db = runtime::Database::instance();
    const std::string n = std::to_string(entries);
    const std::string numbers = server ? "generate_series(1, " + n + ") AS n(i)" : "n";
    const std::string with =
        server ? "" : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") ";
    const std::string day =
        server ? "(date '1999-01-05' + i % 700)::text" : "date('1999-01-05', '+' || (i % 700) || ' days')";
    const std::string buyers = server ? "generate_series(1, 999) AS n(i)" : "n";
    const std::string withBuyers =
        server ? "" : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) ";
    bench::require(db.begin());
    bench::require(db.execute(withBuyers + "INSERT INTO " + BuyerFileManager.file().table() +
                              " (ID, NAME) SELECT i, 'Buyer ' || i FROM " + buyers));
    bench::require(
        db.execute(with + "INSERT INTO " + LogFileManager.file().table() +
                   " (REQUISITION, BUYER, DATE_COMPLETED, DAYS) SELECT 'R' || i, 1 + i % 999, CASE WHEN i % 3 "
                   "= 0 THEN '' ELSE " +
                   day + " END, CASE WHEN i % 3 = 0 THEN 0 ELSE 1 + i % 40 END FROM " + numbers));
    bench::require(db.commit());
}

using Figures = std::map<std::string, Timing>;

// The chart opened and drawn whole, as Ctrl+G on the list does it, and closed again (not timed).
Timing opening(const std::string& title, const LogChartRange& range) {
    QWidget* window = nullptr;
    return sample(
        kSamples,
        [&] {
            window = runtime::openChart(logChart(title, range));
            (void)window->grab(); // every widget of it painted, the chart's scene included
        },
        [&] {
            if (window) {
                delete window;
                window = nullptr;
            }
        });
}

Figures measure(int entries, bool server) {
    Figures figures;
    ErrorManager.init({});
    InitDictionary();
    if (LogRelations.open() != framework::level::GoAhead || BuyerRelations.open() != framework::level::GoAhead) {
        std::fprintf(stderr, "the files did not open\n");
        std::exit(1);
    }
    if (LogFileManager.file().records() != entries) {
        fill(entries, server);
    }
    const auto day = [](unsigned month, unsigned date) {
        return runtime::dayNumber(1999, month, date).value();
    };
    figures["chart opens: the whole log"] = opening("Chart of the LOG File", {});
    figures["chart opens: a month view, June 1999"] = opening("June", {day(6, 1), day(6, 30), std::nullopt});
    figures["chart opens: one buyer's entries"] = opening("Buyer 7", {0, 0, 7});
    figures["chart's figures from the summary, whole log"] = sample(kSamples, [] { (void)logChartRows({}); });
    figures["the same figures by a pass over the entries"] = sample(5, [] {
        (void)runtime::textRows("SELECT substr(date_completed, 1, 7), buyer, count(*), sum(days) FROM " +
                                    LogFileManager.file().table() + " WHERE date_completed <> '' GROUP BY 1, 2",
                                {});
    });
    BuyerRelations.close();
    LogRelations.close();
    ReleaseDictionary();
    ErrorManager.release();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovask_chart_bench PG-CLUSTER-SCRIPT [ENTRIES]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    g_script = argv[1];
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
    const std::string n = std::to_string(entries);
    const fs::path root = fs::current_path();
    g_cluster = (root / "server").string();
    if (!cluster("start '" + g_cluster + "'")) {
        return 1;
    }
    const fs::path files = root / ("chart-" + n), server = root / ("chart-server-" + n);
    const std::string database = "chart_" + n;
    fs::create_directories(files);
    fs::create_directories(server);
    if (!fs::exists(server / runtime::ConnectionFile)) {
        if (!cluster("createdb '" + g_cluster + "' " + database)) {
            return 1;
        }
        std::ofstream(server / runtime::ConnectionFile) << conninfo(database) << "\n";
    }
    std::fprintf(stderr, "measuring the chart at %d entries on both...\n", entries);
    fs::current_path(files);
    const Figures embedded = measure(entries, false);
    fs::current_path(server);
    const Figures onServer = measure(entries, true);
    fs::current_path(root);

    std::printf("\n%-58s %9s %12s %12s\n", "the chart (ms)", "entries", "embedded", "server");
    std::string over;
    for (const auto& [name, timing] : embedded) {
        std::printf("%-58s %9d %12.3f %12.3f\n", name.c_str(), entries, timing.median, onServer.at(name).median);
        if (name.starts_with("chart opens") && std::max(timing.median, onServer.at(name).median) > kGoal) {
            over += (over.empty() ? "" : ", ") + name;
        }
    }
    std::printf("chart openings over the %.0f ms goal: %s\n", kGoal, over.empty() ? "none" : over.c_str());
    std::printf("\nmedians; the window is drawn offscreen unless QT_QPA_PLATFORM names a display\n");
    return 0;
}
