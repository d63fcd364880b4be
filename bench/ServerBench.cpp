// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of the server: the same log, 100,000 and 1,000,000 entries joined to 999 buyers, kept by
// the embedded files and by a PostgreSQL server on a local socket, and the same work timed on both
// through the program's own storage layer: the browse table's seeks, the statistics, an insert
// through the log form's path and a purge of a tenth, with the longest the event loop waits while the
// purge runs on a cooperative thread. The embedded files are those the browse
// benchmark built; the server is a cluster of the benchmark's own under server/, with the
// durability of a real one (fsync on), kept with its databases for the next run.
#include "Link.h"
#include "Measure.h"
#include "core/Date.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Records.h"
#include "framework/BrowsePage.h"
#include "framework/Level.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/ServerDriver.h"
#include "storage/View.h"

#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::sample;
using bench::Timing;
using runtime::Seek;

constexpr int kPage = 20;
constexpr int kSamples = 41;
constexpr int kDateCompleted = 3;
constexpr const char* kStallRow = "event loop stalls during a purge of a tenth";
constexpr double kStallGoal = 50; // ms, on the embedded files

std::string g_cluster; // the cluster's folder
std::string g_script;  // scripts/pg-cluster

std::string conninfo(const std::string& database) {
    return "host=" + g_cluster + "/socket user=tovask dbname=" + database;
}

bool cluster(const std::string& what) {
    return std::system((g_script + " " + what).c_str()) == 0;
}

// SQL on a database of the cluster, outside the program; false on an error.
bool serverSql(const std::string& database, const std::string& sql) {
    PGconn* conn = PQconnectdb(conninfo(database).c_str());
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    bool done = PQstatus(conn) == CONNECTION_OK;
    if (done) {
        PGresult* result = PQexec(conn, sql.c_str());
        done = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        if (!done) {
            std::fprintf(stderr, "%s\n", PQresultErrorMessage(result));
        }
        PQclear(result);
    }
    PQfinish(conn);
    return done;
}

runtime::FieldValue day(int year, unsigned month, unsigned date) {
    return runtime::FieldValue(std::int64_t{*runtime::dayNumber(year, month, date)});
}

// A folder whose connection file names a database of the cluster.
void nameServer(const fs::path& folder, const std::string& database) {
    fs::create_directories(folder);
    std::ofstream(folder / runtime::ConnectionFile) << conninfo(database) << "\n";
}

// The same entries as the browse benchmark's files, made by the server from the program's own schema.
bool buildOnServer(const fs::path& folder, const std::string& database, int entries) {
    // A database kept from before is made anew (one with the names in the former capitals among them).
    if (!cluster("dropdb '" + g_cluster + "' " + database) || !cluster("createdb '" + g_cluster + "' " + database)) {
        return false;
    }
    const auto back = fs::current_path();
    fs::current_path(folder);
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    const bool made = buyers.create().ok() && logs.create().ok();
    fs::current_path(back);
    const std::string n = std::to_string(entries);
    return made &&
           serverSql(database,
                     "INSERT INTO BUYER (ID, NAME) SELECT i, 'Buyer ' || i FROM generate_series(1, 999) AS i") &&
           serverSql(database,
                     "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) "
                     "SELECT 'R' || lpad(((i::bigint * 7919) % " +
                         n +
                         ")::text, 7, '0'), 1 + i % 999, "
                         "(date '1999-01-01' + i % 700)::text, "
                         "CASE WHEN i % 3 = 0 THEN '' ELSE (date '1999-01-05' + i % 700)::text END, "
                         "'Vendor ' || lpad(((i::bigint * 31) % 5000)::text, 5, '0'), 'PO' || i, "
                         "(date '1999-02-01' + i % 700)::text, CASE WHEN i % 3 = 0 THEN 0 ELSE 5 END "
                         "FROM generate_series(1, " +
                         n + ") AS i") &&
           serverSql(database, "VACUUM ANALYZE");
}

using Figures = std::map<std::string, Timing>;

// The work of a browse and of the statistics on the files of the working folder, on whichever engine
// keeps them.
void measureReads(Figures& figures, int entries) {
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    char middle[16];
    std::snprintf(middle, sizeof middle, "R%07d", entries / 2);
    const struct {
        int key;
        const char* name;
        std::string middle;
    } orders[] = {{LOG_KeyREQUISITION, ", by requisition", middle}, {LOG_KeyVENDOR, ", by vendor", "Vendor 02500"}};
    for (const auto& order : orders) {
        std::unique_ptr<runtime::View> view;
        framework::BrowsePage page;
        const auto open = [&] {
            page = framework::BrowsePage();
            view = std::make_unique<runtime::View>(logs, order.key);
            view->join(buyers, BUYER_KeyID, {1});
            page = framework::BrowsePage(*view);
            page.setSize(kPage);
            page.first();
        };
        const std::string by = order.name;
        figures["open at the first page" + by] = sample(kSamples, open);
        const auto toMiddle = [&] {
            page.fillAround(Seek::atOrAfterValues({order.middle}), 0);
        };
        figures["page down from the middle" + by] = sample(
            kSamples, [&] { page.pageDown(); }, toMiddle);
        figures["page up from the middle" + by] = sample(
            kSamples, [&] { page.pageUp(); }, toMiddle);
        figures["row down past the page's edge" + by] = sample(
            kSamples, [&] { page.down(); },
            [&] {
                toMiddle();
                page.setHighlight(kPage - 1);
            });
        figures["last page" + by] = sample(kSamples, [&] { page.last(); });
        figures["locate the middle" + by] = sample(kSamples, toMiddle);
    }
    {
        runtime::View view(logs, LOG_KeyCompleted);
        view.join(buyers, BUYER_KeyID, {1});
        view.setRange(day(1999, 1, 1), day(2000, 12, 31));
        framework::BrowsePage page(view);
        page.setSize(kPage);
        figures["month view of two years: page down from the middle"] = sample(
            kSamples, [&] { page.pageDown(); }, [&] { page.fillAround(Seek::atOrAfterValues({day(1999, 12, 1)}), 0); });
    }
    figures["log statistics"] = sample(kSamples, [&] { (void)logs.summary(); });
    figures["month statistics, June 1999"] =
        sample(kSamples, [&] { (void)logs.summary(kDateCompleted, day(1999, 6, 1), day(1999, 6, 30)); });
    bench::require(logs.close());
    bench::require(buyers.close());
}

// Every seek of every list of the log, as the server plans it over the whole log: the lines of the
// plans that are not one search of an index of LOG's (a scan of LOG, a sort), none when all are.
std::vector<std::string> planFaults() {
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    std::vector<std::string> faults;
    const auto check = [&](runtime::View& view, const std::string& list) {
        const auto middle = view.read(Seek::first(), 1000).back().position;
        for (const auto& seek : {Seek::first(), Seek::last(), Seek::after(middle), Seek::before(middle),
                                 Seek::atOrAfter(middle), Seek::atOrBefore(middle),
                                 view.key() >= 0 ? Seek::atOrAfterValues({middle.key.front()}) : Seek::first()}) {
            bool searched = false;
            for (const auto& line : view.plan(seek)) {
                if (line.find("Seq Scan on log") != std::string::npos || line.find("Sort") != std::string::npos) {
                    faults.push_back(list + ": " + line);
                }
                searched = searched || line.find("using log_") != std::string::npos;
            }
            if (!searched) {
                faults.push_back(list + ": no search of an index of LOG's");
            }
        }
    };
    for (int key = -1; key < static_cast<int>(logLayout().keys.size()); ++key) {
        runtime::View view(logs, key);
        view.join(buyers, BUYER_KeyID, {1});
        check(view, key < 0 ? std::string("record order") : logLayout().keys.at(static_cast<std::size_t>(key)).name);
    }
    runtime::View month(logs, LOG_KeyCompleted);
    month.join(buyers, BUYER_KeyID, {1});
    month.setRange(day(1999, 6, 1), day(1999, 6, 30));
    check(month, "month view");
    bench::require(logs.close());
    bench::require(buyers.close());
    return faults;
}

// An entry as the log form writes it: the buyer looked up, the entry added and committed with the
// summary kept. The entries go again afterwards.
void measureInsert(Figures& figures) {
    ErrorManager.init({});
    InitDictionary();
    LogRelations.open();
    figures["insert through the form's path, per entry"] = sample(100, [&] {
        LOG.clear();
        LOG.REQUISITION.set("BENCH");
        LOG.BUYER.set(7);
        LOG.VENDOR.set("Bench Vendor");
        if (LogFileManager.insert() != framework::level::GoAhead) {
            std::fprintf(stderr, "insert failed\n");
        }
    });
    bench::require(runtime::Database::instance().execute("DELETE FROM LOG WHERE REQUISITION = 'BENCH'"));
    LogRelations.close();
    ReleaseDictionary();
    ErrorManager.release();
}

// The completions from January to mid-April 1999, a tenth of the entries, purged by the program from a
// fresh copy of the log each run, as the purge prompt runs it: on a cooperative thread under the event
// loop. Beside its time, the longest the event loop waited meanwhile, which a user feels as windows
// that neither repaint nor hear a click.
void measurePurge(Figures& figures, int entries, const std::function<void()>& copy) {
    LogRecord log;
    runtime::KeyedFile logs(logLayout(), log.image());
    std::int64_t removed = 0;
    std::vector<double> stalls;
    figures["purge of a tenth of the entries"] = sample(
        entries >= 1'000'000 ? 1 : 3,
        [&] {
            stalls.push_back(bench::longestStall([&] {
                bench::require(logs.eraseRange(kDateCompleted, day(1999, 1, 1), day(1999, 4, 15), removed));
                bench::require(logs.close());
            }));
        },
        [&] {
            copy();
            bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
        });
    figures[kStallRow] = bench::ofSamples(stalls);
    if (removed == 0) {
        std::fprintf(stderr, "the purge removed nothing\n");
    }
}

// What a list's keystrokes, the form's OK and the start cost on the server: the round trips of each,
// counted by the driver once its statements are prepared and, from outside the program, by the relay
// of the link it went through, and its time on the server's socket, behind a link of kFar ms round trip,
// and behind the same link losing kLoss packets in a hundred each way. Each keystroke reads what the
// list reads for it: its rows, with the figures shown beside them.
struct Trip {
    std::string name;
    std::int64_t goal = 1;     // round trips at most
    bool lossy = false;        // timed behind the lossy link too
    std::int64_t trips = -1;   // counted by the driver
    std::int64_t relayed = -1; // counted by the relay in the same run; -1 when none did
    double near = 0, far = 0;  // medians
    Timing lost{};             // behind the lossy link, with the worst sample
    bool over() const { return trips > goal || (relayed >= 0 && relayed != trips); }
};
constexpr int kFar = 30;          // ms, a branch station's link
constexpr int kFarSamples = 11;   // each costs some round trips of kFar ms
constexpr int kLoss = 10;         // packets lost in a hundred, each way
constexpr int kLossySamples = 20; // a lost packet costs the sample a retransmission, 200 ms or more

enum class Path { Socket, Far, Lossy };

// The round trips of work after its setup, by the driver's count and by the relay's (when there is one).
struct Counted {
    std::int64_t driver = 0, relay = -1;
};
Counted roundTrips(bench::Link* link, const std::function<void()>& work, const std::function<void()>& setup = {}) {
    if (setup) {
        setup();
    }
    const std::int64_t relayed = link ? link->trips() : -1;
    const std::int64_t before = runtime::serverRoundTrips();
    work();
    Counted counted{runtime::serverRoundTrips() - before};
    if (relayed >= 0) {
        const std::int64_t after = link->trips();
        counted.relay = after >= 0 ? after - relayed : -1;
    }
    return counted;
}

// The work in the benchmark's own path to the server, behind the link's back: TOVASK_BENCH_SLOW names
// the rows (a part of their name, "Page Down", "all") given an extra round trip that the driver counts,
// TOVASK_BENCH_UNSEEN those given one it does not (a connection of the benchmark's own, through the
// same link): so that a row's verdict can be seen to catch either.
std::function<void()> slowed(const std::string& name, std::function<void()> work, const std::string& unseenAddress,
                             const std::string& database) {
    const auto named = [&](const char* variable) {
        const char* rows = std::getenv(variable);
        return rows && (std::string(rows) == "all" || name.find(rows) != std::string::npos);
    };
    const bool slow = named("TOVASK_BENCH_SLOW"), unseen = named("TOVASK_BENCH_UNSEEN") && !unseenAddress.empty();
    if (!slow && !unseen) {
        return work;
    }
    const std::string unseenConnection = unseenAddress + " user=tovask dbname=" + database;
    return [=] {
        work();
        if (slow) {
            bench::require(runtime::Database::instance().execute("SELECT 1"));
        }
        if (unseen) {
            PGconn* conn = PQconnectdb(unseenConnection.c_str());
            PQfinish(conn);
        }
    };
}

// The keystrokes, counted and timed on the server the working folder names, through the link when
// there is one: every row on the socket and behind the slow link, the lossy rows behind the lossy one.
std::vector<Trip> keystrokes(int entries, Path path, bench::Link* link, const std::string& database) {
    std::vector<Trip> trips;
    const std::string unseen = link && path == Path::Far ? link->address() : std::string();
    const auto start = [&] {
        // With no file open the storage follows the folder: a new connection, its settings and checks.
        runtime::Database::instance().driver();
    };
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    start();
    const std::string startName = "the start: connect, open BUYER and LOG";
    const auto open = slowed(
        startName,
        [&] {
            bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
            bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
        },
        unseen, database);
    const Counted started = roundTrips(link, open);
    trips.push_back({startName, 5, false, started.driver, started.relay});
    char middle[16];
    std::snprintf(middle, sizeof middle, "R%07d", entries / 2);
    runtime::View view(logs, LOG_KeyREQUISITION);
    view.join(buyers, BUYER_KeyID, {1});
    framework::BrowsePage page(view);
    page.setSize(kPage);
    // As the log's list does: its figures' read sent ahead with each read of its page.
    page.setBeforeRead([&] { logs.summaryAhead(); });
    const auto toMiddle = [&] {
        page.fillAround(Seek::atOrAfterValues({std::string(middle)}), 0);
    };
    const auto figures = [&] {
        (void)logs.summary();
    };
    runtime::View month(logs, LOG_KeyCompleted);
    month.join(buyers, BUYER_KeyID, {1});
    month.setRange(day(1999, 1, 1), day(2000, 12, 31));
    framework::BrowsePage monthPage(month);
    monthPage.setSize(kPage);
    monthPage.setBeforeRead([&] { logs.summaryAhead(kDateCompleted, day(1999, 1, 1), day(2000, 12, 31)); });
    const auto monthMiddle = [&] {
        monthPage.fillAround(Seek::atOrAfterValues({day(1999, 12, 1)}), 0);
    };
    ErrorManager.init({});
    InitDictionary();
    LogRelations.open();
    // What the log form's OK asks of the files for a new entry, as the form does it: its buyer's code
    // looked up as the entry is accepted (the rule and the write take the buyer found), the entry added
    // (written, the summary kept), then the list's page around it read again with its figures, both
    // sent with the entry's commit as the list sends them (Database::setAheadOfCommit).
    const auto ok = [&] {
        LOG.clear();
        LOG.REQUISITION.set("BENCH");
        LOG.BUYER.set(7);
        LOG.VENDOR.set("Bench Vendor");
        BUYER.ID.set(LOG.BUYER.value());
        const bool found = lookUpBuyer() == BuyerLookup::Found;
        if (found) {
            LogFileManager.confirmBuyer(LOG.BUYER.value());
        }
        const Seek around = Seek::atOrAfterValues({std::string("BENCH")});
        bool sent = false;
        runtime::Database::instance().setAheadOfCommit(&LogFileManager.file(), [&](std::int64_t) {
            logs.summaryAhead();
            view.sendAhead(around, kPage);
            sent = true;
        });
        if (!found || LogFileManager.validateField(LOG_FieldBUYER) != framework::level::GoAhead ||
            LogFileManager.insert() != framework::level::GoAhead) {
            std::fprintf(stderr, "the form's OK failed\n");
        }
        runtime::Database::instance().setAheadOfCommit(nullptr, nullptr);
        LogFileManager.forgetBuyer();
        if (sent) {
            page.setBeforeRead({}); // its answers came with the commit
        }
        page.fillAround(around, 0), figures();
        page.setBeforeRead([&] { logs.summaryAhead(); });
    };
    const struct {
        std::string name;
        std::int64_t goal;
        bool lossy;
        std::function<void()> work, setup;
    } actions[] = {
        {"Page Down", 1, true, [&] { page.pageDown(), figures(); }, toMiddle},
        {"End", 1, true, [&] { page.last(), figures(); }, toMiddle},
        {"Down within the page", 0, false, [&] { page.down(); },
         [&] {
             toMiddle(), page.setHighlight(kPage / 2);
         }},
        {"Down past the page's edge", 1, false, [&] { page.down(), figures(); },
         [&] {
             toMiddle(), page.setHighlight(kPage - 1);
         }},
        {"a locator", 1, false, [&] { toMiddle(), figures(); },
         [&] {
             page.first();
         }},
        {"the month view's Page Down", 1, false,
         [&] { monthPage.pageDown(), (void)logs.summary(kDateCompleted, day(1999, 1, 1), day(2000, 12, 31)); },
         monthMiddle},
        {"the form's OK: an entry added", 3, true, ok, {}},
    };
    for (const auto& action : actions) {
        if (path == Path::Lossy && !action.lossy) {
            trips.push_back({action.name, action.goal, action.lossy});
            continue;
        }
        const auto work = slowed(action.name, action.work, unseen, database);
        if (action.setup) {
            action.setup();
        }
        work(); // its statements prepared
        const Counted counted = path == Path::Lossy ? Counted{-1} : roundTrips(link, work, action.setup);
        trips.push_back({action.name, action.goal, action.lossy, counted.driver, counted.relay});
        // An entry added costs several round trips of the link.
        const int samples = path == Path::Lossy ? kLossySamples
                            : path == Path::Far ? (action.setup ? kFarSamples : 5)
                                                : kSamples;
        const Timing timing = sample(samples, work, action.setup);
        switch (path) {
        case Path::Socket:
            trips.back().near = timing.median;
            break;
        case Path::Far:
            trips.back().far = timing.median;
            break;
        case Path::Lossy:
            trips.back().lost = timing;
            break;
        }
    }
    bench::require(runtime::Database::instance().execute("DELETE FROM LOG WHERE REQUISITION = 'BENCH'"));
    LogRelations.close();
    ReleaseDictionary();
    ErrorManager.release();
    bench::require(logs.close());
    bench::require(buyers.close());
    if (path != Path::Lossy) {
        const double startMs = sample(path == Path::Far ? 5 : 21, [&] {
                                   start();
                                   open();
                                   bench::require(logs.close());
                                   bench::require(buyers.close());
                               }).median;
        (path == Path::Far ? trips[0].far : trips[0].near) = startMs;
    }
    return trips;
}

// The keystrokes through a link of the script's, in a folder of their own whose connection file names
// it: the rows its run gives, none when the link could not be made (why then says why).
std::vector<Trip> behind(bench::Link& link, Path path, const fs::path& folder, const std::string& database, int entries,
                         std::string& why) {
    if (!link.up()) {
        why = link.why();
        return {};
    }
    fs::create_directories(folder);
    std::ofstream(folder / runtime::ConnectionFile) << link.address() << " user=tovask dbname=" << database << "\n";
    const auto back = fs::current_path();
    fs::current_path(folder);
    std::vector<Trip> trips = keystrokes(entries, path, &link, database);
    fs::current_path(back);
    runtime::Database::instance().driver(); // the link let go of
    return trips;
}

// The keystrokes on the server's socket, behind a link of kFar ms, and behind the same link losing
// packets when a network namespace can be made for it; then the table, each row held to its goal.
void measureKeystrokes(const fs::path& server, const std::string& database, int entries) {
    fs::current_path(server);
    std::vector<Trip> trips = keystrokes(entries, Path::Socket, nullptr, database);
    const fs::path scripts = fs::path(g_script).parent_path();
    const std::string socket = g_cluster + "/socket", delay = std::to_string(kFar);
    std::string farWhy, lossyWhy;
    {
        bench::Link link({scripts / "slow-link", socket, delay, "--count"});
        const std::vector<Trip> far = behind(link, Path::Far, server / "far", database, entries, farWhy);
        for (std::size_t i = 0; i < far.size(); ++i) {
            trips[i].far = far[i].far;
            // Both counts of the same run, so that they count the same work.
            trips[i].trips = far[i].trips;
            trips[i].relayed = far[i].relayed;
        }
    }
    {
        bench::Link link({scripts / "lossy-link", socket, delay, std::to_string(kLoss)});
        const std::vector<Trip> lossy = behind(link, Path::Lossy, server / "lossy", database, entries, lossyWhy);
        for (std::size_t i = 0; i < lossy.size(); ++i) {
            trips[i].lost = lossy[i].lost;
        }
    }
    const std::string far = std::to_string(kFar) + " ms link", lossy = std::to_string(kLoss) + "% lost: median, worst";
    std::printf("\n%-46s %4s %6s %6s %10s %12s %8s %22s\n", "what the server costs a user (round trips, ms)", "goal",
                "driver", "link", "socket ms", far.c_str(), "trips", lossy.c_str());
    std::string over;
    for (const auto& trip : trips) {
        const std::string relayed = trip.relayed >= 0 ? std::to_string(trip.relayed) : "-";
        std::string lost = "-";
        if (trip.lossy && trip.lost.max > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f %9.1f", trip.lost.median, trip.lost.max);
            lost = text;
        }
        std::printf("%-46s %4lld %6lld %6s %10.3f %12.3f %7.2fx %22s%s\n", trip.name.c_str(),
                    static_cast<long long>(trip.goal), static_cast<long long>(trip.trips), relayed.c_str(), trip.near,
                    trip.far, trip.far / kFar, lost.c_str(), trip.over() ? "  over" : "");
        if (trip.over()) {
            over += (over.empty() ? "" : ", ") + trip.name;
        }
    }
    if (!farWhy.empty()) {
        std::printf("the %d ms link: skipped, %s; the round trips are the driver's alone\n", kFar, farWhy.c_str());
    }
    if (!lossyWhy.empty()) {
        std::printf("the lossy link: skipped, %s\n", lossyWhy.c_str());
    }
    std::printf("driver: round trips counted by the program's driver; link: those its relay carried, a request "
                "answered by the server (scripts/slow-link)\n");
    std::printf("trips: the time on the %d ms link in its round trips; lost: the median and the worst of %d samples "
                "behind the same link with %d%% of its packets lost each way (scripts/lossy-link)\n",
                kFar, kLossySamples, kLoss);
    std::printf("rows over their goal (more round trips than the goal, or the two counts differ): %s\n",
                over.empty() ? "none" : over.c_str());
}

using Rows = std::vector<std::tuple<std::string, int, Timing, Timing>>;

// The work on the embedded files the browse benchmark built in their folder; the purge on a copy of
// the log, which goes again afterwards.
Figures measureEmbedded(const fs::path& files, int entries) {
    Figures figures;
    fs::current_path(files);
    measureReads(figures, entries);
    measureInsert(figures);
    bench::copyDatabase("LOG.sqlite", "KEEP.sqlite");
    measurePurge(figures, entries, [] { bench::copyDatabase("KEEP.sqlite", "LOG.sqlite"); });
    bench::copyDatabase("KEEP.sqlite", "LOG.sqlite");
    bench::removeDatabase("KEEP.sqlite");
    return figures;
}

// The same work on the server's database, once its plans are looked at: their line is added to plans.
Figures measureOnServer(const fs::path& root, const fs::path& server, const std::string& database, int entries,
                        std::vector<std::string>& plans) {
    const std::string n = std::to_string(entries);
    Figures figures;
    fs::current_path(server);
    const auto faults = planFaults();
    plans.push_back("every seek of every list at " + n +
                    " entries: " + (faults.empty() ? std::string("one search of an index of LOG's") : faults.front()));
    for (const auto& fault : faults) {
        std::fprintf(stderr, "plan: %s\n", fault.c_str());
    }
    measureReads(figures, entries);
    measureInsert(figures);
    // The copy is made from the log's database while nobody is connected to it: the purge works
    // in a folder of its own that names the copy.
    const fs::path purging = server / "purge";
    const std::string copy = "purge_" + n;
    nameServer(purging, copy);
    fs::current_path(purging);
    measurePurge(figures, entries, [&] {
        // With no file open the storage follows the folder, letting go of the log's database.
        runtime::Database::instance().driver();
        serverSql("postgres", "DROP DATABASE IF EXISTS " + copy + " WITH (FORCE)");
        serverSql("postgres", "CREATE DATABASE " + copy + " TEMPLATE " + database);
    });
    fs::current_path(root);
    serverSql("postgres", "DROP DATABASE IF EXISTS " + copy + " WITH (FORCE)");
    return figures;
}

// A row per figure and size, by name and then by size, with the server's plans below.
void print(Rows rows, const std::vector<std::string>& plans) {
    std::printf("\n%-58s %9s %12s %12s %8s\n", "the log on the embedded files and on the server (ms)", "entries",
                "embedded", "server", "ratio");
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
    });
    std::string stalled;
    for (const auto& [name, entries, embedded, server] : rows) {
        std::printf("%-58s %9d %12.3f %12.3f %7.2fx\n", name.c_str(), entries, embedded.median, server.median,
                    server.median / embedded.median);
        if (name == kStallRow && embedded.median > kStallGoal) {
            stalled += (stalled.empty() ? "" : ", ") + std::to_string(entries);
        }
    }
    std::printf("event loop stalls over the %.0f ms goal on the embedded files: %s\n", kStallGoal,
                stalled.empty() ? "none" : ("at " + stalled + " entries").c_str());
    for (const auto& line : plans) {
        std::printf("server plans: %s\n", line.c_str());
    }
    std::printf("\nmedians; the server is PostgreSQL on a local socket with fsync on, the embedded files are in "
                "WAL mode with full sync\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovask_server_bench PG-CLUSTER-SCRIPT [--trips] [ENTRIES...]\n");
        return 2;
    }
    // The event loop that the purge runs under, as the program's procedures do.
    QCoreApplication application(argc, argv);
    // A relay that has gone is told by its silence, not by the end of the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    g_script = fs::absolute(argv[1]).string(); // the folders change under the run
    bool tripsOnly = false;                    // --trips: only the round trips and the links, with no embedded files
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--trips") {
            tripsOnly = true;
        } else {
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    if (sizes.empty()) {
        sizes = tripsOnly ? std::vector<int>{100'000} : std::vector<int>{100'000, 1'000'000};
    }
    const auto root = fs::current_path();
    g_cluster = (root / "server").string();
    // A cluster this run starts is stopped again when it ends; one that ran before is left running.
    const bool running = fs::exists(fs::path(g_cluster) / "socket" / ".s.PGSQL.5432");
    if (!cluster("start '" + g_cluster + "'")) {
        return 1;
    }
    const struct Stop {
        bool stop;
        ~Stop() {
            if (stop) {
                cluster("stop '" + g_cluster + "'");
            }
        }
    } stop{!running};
    Rows rows;
    std::vector<std::string> plans;
    for (int entries : sizes) {
        const std::string n = std::to_string(entries);
        const fs::path files = root / ("bench-" + n);
        if (!tripsOnly && !fs::exists(files / "LOG.sqlite")) {
            std::fprintf(stderr, "no embedded files of %d entries: run tovask_bench %d first\n", entries, entries);
            return 1;
        }
        const fs::path server = root / ("bench-server-" + n);
        const std::string database = "bench_" + n;
        nameServer(server, database);
        if (!serverSql(database, "SELECT 1 FROM LOG LIMIT 1")) {
            std::fprintf(stderr, "building %d entries on the server...\n", entries);
            if (!buildOnServer(server, database, entries)) {
                return 1;
            }
        }
        if (tripsOnly) {
            continue;
        }
        std::fprintf(stderr, "measuring %d entries on both...\n", entries);
        const Figures embedded = measureEmbedded(files, entries);
        const Figures onServer = measureOnServer(root, server, database, entries, plans);
        for (const auto& [name, timing] : embedded) {
            rows.emplace_back(name, entries, timing, onServer.at(name));
        }
    }
    if (!tripsOnly) {
        print(std::move(rows), plans);
    }
    // The keystrokes on the smallest log: they cost the same at every size.
    const int smallest = *std::min_element(sizes.begin(), sizes.end());
    measureKeystrokes(root / ("bench-server-" + std::to_string(smallest)), "bench_" + std::to_string(smallest),
                      smallest);
    return 0;
}
