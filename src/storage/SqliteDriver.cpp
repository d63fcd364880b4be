// Record files on SQLite: the connection and its statements, and attaching, opening, creating and
// checking a file, its keys and its summary.
#include "storage/SqliteDriver.h"

#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/SqlCodec.h"
#include "storage/Statement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>

namespace runtime {

namespace {

int busyHandler(void* data, int attempts) {
    auto& connection = *static_cast<SqliteConnection*>(data);
    auto& time = clock();
    const std::int64_t wait = Database::instance().lockWait();
    if (attempts == 0) {
        connection.waitStarted = time.milliseconds();
    }
    const std::int64_t waited = time.milliseconds() - connection.waitStarted;
    if (waited >= wait) {
        return 0;
    }
    time.sleep(std::min<std::int64_t>(10, wait - waited));
    return 1;
}

class SqliteStatement : public PreparedStatement {
public:
    SqliteStatement(std::shared_ptr<SqliteConnection> connection, const std::string& sql)
        : m_connection(std::move(connection)) {
        m_prepareResult = sqlite3_prepare_v3(m_connection->db, sql.c_str(), static_cast<int>(sql.size()),
                                             SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
        if (m_prepareResult != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    bool valid() const override { return m_stmt != nullptr; }
    int prepareResult() const override { return m_prepareResult; }
    void bind(int index, const FieldValue& value) override {
        if (std::holds_alternative<std::int64_t>(value)) {
            sqlite3_bind_int64(m_stmt, index, std::get<std::int64_t>(value));
        } else {
            const auto& text = std::get<std::string>(value);
            sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }
    int step() override {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            ++m_rows;
        } else if (rc == SQLITE_DONE) {
            m_changes = sqlite3_changes64(m_connection->db);
        }
        return rc;
    }
    void reset() override {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    bool isInteger(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER; }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const override {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }
    std::int64_t changes() const override { return m_changes; }
    StepStats takeStats() override {
        StepStats stats;
        stats.vmSteps = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
        stats.fullScanSteps = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
        stats.sorts = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_SORT, 1);
        stats.rows = std::exchange(m_rows, 0);
        return stats;
    }

private:
    std::shared_ptr<SqliteConnection> m_connection;
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepareResult = 0;
    std::int64_t m_rows = 0;
    std::int64_t m_changes = 0;
};

// Each column refuses what its field could not hold, so that no writer can store a value that the
// record would show cut, zeroed or emptied: text of more characters than the field holds, a number of
// more digits, anything but a real calendar date in ISO form or ''. A date is real when the engine's
// date arithmetic gives it back unchanged ('1999-02-30' comes back as March 2nd).
std::string columnDefinition(const FieldSpec& field) {
    const std::string name = quoteName(field.name);
    switch (field.kind) {
    case FieldKind::Text:
        return name + " TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (typeof(" + name + ") = 'text' AND length(" +
               name + ") <= " + std::to_string(field.characters) + ")";
    case FieldKind::Decimal: {
        const std::string limit = std::to_string(bytes::decimalLimit(field.digits));
        return name + " INTEGER NOT NULL DEFAULT 0 CHECK (typeof(" + name + ") = 'integer' AND " + name + " BETWEEN -" +
               limit + " AND " + limit + ")";
    }
    case FieldKind::Date:
        return name + " TEXT NOT NULL DEFAULT '' CHECK (" + name + " = '' OR (" + name + " >= '0001-01-01' AND date(" +
               name + ", '+0 days') IS " + name + "))";
    }
    return {};
}

std::string collation(const FieldSpec& field) {
    return field.kind == FieldKind::Text ? "NOCASE" : "BINARY";
}

} // namespace

SqliteConnection::SqliteConnection() {
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, &busyHandler, this);
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close_v2(db);
}

SqliteDriver::SqliteDriver() : m_connection(std::make_shared<SqliteConnection>()) {}

std::unique_ptr<PreparedStatement> SqliteDriver::prepare(const std::string& sql) {
    return std::make_unique<SqliteStatement>(m_connection, sql);
}

int SqliteDriver::failFromEngine(int rc) {
    auto& db = Database::instance();
    const int primary = rc & 0xFF;
    const int systemErrno = sqlite3_system_errno(m_connection->db);
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return db.fail(errors::AccessDenied);
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            return db.fail(errors::DuplicateKey);
        }
        break;
    case SQLITE_CANTOPEN:
        if (systemErrno == ENOENT) {
            return db.fail(errors::FileNotFound);
        }
        if (systemErrno == EACCES || systemErrno == EPERM) {
            return db.fail(errors::AccessDenied);
        }
        break;
    default:
        if (rc == SQLITE_CORRUPT_INDEX) {
            return db.fail(errors::InvalidKeyFile);
        }
        break;
    }
    if (systemErrno != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL)) {
        return db.failWith(errors::SystemError, systemErrno, std::strerror(systemErrno));
    }
    return db.failWith(errors::SystemError, rc, sqlite3_errmsg(m_connection->db));
}

int SqliteDriver::execute(std::string_view sql) {
    const std::string text(sql);
    const int rc = sqlite3_exec(m_connection->db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return failFromEngine(rc);
    }
    return 0;
}

int SqliteDriver::begin() {
    return execute("BEGIN IMMEDIATE");
}

int SqliteDriver::commit() {
    const int result = execute("COMMIT");
    if (result != 0 && inTransaction()) {
        sqlite3_exec(m_connection->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return result;
}

int SqliteDriver::rollback() {
    return execute("ROLLBACK");
}

bool SqliteDriver::inTransaction() const {
    return sqlite3_get_autocommit(m_connection->db) == 0;
}

std::string SqliteDriver::object(const RecordLayout& file, const std::string& table) const {
    return quoteName(file.name) + "." + quoteName(table);
}

// A bound on the first column keeps the plan a seek on the index rather than a scan. Every text sorts
// below every blob, so the empty blob bounds text columns from above.
std::string SqliteDriver::endCondition(const std::string& column, const FieldSpec* field, bool forward) const {
    if (forward) {
        return column + " >= " + (field && field->kind != FieldKind::Decimal ? "''" : "-9223372036854775808");
    }
    if (field && field->kind != FieldKind::Decimal) {
        return column + " < x''";
    }
    return column + " <= 9223372036854775807";
}

std::vector<std::string> SqliteDriver::plan(const std::string& sql, const std::vector<FieldValue>&) {
    std::vector<std::string> lines;
    SqliteStatement explain(m_connection, "EXPLAIN QUERY PLAN " + sql);
    if (!explain.valid()) {
        lines.push_back("error: " + sql);
        return lines;
    }
    while (explain.step() == SQLITE_ROW) {
        lines.push_back(explain.text(3));
    }
    return lines;
}

std::unique_ptr<FileStore> SqliteDriver::store(KeyedFile& file) {
    return std::make_unique<SqliteStore>(file);
}

SqliteStore::SqliteStore(KeyedFile& file)
    : m_file(file), m_layout(file.layout()), m_table(quoteName(m_layout.name) + "." + quoteName(m_layout.name)) {}

SqliteStore::~SqliteStore() {
    detach();
}

std::string SqliteStore::path() const {
    return m_file.path();
}

// The new record's position lies above every position given before, even one whose record is gone.
std::string SqliteStore::insertSql() const {
    std::string sql = "INSERT INTO " + m_table + " (rowid";
    std::string values = "(SELECT max(coalesce((SELECT max(LAST_POSITION) FROM " + quoteName(m_layout.name) + "." +
                         quoteName(positionTable(m_layout)) + "), 0), coalesce((SELECT max(rowid) FROM " + m_table +
                         "), 0)) + 1)";
    for (const auto& field : m_layout.fields) {
        sql += ", " + quoteName(field.name);
        values += ", ?";
    }
    return sql + ") VALUES (" + values + ") RETURNING rowid";
}

std::string SqliteStore::rangeWhere(int field) const {
    const std::string column = quoteName(m_layout.fields.at(static_cast<std::size_t>(field)).name);
    return " WHERE " + column + " >= ? AND " + column + " <= ?";
}


int SqliteStore::attach(const std::string& file, bool create, bool readOnly) {
    auto& db = Database::instance();
    Statement statement("ATTACH DATABASE ? AS " + quoteName(m_layout.name));
    // The name is a plain name (checked by the callers), so the URI needs no escaping.
    const std::string uri = "file:" + file + (create ? "?mode=rwc" : readOnly ? "?mode=ro" : "?mode=rw");
    statement.bind(1, uri);
    const int rc = statement.step();
    if (rc != SQLITE_DONE) {
        return db.failFromEngine(rc);
    }
    m_attached = true;
    Database::instance().attached();
    return 0;
}

void SqliteStore::detach() {
    if (!m_attached) {
        return;
    }
    Database::instance().execute("DETACH DATABASE " + quoteName(m_layout.name));
    m_attached = false;
    Database::instance().detached();
}

std::string SqliteStore::createIndexSql(const KeySpec& key) const {
    std::string sql = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " + quoteName(m_layout.name) +
                      "." + quoteName(key.name) + " ON " + quoteName(m_layout.name) + " (";
    for (std::size_t i = 0; i < key.fields.size(); ++i) {
        const auto& field = m_layout.fields.at(static_cast<std::size_t>(key.fields[i]));
        sql += (i ? ", " : "") + quoteName(field.name) + " COLLATE " + collation(field);
    }
    return sql + ")";
}

namespace {

using Rows = TextRows;

} // namespace

// The table must have the record's columns in field order; each key must be an index over exactly
// its columns with the right collation and uniqueness. A key that is missing or differs is a key
// file to rebuild.
int SqliteStore::verifySchema() {
    auto& db = Database::instance();
    const auto columns = textRows("SELECT name FROM pragma_table_info(?, ?)", {m_layout.name, m_layout.name});
    if (!columns) {
        return db.lastError().code;
    }
    Rows expectedColumns;
    for (const auto& field : m_layout.fields) {
        expectedColumns.push_back({field.name});
    }
    if (*columns != expectedColumns) {
        return db.fail(errors::InvalidRecordDeclaration);
    }
    if (const int result = checksBytes(); result != 0) {
        return result < 0 ? db.fail(errors::InvalidKeyFile) : result;
    }
    for (const auto& key : m_layout.keys) {
        const auto index = textRows("SELECT \"unique\", partial FROM pragma_index_list(?, ?) WHERE name = ?",
                                      {m_layout.name, m_layout.name, key.name});
        const auto parts = textRows("SELECT name, coll FROM pragma_index_xinfo(?, ?) WHERE key = 1 ORDER BY seqno",
                                      {key.name, m_layout.name});
        if (!index || !parts) {
            return db.lastError().code;
        }
        Rows expectedParts;
        for (int field : key.fields) {
            const auto& column = m_layout.fields.at(static_cast<std::size_t>(field));
            expectedParts.push_back({column.name, collation(column)});
        }
        if (*index != Rows{{key.unique ? "1" : "0", "0"}} || *parts != expectedParts) {
            return db.fail(errors::InvalidKeyFile);
        }
    }
    {
        // The record positions given so far are part of the keys too: without them a position
        // freed by a delete could be given to the next record added.
        const auto objects = textRows("SELECT count(*) FROM " + quoteName(m_layout.name) +
                                            ".sqlite_master WHERE (type = 'table' AND name = ?) OR "
                                            "(type = 'trigger' AND name = ?)",
                                        {positionTable(m_layout), positionTable(m_layout) + "_INSERT"});
        if (!objects) {
            return db.lastError().code;
        }
        if (*objects != Rows{{"2"}}) {
            return db.fail(errors::InvalidKeyFile);
        }
        const auto rows =
            textRows("SELECT count(*) FROM " + quoteName(m_layout.name) + "." + quoteName(positionTable(m_layout)), {});
        if (!rows) {
            return db.lastError().code;
        }
        if (*rows != Rows{{"1"}}) {
            return db.fail(errors::InvalidKeyFile);
        }
    }
    if (!m_layout.summaries.empty()) {
        // The summary and the three triggers that keep it are part of the keys: without them the
        // figures would drift, so a missing one is repaired like a key.
        const auto objects = textRows(
            "SELECT count(*) FROM " + quoteName(m_layout.name) +
                ".sqlite_master WHERE (type = 'table' AND name IN (?, ?)) OR (type = 'trigger' AND name IN (?, ?, ?))",
            {summaryTable(m_layout), summaryByTable(m_layout), summaryTable(m_layout) + "_INSERT", summaryTable(m_layout) + "_DELETE",
             summaryTable(m_layout) + "_UPDATE"});
        if (!objects) {
            return db.lastError().code;
        }
        if (*objects != Rows{{m_layout.summaryField < 0 ? "4" : "5"}}) {
            return db.fail(errors::InvalidKeyFile);
        }
    }
    return 0;
}

// A file made when the text columns' checks counted bytes refuses text of as many characters as the
// field holds in most scripts: its table is made again with the checks of today. -1 when it has to
// be, 0 when not, else an error number.
int SqliteStore::checksBytes() {
    const auto sql = textRows("SELECT sql FROM " + quoteName(m_layout.name) +
                                    ".sqlite_master WHERE type = 'table' AND name = ?",
                                {m_layout.name});
    if (!sql) {
        return Database::instance().lastError().code;
    }
    return !sql->empty() && sql->front().front().find("length(CAST(") != std::string::npos ? -1 : 0;
}

std::string SqliteStore::tableDefinition(const std::string& name) const {
    std::string definition = "CREATE TABLE " + quoteName(m_layout.name) + "." + quoteName(name) + " (";
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        definition += (i ? ", " : "") + columnDefinition(m_layout.fields[i]);
    }
    return definition + ")";
}

// The table made again under its own name, every record at its own position; its keys and triggers
// go with the old one and are made again by the caller.
int SqliteStore::remakeTable() {
    auto& db = Database::instance();
    const std::string schema = quoteName(m_layout.name);
    const std::string building = m_layout.name + "_REMADE";
    std::string columns = "rowid";
    for (const auto& field : m_layout.fields) {
        columns += ", " + quoteName(field.name);
    }
    for (const auto& statement : {
             "DROP TABLE IF EXISTS " + schema + "." + quoteName(building),
             tableDefinition(building),
             "INSERT INTO " + schema + "." + quoteName(building) + " (" + columns + ") SELECT " + columns + " FROM " +
                 m_table,
             "DROP TABLE " + m_table,
             "ALTER TABLE " + schema + "." + quoteName(building) + " RENAME TO " + quoteName(m_layout.name),
         }) {
        if (const int result = db.execute(statement)) {
            return result;
        }
    }
    return 0;
}



// The trigger that keeps the summaries as a record is added ("INSERT"), removed ("DELETE") or changed
// ("UPDATE"): the file's one row, and the row of the record's value of the summary field.
std::string SqliteStore::summaryTriggerSql(const std::string& event) const {
    const bool adds = event != "DELETE", takes = event != "INSERT";
    std::string whole, columns, values, upsert, take;
    for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
        const auto& summary = m_layout.summaries[i];
        const std::string name = quoteName(summary.name);
        const std::string sep = i ? ", " : "";
        whole += sep + name + " = " + name + (takes ? " - (" + summaryOver(summary.expression, "OLD") + ")" : "") +
                 (adds ? " + (" + summaryOver(summary.expression, "NEW") + ")" : "");
        columns += ", " + name;
        values += ", (" + summaryOver(summary.expression, "NEW") + ")";
        upsert += sep + name + " = " + name + " + excluded." + name;
        take += sep + name + " = " + name + " - (" + summaryOver(summary.expression, "OLD") + ")";
    }
    std::string body = "UPDATE " + quoteName(summaryTable(m_layout)) + " SET " + whole + ";";
    if (m_layout.summaryField >= 0) {
        const std::string by = quoteName(summaryByTable(m_layout));
        const std::string key = quoteName(m_layout.fields.at(static_cast<std::size_t>(m_layout.summaryField)).name);
        if (takes) {
            body += " UPDATE " + by + " SET " + take + " WHERE " + key + " = OLD." + key + ";";
        }
        if (adds) {
            body += " INSERT INTO " + by + " (" + key + columns + ") VALUES (NEW." + key + values + ") ON CONFLICT (" +
                    key + ") DO UPDATE SET " + upsert + ";";
        }
    }
    return "CREATE TRIGGER " + quoteName(m_layout.name) + "." + quoteName(summaryTable(m_layout) + "_" + event) + " AFTER " +
           event + " ON " + quoteName(m_layout.name) + " BEGIN " + body + " END";
}

// The summary table with its one row, the table with a row for each value of the summary field, the
// triggers that keep them, and their figures counted afresh.
int SqliteStore::createSummary() {
    if (m_layout.summaries.empty()) {
        return 0;
    }
    auto& db = Database::instance();
    const std::string schema = quoteName(m_layout.name);
    const std::string table = quoteName(summaryTable(m_layout));
    std::string columns, sums;
    for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
        const auto& summary = m_layout.summaries[i];
        const std::string sep = i ? ", " : "";
        columns += sep + quoteName(summary.name) + " INTEGER NOT NULL DEFAULT 0";
        sums += sep + "coalesce(sum(" + summaryOver(summary.expression, quoteName(m_layout.name)) + "), 0)";
    }
    std::vector<std::string> statements = {
        "DROP TABLE IF EXISTS " + schema + "." + table,
        "CREATE TABLE " + schema + "." + table + " (" + columns + ")",
        "INSERT INTO " + schema + "." + table + " SELECT " + sums + " FROM " + m_table,
    };
    if (m_layout.summaryField >= 0) {
        const auto& field = m_layout.fields.at(static_cast<std::size_t>(m_layout.summaryField));
        const std::string by = schema + "." + quoteName(summaryByTable(m_layout));
        const std::string key = quoteName(field.name);
        statements.push_back("DROP TABLE IF EXISTS " + by);
        statements.push_back("CREATE TABLE " + by + " (" + key + " COLLATE " + collation(field) +
                             " PRIMARY KEY NOT NULL, " + columns + ") WITHOUT ROWID");
        statements.push_back("INSERT INTO " + by + " SELECT " + key + ", " + sums + " FROM " + m_table +
                             " GROUP BY " + key);
    }
    for (const char* event : {"INSERT", "DELETE", "UPDATE"}) {
        statements.push_back("DROP TRIGGER IF EXISTS " + schema + "." + quoteName(summaryTable(m_layout) + "_" + event));
        statements.push_back(summaryTriggerSql(event));
    }
    for (const auto& statement : statements) {
        if (const int result = db.execute(statement)) {
            return result;
        }
    }
    return 0;
}

// The highest position ever given to a record, kept by a trigger on every insert, whoever makes it.
// Records added here take the next position above it, so that a position, once given, never names
// another record: a station holding a record that another station deleted finds it gone, never a
// newcomer in its place. Made afresh, the mark starts at the highest position in the file; a mark
// already there is kept.
int SqliteStore::createPositions() {
    auto& db = Database::instance();
    const std::string schema = quoteName(m_layout.name);
    const std::string table = schema + "." + quoteName(positionTable(m_layout));
    const std::string highest = "(SELECT coalesce(max(rowid), 0) FROM " + m_table + ")";
    const std::vector<std::string> statements = {
        "CREATE TABLE IF NOT EXISTS " + table + " (LAST_POSITION INTEGER NOT NULL)",
        "DELETE FROM " + table + " WHERE rowid <> (SELECT min(rowid) FROM " + table + ")",
        "INSERT INTO " + table + " SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM " + table + ")",
        "UPDATE " + table + " SET LAST_POSITION = max(LAST_POSITION, " + highest + ")",
        "DROP TRIGGER IF EXISTS " + schema + "." + quoteName(positionTable(m_layout) + "_INSERT"),
        "CREATE TRIGGER " + schema + "." + quoteName(positionTable(m_layout) + "_INSERT") + " AFTER INSERT ON " +
            quoteName(m_layout.name) + " BEGIN UPDATE " + quoteName(positionTable(m_layout)) +
            " SET LAST_POSITION = NEW.rowid WHERE LAST_POSITION < NEW.rowid; END",
    };
    for (const auto& statement : statements) {
        if (const int result = db.execute(statement)) {
            return result;
        }
    }
    return 0;
}

int SqliteStore::open(int accessMode) {
    auto& db = Database::instance();
    db.clearError();
    if (!exists()) {
        return db.fail(errors::FileNotFound);
    }
    const bool readOnly = (accessMode & 0x0F) == mode::ReadOnly;
    if (!m_attached) {
        if (const int result = attach(path(), false, readOnly)) {
            return result;
        }
    }
    const std::string schema = quoteName(m_layout.name);
    // The file is read before anything is written to it, so that a file refused (an empty one, another
    // program's database) is left exactly as it was.
    int result = verifySchema();
    if (!readOnly && (result == 0 || result == errors::InvalidKeyFile)) {
        const int checked = result;
        result = db.execute("PRAGMA " + schema + ".journal_mode = WAL");
        if (result == 0) {
            result = db.execute("PRAGMA " + schema + ".synchronous = FULL");
        }
        if (result == 0 && (accessMode & 0xF0) == mode::DenyAll) {
            result = db.execute("PRAGMA " + schema + ".locking_mode = EXCLUSIVE");
        }
        if (result == 0) {
            result = checked;
        }
    }
    if (result != 0 && result != errors::InvalidKeyFile) {
        const StorageError error = db.lastError();
        detach();
        db.setError(error);
        return result;
    }
    // With a key to rebuild the file stays open, so that rebuildKeys() can repair it.
    return result;
}

namespace {

void removeDatabaseFiles(const std::string& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (!std::filesystem::is_directory(file + suffix, ec)) {
            std::filesystem::remove(file + suffix, ec);
        }
    }
}

int failFromSystem(int systemErrno) {
    auto& db = Database::instance();
    db.setError(
        StorageError{errors::SystemError, errorText(errors::SystemError), systemErrno, std::strerror(systemErrno)});
    return errors::SystemError;
}

// Gives the finished file its name in one step, and never over a file that another copy of the
// program put there first: that one is kept, and this one reports access denied.
int moveIntoPlace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int failure = errno;
    if (failure == EINVAL || failure == ENOSYS || failure == ENOTSUP) {
        // A file system without that kind of rename: a second name is just as atomic.
        failure = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (failure == EEXIST) {
        return Database::instance().fail(errors::AccessDenied);
    }
    return failure == 0 ? 0 : failFromSystem(failure);
}

} // namespace

// The file is built under a name of its own in the same folder and moved into place only when its
// tables, keys and summary are committed, so that another copy of the program starting at the same
// moment never opens a file half made: it finds no file, or the finished one.
int SqliteStore::create() {
    auto& db = Database::instance();
    db.clearError();
    if (m_attached) {
        return db.fail(errors::FileAlreadyOpen);
    }
    if (exists()) {
        return db.fail(errors::AccessDenied);
    }
    // The engine, refused a new file, tries to open it for reading and reports that it is not there:
    // a folder that may not be written is access denied.
    {
        std::filesystem::path folder = std::filesystem::path(path()).parent_path();
        if (folder.empty()) {
            folder = ".";
        }
        if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            return db.fail(errors::AccessDenied);
        }
    }
    const std::string building = path() + ".new-" + std::to_string(::getpid());
    removeDatabaseFiles(building);
    if (const int result = attach(building, true, false)) {
        return result;
    }
    const std::string schema = quoteName(m_layout.name);
    const std::string definition = tableDefinition(m_layout.name);
    int result = db.execute("PRAGMA " + schema + ".journal_mode = WAL");
    if (result == 0) {
        result = db.begin();
    }
    if (result == 0) {
        result = db.execute(definition);
        for (const auto& key : m_layout.keys) {
            if (result == 0) {
                result = db.execute(createIndexSql(key));
            }
        }
        if (result == 0) {
            result = createPositions();
        }
        if (result == 0) {
            result = createSummary();
        }
        if (result == 0) {
            result = db.commit();
        } else {
            db.rollback();
        }
    }
    StorageError error = db.lastError();
    // Detaching the last connection to it checkpoints its journal into the file itself.
    detach();
    if (result == 0) {
        result = moveIntoPlace(building, path());
        error = db.lastError();
        if (result == 0) {
            // A file that cannot be opened where it now lies (its journal cannot be made there) is
            // no file made: it goes again.
            result = attach(path(), false, false);
            if (result == 0) {
                result = db.execute("SELECT count(*) FROM " + schema + ".sqlite_master");
                error = db.lastError();
                detach();
            } else {
                error = db.lastError();
            }
            if (result != 0) {
                removeDatabaseFiles(path());
            }
        }
    }
    removeDatabaseFiles(building);
    db.setError(error);
    return result;
}

bool SqliteStore::exists() {
    std::error_code ec;
    return std::filesystem::exists(path(), ec);
}

void SqliteStore::close() {
    detach();
}

int SqliteStore::rebuildKeys() {
    auto& db = Database::instance();
    int result = db.begin();
    if (result != 0) {
        return result;
    }
    result = checksBytes();
    if (result < 0) {
        result = remakeTable();
    }
    for (const auto& key : m_layout.keys) {
        if (result == 0) {
            result = db.execute("DROP INDEX IF EXISTS " + quoteName(m_layout.name) + "." + quoteName(key.name));
        }
        if (result == 0) {
            result = db.execute(createIndexSql(key));
        }
    }
    if (result == 0) {
        result = createPositions();
    }
    if (result == 0) {
        result = createSummary();
    }
    if (result != 0) {
        return db.end(result);
    }
    return db.commit();
}


// Record by record, the summary's trigger would rewrite the summary rows once for each record removed.
// When the range is one of the whole file's figures and, if there is one, of the summary field,
// the range's share is taken out at once instead, inside the transaction, with the trigger set aside
// and put back before anyone else can see the file. A larger page cache keeps the indexes' pages in
// memory for the pass.
int SqliteStore::eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) {
    auto& db = Database::instance();
    const std::string schema = quoteName(m_layout.name);
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    const bool summarised =
        !m_layout.summaries.empty() && (m_layout.summaryField < 0 || m_layout.summaryField == field);
    std::vector<std::int64_t> share;
    if (summarised) {
        share = m_file.summary(field, low, high);
        if (share.size() != m_layout.summaries.size()) {
            return db.lastError().code ? db.lastError().code : db.fail(errors::RecordNotAvailable);
        }
        if (const int result = db.execute("DROP TRIGGER " + schema + "." + quoteName(summaryTable(m_layout) + "_DELETE"))) {
            return result;
        }
    }
    db.execute("PRAGMA " + schema + ".cache_size = -65536"); // 64 MiB
    // Not a kept statement: the schema changes around it.
    Statement erase("DELETE FROM " + m_table + rangeWhere(field));
    int result = 0;
    if (!erase.valid()) {
        result = db.failFromEngine(erase.prepareResult());
    } else {
        erase.bind(1, sql::toColumn(described, low));
        erase.bind(2, sql::toColumn(described, high));
        const int rc = erase.step();
        removed = erase.changes();
        result = rc == SQLITE_DONE ? 0 : db.failFromEngine(rc);
    }
    db.execute("PRAGMA " + schema + ".cache_size = -2000"); // the engine's own size again
    if (result == 0 && summarised) {
        std::string set;
        for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
            const std::string name = quoteName(m_layout.summaries[i].name);
            set += (i ? ", " : "") + name + " = " + name + " - ?";
        }
        Statement update("UPDATE " + schema + "." + quoteName(summaryTable(m_layout)) + " SET " + set);
        for (std::size_t i = 0; i < share.size(); ++i) {
            update.bind(static_cast<int>(i) + 1, FieldValue(share[i]));
        }
        const int rc = update.step();
        result = rc == SQLITE_DONE ? 0 : db.failFromEngine(rc);
        if (result == 0 && m_layout.summaryField >= 0) {
            Statement values("DELETE FROM " + schema + "." + quoteName(summaryByTable(m_layout)) + rangeWhere(field));
            values.bind(1, sql::toColumn(described, low));
            values.bind(2, sql::toColumn(described, high));
            const int rc = values.step();
            result = rc == SQLITE_DONE ? 0 : db.failFromEngine(rc);
        }
        if (result == 0) {
            result = db.execute(summaryTriggerSql("DELETE"));
        }
    }
    return result;
}

} // namespace runtime
