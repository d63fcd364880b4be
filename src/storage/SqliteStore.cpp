// SPDX-License-Identifier: GPL-3.0-or-later
// Record files on SQLite: attaching, opening, creating and checking a file, its keys, its record
// positions and its summary, and the purge of a range.
#include "storage/SqliteStore.h"

#include "core/Wait.h"
#include "storage/Database.h"
#include "storage/Integrity.h"
#include "storage/KeyedFile.h"
#include "storage/SqlCodec.h"
#include "storage/SqliteDriver.h"
#include "storage/Statement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace runtime {

namespace {

using Rows = TextRows;

// Each column refuses what its field could not hold, so that no writer can store a value that the
// record would show cut, zeroed or emptied: text of more characters than the field holds or with a
// control character, a number of more digits, anything but a real calendar date in ISO form or ''. A
// date is real when the engine's date arithmetic gives it back unchanged ('1999-02-30' comes back as
// March 2nd). The engine's length() and GLOB stop at a NUL, so a NUL is looked for on its own; files
// made before text refused controls open as they are.
std::string columnDefinition(const FieldSpec& field) {
    const std::string name = quoteName(field.name);
    switch (field.kind) {
    case FieldKind::Text:
        return name + " TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (typeof(" + name + ") = 'text' AND length(" +
               name + ") <= " + std::to_string(field.characters) + " AND instr(" + name + ", char(0)) = 0 AND " + name +
               " NOT GLOB ('*[' || char(1) || '-' || char(31) || char(127) || ']*'))";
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

} // namespace

std::string SqliteStore::collation(const FieldSpec& field) {
    return field.kind == FieldKind::Text ? "NOCASE" : "BINARY";
}

SqliteStore::SqliteStore(KeyedFile& file)
    : m_file(file), m_layout(file.layout()), m_summary(m_layout), m_schema(quoteName(m_layout.name)),
      m_table(m_schema + "." + quoteName(m_layout.name)) {}

// A store let go of without a close (its file's owner is gone) can tell nobody of an error.
SqliteStore::~SqliteStore() {
    (void)detach();
}

std::string SqliteStore::path() const {
    return SqliteDriver::fileName(m_layout);
}

// The new record's position lies above every position given before, even one whose record is gone.
std::string SqliteStore::insertSql() const {
    std::string sql = "INSERT INTO " + m_table + " (rowid";
    std::string values = "(SELECT max(coalesce((SELECT max(LAST_POSITION) FROM " + m_schema + "." +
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

// A file that an earlier close could not let go of (it was closed inside a transaction) is let go of
// first, so that it can be attached again under its name.
StorageResult SqliteStore::attach(const std::string& file, bool create, bool readOnly) {
    const auto attached = textRows("SELECT count(*) FROM pragma_database_list WHERE name = ?", {m_layout.name});
    if (!attached) {
        return Database::instance().lastResult();
    }
    if (*attached != Rows{{"0"}}) {
        if (const auto failed = Database::instance().execute("DETACH DATABASE " + m_schema)) {
            return failed;
        }
    }
    Statement statement("ATTACH DATABASE ? AS " + m_schema);
    // The name is a plain name (checked by the callers), so the URI needs no escaping.
    const std::string uri = "file:" + file +
                            (create     ? "?mode=rwc"
                             : readOnly ? (m_immutable ? "?mode=ro&immutable=1" : "?mode=ro")
                                        : "?mode=rw");
    statement.bind(1, uri);
    if (const auto failed = statement.run()) {
        return failed;
    }
    m_attached = true;
    Database::instance().attached();
    return {};
}

// The file is let go of either way: when the engine refuses to detach it (inside a transaction), it
// stays attached to the connection until the next attach of its name or the end of the connection.
StorageResult SqliteStore::detach() {
    if (!m_attached) {
        return {};
    }
    const StorageResult result = Database::instance().execute("DETACH DATABASE " + m_schema);
    static_cast<SqliteDriver&>(Database::instance().driver()).connection().unwatch(m_layout.name);
    m_attached = false;
    Database::instance().detached();
    return result;
}

std::string SqliteStore::createIndexSql(const KeySpec& key) const {
    std::string sql = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " + m_schema + "." +
                      quoteName(key.name) + " ON " + quoteName(m_layout.name) + " (";
    for (std::size_t i = 0; i < key.fields.size(); ++i) {
        const auto& field = m_layout.fields.at(static_cast<std::size_t>(key.fields[i]));
        sql += (i ? ", " : "") + quoteName(field.name) + " COLLATE " + collation(field);
    }
    return sql + ")";
}

// The table must have the record's columns in field order; each key must be an index over exactly
// its columns with the right collation and uniqueness. A key that is missing or differs is a key
// file to rebuild.
StorageResult SqliteStore::verifySchema() {
    auto& db = Database::instance();
    const auto columns = textRows("SELECT name FROM pragma_table_info(?, ?)", {m_layout.name, m_layout.name});
    if (!columns) {
        return db.lastResult();
    }
    Rows expectedColumns;
    for (const auto& field : m_layout.fields) {
        expectedColumns.push_back({field.name});
    }
    if (*columns != expectedColumns) {
        return db.fail(errors::InvalidRecordDeclaration);
    }
    const auto old = countsBytes();
    if (!old) {
        return db.lastResult();
    }
    if (*old) {
        return db.fail(errors::InvalidKeyFile);
    }
    if (const auto failed = verifyKeys()) {
        return failed;
    }
    return verifyTriggers();
}

StorageResult SqliteStore::verifyKeys() {
    auto& db = Database::instance();
    for (const auto& key : m_layout.keys) {
        const auto index = textRows("SELECT \"unique\", partial FROM pragma_index_list(?, ?) WHERE name = ?",
                                    {m_layout.name, m_layout.name, key.name});
        const auto parts = textRows("SELECT name, coll FROM pragma_index_xinfo(?, ?) WHERE key = 1 ORDER BY seqno",
                                    {key.name, m_layout.name});
        if (!index || !parts) {
            return db.lastResult();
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
    return {};
}

// The record positions given so far are part of the keys too: without them a position freed by a
// delete could be given to the next record added. So are the summary and the triggers that keep it:
// without them the figures would drift, so a missing one is repaired like a key.
StorageResult SqliteStore::verifyTriggers() {
    auto& db = Database::instance();
    const std::string master = m_schema + ".sqlite_master";
    const auto objects = textRows("SELECT count(*) FROM " + master +
                                      " WHERE (type = 'table' AND name = ?) OR (type = 'trigger' AND name = ?)",
                                  {positionTable(m_layout), positionTable(m_layout) + "_INSERT"});
    if (!objects) {
        return db.lastResult();
    }
    if (*objects != Rows{{"2"}}) {
        return db.fail(errors::InvalidKeyFile);
    }
    const auto rows = textRows("SELECT count(*) FROM " + m_schema + "." + quoteName(positionTable(m_layout)), {});
    if (!rows) {
        return db.lastResult();
    }
    if (*rows != Rows{{"1"}}) {
        return db.fail(errors::InvalidKeyFile);
    }
    if (m_summary.empty()) {
        return {};
    }
    std::vector<std::string> names = {m_summary.table(), m_summary.byTable()};
    std::string marks;
    for (const char* event : SummaryEvents) {
        names.push_back(m_summary.trigger(event));
        marks += marks.empty() ? "?" : ", ?";
    }
    const std::string count = "SELECT count(*) FROM " + master +
                              " WHERE (type = 'table' AND name IN (?, ?)) OR (type = 'trigger' AND name IN (" + marks +
                              ") AND instr(sql, ?) > 0)";
    names.push_back("");
    const auto summary = textRows(count, names);
    if (!summary) {
        return db.lastResult();
    }
    const std::size_t expected = std::size(SummaryEvents) + (m_summary.byField() ? 2 : 1);
    if (*summary != Rows{{std::to_string(expected)}}) {
        return db.fail(errors::InvalidKeyFile);
    }
    // A file made before the summary had its groups lacks their table, and its triggers do not keep them:
    // they are made once the file's check has found it sound, as its find index is (buildFindIndex), with
    // no question.
    m_groupsMissing = false;
    if (m_summary.keys()) {
        names[1] = m_summary.groupTable();
        names.back() = m_summary.groupTable();
        const auto groups = textRows(count, names);
        if (!groups) {
            return db.lastResult();
        }
        m_groupsMissing = *groups != Rows{{std::to_string(std::size(SummaryEvents) + 2)}};
    }
    return {};
}

// A file made when the text columns' checks counted bytes refuses text of as many characters as the
// field holds in most scripts: its table is made again with the checks of today. Nothing on an error.
std::optional<bool> SqliteStore::countsBytes() {
    const auto sql =
        textRows("SELECT sql FROM " + m_schema + ".sqlite_master WHERE type = 'table' AND name = ?", {m_layout.name});
    if (!sql) {
        return std::nullopt;
    }
    return !sql->empty() && sql->front().front().find("length(CAST(") != std::string::npos;
}

std::string SqliteStore::tableDefinition(const std::string& name) const {
    std::string definition = "CREATE TABLE " + m_schema + "." + quoteName(name) + " (";
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        definition += (i ? ", " : "") + columnDefinition(m_layout.fields[i]);
    }
    return definition + ")";
}

// The table made again under its own name, every record at its own position; its keys and triggers
// go with the old one and are made again by the caller. The records go over in runs in position order,
// so that a large file reports its progress as it goes: the copy is the first half of the work, the
// keys made again the second.
StorageResult SqliteStore::remakeTable(std::int64_t& entries) {
    auto& db = Database::instance();
    const std::string building = m_schema + "." + quoteName(m_layout.name + "_REMADE");
    std::string columns = "rowid", values = "rowid";
    for (const auto& field : m_layout.fields) {
        columns += ", " + quoteName(field.name);
        // An old file may hold control characters, which the new table refuses: they become spaces.
        values +=
            field.kind == FieldKind::Text ? ", spaced(" + quoteName(field.name) + ")" : ", " + quoteName(field.name);
    }
    if (const auto failed =
            db.executeAll({"DROP TABLE IF EXISTS " + building, tableDefinition(m_layout.name + "_REMADE")})) {
        return failed;
    }
    const auto total = textRows("SELECT count(*) FROM " + m_table, {});
    if (!total) {
        return db.lastResult();
    }
    entries = std::stoll(total->front().front());
    const std::int64_t whole = std::max<std::int64_t>(1, entries);
    constexpr std::int64_t kRun = 50000;
    Statement copy("INSERT INTO " + building + " (" + columns + ") SELECT " + values + " FROM " + m_table +
                   " WHERE rowid > ? ORDER BY rowid LIMIT " + std::to_string(kRun));
    Statement last("SELECT max(rowid) FROM " + building);
    std::int64_t done = 0, after = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        copy.bind(1, after);
        const StorageResult copied = copy.run();
        const std::int64_t added = copied ? 0 : copy.changes();
        copy.reset();
        if (copied) {
            return copied;
        }
        if (added == 0) {
            break;
        }
        if (last.step() != Step::Row) {
            return last.fail();
        }
        after = last.integer(0);
        last.reset();
        done += added;
        db.progress(done, static_cast<int>(std::min<std::int64_t>(50, done * 50 / whole)));
        // Between two runs too the event loop runs now and then, whoever shows the progress; a thread ended
        // meanwhile goes on ending at the next statement, its transaction rolled back.
        (void)breathe();
    }
    return db.executeAll({
        "DROP TABLE " + m_table,
        "ALTER TABLE " + building + " RENAME TO " + quoteName(m_layout.name),
    });
}

// The highest position ever given to a record, kept by a trigger on every insert, whoever makes it.
// Records added here take the next position above it, so that a position, once given, never names
// another record: a station holding a record that another station deleted finds it gone, never a
// newcomer in its place. Made afresh, the mark starts at the highest position in the file; a mark
// already there is kept.
StorageResult SqliteStore::createPositions() {
    const std::string table = m_schema + "." + quoteName(positionTable(m_layout));
    const std::string highest = "(SELECT coalesce(max(rowid), 0) FROM " + m_table + ")";
    return Database::instance().executeAll({
        "CREATE TABLE IF NOT EXISTS " + table + " (LAST_POSITION INTEGER NOT NULL)",
        "DELETE FROM " + table + " WHERE rowid <> (SELECT min(rowid) FROM " + table + ")",
        "INSERT INTO " + table + " SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM " + table + ")",
        "UPDATE " + table + " SET LAST_POSITION = max(LAST_POSITION, " + highest + ")",
        "DROP TRIGGER IF EXISTS " + m_schema + "." + quoteName(positionTable(m_layout) + "_INSERT"),
        "CREATE TRIGGER " + m_schema + "." + quoteName(positionTable(m_layout) + "_INSERT") + " AFTER INSERT ON " +
            quoteName(m_layout.name) + " BEGIN UPDATE " + quoteName(positionTable(m_layout)) +
            " SET LAST_POSITION = NEW.rowid WHERE LAST_POSITION < NEW.rowid; END",
    });
}

StorageResult SqliteStore::open(int accessMode) {
    auto& db = Database::instance();
    db.clearError();
    if (!m_attached) {
        prepareOpen();
    }
    if (!exists()) {
        return db.fail(errors::FileNotFound);
    }
    const bool readOnly = (accessMode & 0x0F) == mode::ReadOnly || m_readOnly != ReadOnlyCause::Writable;
    const auto present = sideFilesPresent();
    if (!m_attached) {
        if (const auto failed = attach(path(), false, readOnly)) {
            removeSideFilesMade(present);
            return failed;
        }
    }
    // The file is read before anything is written to it, so that a file refused (an empty one, another
    // program's database) is left exactly as it was.
    StorageResult result = verifySchema();
    if (!readOnly && (!result || result == errors::InvalidKeyFile)) {
        const StorageResult checked = result;
        result = db.execute("PRAGMA " + m_schema + ".journal_mode = WAL");
        if (!result) {
            result = db.execute("PRAGMA " + m_schema + ".synchronous = FULL");
        }
        if (!result && (accessMode & 0xF0) == mode::DenyAll) {
            result = db.execute("PRAGMA " + m_schema + ".locking_mode = EXCLUSIVE");
        }
        if (!result) {
            result = checked;
        }
    }
    if (result && result != errors::InvalidKeyFile) {
        // The refusal is what the caller is told; a detach that fails as well keeps nothing open.
        const StorageError error = db.lastError();
        (void)detach();
        removeSideFilesMade(present);
        db.setError(error);
        return result;
    }
    if (!readOnly) {
        watchOpened();
    }
    m_openedReadOnly = readOnly;
    if (!result) {
        result = checkFindIndex();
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

StorageResult failFromSystem(int systemErrno) {
    return Database::instance().failWith(errors::SystemError, systemErrno, std::strerror(systemErrno));
}

// Gives the finished file its name in one step, and never over a file that another copy of the
// program put there first: that one is kept, and this one reports access denied.
StorageResult moveIntoPlace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    int failure = errno;
    if (failure == EINVAL || failure == ENOSYS || failure == ENOTSUP) {
        // A file system without that kind of rename: a second name is just as atomic.
        failure = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (failure == EEXIST) {
        return Database::instance().fail(errors::AccessDenied);
    }
    return failure == 0 ? StorageResult{} : failFromSystem(failure);
}

} // namespace

// The file is built under a name of its own in the same folder and moved into place only when its
// tables, keys and summary are committed, so that another copy of the program starting at the same
// moment never opens a file half made: it finds no file, or the finished one.
StorageResult SqliteStore::create() {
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
    std::filesystem::path folder = std::filesystem::path(path()).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        return db.fail(errors::AccessDenied);
    }
    const std::string building = path() + ".new-" + std::to_string(::getpid());
    removeDatabaseFiles(building);
    // The engine makes a new file readable by everyone (0644), whatever the process's mask. Made here
    // first, empty (which the engine takes for a new database), it has the mode the mask gives, and its
    // journals take the file's: the user's alone in a folder of their own, the group's too in a shared one.
    if (const int made = ::open(building.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); made >= 0) {
        ::close(made);
    }
    if (const auto failed = attach(building, true, false)) {
        return failed;
    }
    StorageResult result = build();
    StorageError error = db.lastError();
    // Detaching the last connection to it checkpoints its journal into the file itself: a file not
    // detached is not whole without its journal, and is not moved into place.
    if (const auto detached = detach(); detached && !result) {
        result = detached;
        error = db.lastError();
    }
    if (!result) {
        result = moveIntoPlace(building, path());
        error = db.lastError();
        if (!result) {
            result = settle();
            error = db.lastError();
        }
    }
    removeDatabaseFiles(building);
    db.setError(error);
    return result;
}

// The new file's table, keys, positions and summary, in one transaction.
StorageResult SqliteStore::build() {
    auto& db = Database::instance();
    if (const auto failed = db.execute("PRAGMA " + m_schema + ".journal_mode = WAL")) {
        return failed;
    }
    if (const auto failed = db.begin()) {
        return failed;
    }
    StorageResult result = db.execute(tableDefinition(m_layout.name));
    for (const auto& key : m_layout.keys) {
        if (!result) {
            result = db.execute(createIndexSql(key));
        }
    }
    if (!result) {
        result = createPositions();
    }
    if (!result) {
        result = createSummary();
    }
    if (!result) {
        result = createFindIndex(false);
    }
    return db.end(result);
}

// A file that cannot be opened where it now lies (its journal cannot be made there) is no file made:
// it goes again.
StorageResult SqliteStore::settle() {
    auto& db = Database::instance();
    StorageResult result = attach(path(), false, false);
    if (!result) {
        result = db.execute("SELECT count(*) FROM " + m_schema + ".sqlite_master");
        const StorageError error = db.lastError();
        const StorageResult detached = detach();
        if (!result && detached) {
            result = detached;
        } else {
            db.setError(error);
        }
    }
    if (result) {
        removeDatabaseFiles(path());
    }
    return result;
}

std::shared_ptr<IntegrityCheck> SqliteStore::check(std::function<void()> done) {
    return IntegrityCheck::start(path(), m_immutable, std::move(done));
}

bool SqliteStore::exists() {
    std::error_code ec;
    return std::filesystem::exists(path(), ec);
}

StorageResult SqliteStore::close() {
    return detach();
}

StorageResult SqliteStore::rebuildKeys() {
    auto& db = Database::instance();
    if (const auto failed = db.begin()) {
        return failed;
    }
    const auto old = countsBytes();
    StorageResult result = old ? StorageResult{} : db.lastResult();
    const bool remade = !result && *old;
    std::int64_t entries = 0;
    if (remade) {
        result = remakeTable(entries);
    }
    for (std::size_t i = 0; i < m_layout.keys.size(); ++i) {
        const auto& key = m_layout.keys[i];
        if (!result) {
            result = db.execute("DROP INDEX IF EXISTS " + m_schema + "." + quoteName(key.name));
        }
        if (!result) {
            result = db.execute(createIndexSql(key));
        }
        if (!result && remade) {
            db.progress(entries, static_cast<int>(50 + 50 * (i + 1) / m_layout.keys.size()));
        }
    }
    if (!result) {
        result = createPositions();
    }
    if (!result) {
        result = createSummary();
    }
    if (!result && !findFields().empty()) {
        result = createFindIndex(false);
    }
    return db.end(result);
}

} // namespace runtime
