// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of a filter on the log's list: the first page of each kind of filter at 1,000,000 entries,
// and the figures counted over what passes, against the list with no filter, on the embedded files and
// on the server, in each order of the log's lists. The embedded files are those the browse benchmark built; the
// server's database is the one the server benchmark built in its cluster.
//
//   tovask_filter_bench PG-CLUSTER-SCRIPT [KIND [ORDER]]
//
// measures every kind in every order, or only the kinds whose name holds KIND, in the order named ORDER
// ("KeyVENDOR").
#include "Measure.h"
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/Records.h"
#include "framework/BrowsePage.h"
#include "log/FilterLOG.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/View.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::sample;
using bench::Timing;

constexpr int kPage = 20;
constexpr int kSamples = 11;
constexpr int kEntries = 1'000'000;

std::string g_kind;  // the kinds measured: those whose name holds it
std::string g_order; // and the one order, when named

runtime::DayNumber day(int year, unsigned month, unsigned date) {
    return *runtime::dayNumber(year, month, date);
}

struct Kind {
    const char* name;
    LogFilter filter;
};

std::vector<Kind> kinds() {
    LogFilter none, open, overdue, buyer, range, vendor, vendors, requisition;
    open.open = true;
    overdue.overdue = true;
    buyer.buyer = 12;
    range.completedFrom = day(1999, 6, 1);
    range.completedTo = day(1999, 6, 30);
    vendor.vendor = "vendor 012";       // one entry in 50 (the bench prints each filter's count)
    vendors.vendor = "vendor 01";       // one entry in 5
    requisition.requisition = "r00123"; // one entry in 10,000
    return {{"no filter", none},
            {"open", open},
            {"overdue", overdue},
            {"buyer 12", buyer},
            {"completed in June 1999", range},
            {"vendor contains \"vendor 012\"", vendor},
            {"vendor contains \"vendor 01\"", vendors},
            {"requisition contains \"r00123\"", requisition}};
}

struct Row {
    std::string name;
    Timing embedded, server;
    bool onServer = false;
};

// Each kind's first page in each order, and its figures, on the files of the working folder.
void measure(std::map<std::string, Timing>& figures, std::vector<std::string>& plans) {
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    if (logs.findIndexMissing()) { // as the program builds it at the file's first open
        std::fprintf(stderr, "building the find index...\n");
        bench::require(logs.buildFindIndex());
    }
    for (const auto& kind : kinds()) {
        if (std::string(kind.name).find(g_kind) == std::string::npos) {
            continue;
        }
        // The log browse's five orders and the month view's.
        for (const int key :
             {LOG_KeyREQUISITION, LOG_KeyBUYER, LOG_KeyVENDOR, LOG_KeyPO_NUMBER, LOG_KeyDUE_DATE, LOG_KeyCompleted}) {
            const std::string& order = logLayout().keys.at(static_cast<std::size_t>(key)).name;
            if (!g_order.empty() && order != g_order) {
                continue;
            }
            const std::string by = ", by " + order;
            runtime::View view(logs, key);
            view.join(buyers, BUYER_KeyID, {1});
            view.setConditions(kind.filter.conditions());
            framework::BrowsePage page(view);
            page.setSize(kPage);
            figures[std::string(kind.name) + ": first page" + by] = sample(kSamples, [&] { page.first(); });
            for (const auto& line : view.plan(runtime::Seek::first())) {
                plans.push_back(std::string(kind.name) + by + ": " + line);
            }
            figures[std::string(kind.name) + ": page down from the first" + by] = sample(
                kSamples, [&] { page.pageDown(); }, [&] { page.first(); });
            if (key == LOG_KeyREQUISITION || !g_order.empty()) { // the figures are the same in every order
                std::vector<std::int64_t> counted;
                std::unique_ptr<runtime::View> fresh;
                figures[std::string(kind.name) + ": figures"] = sample(
                    5, [&] { counted = kind.filter.any() ? fresh->summary() : logs.summary(); },
                    [&] {
                        // Counted afresh each time, as after a change: a view counts only then.
                        fresh = std::make_unique<runtime::View>(logs, key);
                        fresh->setConditions(kind.filter.conditions());
                    });
                if (counted.empty()) {
                    std::fprintf(stderr, "%s: the figures could not be read\n", kind.name);
                } else {
                    std::fprintf(stderr, "%s: %lld entries\n", kind.name, static_cast<long long>(counted.front()));
                }
            }
        }
    }
    bench::require(logs.close());
    bench::require(buyers.close());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    g_kind = argc > 2 ? argv[2] : "";
    g_order = argc > 3 ? argv[3] : "";
    const auto root = fs::current_path();
    const std::string n = std::to_string(kEntries);
    const fs::path files = root / ("bench-" + n);
    if (!fs::exists(files / "LOG.sqlite")) {
        std::fprintf(stderr, "no embedded files of %d entries: run tovask_bench %d first\n", kEntries, kEntries);
        return 1;
    }
    std::map<std::string, Timing> embedded, server;
    std::vector<std::string> embeddedPlans, serverPlans;
    std::fprintf(stderr, "measuring the filters at %d entries on the embedded files...\n", kEntries);
    fs::current_path(files);
    measure(embedded, embeddedPlans);
    // The server benchmark's cluster, started again if it stopped; its database as it left it.
    const fs::path onServer = root / ("bench-server-" + n);
    const bool serverThere =
        argc > 1 && fs::exists(onServer / runtime::ConnectionFile) &&
        std::system((std::string(argv[1]) + " start '" + (root / "server").string() + "'").c_str()) == 0;
    if (serverThere) {
        std::fprintf(stderr, "measuring the filters at %d entries on the server...\n", kEntries);
        fs::current_path(onServer);
        runtime::Database::instance().driver(); // the storage follows the folder
        measure(server, serverPlans);
    } else {
        std::fprintf(stderr, "no server database of %d entries: run tovask_server_bench first\n", kEntries);
    }
    fs::current_path(root);
    std::printf("\n%-64s %10s %10s\n", "a filtered log list at 1,000,000 entries (ms)", "embedded", "server");
    for (const auto& [name, timing] : embedded) {
        const auto found = server.find(name);
        if (found != server.end()) {
            std::printf("%-64s %10.3f %10.3f\n", name.c_str(), timing.median, found->second.median);
        } else {
            std::printf("%-64s %10.3f %10s\n", name.c_str(), timing.median, "-");
        }
    }
    std::printf("\nmedians; a page is %d rows, joined to BUYER as the list shows them\n", kPage);
    for (const auto& [engine, plans] : {std::pair{"embedded", &embeddedPlans}, std::pair{"server", &serverPlans}}) {
        for (const auto& line : *plans) {
            std::printf("%s plan, first page of %s\n", engine, line.c_str());
        }
    }
    return 0;
}
