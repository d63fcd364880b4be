// SPDX-License-Identifier: GPL-3.0-or-later
// Record files on the server: each is a table of the file's name with the record's columns after
// record_position, an identity column, so that a position once given never names another record.
// Every name is in lower case, as PostgreSQL folds a name written without quotes, so that plain SQL
// names them ("SELECT vendor FROM log"). Text compares without regard to case (citext under the "C"
// collation, the case of ASCII letters folded, as the embedded files do); dates are ISO text, '' for
// none. Each key is an index over its columns and the position, so that every page of a list is one
// index search; a unique key has a unique index over its columns besides. The summary tables are kept
// by statement triggers, so that a change of a million records updates them once; their functions
// run as the tables' owner, so that a station that may write the records needs no right to write the
// figures, and nobody can change the figures apart from the records.
//
// A repair makes again only what is missing or altered: an index is built beside the stations' work
// (CREATE INDEX CONCURRENTLY), the summary recomputed in its tables as they stand, their grants kept.
// The repairing station holds the advisory lock "tovask: repairing <file>" for as long; a station
// opening the file meanwhile waits for it, up to its lock wait.
#include "storage/ServerStore.h"

#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/ServerDriver.h"
#include "storage/SqlCodec.h"
#include "storage/Statement.h"

#include <optional>

namespace runtime {

namespace {

using Rows = TextRows;

// A layout's name as the server's SQL writes it.
std::string sqlName(std::string_view name) {
    return quoteName(serverName(name));
}

// The type and collation each kind of field has on the server, as the catalogue names them.
const char* typeOf(const FieldSpec& field) {
    switch (field.kind) {
    case FieldKind::Text:
        return "citext";
    case FieldKind::Decimal:
        return "bigint";
    case FieldKind::Date:
        return "text";
    }
    return "";
}

const char* collationOf(const FieldSpec& field) {
    return field.kind == FieldKind::Decimal ? "" : "C";
}

std::string columnType(const FieldSpec& field) {
    std::string type = typeOf(field);
    if (*collationOf(field)) {
        type += " COLLATE \"C\"";
    }
    return type;
}

// Each column refuses what its field could not hold, as the embedded files do: text of more
// characters than the field holds or with a control character (a NUL the server's text cannot hold
// at all), a number of more digits, anything but a real calendar date in ISO form or ''. Tables made
// before text refused controls open as they are.
std::string columnDefinition(const FieldSpec& field) {
    const std::string name = sqlName(field.name);
    switch (field.kind) {
    case FieldKind::Text:
        return name + " " + columnType(field) + " NOT NULL DEFAULT '' CHECK (length(" + name +
               ") <= " + std::to_string(field.characters) + " AND " + name + " !~ '[\\x01-\\x1f\\x7f]')";
    case FieldKind::Decimal: {
        const std::string limit = std::to_string(bytes::decimalLimit(field.digits));
        return name + " bigint NOT NULL DEFAULT 0 CHECK (" + name + " BETWEEN -" + limit + " AND " + limit + ")";
    }
    case FieldKind::Date: {
        const auto part = [&](int from, int length) {
            return "substr(" + name + ", " + std::to_string(from) + ", " + std::to_string(length) + ")::int";
        };
        const std::string year = part(1, 4);
        return name + " " + columnType(field) + " NOT NULL DEFAULT '' CHECK (" + name + " = '' OR CASE WHEN " + name +
               " ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$' AND " + name + " >= '0001-01-01' THEN " +
               part(9, 2) + " <= CASE " + part(6, 2) + " WHEN 2 THEN CASE WHEN " + year + " % 4 = 0 AND (" + year +
               " % 100 <> 0 OR " + year +
               " % 400 = 0) THEN 29 ELSE 28 END WHEN 4 THEN 30 WHEN 6 THEN 30 WHEN 9 THEN 30 WHEN 11 THEN 30 "
               "ELSE 31 END ELSE false END)";
    }
    }
    return {};
}

// Joined for SQL, quoted ("a", "b"), or as the catalogue lists them (a,b).
std::string joined(const std::vector<std::string>& names, bool forSql) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i ? (forSql ? ", " : ",") : "") + (forSql ? quoteName(names[i]) : names[i]);
    }
    return text;
}

} // namespace

std::unique_ptr<FileStore> ServerDriver::store(KeyedFile& file) {
    return std::make_unique<ServerStore>(file, *this);
}

ServerStore::ServerStore(KeyedFile& file, const Driver& driver)
    : m_file(file), m_layout(file.layout()), m_summary(m_layout, driver) {}

ServerStore::~ServerStore() {
    (void)close();
}

// Nothing of the server's is held for a file: letting it go cannot fail.
StorageResult ServerStore::close() {
    if (m_attached) {
        m_attached = false;
        Database::instance().detached();
    }
    return {};
}

// The table under its name, or under the quoted capitals that Tovask gave the server's names before
// they were written in lower case.
StorageResult ServerStore::found(bool& exists, bool& formerNames) {
    exists = formerNames = false;
    const auto rows = textRows("SELECT (to_regclass(?) IS NOT NULL)::text, (to_regclass(?) IS NOT NULL)::text",
                               {sqlName(m_layout.name), quoteName(m_layout.name)});
    if (!rows) {
        return Database::instance().lastResult();
    }
    exists = rows->size() == 1 && rows->front().at(0) == "true";
    formerNames = rows->size() == 1 && rows->front().at(1) == "true" && serverName(m_layout.name) != m_layout.name;
    return {};
}

bool ServerStore::exists() {
    bool there = false, former = false;
    return !found(there, former) && (there || former);
}

std::string ServerStore::tableDefinition() const {
    std::string definition = "CREATE TABLE " + sqlName(m_layout.name) + " (" + sqlName(ServerPositionColumn) +
                             " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const auto& field : m_layout.fields) {
        definition += ", " + columnDefinition(field);
    }
    return definition + ")";
}

// Each key's index over its columns and the position (<file>_<key>), and a unique key's over its
// columns alone besides (<file>_<key>_unique).
std::vector<ServerStore::Index> ServerStore::indexes() const {
    std::vector<Index> made;
    for (const auto& key : m_layout.keys) {
        std::vector<std::string> columns;
        for (int field : key.fields) {
            columns.push_back(serverName(m_layout.fields.at(static_cast<std::size_t>(field)).name));
        }
        const std::string name = serverName(m_layout.name + "_" + key.name);
        auto ordered = columns;
        ordered.push_back(serverName(ServerPositionColumn));
        made.push_back(Index{name, false, std::move(ordered)});
        if (key.unique) {
            made.push_back(Index{name + "_unique", true, std::move(columns)});
        }
    }
    return made;
}

std::string ServerStore::indexStatement(const Index& index, const std::string& how) const {
    return std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX" + how + " " + quoteName(index.name) +
           " ON " + sqlName(m_layout.name) + " (" + joined(index.columns, true) + ")";
}

// The columns of a summary's table as the catalogue lists them with their types: "entries bigint,...",
// the summary field's first in the table by its values, the keys first in the groups' table.
std::string ServerStore::summaryColumns(const std::string& table) const {
    std::string columns;
    if (table == m_summary.byTable()) {
        const FieldSpec& field = *m_summary.byField();
        columns = serverName(field.name) + " " + typeOf(field);
    } else if (table == m_summary.groupTable()) {
        columns = m_summary.eachKey(
            [&](std::size_t k) { return serverName(m_summary.key(k).name) + " " + typeOf(keyField(k)); }, ",");
    }
    for (std::size_t i = 0; i < m_summary.size(); ++i) {
        columns += (columns.empty() ? "" : ",") + serverName(m_layout.summaries[i].name) + " bigint";
    }
    return columns;
}

// The summary's tables: the file's one row of figures, and the figures by each value of the summary
// field.
std::vector<std::string> ServerStore::summaryTables() const {
    std::vector<std::string> statements;
    const std::string columns = m_summary.columns("bigint");
    statements.push_back("CREATE TABLE " + sqlName(m_summary.table()) + " (" + columns + ")");
    if (const FieldSpec* field = m_summary.byField()) {
        statements.push_back("CREATE TABLE " + sqlName(m_summary.byTable()) + " (" + m_summary.byColumn() + " " +
                             columnType(*field) + " PRIMARY KEY, " + columns + ")");
    }
    if (m_summary.keys()) {
        const std::string keys = m_summary.eachKey([&](std::size_t k) { return m_summary.keyName(k); });
        const std::string typed = m_summary.eachKey(
            [&](std::size_t k) { return m_summary.keyName(k) + " " + columnType(keyField(k)) + " NOT NULL"; });
        statements.push_back("CREATE TABLE " + sqlName(m_summary.groupTable()) + " (" + typed + ", " + columns +
                             ", PRIMARY KEY (" + keys + "))");
    }
    return statements;
}

// The summary's tables by name, in the order summaryTables() makes them.
std::vector<std::string> ServerStore::summaryTableNames() const {
    std::vector<std::string> names = {m_summary.table()};
    if (m_summary.byField()) {
        names.push_back(m_summary.byTable());
    }
    if (m_summary.keys()) {
        names.push_back(m_summary.groupTable());
    }
    return names;
}

// A key of the groups as a field of its kind, for its type on the server.
FieldSpec ServerStore::keyField(std::size_t key) const {
    FieldSpec field;
    field.name = m_summary.key(key).name;
    field.kind = m_summary.key(key).kind;
    return field;
}

// The figures counted again from the records, into the summary's tables as they stand.
std::vector<std::string> ServerStore::summaryFigures() const {
    const std::string table = sqlName(m_layout.name);
    const std::string summary = sqlName(m_summary.table());
    const std::string sums = m_summary.sums(table);
    std::vector<std::string> statements = {"DELETE FROM " + summary,
                                           "INSERT INTO " + summary + " SELECT " + sums + " FROM " + table};
    if (m_summary.byField()) {
        const std::string by = sqlName(m_summary.byTable());
        const std::string key = m_summary.byColumn();
        statements.push_back("DELETE FROM " + by);
        statements.push_back("INSERT INTO " + by + " SELECT " + key + ", " + sums + " FROM " + table + " GROUP BY " +
                             key);
    }
    if (m_summary.keys()) {
        const std::string groups = sqlName(m_summary.groupTable());
        const std::string values = m_summary.eachKey([&](std::size_t k) { return m_summary.keyOver(k, table); });
        statements.push_back("DELETE FROM " + groups);
        statements.push_back("INSERT INTO " + groups + " SELECT " + values + ", " + sums + " FROM " + table +
                             " GROUP BY " + values);
    }
    return statements;
}

// The functions and statement triggers that keep the summary: the figures of the records a statement
// added go in, those of the records it removed go out, once per statement. Each function runs as its
// owner, the tables' (SECURITY DEFINER), with the search path pinned first (pinSearchPath), so that
// a station's own objects never stand in for the summary's tables.
std::vector<std::string> ServerStore::summaryTriggers() const {
    std::vector<std::string> statements;
    const std::string table = sqlName(m_layout.name);
    for (const char* event : SummaryEvents) {
        const std::string name = sqlName(m_summary.trigger(event));
        const std::string what = event;
        const std::string referencing = what == "INSERT"   ? " REFERENCING NEW TABLE AS new_rows"
                                        : what == "DELETE" ? " REFERENCING OLD TABLE AS old_rows"
                                        : what == "UPDATE" ? " REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows"
                                                           : "";
        statements.push_back("CREATE OR REPLACE FUNCTION " + name +
                             "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS "
                             "$body$ BEGIN " +
                             summaryTriggerBody(what) + " RETURN NULL; END $body$");
        statements.push_back("DROP TRIGGER IF EXISTS " + name + " ON " + table);
        statements.push_back("CREATE TRIGGER " + name + " AFTER " + what + " ON " + table + referencing +
                             " FOR EACH STATEMENT EXECUTE FUNCTION " + name + "()");
    }
    return statements;
}

// The statement trigger that tells every listening station of a change to the table as the change
// commits; the server folds a transaction's notices into one.
std::vector<std::string> ServerStore::changeStatements() const {
    const std::string table = sqlName(m_layout.name);
    const std::string name = sqlName(m_layout.name + "_CHANGED");
    // The notice names the file as the program does ("LOG"); a plain name needs no quoting in text.
    return {"DROP TRIGGER IF EXISTS " + name + " ON " + table,
            "CREATE OR REPLACE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN PERFORM " +
                "pg_notify('" + ServerChangeChannel + "', '" + m_layout.name + "'); RETURN NULL; END $body$",
            "CREATE TRIGGER " + name + " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + table +
                " FOR EACH STATEMENT EXECUTE FUNCTION " + name + "()"};
}

// A table made before it told its changes gets the trigger at an open for writing by a station that
// may alter it (its owner). Nothing of this stops the open: without the trigger, the other stations'
// lists show its changes as they read.
void ServerStore::addChangeTrigger() {
    auto& db = Database::instance();
    const StorageError kept = db.lastError();
    const auto [check, values] = changeTriggerCheck();
    const auto missing = catalogue(check, values);
    if (missing && *missing == Rows{{"true"}} && !db.begin()) {
        StorageResult result = db.execute("SELECT pg_advisory_xact_lock(hashtext('tovask: making a file'))");
        if (!result) {
            result = db.executeAll(changeStatements());
        }
        (void)db.end(result); // the lists read as before
    }
    db.setError(kept);
}

std::pair<std::string, std::vector<std::string>> ServerStore::changeTriggerCheck() const {
    return {"SELECT pg_has_role(c.relowner, 'USAGE')::text FROM pg_class c WHERE c.oid = to_regclass(?) AND NOT EXISTS "
            "(SELECT FROM pg_trigger t WHERE t.tgrelid = c.oid AND t.tgname = ?)",
            {sqlName(m_layout.name), serverName(m_layout.name + "_CHANGED")}};
}

// What a trigger does on its event: the figures of the rows a statement added go in, those of the
// rows it removed go out; a table emptied empties the summary.
std::string ServerStore::summaryTriggerBody(const std::string& event) const {
    if (event == "INSERT") {
        return applyRows("new_rows", true);
    }
    if (event == "DELETE") {
        return applyRows("old_rows", false);
    }
    if (event == "UPDATE") {
        return applyRows("old_rows", false) + " " + applyRows("new_rows", true);
    }
    const std::string zero = m_summary.each([&](std::size_t i) { return m_summary.name(i) + " = 0"; });
    return "UPDATE " + sqlName(m_summary.table()) + " SET " + zero + ";" +
           (m_summary.byField() ? " DELETE FROM " + sqlName(m_summary.byTable()) + ";" : "") +
           (m_summary.keys() ? " DELETE FROM " + sqlName(m_summary.groupTable()) + ";" : "");
}

// The statements of a trigger's body that add or take out the figures of the records in a
// transition table.
std::string ServerStore::applyRows(const std::string& rows, bool adds) const {
    const Summary& s = m_summary;
    const std::string sign = adds ? "+" : "-";
    const std::string whole =
        s.each([&](std::size_t i) { return s.name(i) + " = s." + s.name(i) + " " + sign + " d." + s.name(i); });
    const std::string figures =
        s.each([&](std::size_t i) { return "coalesce(sum(" + s.over(i, "r") + "), 0) AS " + s.name(i); });
    std::string body = "UPDATE " + sqlName(s.table()) + " AS s SET " + whole + " FROM (SELECT " + figures + " FROM " +
                       rows + " AS r) AS d;" + applyGroups(rows, adds);
    if (!s.byField()) {
        return body;
    }
    const std::string by = sqlName(s.byTable());
    const std::string key = s.byColumn();
    const std::string grouped =
        s.each([&](std::size_t i) { return ", sum(" + s.over(i, "r") + ") AS " + s.name(i); }, "");
    if (!adds) {
        const std::string set =
            s.each([&](std::size_t i) { return s.name(i) + " = b." + s.name(i) + " - d." + s.name(i); });
        return body + " UPDATE " + by + " AS b SET " + set + " FROM (SELECT r." + key + " AS key_value" + grouped +
               " FROM " + rows + " AS r GROUP BY r." + key + ") AS d WHERE b." + key + " = d.key_value;";
    }
    const std::string names = s.each([&](std::size_t i) { return ", " + s.name(i); }, "");
    const std::string upsert =
        s.each([&](std::size_t i) { return s.name(i) + " = b." + s.name(i) + " + excluded." + s.name(i); });
    return body + " INSERT INTO " + by + " AS b (" + key + names + ") SELECT r." + key + grouped + " FROM " + rows +
           " AS r GROUP BY r." + key + " ON CONFLICT (" + key + ") DO UPDATE SET " + upsert + ";";
}

// The statement of a trigger's body that adds or takes out the figures of the records in a transition
// table by their groups.
std::string ServerStore::applyGroups(const std::string& rows, bool adds) const {
    const Summary& s = m_summary;
    if (!s.keys()) {
        return {};
    }
    const std::string groups = sqlName(s.groupTable());
    const std::string grouped =
        s.each([&](std::size_t i) { return ", sum(" + s.over(i, "r") + ") AS " + s.name(i); }, "");
    const std::string values = s.eachKey([&](std::size_t k) { return s.keyOver(k, "r"); });
    if (!adds) {
        const std::string keyed =
            s.eachKey([&](std::size_t k) { return s.keyOver(k, "r") + " AS k" + std::to_string(k); });
        const std::string set =
            s.each([&](std::size_t i) { return s.name(i) + " = g." + s.name(i) + " - d." + s.name(i); });
        const std::string where =
            s.eachKey([&](std::size_t k) { return "g." + s.keyName(k) + " = d.k" + std::to_string(k); }, " AND ");
        return " UPDATE " + groups + " AS g SET " + set + " FROM (SELECT " + keyed + grouped + " FROM " + rows +
               " AS r GROUP BY " + values + ") AS d WHERE " + where + ";";
    }
    const std::string keys = s.eachKey([&](std::size_t k) { return s.keyName(k); });
    const std::string names = s.each([&](std::size_t i) { return ", " + s.name(i); }, "");
    const std::string upsert =
        s.each([&](std::size_t i) { return s.name(i) + " = g." + s.name(i) + " + excluded." + s.name(i); });
    return " INSERT INTO " + groups + " AS g (" + keys + names + ") SELECT " + values + grouped + " FROM " + rows +
           " AS r GROUP BY " + values + " ON CONFLICT (" + keys + ") DO UPDATE SET " + upsert + ";";
}

// The search path of the transaction under way, which the summary's functions take as theirs: the
// schema of the file's table, that of citext, and the session's temporary schema last, searched never
// before them. The server names the schemas itself.
// The summary's triggers made again, their functions with the search path of the transaction under way.
StorageResult ServerStore::makeSummaryTriggers() {
    if (const auto failed = pinSearchPath()) {
        return failed;
    }
    return Database::instance().executeAll(summaryTriggers());
}

StorageResult ServerStore::pinSearchPath() {
    const auto rows = textRows(
        "WITH s AS (SELECT (SELECT quote_ident(n.nspname) FROM pg_class c JOIN pg_namespace n ON n.oid = "
        "c.relnamespace WHERE c.oid = to_regclass(?)) AS tables, (SELECT quote_ident(n.nspname) FROM pg_extension e "
        "JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'citext') AS types) SELECT "
        "set_config('search_path', concat_ws(', ', tables, nullif(types, tables), 'pg_temp'), true) FROM s",
        {sqlName(m_layout.name)});
    return rows ? StorageResult{} : Database::instance().lastResult();
}

namespace {

// The catalogue's checks of an open.
constexpr const char* kRepairWait = "SELECT pg_advisory_xact_lock_shared(hashtext(?))";
constexpr const char* kColumnsSql =
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity::text, coalesce(c.collname, '') "
    "FROM pg_attribute a LEFT JOIN pg_collation c ON c.oid = a.attcollation AND a.attcollation <> 100 "
    "WHERE a.attrelid = (SELECT oid FROM pg_class WHERE oid = to_regclass(?) AND relkind = 'r') "
    "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
constexpr const char* kIndexSql =
    "SELECT i.indisunique::text, (i.indpred IS NULL AND i.indexprs IS NULL AND i.indisvalid AND "
    "i.indisready)::text, (SELECT string_agg(a.attname, ',' ORDER BY k.o) FROM unnest(i.indkey::int2[]) WITH "
    "ORDINALITY AS k(n, o) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.n) "
    "FROM pg_index i WHERE i.indexrelid = to_regclass(?) AND i.indrelid = to_regclass(?)";
constexpr const char* kTableColumnsSql =
    "SELECT string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod), ',' "
    "ORDER BY a.attnum) FROM pg_attribute a WHERE a.attrelid = to_regclass(?) AND "
    "a.attnum > 0 AND NOT a.attisdropped";

} // namespace

std::optional<TextRows> ServerStore::catalogue(const std::string& sql, const std::vector<std::string>& values) {
    const auto sent = m_checks.find({sql, values});
    if (sent == m_checks.end()) {
        return textRows(sql, values);
    }
    const TurnHold turn(Database::instance().turn());
    auto rows = textRows(sent->second);
    m_checks.erase(sent);
    return rows;
}

// A check of the catalogue sent ahead, to be read by catalogue() with the same SQL and values.
void ServerStore::checkAhead(const std::string& sql, const std::vector<std::string>& values) {
    auto [at, made] = m_checks.try_emplace({sql, values}, sql);
    Statement& statement = at->second;
    if (!statement.valid()) {
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        statement.bind(static_cast<int>(i) + 1, values[i]);
    }
    statement.sendAhead();
}

// The checks an open makes of the catalogue are read with its next round trip, once no repair is
// under way: each is read again on its own only when it cannot be taken from there. Every one goes,
// those a file found altered before them would not need too, since a read that goes with another costs
// no round trip.
void ServerStore::checksAhead() {
    checkAhead(kColumnsSql, {sqlName(m_layout.name)});
    for (const auto& index : indexes()) {
        checkAhead(kIndexSql, {quoteName(index.name), sqlName(m_layout.name)});
    }
    if (!m_summary.empty()) {
        for (const std::string& table : summaryTableNames()) {
            checkAhead(kTableColumnsSql, {sqlName(table)});
        }
        const auto [triggers, names] = triggersCheck();
        checkAhead(triggers, names);
        checkAhead("SELECT count(*) FROM " + sqlName(m_summary.table()), {});
    }
    const auto [changed, table] = changeTriggerCheck();
    checkAhead(changed, table);
    if (!findExpression().empty()) {
        const auto [find, names] = findIndexCheck();
        checkAhead(find, names);
    }
}

// The table must have the position and the record's columns in field order, of the right types.
StorageResult ServerStore::verifySchema() {
    auto& db = Database::instance();
    const auto columns = catalogue(kColumnsSql, {sqlName(m_layout.name)});
    if (!columns) {
        return db.lastResult();
    }
    Rows expected = {{serverName(ServerPositionColumn), "bigint", "a", ""}};
    for (const auto& field : m_layout.fields) {
        expected.push_back({serverName(field.name), typeOf(field), "", collationOf(field)});
    }
    if (*columns != expected) {
        return db.fail(errors::InvalidRecordDeclaration);
    }
    return {};
}

// What differs from what the file needs: each key must be its indexes over exactly their columns, valid
// (an index whose concurrent build failed is there but never used); the summary must be there with
// the triggers that keep it.
StorageResult ServerStore::damage(Repairs& repairs) {
    repairs = {};
    if (const auto failed = verifyKeys(repairs)) {
        return failed;
    }
    return verifySummary(repairs);
}

StorageResult ServerStore::verifyKeys(Repairs& repairs) {
    for (auto& index : indexes()) {
        const auto found = catalogue(kIndexSql, {quoteName(index.name), sqlName(m_layout.name)});
        if (!found) {
            return Database::instance().lastResult();
        }
        if (*found != Rows{{index.unique ? "true" : "false", "true", joined(index.columns, false)}}) {
            repairs.indexes.push_back(std::move(index));
        }
    }
    return {};
}

// The columns of a table with their types, as summaryColumns() lists them; "" when there is none.
StorageResult ServerStore::columnsOf(const std::string& table, std::string& columns) {
    const auto rows = catalogue(kTableColumnsSql, {table});
    if (!rows) {
        return Database::instance().lastResult();
    }
    columns = rows->empty() ? std::string() : rows->front().front();
    return {};
}

StorageResult ServerStore::verifySummary(Repairs& repairs) {
    if (m_summary.empty()) {
        return {};
    }
    auto& db = Database::instance();
    std::string columns;
    for (const std::string& table : summaryTableNames()) {
        if (const auto failed = columnsOf(sqlName(table), columns)) {
            return failed;
        }
        if (columns != summaryColumns(table)) {
            (table == m_summary.groupTable() ? repairs.groups : repairs.summary) = true;
        }
    }
    if (repairs.summary) {
        return {};
    }
    const auto [check, names] = triggersCheck();
    const auto triggers = catalogue(check, names);
    if (!triggers || triggers->size() != 1) {
        return db.lastResult();
    }
    const auto rows = catalogue("SELECT count(*) FROM " + sqlName(m_summary.table()), {});
    if (!rows) {
        return db.lastResult();
    }
    const std::string all = std::to_string(std::size(SummaryEvents));
    repairs.summary = triggers->front().at(0) != all || *rows != Rows{{"1"}};
    repairs.groups = repairs.groups || triggers->front().at(1) != all;
    return {};
}

// A function made before the summary had its groups does not keep them: its body never names their table.
std::pair<std::string, std::vector<std::string>> ServerStore::triggersCheck() const {
    std::vector<std::string> names = {m_summary.keys() ? sqlName(m_summary.groupTable()) : std::string(),
                                      sqlName(m_layout.name)};
    std::string marks;
    for (const char* event : SummaryEvents) {
        names.push_back(serverName(m_summary.trigger(event)));
        marks += marks.empty() ? "?" : ", ?";
    }
    return {"SELECT count(*), count(*) FILTER (WHERE strpos(p.prosrc, ?) > 0) FROM pg_trigger t JOIN pg_proc p ON "
            "p.oid = t.tgfoid WHERE t.tgrelid = to_regclass(?) AND t.tgname IN (" +
                marks + ") AND p.proname = t.tgname AND p.prosecdef AND t.tgenabled <> 'D'",
            names};
}

// Whether this login owns the table (or is a member of the role that does), and who does.
StorageResult ServerStore::owner(const std::string& table, bool& owns, std::string& name) {
    const auto rows = textRows(
        "SELECT pg_has_role(c.relowner, 'USAGE')::text, pg_get_userbyid(c.relowner)::text FROM pg_class c WHERE "
        "c.oid = to_regclass(?)",
        {table});
    if (!rows) {
        return Database::instance().lastResult();
    }
    owns = rows->size() == 1 && rows->front().at(0) == "true";
    name = rows->size() == 1 ? rows->front().at(1) : std::string();
    return {};
}

std::string ServerStore::repairLock() const {
    return "tovask: repairing " + m_layout.name;
}

// A repair under way elsewhere is waited for, up to the lock wait; a station that finds it still under
// way is told so rather than that access is denied.
StorageResult ServerStore::waitForRepair() {
    auto& db = Database::instance();
    if (catalogue(kRepairWait, {repairLock()})) {
        return {};
    }
    const StorageResult failed = db.lastResult();
    return failed == errors::AccessDenied ? db.refuse(errors::AccessDenied, reasons::repairing(m_layout.name)) : failed;
}

// A login that may not read the file is refused; one that may read but not add, change and remove its
// records has it open read-only.
StorageResult ServerStore::checkPrivileges() {
    const std::string summary = m_summary.empty() ? sqlName(m_layout.name) : sqlName(m_summary.table());
    const std::string by = m_summary.byField() ? sqlName(m_summary.byTable()) : summary;
    const auto rows = textRows(
        "SELECT (has_table_privilege(t, 'SELECT') AND coalesce(has_table_privilege(to_regclass(?), 'SELECT'), true) "
        "AND coalesce(has_table_privilege(to_regclass(?), 'SELECT'), true))::text, (has_table_privilege(t, 'INSERT') "
        "AND has_table_privilege(t, 'UPDATE') AND has_table_privilege(t, 'DELETE'))::text FROM to_regclass(?) AS t",
        {summary, by, sqlName(m_layout.name)});
    auto& db = Database::instance();
    if (!rows) {
        return db.lastResult();
    }
    if (rows->size() != 1 || rows->front().at(0) != "true") {
        return db.refuse(errors::AccessDenied, reasons::unreadable(m_layout.name));
    }
    m_readOnly = rows->front().at(1) == "true" ? ReadOnlyCause::Writable : ReadOnlyCause::Login;
    return {};
}

// A file made when Tovask wrote the server's names in quoted capitals ("LOG"."VENDOR") is renamed in
// place by its owner, in one transaction: its tables, columns, indexes, constraints and sequence keep
// their rows and their grants; the summary's functions, whose bodies name the tables, are made again.
StorageResult ServerStore::renameFormerNames() {
    auto& db = Database::instance();
    if (const auto failed = db.begin()) {
        return failed;
    }
    StorageResult result = db.execute("SELECT pg_advisory_xact_lock(hashtext('tovask: making a file'))");
    bool there = false, former = false;
    if (!result) {
        result = found(there, former);
    }
    if (result || there || !former) {
        return db.end(result); // another station renamed it meanwhile
    }
    bool owns = false;
    std::string who;
    if (const auto failed = owner(quoteName(m_layout.name), owns, who)) {
        return db.end(failed);
    }
    if (!owns) {
        return db.end(db.refuse(errors::AccessDenied, reasons::oldNames(m_layout.name, who)));
    }
    std::vector<std::string> statements;
    for (const char* event : SummaryEvents) {
        if (!m_summary.empty()) {
            const std::string trigger = quoteName(m_summary.trigger(event));
            statements.push_back("DROP TRIGGER IF EXISTS " + trigger + " ON " + quoteName(m_layout.name));
            statements.push_back("DROP FUNCTION IF EXISTS " + trigger + "()");
        }
    }
    // The server writes each statement from its catalogue, quoting every name itself; the tables are
    // renamed last, so that the statements before name them as they were.
    const std::string summary = m_summary.empty() ? quoteName(m_layout.name) : quoteName(m_summary.table());
    const std::string by = m_summary.byField() ? quoteName(m_summary.byTable()) : summary;
    const auto renames = textRows(
        "WITH r AS (SELECT c.oid, c.relname FROM pg_class c WHERE c.oid IN (to_regclass(?), to_regclass(?), "
        "to_regclass(?))) SELECT statement FROM ("
        "SELECT 1 AS step, format('ALTER TABLE %s RENAME COLUMN %I TO %I', r.oid::regclass, a.attname, "
        "lower(a.attname)) AS statement FROM r JOIN pg_attribute a ON a.attrelid = r.oid WHERE a.attnum > 0 AND NOT "
        "a.attisdropped AND a.attname <> lower(a.attname) "
        "UNION ALL SELECT 2, format('ALTER TABLE %s RENAME CONSTRAINT %I TO %I', r.oid::regclass, k.conname, "
        "lower(k.conname)) FROM r JOIN pg_constraint k ON k.conrelid = r.oid WHERE k.contype NOT IN ('p', 'u', 'x') "
        "AND k.conname <> lower(k.conname) "
        "UNION ALL SELECT 3, format('ALTER INDEX %s RENAME TO %I', x.oid::regclass, lower(x.relname)) FROM r JOIN "
        "pg_index i ON i.indrelid = r.oid JOIN pg_class x ON x.oid = i.indexrelid WHERE x.relname <> lower(x.relname) "
        "UNION ALL SELECT 4, format('ALTER SEQUENCE %s RENAME TO %I', q.oid::regclass, lower(q.relname)) FROM r JOIN "
        "pg_depend d ON d.refobjid = r.oid AND d.classid = 'pg_class'::regclass JOIN pg_class q ON q.oid = d.objid "
        "AND q.relkind = 'S' WHERE q.relname <> lower(q.relname) "
        "UNION ALL SELECT 5, format('ALTER TABLE %s RENAME TO %I', r.oid::regclass, lower(r.relname)) FROM r WHERE "
        "r.relname <> lower(r.relname)) AS s ORDER BY step",
        {quoteName(m_layout.name), summary, by});
    if (!renames) {
        return db.end(db.lastResult());
    }
    for (const auto& row : *renames) {
        statements.push_back(row.front());
    }
    result = db.executeAll(statements);
    if (!result && !m_summary.empty()) {
        result = makeSummaryTriggers();
    }
    return db.end(result);
}

StorageResult ServerStore::open(int accessMode) {
    auto& db = Database::instance();
    bool there = false, former = false;
    // The wait for a repair under way goes in the round trip of the look for the table, before it.
    checkAhead(kRepairWait, {repairLock()});
    StorageResult looked = found(there, former);
    if (!looked && !there && !former) {
        looked = db.fail(errors::FileNotFound);
    }
    if (!looked && !there) {
        looked = renameFormerNames();
    }
    if (!looked) {
        looked = waitForRepair();
    }
    if (looked) {
        m_checks.clear();
        return looked;
    }
    checksAhead();
    if (const auto failed = checkPrivileges()) {
        m_checks.clear();
        return failed;
    }
    StorageResult result = verifySchema();
    Repairs repairs;
    if (!result) {
        result = damage(repairs);
    }
    if (!result && repairs.indexes.empty() && !repairs.summary && repairs.groups) {
        result = makeGroups();
    } else if (!result && !repairs.empty()) {
        result = db.fail(errors::InvalidKeyFile);
    }
    if (!result && (accessMode & mode::ReadWrite) && m_readOnly == ReadOnlyCause::Writable) {
        addChangeTrigger();
    }
    if (!result) {
        result = checkFindIndex((accessMode & mode::ReadWrite) != 0);
    }
    m_checks.clear(); // those not read: the table was found altered before them
    if (!result || result == errors::InvalidKeyFile) {
        m_attached = true;
        db.attached();
    }
    return result;
}

// Made in one transaction, so that another station never finds a table half made. Stations starting
// together on an empty database take turns: the second finds the table there and reports access
// denied, as for a file that another copy of the program made first.
StorageResult ServerStore::create() {
    auto& db = Database::instance();
    if (const auto failed = db.begin()) {
        return failed;
    }
    StorageResult result = db.execute("SELECT pg_advisory_xact_lock(hashtext('tovask: making a file'))");
    bool there = false, former = false;
    if (!result) {
        result = found(there, former);
    }
    if (!result && (there || former)) {
        result = db.fail(errors::AccessDenied);
    }
    if (!result) {
        std::vector<std::string> statements;
        for (const auto& field : m_layout.fields) {
            if (field.kind == FieldKind::Text) {
                statements.push_back("CREATE EXTENSION IF NOT EXISTS citext");
                break;
            }
        }
        statements.push_back(tableDefinition());
        for (const auto& index : indexes()) {
            statements.push_back(indexStatement(index, ""));
        }
        if (!m_summary.empty()) {
            for (auto& statement : summaryTables()) {
                statements.push_back(std::move(statement));
            }
            for (auto& statement : summaryFigures()) {
                statements.push_back(std::move(statement));
            }
        }
        for (auto& statement : changeStatements()) {
            statements.push_back(std::move(statement));
        }
        bool trigrams = false;
        if (!findExpression().empty()) {
            result = trigramsAvailable(trigrams);
        }
        if (trigrams) {
            statements.push_back("CREATE EXTENSION IF NOT EXISTS pg_trgm");
            statements.push_back(findIndexStatement(""));
        }
        if (!result) {
            result = db.executeAll(statements);
        }
    }
    if (!result && !m_summary.empty()) {
        result = makeSummaryTriggers();
    }
    return db.end(result);
}

// The summary's groups, in a file made before the summary had them, are made by its owner as it opens
// the file, with no question: nothing in it is damaged. Another station opens it as it is, and its
// chart finds nothing until the owner has opened it; so does the owner's, when the making fails.
StorageResult ServerStore::makeGroups() {
    auto& db = Database::instance();
    bool owns = false;
    std::string who;
    if (const auto failed = owner(sqlName(m_layout.name), owns, who)) {
        return failed;
    }
    if (owns && rebuildKeys()) {
        db.clearError();
    }
    return {};
}

// Only the file's owner repairs it, one station at a time, and only what is missing or altered.
StorageResult ServerStore::rebuildKeys() {
    auto& db = Database::instance();
    bool owns = false;
    std::string who;
    if (const auto failed = owner(sqlName(m_layout.name), owns, who)) {
        return failed;
    }
    if (!owns) {
        return db.refuse(errors::AccessDenied, reasons::notOwner(m_layout.name, who));
    }
    // Held by the session for the whole repair, whose index builds are transactions of their own.
    if (!textRows("SELECT pg_advisory_lock(hashtext(?))", {repairLock()})) {
        const StorageResult failed = db.lastResult();
        return failed == errors::AccessDenied ? db.refuse(errors::AccessDenied, reasons::repairing(m_layout.name))
                                              : failed;
    }
    const StorageResult result = repair();
    const StorageError error = db.lastError();
    // A lock that cannot be let go of goes with the session; the repair's own outcome is what is told.
    (void)textRows("SELECT pg_advisory_unlock(hashtext(?))::text", {repairLock()});
    db.setError(error);
    return result;
}

StorageResult ServerStore::repair() {
    Repairs repairs;
    if (const auto failed = damage(repairs)) {
        return failed;
    }
    // Outside a transaction an index is built while the stations go on reading and writing the table.
    const bool concurrently = !Database::instance().inTransaction();
    for (const auto& index : repairs.indexes) {
        if (const auto failed = buildIndex(index, concurrently)) {
            return failed;
        }
    }
    return repairs.summary || repairs.groups ? repairSummary() : StorageResult{};
}

// An index made again under its name; one whose build fails is removed, since the server would keep it
// unused.
StorageResult ServerStore::buildIndex(const Index& index, bool concurrently) {
    auto& db = Database::instance();
    const std::string how = concurrently ? " CONCURRENTLY" : "";
    const std::string drop = "DROP INDEX" + how + " IF EXISTS " + quoteName(index.name);
    if (const auto failed = db.execute(drop)) {
        return failed;
    }
    const StorageResult result = db.execute(indexStatement(index, how));
    if (result) {
        const StorageError error = db.lastError();
        (void)db.execute(drop); // what the user is told is why the build failed
        db.setError(error);
    }
    return result;
}

// The summary recomputed from the records in one transaction, writers held off meanwhile (readers go
// on), in its tables as they stand. A table that is missing or altered is made again, with the grants
// to read it that the file's table has.
StorageResult ServerStore::repairSummary() {
    auto& db = Database::instance();
    if (const auto failed = db.begin()) {
        return failed;
    }
    StorageResult result = db.execute("LOCK TABLE " + sqlName(m_layout.name) + " IN SHARE ROW EXCLUSIVE MODE");
    const auto tables = summaryTables();
    const std::vector<std::string> names = summaryTableNames();
    for (std::size_t i = 0; i < tables.size() && !result; ++i) {
        const std::string table = sqlName(names[i]);
        std::string columns;
        result = columnsOf(table, columns);
        if (result || columns == summaryColumns(names[i])) {
            continue;
        }
        if (!columns.empty()) {
            result = db.execute("DROP TABLE " + table);
        }
        if (!result) {
            result = db.execute(tables[i]);
        }
        if (!result) {
            result = grantReaders(table);
        }
    }
    if (!result) {
        result = db.executeAll(summaryFigures());
    }
    if (!result) {
        result = makeSummaryTriggers();
    }
    return db.end(result);
}

// A summary table made again may be read by whoever may read the file's table. The server writes the
// list of roles, quoting each name itself.
StorageResult ServerStore::grantReaders(const std::string& table) {
    const auto rows = textRows(
        "SELECT string_agg(DISTINCT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) "
        "END, ', ') FROM pg_class c, aclexplode(c.relacl) AS a WHERE c.oid = to_regclass(?) AND a.privilege_type = "
        "'SELECT' AND a.grantee <> c.relowner",
        {sqlName(m_layout.name)});
    if (!rows) {
        return Database::instance().lastResult();
    }
    if (rows->empty() || rows->front().front().empty()) {
        return {};
    }
    return Database::instance().execute("GRANT SELECT ON " + table + " TO " + rows->front().front());
}

std::string ServerStore::insertSql() const {
    std::string sql = "INSERT INTO " + sqlName(m_layout.name) + " (";
    std::string values;
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        sql += (i ? ", " : "") + sqlName(m_layout.fields[i].name);
        values += i ? ", ?" : "?";
    }
    return sql + ") VALUES (" + values + ") RETURNING " + sqlName(ServerPositionColumn);
}

// One statement: the triggers take the range's figures out of the summary once.
StorageResult ServerStore::eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) {
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    const std::string column = sqlName(described.name);
    Statement erase("DELETE FROM " + sqlName(m_layout.name) + " WHERE " + column + " >= ? AND " + column + " <= ?");
    erase.bind(1, sql::toColumn(described, low));
    erase.bind(2, sql::toColumn(described, high));
    if (const auto failed = erase.run()) {
        return failed;
    }
    removed = erase.changes();
    return {};
}

} // namespace runtime
