// Record files on SQLite: attaching, opening, creating and checking a file, its keys and its summary.
#include "runtime/Database.h"
#include "runtime/KeyedFile.h"
#include "runtime/SqlCodec.h"
#include "runtime/View.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

namespace runtime {

int KeyedFile::attach(const std::string& file, bool create, bool readOnly) {
    auto& db = Database::instance();
    Statement statement(db.handle(), "ATTACH DATABASE ? AS " + quoteName(m_layout.name));
    // The name is a plain name (checked by the callers), so the URI needs no escaping.
    const std::string uri = "file:" + file + (create ? "?mode=rwc" : readOnly ? "?mode=ro" : "?mode=rw");
    statement.bind(1, uri);
    const int rc = statement.step();
    if (rc != SQLITE_DONE) {
        return db.failFromEngine(rc);
    }
    m_attached = true;
    return 0;
}

void KeyedFile::detach() {
    m_statements.clear();
    m_sequence.reset();
    m_sequenceViewKey = -2;
    Database::instance().execute("DETACH DATABASE " + quoteName(m_layout.name));
    m_attached = false;
    m_open = false;
}

std::string KeyedFile::createIndexSql(const KeySpec& key) const {
    std::string sql = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " + quoteName(m_layout.name) +
                      "." + quoteName(key.name) + " ON " + quoteName(m_layout.name) + " (";
    for (std::size_t i = 0; i < key.fields.size(); ++i) {
        const auto& field = m_layout.fields.at(static_cast<std::size_t>(key.fields[i]));
        sql += (i ? ", " : "") + quoteName(field.name) + " COLLATE " + sql::collation(field);
    }
    return sql + ")";
}

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows of a query over the schema, each as its columns' text; nothing when the engine failed.
std::optional<Rows> schemaRows(const std::string& sql, const std::vector<std::string>& values) {
    Statement statement(Database::instance().handle(), sql);
    for (std::size_t i = 0; i < values.size(); ++i) {
        statement.bind(static_cast<int>(i) + 1, values[i]);
    }
    Rows rows;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int column = 0; column < statement.columnCount(); ++column) {
            row.push_back(statement.text(column));
        }
    }
    if (rc != SQLITE_DONE) {
        Database::instance().failFromEngine(rc);
        return std::nullopt;
    }
    return rows;
}

} // namespace

// The table must have the record's columns in field order; each key must be an index over exactly
// its columns with the right collation and uniqueness. A key that is missing or differs is a key
// file to rebuild.
int KeyedFile::verifySchema() {
    auto& db = Database::instance();
    const auto columns = schemaRows("SELECT name FROM pragma_table_info(?, ?)", {m_layout.name, m_layout.name});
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
        const auto index = schemaRows("SELECT \"unique\", partial FROM pragma_index_list(?, ?) WHERE name = ?",
                                      {m_layout.name, m_layout.name, key.name});
        const auto parts = schemaRows("SELECT name, coll FROM pragma_index_xinfo(?, ?) WHERE key = 1 ORDER BY seqno",
                                      {key.name, m_layout.name});
        if (!index || !parts) {
            return db.lastError().code;
        }
        Rows expectedParts;
        for (int field : key.fields) {
            const auto& column = m_layout.fields.at(static_cast<std::size_t>(field));
            expectedParts.push_back({column.name, sql::collation(column)});
        }
        if (*index != Rows{{key.unique ? "1" : "0", "0"}} || *parts != expectedParts) {
            return db.fail(errors::InvalidKeyFile);
        }
    }
    {
        // The record positions given so far are part of the keys too: without them a position
        // freed by a delete could be given to the next record added.
        const auto objects = schemaRows("SELECT count(*) FROM " + quoteName(m_layout.name) +
                                            ".sqlite_master WHERE (type = 'table' AND name = ?) OR "
                                            "(type = 'trigger' AND name = ?)",
                                        {positionTable(), positionTable() + "_INSERT"});
        if (!objects) {
            return db.lastError().code;
        }
        if (*objects != Rows{{"2"}}) {
            return db.fail(errors::InvalidKeyFile);
        }
        const auto rows =
            schemaRows("SELECT count(*) FROM " + quoteName(m_layout.name) + "." + quoteName(positionTable()), {});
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
        const auto objects = schemaRows(
            "SELECT count(*) FROM " + quoteName(m_layout.name) +
                ".sqlite_master WHERE (type = 'table' AND name IN (?, ?)) OR (type = 'trigger' AND name IN (?, ?, ?))",
            {summaryTable(), summaryByTable(), summaryTable() + "_INSERT", summaryTable() + "_DELETE",
             summaryTable() + "_UPDATE"});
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
int KeyedFile::checksBytes() {
    const auto sql = schemaRows("SELECT sql FROM " + quoteName(m_layout.name) +
                                    ".sqlite_master WHERE type = 'table' AND name = ?",
                                {m_layout.name});
    if (!sql) {
        return Database::instance().lastError().code;
    }
    return !sql->empty() && sql->front().front().find("length(CAST(") != std::string::npos ? -1 : 0;
}

std::string KeyedFile::tableDefinition(const std::string& name) const {
    std::string definition = "CREATE TABLE " + quoteName(m_layout.name) + "." + quoteName(name) + " (";
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        definition += (i ? ", " : "") + sql::columnDefinition(m_layout.fields[i]);
    }
    return definition + ")";
}

// The table made again under its own name, every record at its own position; its keys and triggers
// go with the old one and are made again by the caller.
int KeyedFile::remakeTable() {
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
                 table(),
             "DROP TABLE " + table(),
             "ALTER TABLE " + schema + "." + quoteName(building) + " RENAME TO " + quoteName(m_layout.name),
         }) {
        if (const int result = db.execute(statement)) {
            return result;
        }
    }
    return 0;
}

namespace {

// An expression of the summary over a record: "{}" is the record.
std::string over(std::string expression, const std::string& row) {
    for (std::size_t at; (at = expression.find("{}")) != std::string::npos;) {
        expression.replace(at, 2, row);
    }
    return expression;
}

} // namespace

std::string KeyedFile::summaryByTable() const {
    return m_layout.summaryField < 0
               ? std::string()
               : summaryTable() + "_BY_" + m_layout.fields.at(static_cast<std::size_t>(m_layout.summaryField)).name;
}

// The trigger that keeps the summaries as a record is added ("INSERT"), removed ("DELETE") or changed
// ("UPDATE"): the file's one row, and the row of the record's value of the summary field.
std::string KeyedFile::summaryTriggerSql(const std::string& event) const {
    const bool adds = event != "DELETE", takes = event != "INSERT";
    std::string whole, columns, values, upsert, take;
    for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
        const auto& summary = m_layout.summaries[i];
        const std::string name = quoteName(summary.name);
        const std::string sep = i ? ", " : "";
        whole += sep + name + " = " + name + (takes ? " - (" + over(summary.expression, "OLD") + ")" : "") +
                 (adds ? " + (" + over(summary.expression, "NEW") + ")" : "");
        columns += ", " + name;
        values += ", (" + over(summary.expression, "NEW") + ")";
        upsert += sep + name + " = " + name + " + excluded." + name;
        take += sep + name + " = " + name + " - (" + over(summary.expression, "OLD") + ")";
    }
    std::string body = "UPDATE " + quoteName(summaryTable()) + " SET " + whole + ";";
    if (m_layout.summaryField >= 0) {
        const std::string by = quoteName(summaryByTable());
        const std::string key = quoteName(m_layout.fields.at(static_cast<std::size_t>(m_layout.summaryField)).name);
        if (takes) {
            body += " UPDATE " + by + " SET " + take + " WHERE " + key + " = OLD." + key + ";";
        }
        if (adds) {
            body += " INSERT INTO " + by + " (" + key + columns + ") VALUES (NEW." + key + values + ") ON CONFLICT (" +
                    key + ") DO UPDATE SET " + upsert + ";";
        }
    }
    return "CREATE TRIGGER " + quoteName(m_layout.name) + "." + quoteName(summaryTable() + "_" + event) + " AFTER " +
           event + " ON " + quoteName(m_layout.name) + " BEGIN " + body + " END";
}

// The summary table with its one row, the table with a row for each value of the summary field, the
// triggers that keep them, and their figures counted afresh.
int KeyedFile::createSummary() {
    if (m_layout.summaries.empty()) {
        return 0;
    }
    auto& db = Database::instance();
    const std::string schema = quoteName(m_layout.name);
    const std::string table = quoteName(summaryTable());
    std::string columns, sums;
    for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
        const auto& summary = m_layout.summaries[i];
        const std::string sep = i ? ", " : "";
        columns += sep + quoteName(summary.name) + " INTEGER NOT NULL DEFAULT 0";
        sums += sep + "coalesce(sum(" + over(summary.expression, quoteName(m_layout.name)) + "), 0)";
    }
    std::vector<std::string> statements = {
        "DROP TABLE IF EXISTS " + schema + "." + table,
        "CREATE TABLE " + schema + "." + table + " (" + columns + ")",
        "INSERT INTO " + schema + "." + table + " SELECT " + sums + " FROM " + this->table(),
    };
    if (m_layout.summaryField >= 0) {
        const auto& field = m_layout.fields.at(static_cast<std::size_t>(m_layout.summaryField));
        const std::string by = schema + "." + quoteName(summaryByTable());
        const std::string key = quoteName(field.name);
        statements.push_back("DROP TABLE IF EXISTS " + by);
        statements.push_back("CREATE TABLE " + by + " (" + key + " COLLATE " + sql::collation(field) +
                             " PRIMARY KEY NOT NULL, " + columns + ") WITHOUT ROWID");
        statements.push_back("INSERT INTO " + by + " SELECT " + key + ", " + sums + " FROM " + this->table() +
                             " GROUP BY " + key);
    }
    for (const char* event : {"INSERT", "DELETE", "UPDATE"}) {
        statements.push_back("DROP TRIGGER IF EXISTS " + schema + "." + quoteName(summaryTable() + "_" + event));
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
int KeyedFile::createPositions() {
    auto& db = Database::instance();
    const std::string schema = quoteName(m_layout.name);
    const std::string table = schema + "." + quoteName(positionTable());
    const std::string highest = "(SELECT coalesce(max(rowid), 0) FROM " + this->table() + ")";
    const std::vector<std::string> statements = {
        "CREATE TABLE IF NOT EXISTS " + table + " (LAST_POSITION INTEGER NOT NULL)",
        "DELETE FROM " + table + " WHERE rowid <> (SELECT min(rowid) FROM " + table + ")",
        "INSERT INTO " + table + " SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM " + table + ")",
        "UPDATE " + table + " SET LAST_POSITION = max(LAST_POSITION, " + highest + ")",
        "DROP TRIGGER IF EXISTS " + schema + "." + quoteName(positionTable() + "_INSERT"),
        "CREATE TRIGGER " + schema + "." + quoteName(positionTable() + "_INSERT") + " AFTER INSERT ON " +
            quoteName(m_layout.name) + " BEGIN UPDATE " + quoteName(positionTable()) +
            " SET LAST_POSITION = NEW.rowid WHERE LAST_POSITION < NEW.rowid; END",
    };
    for (const auto& statement : statements) {
        if (const int result = db.execute(statement)) {
            return result;
        }
    }
    return 0;
}

int KeyedFile::open(int accessMode) {
    auto& db = Database::instance();
    db.clearError();
    if (m_open) {
        return db.fail(errors::FileAlreadyOpen);
    }
    if (!isPlainName(m_layout.name)) {
        return db.fail(errors::BadName);
    }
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
    m_open = true;
    ++m_generation;
    m_cursor = Cursor{};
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
int KeyedFile::create() {
    auto& db = Database::instance();
    db.clearError();
    if (!isPlainName(m_layout.name)) {
        return db.fail(errors::BadName);
    }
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

bool KeyedFile::exists() const {
    std::error_code ec;
    return std::filesystem::exists(path(), ec);
}

int KeyedFile::close() {
    if (!m_attached) {
        return Database::instance().fail(errors::FileNotOpen);
    }
    detach();
    return 0;
}

int KeyedFile::rebuildKeys() {
    auto& db = Database::instance();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    m_statements.clear();
    m_sequence.reset();
    m_sequenceViewKey = -2;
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
    result = db.commit();
    ++m_generation;
    return result;
}

int KeyedFile::send(std::string_view option) {
    constexpr std::string_view recover = "Recover=";
    if (option.substr(0, recover.size()) != recover) {
        return 0; // options this layer does not know are ignored
    }
    const auto digits = option.substr(recover.size());
    int seconds = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (ec == std::errc() && end == digits.data() + digits.size() && seconds >= 0) {
        Database::instance().setLockWait(static_cast<std::int64_t>(seconds) * 1000);
    }
    return 0;
}

} // namespace runtime
