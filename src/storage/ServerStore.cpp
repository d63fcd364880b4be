// Record files on the server: each is a table of the file's name with the record's columns after
// RECORD_POSITION, an identity column, so that a position once given never names another record.
// Text compares without regard to case (citext under the "C" collation, the case of ASCII letters
// folded, as the embedded files do); dates are ISO text, '' for none. Each key is an index over its
// columns and the position, so that every page of a list is one index search; a unique key has a
// unique index over its columns besides. The summary tables are kept by statement triggers, so that a
// change of a million records updates them once.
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
    const std::string name = quoteName(field.name);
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

std::string indexName(const RecordLayout& layout, const KeySpec& key) {
    return layout.name + "_" + key.name;
}

std::string uniqueIndexName(const RecordLayout& layout, const KeySpec& key) {
    return indexName(layout, key) + "_UNIQUE";
}

// A key's columns: quoted and separated for SQL, or as the catalogue lists them ("NAME,MAKER").
std::string keyColumns(const RecordLayout& layout, const KeySpec& key, bool withPosition, bool forSql) {
    std::vector<std::string> names;
    for (int field : key.fields) {
        names.push_back(layout.fields.at(static_cast<std::size_t>(field)).name);
    }
    if (withPosition) {
        names.emplace_back(ServerPositionColumn);
    }
    std::string columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
        columns += (i ? (forSql ? ", " : ",") : "") + (forSql ? quoteName(names[i]) : names[i]);
    }
    return columns;
}

} // namespace

std::unique_ptr<FileStore> ServerDriver::store(KeyedFile& file) {
    return std::make_unique<ServerStore>(file);
}

ServerStore::ServerStore(KeyedFile& file) : m_file(file), m_layout(file.layout()), m_summary(m_layout) {}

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

StorageResult ServerStore::found(bool& exists) {
    exists = false;
    const auto rows = textRows("SELECT to_regclass(?) IS NOT NULL", {quoteName(m_layout.name)});
    if (!rows) {
        return Database::instance().lastResult();
    }
    exists = rows->size() == 1 && rows->front().front() == "t";
    return {};
}

bool ServerStore::exists() {
    bool there = false;
    return !found(there) && there;
}

std::string ServerStore::tableDefinition() const {
    std::string definition = "CREATE TABLE " + quoteName(m_layout.name) + " (" + quoteName(ServerPositionColumn) +
                             " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const auto& field : m_layout.fields) {
        definition += ", " + columnDefinition(field);
    }
    return definition + ")";
}

std::vector<std::string> ServerStore::keyStatements() const {
    std::vector<std::string> statements;
    const std::string table = quoteName(m_layout.name);
    for (const auto& key : m_layout.keys) {
        statements.push_back("DROP INDEX IF EXISTS " + quoteName(indexName(m_layout, key)));
        statements.push_back("DROP INDEX IF EXISTS " + quoteName(uniqueIndexName(m_layout, key)));
        statements.push_back("CREATE INDEX " + quoteName(indexName(m_layout, key)) + " ON " + table + " (" +
                             keyColumns(m_layout, key, true, true) + ")");
        if (key.unique) {
            statements.push_back("CREATE UNIQUE INDEX " + quoteName(uniqueIndexName(m_layout, key)) + " ON " + table +
                                 " (" + keyColumns(m_layout, key, false, true) + ")");
        }
    }
    return statements;
}

// The summary's tables made afresh from the records, and the functions and statement triggers that
// keep them: the figures of the records a statement added go in, those of the records it removed go
// out, once per statement.
std::vector<std::string> ServerStore::summaryStatements() const {
    std::vector<std::string> statements;
    if (m_summary.empty()) {
        return statements;
    }
    const std::string table = quoteName(m_layout.name);
    const std::string summary = quoteName(m_summary.table());
    const std::string by = quoteName(m_summary.byTable());
    const FieldSpec* field = m_summary.byField();
    const std::string key = m_summary.byColumn();
    for (const char* event : SummaryEvents) {
        const std::string name = quoteName(m_summary.trigger(event));
        statements.push_back("DROP TRIGGER IF EXISTS " + name + " ON " + table);
        statements.push_back("DROP FUNCTION IF EXISTS " + name + "()");
    }
    statements.push_back("DROP TABLE IF EXISTS " + summary);
    if (field) {
        statements.push_back("DROP TABLE IF EXISTS " + by);
    }
    const std::string columns = m_summary.columns("bigint");
    const std::string sums = m_summary.sums(table);
    statements.push_back("CREATE TABLE " + summary + " (" + columns + ")");
    statements.push_back("INSERT INTO " + summary + " SELECT " + sums + " FROM " + table);
    if (field) {
        statements.push_back("CREATE TABLE " + by + " (" + key + " " + columnType(*field) + " PRIMARY KEY, " + columns +
                             ")");
        statements.push_back("INSERT INTO " + by + " SELECT " + key + ", " + sums + " FROM " + table + " GROUP BY " +
                             key);
    }
    for (const char* event : SummaryEvents) {
        const std::string name = quoteName(m_summary.trigger(event));
        const std::string what = event;
        const std::string referencing = what == "INSERT"   ? " REFERENCING NEW TABLE AS new_rows"
                                        : what == "DELETE" ? " REFERENCING OLD TABLE AS old_rows"
                                        : what == "UPDATE" ? " REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows"
                                                           : "";
        statements.push_back("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " +
                             summaryTriggerBody(what) + " RETURN NULL; END $body$");
        statements.push_back("CREATE TRIGGER " + name + " AFTER " + what + " ON " + table + referencing +
                             " FOR EACH STATEMENT EXECUTE FUNCTION " + name + "()");
    }
    return statements;
}

// The statement trigger that tells every listening station of a change to the table as the change
// commits; the server folds a transaction's notices into one.
std::vector<std::string> ServerStore::changeStatements() const {
    const std::string table = quoteName(m_layout.name);
    const std::string name = quoteName(m_layout.name + "_CHANGED");
    return {"DROP TRIGGER IF EXISTS " + name + " ON " + table,
            "CREATE OR REPLACE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN PERFORM " +
                "pg_notify('" + ServerChangeChannel + "', TG_TABLE_NAME); RETURN NULL; END $body$",
            "CREATE TRIGGER " + name + " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + table +
                " FOR EACH STATEMENT EXECUTE FUNCTION " + name + "()"};
}

// A table made before it told its changes gets the trigger at an open for writing by a station that
// may alter it (its owner). Nothing of this stops the open: without the trigger, the other stations'
// lists show its changes as they read.
void ServerStore::addChangeTrigger() {
    auto& db = Database::instance();
    const StorageError kept = db.lastError();
    const std::string name = m_layout.name + "_CHANGED";
    const auto missing = textRows("SELECT pg_has_role(c.relowner, 'USAGE')::text FROM pg_class c WHERE c.oid = "
                                  "to_regclass(?) AND NOT EXISTS (SELECT FROM pg_trigger t WHERE t.tgrelid = c.oid "
                                  "AND t.tgname = ?)",
                                  {quoteName(m_layout.name), name});
    if (missing && *missing == Rows{{"true"}} && !db.begin()) {
        StorageResult result = db.execute("SELECT pg_advisory_xact_lock(hashtext('tovask: making a file'))");
        if (!result) {
            result = db.executeAll(changeStatements());
        }
        (void)db.end(result); // the lists read as before
    }
    db.setError(kept);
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
    return "UPDATE " + quoteName(m_summary.table()) + " SET " + zero + ";" +
           (m_summary.byField() ? " DELETE FROM " + quoteName(m_summary.byTable()) + ";" : "");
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
    std::string body = "UPDATE " + quoteName(s.table()) + " AS s SET " + whole + " FROM (SELECT " + figures + " FROM " +
                       rows + " AS r) AS d;";
    if (!s.byField()) {
        return body;
    }
    const std::string by = quoteName(s.byTable());
    const std::string key = s.byColumn();
    const std::string grouped =
        s.each([&](std::size_t i) { return ", sum(" + s.over(i, "r") + ") AS " + s.name(i); }, "");
    if (!adds) {
        const std::string set =
            s.each([&](std::size_t i) { return s.name(i) + " = b." + s.name(i) + " - d." + s.name(i); });
        return body + " UPDATE " + by + " AS b SET " + set + " FROM (SELECT r." + key + " AS \"KEY_VALUE\"" + grouped +
               " FROM " + rows + " AS r GROUP BY r." + key + ") AS d WHERE b." + key + " = d.\"KEY_VALUE\";";
    }
    const std::string names = s.each([&](std::size_t i) { return ", " + s.name(i); }, "");
    const std::string upsert =
        s.each([&](std::size_t i) { return s.name(i) + " = b." + s.name(i) + " + excluded." + s.name(i); });
    return body + " INSERT INTO " + by + " AS b (" + key + names + ") SELECT r." + key + grouped + " FROM " + rows +
           " AS r GROUP BY r." + key + " ON CONFLICT (" + key + ") DO UPDATE SET " + upsert + ";";
}

// The table must have the position and the record's columns in field order, of the right types;
// each key must be its indexes over exactly their columns; the summary must be there with the
// triggers that keep it. A key or summary that is missing or differs is a key file to rebuild.
StorageResult ServerStore::verifySchema() {
    auto& db = Database::instance();
    const std::string table = quoteName(m_layout.name);
    const auto columns = textRows(
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity::text, coalesce(c.collname, '') "
        "FROM pg_attribute a LEFT JOIN pg_collation c ON c.oid = a.attcollation AND a.attcollation <> 100 "
        "WHERE a.attrelid = (SELECT oid FROM pg_class WHERE oid = to_regclass(?) AND relkind = 'r') "
        "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
        {table});
    if (!columns) {
        return db.lastResult();
    }
    Rows expected = {{ServerPositionColumn, "bigint", "a", ""}};
    for (const auto& field : m_layout.fields) {
        expected.push_back({field.name, typeOf(field), "", collationOf(field)});
    }
    if (*columns != expected) {
        return db.fail(errors::InvalidRecordDeclaration);
    }
    if (const auto failed = verifyKeys()) {
        return failed;
    }
    return verifySummary();
}

StorageResult ServerStore::verifyKeys() {
    auto& db = Database::instance();
    const std::string table = quoteName(m_layout.name);
    const std::string indexSql =
        "SELECT i.indisunique::text, (i.indpred IS NULL AND i.indexprs IS NULL)::text, "
        "(SELECT string_agg(a.attname, ',' ORDER BY k.o) FROM unnest(i.indkey::int2[]) WITH ORDINALITY AS k(n, o) "
        "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.n) "
        "FROM pg_index i WHERE i.indexrelid = to_regclass(?) AND i.indrelid = to_regclass(?)";
    for (const auto& key : m_layout.keys) {
        const auto ordered = textRows(indexSql, {quoteName(indexName(m_layout, key)), table});
        if (!ordered) {
            return db.lastResult();
        }
        if (*ordered != Rows{{"false", "true", keyColumns(m_layout, key, true, false)}}) {
            return db.fail(errors::InvalidKeyFile);
        }
        if (key.unique) {
            const auto unique = textRows(indexSql, {quoteName(uniqueIndexName(m_layout, key)), table});
            if (!unique) {
                return db.lastResult();
            }
            if (*unique != Rows{{"true", "true", keyColumns(m_layout, key, false, false)}}) {
                return db.fail(errors::InvalidKeyFile);
            }
        }
    }
    return {};
}

StorageResult ServerStore::verifySummary() {
    if (m_summary.empty()) {
        return {};
    }
    auto& db = Database::instance();
    const std::string summary = quoteName(m_summary.table());
    std::vector<std::string> names = {summary, m_summary.byField() ? quoteName(m_summary.byTable()) : summary,
                                      quoteName(m_layout.name)};
    std::string marks;
    for (const char* event : SummaryEvents) {
        names.push_back(m_summary.trigger(event));
        marks += marks.empty() ? "?" : ", ?";
    }
    const auto objects = textRows("SELECT (to_regclass(?) IS NOT NULL AND to_regclass(?) IS NOT NULL)::text, "
                                  "(SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(?) AND tgname IN (" +
                                      marks + ") AND tgenabled <> 'D')",
                                  names);
    if (!objects) {
        return db.lastResult();
    }
    if (*objects != Rows{{"true", std::to_string(std::size(SummaryEvents))}}) {
        return db.fail(errors::InvalidKeyFile);
    }
    const auto rows = textRows("SELECT count(*) FROM " + summary, {});
    if (!rows) {
        return db.lastResult();
    }
    if (*rows != Rows{{"1"}}) {
        return db.fail(errors::InvalidKeyFile);
    }
    return {};
}

StorageResult ServerStore::open(int accessMode) {
    auto& db = Database::instance();
    bool there = false;
    if (const auto failed = found(there)) {
        return failed;
    }
    if (!there) {
        return db.fail(errors::FileNotFound);
    }
    const StorageResult result = verifySchema();
    if (!result && (accessMode & mode::ReadWrite)) {
        addChangeTrigger();
    }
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
    bool there = false;
    if (!result) {
        result = found(there);
    }
    if (!result && there) {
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
        for (auto& statement : keyStatements()) {
            statements.push_back(std::move(statement));
        }
        for (auto& statement : summaryStatements()) {
            statements.push_back(std::move(statement));
        }
        for (auto& statement : changeStatements()) {
            statements.push_back(std::move(statement));
        }
        result = db.executeAll(statements);
    }
    return db.end(result);
}

StorageResult ServerStore::rebuildKeys() {
    auto& db = Database::instance();
    if (const auto failed = db.begin()) {
        return failed;
    }
    auto statements = keyStatements();
    for (auto& statement : summaryStatements()) {
        statements.push_back(std::move(statement));
    }
    for (auto& statement : changeStatements()) {
        statements.push_back(std::move(statement));
    }
    return db.end(db.executeAll(statements));
}

std::string ServerStore::insertSql() const {
    std::string sql = "INSERT INTO " + quoteName(m_layout.name) + " (";
    std::string values;
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        sql += (i ? ", " : "") + quoteName(m_layout.fields[i].name);
        values += i ? ", ?" : "?";
    }
    return sql + ") VALUES (" + values + ") RETURNING " + quoteName(ServerPositionColumn);
}

// One statement: the triggers take the range's figures out of the summary once.
StorageResult ServerStore::eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) {
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    const std::string column = quoteName(described.name);
    Statement erase("DELETE FROM " + quoteName(m_layout.name) + " WHERE " + column + " >= ? AND " + column + " <= ?");
    erase.bind(1, sql::toColumn(described, low));
    erase.bind(2, sql::toColumn(described, high));
    if (const auto failed = erase.run()) {
        return failed;
    }
    removed = erase.changes();
    return {};
}

} // namespace runtime
