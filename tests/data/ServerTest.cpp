// SPDX-License-Identifier: GPL-3.0-or-later
// The log on a server an office runs: plain SQL on its tables, the stations' logins and what each may
// do, repairs that make again only what is missing and keep the grants, and the names an older Tovask
// gave the server renamed by the file's owner.
#include "core/Date.h"
#include "data/DictionaryFixture.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "storage/Database.h"
#include "support/TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

namespace level = framework::level;

namespace {

runtime::DayNumber june(unsigned day) {
    return runtime::dayNumber(1999, 6, day).value();
}

// What the README grants a station that reads and writes (the clerk) and one that only reads.
constexpr const char* Grants =
    "GRANT SELECT ON log, buyer, log_summary, log_summary_by_date_completed TO {clerk}, {reader}; "
    "GRANT INSERT, UPDATE, DELETE ON log, buyer TO {clerk}";

class ServerTest : public datatests::DictionaryFixture {
protected:
    void SetUp() override {
        DictionaryFixture::SetUp();
        if (!support::onServer()) {
            GTEST_SKIP() << "the embedded files have no logins, and their names were always the layouts'";
        }
        logins.emplace(folder.database(), std::vector<std::string>{"clerk", "reader"});
    }
    void TearDown() override {
        LogRelations.close();
        DictionaryFixture::TearDown();
        logins.reset();
    }
    // SQL with {clerk} and {reader} standing for the logins, run as the files' owner.
    std::string named(std::string sql) const {
        for (const char* kind : {"clerk", "reader"}) {
            const std::string mark = std::string("{") + kind + "}";
            for (std::size_t at; (at = sql.find(mark)) != std::string::npos;) {
                sql.replace(at, mark.size(), logins->login(kind));
            }
        }
        return sql;
    }
    void admin(const std::string& sql) { ASSERT_EQ(logins->exec(named(sql)), 0) << sql; }
    std::string value(const std::string& sql) const { return logins->value(named(sql)); }
    // The station of a login ("" the owner's), its files closed first and the messages of the last
    // one forgotten.
    void station(const std::string& login) {
        LogRelations.close();
        boxes.clear();
        logins->use(login);
    }
    // The summary as it is kept, and as plain SQL counts it from the entries.
    std::string kept() const {
        return value("SELECT entries || ' ' || completed || ' ' || days FROM log_summary") + " / " +
               value("SELECT string_agg(date_completed || ' ' || entries || ' ' || completed || ' ' || days, ', ' "
                     "ORDER BY date_completed) FROM log_summary_by_date_completed WHERE entries > 0");
    }
    std::string counted() const {
        return value("SELECT count(*) || ' ' || count(*) FILTER (WHERE date_completed <> '') || ' ' || "
                     "coalesce(sum(days) FILTER (WHERE date_completed <> ''), 0) FROM log") +
               " / " +
               value("SELECT string_agg(d || ' ' || n || ' ' || c || ' ' || s, ', ' ORDER BY d) FROM (SELECT "
                     "date_completed AS d, count(*) AS n, count(*) FILTER (WHERE date_completed <> '') AS c, "
                     "coalesce(sum(days) FILTER (WHERE date_completed <> ''), 0) AS s FROM log GROUP BY 1) AS g");
    }
    // Who may do what on the file's tables, as the catalogue keeps it.
    std::string grants() const {
        return value("SELECT string_agg(relname || '=' || coalesce(relacl::text, ''), ' ' ORDER BY relname) FROM "
                     "pg_class WHERE relnamespace = 'public'::regnamespace AND relkind = 'r'");
    }
    void addEntry(const char* requisition, runtime::DayNumber completed, int days) {
        LOG.clear();
        LOG.REQUISITION.set(requisition);
        LOG.BUYER.set(1);
        LOG.DATE_COMPLETED.set(completed);
        LOG.DAYS.set(days);
        ASSERT_EQ(LogFileManager.insert(), level::GoAhead) << requisition;
    }
    void opensAndEnds(const char* why) {
        try {
            LogRelations.open();
            ADD_FAILURE() << why << ": the program should have ended";
        } catch (const support::Halted& halted) {
            EXPECT_EQ(halted.status, 1) << why;
        }
    }

    std::optional<testfiles::ServerLogins> logins;
};

// The README's examples run as they stand on the server as on the files: the names need no quotes.
TEST_F(ServerTest, PlainSqlReadsAndWritesTheServersTables) {
    open();
    addBuyer(1, "Jane");
    addEntry("R-1", june(2), 4);
    const struct {
        const char* sql;
        const char* gives;
    } cases[] = {
        {"INSERT INTO LOG (REQUISITION, BUYER, VENDOR, DATE_COMPLETED, DAYS) VALUES ('R-2', 1, 'Acme', '1999-06-03', "
         "6)",
         ""},
        {"SELECT VENDOR || ' ' || count(*) FROM LOG GROUP BY VENDOR ORDER BY VENDOR DESC LIMIT 1", "Acme 1"},
        {"SELECT ENTRIES || ' ' || COMPLETED || ' ' || DAYS FROM LOG_SUMMARY", "2 2 10"},
        {"SELECT sum(DAYS) FROM LOG_SUMMARY_BY_DATE_COMPLETED WHERE DATE_COMPLETED BETWEEN '1999-06-01' AND "
         "'1999-06-30'",
         "10"},
        {"SELECT L.REQUISITION || ' ' || B.NAME FROM LOG L JOIN BUYER B ON B.ID = L.BUYER ORDER BY 1 LIMIT 1",
         "R-1 Jane"},
        {"UPDATE LOG SET VENDOR = 'Best' WHERE REQUISITION = 'R-1'", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value(c.sql), c.gives) << c.sql;
    }
    LOG.REQUISITION.set("R-1");
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    EXPECT_EQ(LOG.VENDOR.text(), "Best");
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{2, 2, 10}));
}

// A clerk may read and write, a reader only read; the clerk's changes keep the figures, which it may
// not write itself. One index dropped is repaired at the owner's start, that index alone, and the
// grants stay; the stations that may not repair say who must start first.
TEST_F(ServerTest, AClerkAndAReaderWorkAsGrantedAcrossTheRepairOfOneDroppedIndex) {
    open();
    addBuyer(1, "Jane");
    addEntry("R-1", june(2), 4);
    admin(Grants);
    const std::string granted = grants();

    station("clerk");
    open();
    EXPECT_TRUE(boxes.shown().empty());
    addEntry("R-2", june(3), 6);
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{2, 2, 10}));
    EXPECT_EQ(kept(), counted());
    EXPECT_EQ(value("SELECT has_table_privilege('{clerk}', 'log_summary', 'UPDATE')"), "f");

    station("reader");
    open();
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(boxes.shown().front().caption, "Read-Only File");
    EXPECT_EQ(boxes.shown().front().text, "LOG can only be read: your login on the server may read it but not change "
                                          "it. Entries can be browsed, exported and printed, but not added, changed "
                                          "or deleted.");
    LOG.REQUISITION.set("R-2");
    ASSERT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{2, 2, 10}));
    boxes.clear();
    LOG.VENDOR.set("Mine");
    EXPECT_EQ(LogRelations.update(), level::Notice);
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{"Read-Only File"});
    EXPECT_EQ(LogFileManager.file().add(), runtime::errors::AccessDenied);
    EXPECT_EQ(runtime::Database::instance().lastError().reason, "you may read the LOG file but not change it");

    const std::string others =
        "SELECT string_agg(relname || ' ' || oid, ', ' ORDER BY relname) FROM pg_class WHERE relkind = 'i' AND "
        "relnamespace = 'public'::regnamespace AND relname <> 'log_keyvendor'";
    const std::string before = value(others);
    admin("DROP INDEX log_keyvendor");
    station("clerk");
    opensAndEnds("a clerk may not repair");
    EXPECT_EQ(boxes.captions(), (std::vector<std::string>{"Invalid Key", "Key was not built"}));
    EXPECT_EQ(lastMessage(), "Error: (Access Denied (5): only the owner of the LOG file, tovask, may repair it: tovask "
                             "must start Tovask once first) repairing key for LOG.  Press OK to end this application");
    station("reader");
    open();
    EXPECT_EQ(boxes.captions(), (std::vector<std::string>{"Read-Only File", "Read-Only File"}))
        << "a reader reads the file as it is";
    station("");
    open();
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{"Invalid Key"});
    EXPECT_EQ(value("SELECT to_regclass('log_keyvendor') IS NOT NULL"), "t");
    EXPECT_EQ(value(others), before) << "nothing but the missing index made again";
    EXPECT_EQ(grants(), granted);

    station("clerk");
    open();
    EXPECT_TRUE(boxes.shown().empty());
    addEntry("R-3", 0, 0);
    station("reader");
    open();
    LOG.REQUISITION.set("R-3");
    EXPECT_EQ(LogFileManager.fetch(LOG_KeyREQUISITION), runtime::errors::NoError);
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{3, 2, 10}));
}

// The summary made wrong behind the program is counted again in its tables as they stand, so that
// what was granted on them stays; a table of it that is gone is made again with the grants to read
// it that the log has.
TEST_F(ServerTest, ASummaryRepairCountsAgainInPlaceAndKeepsItsGrants) {
    open();
    addBuyer(1, "Jane");
    addEntry("R-1", june(2), 4);
    addEntry("R-2", june(3), 6);
    admin(Grants);
    const std::string granted = grants();
    const std::string tables = "SELECT string_agg(relname || ' ' || oid, ', ' ORDER BY relname) FROM pg_class WHERE "
                               "relname IN ('log_summary', 'log_summary_by_date_completed')";
    const struct {
        const char* what;
        const char* done;
        bool sameTables;
        const char* requisition; // the clerk's entry after the repair
    } cases[] = {
        {"a trigger dropped, the figures wrong after it",
         "DROP TRIGGER log_summary_update ON log; UPDATE log SET days = days + 1", true, "R-3"},
        {"a trigger's function made to run as its caller", "ALTER FUNCTION log_summary_insert() SECURITY INVOKER", true,
         "R-4"},
        {"the figures by date dropped", "DROP TABLE log_summary_by_date_completed", false, "R-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = value(tables);
        station("");
        admin(c.done);
        open();
        EXPECT_EQ(boxes.captions(), std::vector<std::string>{"Invalid Key"});
        EXPECT_EQ(kept(), counted());
        if (c.sameTables) {
            EXPECT_EQ(value(tables), before) << "counted again in place";
        }
        EXPECT_EQ(grants(), granted);

        station("clerk");
        open();
        EXPECT_TRUE(boxes.shown().empty());
        addEntry(c.requisition, june(4), 1);
        EXPECT_EQ(kept(), counted()) << "the clerk's entry counted by the functions made again";
        station("reader");
        open();
        EXPECT_EQ(LogFileManager.file().summary(3, june(1), june(30)), LogFileManager.file().summary());
    }
}

// A database made when Tovask wrote the server's names in quoted capitals ("LOG"."VENDOR") is renamed
// in place at its owner's first start, its entries, positions, figures and grants kept; a station that
// is not its owner is refused until then, with what must be done.
TEST_F(ServerTest, AFileWithTheFormerCapitalsIsRenamedInPlaceByItsOwner) {
    std::ifstream former(TOVASK_TEST_DATA "/FormerNames.sql");
    ASSERT_TRUE(former);
    admin(std::string(std::istreambuf_iterator<char>(former), {}));
    admin(R"(INSERT INTO "BUYER" ("ID", "NAME") VALUES (1, 'Jane');
             INSERT INTO "LOG" ("REQUISITION", "BUYER", "DATE_COMPLETED", "DAYS")
                 VALUES ('R-1', 1, '1999-06-02', 4), ('R-2', 1, '', 0);
             GRANT SELECT ON "LOG", "BUYER", "LOG_SUMMARY", "LOG_SUMMARY_BY_DATE_COMPLETED" TO {clerk}, {reader};
             GRANT INSERT, UPDATE, DELETE ON "LOG", "BUYER" TO {clerk})");
    const std::string capitals =
        "SELECT count(*) FROM (SELECT relname AS name FROM pg_class WHERE relnamespace = 'public'::regnamespace "
        "UNION ALL SELECT attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE c.relnamespace = "
        "'public'::regnamespace AND c.relkind = 'r' AND a.attnum > 0 UNION ALL SELECT conname FROM pg_constraint WHERE "
        "connamespace = "
        "'public'::regnamespace UNION ALL SELECT tgname FROM pg_trigger WHERE NOT tgisinternal UNION ALL SELECT "
        "proname FROM pg_proc WHERE pronamespace = 'public'::regnamespace AND prorettype = 'trigger'::regtype) AS n "
        "WHERE name <> lower(name)";
    const std::string made = value(capitals);
    EXPECT_NE(made, "0");

    station("reader");
    opensAndEnds("only the owner renames");
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{"File Access Error"});
    EXPECT_EQ(lastMessage(), "File (LOG) could not be opened.  Error: Access Denied (5): the LOG file still has the "
                             "names an older Tovask gave it: its owner, tovask, must start Tovask once first to "
                             "rename them.  Press OK to end this application");
    EXPECT_EQ(value(capitals), made) << "nothing renamed";

    station("");
    open();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(value(capitals), "0");
    EXPECT_EQ(value("SELECT string_agg(record_position || ' ' || requisition, ', ' ORDER BY 1) FROM log"),
              "1 R-1, 2 R-2");
    EXPECT_EQ(kept(), counted());
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{2, 1, 4}));
    EXPECT_EQ(value("SELECT has_table_privilege('{reader}', 'log_summary_by_date_completed', 'SELECT') AND "
                    "has_table_privilege('{clerk}', 'buyer', 'UPDATE') AND NOT has_table_privilege('{reader}', "
                    "'log', 'INSERT')"),
              "t")
        << "the grants kept";

    station("clerk");
    open();
    EXPECT_TRUE(boxes.shown().empty());
    addEntry("R-3", june(2), 2);
    EXPECT_EQ(value("SELECT record_position FROM log WHERE requisition = 'R-3'"), "3") << "positions go on";
    EXPECT_EQ(kept(), counted());
    EXPECT_EQ(LogFileManager.file().summary(), (std::vector<std::int64_t>{3, 2, 6}));
}

} // namespace
