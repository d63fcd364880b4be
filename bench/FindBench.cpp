// SPDX-License-Identifier: GPL-3.0-or-later
// Find in a list: a step of Find Next over the log of 1,000,000 entries in requisition order, joined to
// its buyers as the browse is, on the embedded files and on a PostgreSQL server on a local socket. The
// next holder near (the next entry), among a few hundred spread over the log, alone at its far end
// (forward and backward), nowhere, and nowhere with a text too short for the index (a scan); and the
// find index built for a log made without it. Each engine's files are the benchmark's own, kept
// under find-<entries>/ and in the database find_<entries> for the next run.
#include "Measure.h"
#include "data/Records.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/View.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libpq-fe.h>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::sample;
using bench::Timing;

// Samples for a step that names no count of its own; only the two-letter scan asks for fewer.
constexpr int kSamples = 21;
constexpr double kGoal = 50; // ms, a step wherever the next holder is
// Field numbers, not record positions: kBuyer is the field of the log that joins to the buyer's
// ID, kBuyerName a field of the joined buyer. The next line's are all fields of the log.
constexpr int kBuyer = 1, kBuyerName = 1;
constexpr int kRequisition = 0, kVendor = 4, kPoNumber = 5;

// Both are set in main before the first call of cluster, conninfo or serverSql, which read them.
std::string g_cluster;
std::string g_script;

std::string conninfo(const std::string& database) {
    // A host that starts with a slash is taken by libpq as the directory of a Unix socket, so
    // g_cluster has to be an absolute path; main builds it from the current directory.
    return "host=" + g_cluster + "/socket user=tovask dbname=" + database;
}

bool cluster(const std::string& what) {
    // The words go through the shell, which is why callers put the cluster's path in single
    // quotes. Only exit status 0 counts as success.
    return std::system((g_script + " " + what).c_str()) == 0;
}

bool serverSql(const std::string& database, const std::string& sql) {
    // Each call has a connection of its own, so each statement commits by itself and nothing
    // carries over to the next call. VACUUM depends on this, as PostgreSQL refuses it inside a
    // transaction block.
    PGconn* conn = PQconnectdb(conninfo(database).c_str());
    // libpq prints notices on stderr by default; DROP INDEX IF EXISTS raises one when there is no
    // such index.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    bool done = PQstatus(conn) == CONNECTION_OK;
    if (done) {
        PGresult* result = PQexec(conn, sql.c_str());
        // Rows or a plain completion both count as done. A failed connection and a failed
        // statement give the same false, which main uses to ask whether the database is already
        // built.
        done = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
    }
    // Needed after a failed connection too, since libpq allocates the object either way.
    PQfinish(conn);
    return done;
}

// The browse benchmark's log, with one entry more at the end of the requisition order whose vendor
// alone holds "steelw"; made without its find index, which the run builds (and times).
bool build(const fs::path& folder, int entries, bool server) {
    fs::create_directories(folder);
    const auto back = fs::current_path();
    // The KeyedFiles below are given no path, so the folder must be current before they are
    // created. The old directory is put back at the end whether or not the build succeeded.
    fs::current_path(folder);
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bool made = buyers.create().ok() && logs.create().ok();
    const std::string n = std::to_string(entries);
    if (made && server) {
        const std::string database = "find_" + n;
        // Multiplying by 7919 scatters the requisitions: with 1,000,000 entries, i = 1 gives
        // R0007919 and i = 2 gives R0015838. The bigint cast matters because 1,000,000 * 7919 does
        // not fit in 32 bits. Vendors cycle through 5000 names, 200 entries each; Vendor 00031
        // falls on R0002919, R0007919 and so on, every 5000 numbers. R9999999 sorts after them
        // all. The closing ANALYZE gives the planner statistics for the new rows.
        made = serverSql(database, "DROP INDEX IF EXISTS log_find") &&
               serverSql(database,
                         "INSERT INTO BUYER (ID, NAME) SELECT i, 'Buyer ' || i FROM generate_series(1, 999) AS i") &&
               serverSql(database,
                         "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, "
                         "DAYS) SELECT 'R' || lpad(((i::bigint * 7919) % " +
                             n +
                             ")::text, 7, '0'), 1 + i % 999, (date '1999-01-01' + i % 700)::text, CASE WHEN i % 3 = 0 "
                             "THEN '' ELSE (date '1999-01-05' + i % 700)::text END, 'Vendor ' || lpad(((i::bigint * "
                             "31) % 5000)::text, 5, '0'), 'PO' || i, (date '1999-02-01' + i % 700)::text, CASE WHEN i "
                             "% 3 = 0 THEN 0 ELSE 5 END FROM generate_series(1, " +
                             n + ") AS i") &&
               serverSql(database, "INSERT INTO LOG (REQUISITION, BUYER, VENDOR) VALUES ('R9999999', 7, 'Zinc "
                                   "Steelworks')") &&
               serverSql(database, "VACUUM ANALYZE");
    } else if (made) {
        auto& db = runtime::Database::instance();
        // The same rows as on the server, with SQLite's functions; its integers are 64-bit, so the
        // product needs no cast. The triggers go along with the table they are named for, and
        // before the inserts, so that the rows load without find index upkeep and measure finds
        // the index missing. One transaction spans the drops and inserts, and the chain stops at
        // the first failure.
        made = buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone).ok() &&
               logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone).ok() && db.begin().ok() &&
               db.execute("DROP TRIGGER LOG.LOG_FIND_INSERT").ok() &&
               db.execute("DROP TRIGGER LOG.LOG_FIND_DELETE").ok() &&
               db.execute("DROP TRIGGER LOG.LOG_FIND_UPDATE").ok() && db.execute("DROP TABLE LOG.LOG_FIND").ok() &&
               db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                          "INSERT INTO BUYER.BUYER (ID, NAME) SELECT i, 'Buyer ' || i FROM n")
                   .ok() &&
               db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
                          ") INSERT INTO LOG.LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, "
                          "DUE_DATE, DAYS) SELECT printf('R%07d', (i * 7919) % " +
                          n +
                          "), 1 + i % 999, date('1999-01-01', '+' || (i % 700) || ' days'), CASE WHEN i % 3 = 0 THEN "
                          "'' ELSE date('1999-01-05', '+' || (i % 700) || ' days') END, 'Vendor ' || printf('%05d', "
                          "(i * 31) % 5000), 'PO' || i, date('1999-02-01', '+' || (i % 700) || ' days'), CASE WHEN i "
                          "% 3 = 0 THEN 0 ELSE 5 END FROM n")
                   .ok() &&
               db.execute("INSERT INTO LOG.LOG (REQUISITION, BUYER, VENDOR) VALUES ('R9999999', 7, 'Zinc Steelworks')")
                   .ok() &&
               db.commit().ok() && logs.close().ok() && buyers.close().ok();
    }
    fs::current_path(back);
    return made;
}

using Figures = std::map<std::string, Timing>;

Figures measure(const fs::path& folder) {
    // The directory stays changed on return; main passes absolute paths and goes back to its root
    // after the second call.
    fs::current_path(folder);
    Figures figures;
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    // The index can be built only once per set of files, hence a single sample. A later run over
    // kept files finds it there and has no such figure.
    if (logs.findIndexMissing()) {
        figures["the find index built for the whole log"] = sample(1, [&] { bench::require(logs.buildFindIndex()); });
    }
    runtime::View view(logs, LOG_KeyREQUISITION);
    view.join(buyers, BUYER_KeyID, {kBuyer});
    // The columns searched, each as a record and a field: record 0 is the log, record 1 the joined
    // buyer.
    const std::vector<std::pair<int, int>> columns = {{0, kRequisition}, {1, kBuyerName}, {0, kVendor}, {0, kPoNumber}};
    // The two ends of the log, read once outside the timing. The steps keep pointers to them, so
    // both must outlive the table below.
    const auto first = view.read(runtime::Seek::first(), 1).front().position;
    const auto last = view.read(runtime::Seek::last(), 1).front().position;
    const struct {
        const char* name;
        const char* text;
        bool forward;
        const runtime::Position* from;
        // Whether a holder is expected. A step that ends otherwise, or with an error in the view,
        // is reported on stderr, but its time is still kept.
        bool found;
        int samples = kSamples;
    } steps[] = {
        {"find next: the next entry holds it", "vendor", true, &first, true},
        {"find next: one of 200 entries spread over the log", "vendor 00031", true, &first, true},
        {"find next: the one holder at the far end", "steelw", true, &first, true},
        {"find previous: the one holder at the far start", "vendor 00031", false, &last, true},
        {"find next: nowhere", "copper", true, &first, false},
        {"find next: nowhere, two letters (a scan)", "zq", true, &first, false, 3},
    };
    for (const auto& step : steps) {
        // Made outside the lambda, so that only findNext is timed.
        const runtime::View::Find find{step.text, columns};
        figures[step.name] = sample(step.samples, [&] {
            const auto found = view.findNext(find, step.forward, *step.from);
            if (found.has_value() != step.found || view.error()) {
                std::fprintf(stderr, "%s: %s\n", step.name, found ? "found" : "not found");
            }
        });
    }
    bench::require(logs.close());
    bench::require(buyers.close());
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovask_find_bench PG-CLUSTER-SCRIPT [ENTRIES]\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    g_script = argv[1];
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
    const std::string n = std::to_string(entries);
    const auto root = fs::current_path();
    g_cluster = (root / "server").string();
    if (!cluster("start '" + g_cluster + "'")) {
        return 1;
    }
    const fs::path embedded = root / ("find-" + n), server = root / ("find-server-" + n);
    const std::string database = "find_" + n;
    // Files found here are reused as they are, so a change to the rows made in build shows only
    // once the folder is removed. The size in the folder's name keeps runs of different sizes
    // apart.
    if (!fs::exists(embedded / "LOG.sqlite")) {
        std::fprintf(stderr, "building %d entries on the embedded files...\n", entries);
        if (!build(embedded, entries, false)) {
            return 1;
        }
    }
    fs::create_directories(server);
    // Written before build and measure, as both open their files in this folder. The temporary
    // stream is closed at the end of the statement, so the text is on file by then.
    std::ofstream(server / runtime::ConnectionFile) << conninfo(database) << "\n";
    // Fails when the database or its LOG table is missing; the database is then dropped and made
    // anew before it is filled.
    if (!serverSql(database, "SELECT 1 FROM LOG LIMIT 1")) {
        std::fprintf(stderr, "building %d entries on the server...\n", entries);
        if (!cluster("dropdb '" + g_cluster + "' " + database) ||
            !cluster("createdb '" + g_cluster + "' " + database) || !build(server, entries, true)) {
            return 1;
        }
    }
    std::fprintf(stderr, "measuring %d entries on both...\n", entries);
    const Figures onFiles = measure(embedded);
    const Figures onServer = measure(server);
    fs::current_path(root);
    std::printf("\n%-58s %9s %12s %12s\n", "find in the log's list (ms)", "entries", "embedded", "server");
    std::string over;
    // The rows come in the order of their names, not of the steps. The embedded figures decide
    // which rows appear; one without a server figure shows 0.000 there, as when only the embedded
    // index had to be built.
    for (const auto& [name, timing] : onFiles) {
        const auto other = onServer.find(name);
        const double served = other == onServer.end() ? 0 : other->second.median;
        std::printf("%-58s %9d %12.3f %12.3f\n", name.c_str(), entries, timing.median, served);
        // The names decide what is held to the goal: they must start with "find", which leaves out
        // "the find index built...", and must not contain "a scan". Renaming a step can therefore
        // change the verdict. Either engine over the goal is enough.
        if (name.rfind("find", 0) == 0 && name.find("a scan") == std::string::npos &&
            (timing.median > kGoal || served > kGoal)) {
            over += (over.empty() ? "" : ", ") + name;
        }
    }
    std::printf("find steps over the %.0f ms goal (the scan aside): %s\n", kGoal, over.empty() ? "none" : over.c_str());
    std::printf("\nmedians of %d (the scan's of 3); the server is PostgreSQL on a local socket\n", kSamples);
    return 0;
}
