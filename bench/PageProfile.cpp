// SPDX-License-Identifier: GPL-3.0-or-later
// The page reads of the browse benchmark alone, for a profiler: run in a folder the browse benchmark
// built, it reads the page after the middle of the log joined to its buyers (by requisition) again and
// again through the program's view, as the browse benchmark's page down from the middle does, or runs
// the same statements through the sqlite3 library, and tells callgrind to count only those reads:
//   valgrind --tool=callgrind --collect-atstart=no tovask_page_profile program|library|... [count]
// "edge" and "library-edge" read the one row past the page's edge instead.
// "insert" and "library-insert" add entries the way the browse benchmark's insert row does, and
// remove them again after.
#include "Library.h"
#include "Measure.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "data/Records.h"
#include "framework/BrowsePage.h"
#include "framework/Level.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/View.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT // without valgrind's header the reads run uncounted
#endif

namespace {

using runtime::Seek;

constexpr int kPage = 20;

// A page down from the middle, or (edge) a row down past the page's last row there.
void pages(bool program, int count, bool edge) {
    BuyerRecord buyer;
    LogRecord log;
    runtime::KeyedFile buyers(buyerLayout(), buyer.image());
    runtime::KeyedFile logs(logLayout(), log.image());
    bench::require(buyers.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    bench::require(logs.open(runtime::mode::ReadWrite | runtime::mode::DenyNone));
    runtime::View view(logs, LOG_KeyREQUISITION);
    view.join(buyers, BUYER_KeyID, {1});
    framework::BrowsePage page(view);
    page.setSize(kPage);
    const auto middle = Seek::atOrAfterValues({std::string("R0500000")});
    page.fillAround(middle, 0);
    bench::Library library({{"LOG", "LOG.sqlite"}, {"BUYER", "BUYER.sqlite"}});
    // Each side warmed once, statements prepared, before the count starts.
    auto queries = view.queries(Seek::after(page.rows().back().position));
    library.read(queries, kPage);
    page.pageDown();
    page.fillAround(middle, 0);
    queries = view.queries(Seek::after(page.rows().back().position));
    for (int i = 0; i < count; ++i) {
        if (program) {
            page.fillAround(middle, 0);
            page.setHighlight(kPage - 1);
            CALLGRIND_TOGGLE_COLLECT;
            edge ? page.down() : page.pageDown();
            CALLGRIND_TOGGLE_COLLECT;
        } else {
            CALLGRIND_TOGGLE_COLLECT;
            library.read(queries, edge ? 1 : kPage);
            CALLGRIND_TOGGLE_COLLECT;
        }
    }
    bench::require(logs.close());
    bench::require(buyers.close());
}

void inserts(bool program, int count) {
    ErrorManager.init({});
    InitDictionary();
    LogRelations.open();
    bench::Library library({{"LOG", "LOG.sqlite"}, {"BUYER", "BUYER.sqlite"}});
    const auto one = [&] {
        if (program) {
            LOG.clear();
            LOG.REQUISITION.set("BENCH");
            LOG.BUYER.set(7);
            LOG.VENDOR.set("Bench Vendor");
            if (LogFileManager.insert() != framework::level::GoAhead) {
                std::fprintf(stderr, "insert failed\n");
                std::exit(1);
            }
        } else {
            library.run("SELECT * FROM \"BUYER\".\"BUYER\" WHERE ID = ?", {std::int64_t{7}});
            library.run("BEGIN IMMEDIATE");
            library.run("INSERT INTO \"LOG\".\"LOG\" (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, "
                        "DUE_DATE, DAYS) VALUES (?, ?, '', '', ?, '', '', 0)",
                        {std::string("BENCH"), std::int64_t{7}, std::string("Bench Vendor")});
            library.run("COMMIT");
        }
    };
    one();
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < count; ++i) {
        one();
    }
    CALLGRIND_TOGGLE_COLLECT;
    bench::require(runtime::Database::instance().execute("DELETE FROM LOG.LOG WHERE REQUISITION LIKE 'BENCH%'"));
    LogRelations.close();
    ReleaseDictionary();
    ErrorManager.release();
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "program";
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    if (what == "program" || what == "library") {
        pages(what == "program", count, false);
    } else if (what == "edge" || what == "library-edge") {
        pages(what == "edge", count, true);
    } else if (what == "insert" || what == "library-insert") {
        inserts(what == "insert", count);
    } else {
        std::fprintf(stderr, "usage: %s program|library|edge|library-edge|insert|library-insert [count]\n", argv[0]);
        return 2;
    }
    return 0;
}
