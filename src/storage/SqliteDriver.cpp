// The embedded engine's connection and its statements: preparing, stepping, its result codes mapped
// to the layer's errors, transactions, and the dialect of its seeks and plans.
#include "storage/SqliteDriver.h"

#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/SqliteStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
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
        m_result = sqlite3_prepare_v3(m_connection->db, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
        if (m_result != SQLITE_OK) {
            m_failure = m_connection->error(m_result);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    bool valid() const override { return m_stmt != nullptr; }
    void bind(int index, const FieldValue& value) override {
        if (std::holds_alternative<std::int64_t>(value)) {
            sqlite3_bind_int64(m_stmt, index, std::get<std::int64_t>(value));
        } else {
            const auto& text = std::get<std::string>(value);
            sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }
    Step step() override {
        m_result = sqlite3_step(m_stmt);
        if (m_result == SQLITE_ROW) {
            return Step::Row;
        }
        if (m_result == SQLITE_DONE) {
            m_changes = sqlite3_changes64(m_connection->db);
            return Step::Done;
        }
        m_failure = m_connection->error(m_result);
        return Step::Failed;
    }
    // The error as the engine gave it when the statement failed: a later statement's would differ.
    StorageResult fail() override {
        if (m_failure.code == errors::NoError) {
            m_failure = m_connection->error(m_result); // one that has not failed: the engine's last word on it
        }
        Database::instance().setError(m_failure);
        return m_failure.code;
    }
    // A statement that could not be prepared (a damaged schema) has nothing to reset.
    void reset() override {
        if (m_stmt) {
            auto& stats = m_connection->stats;
            stats.vmSteps += sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
            stats.fullScanSteps += sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
            stats.sorts += sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_SORT, 1);
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
        m_failure = {};
    }
    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    bool isInteger(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER; }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const override {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    std::int64_t changes() const override { return m_changes; }

private:
    std::shared_ptr<SqliteConnection> m_connection;
    sqlite3_stmt* m_stmt = nullptr;
    int m_result = SQLITE_OK;
    StorageError m_failure;
    std::int64_t m_changes = 0;
};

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

StorageError SqliteConnection::error(int rc) const {
    const auto mapped = [](Errc code, int systemCode = 0, std::string systemText = {}) {
        return StorageError{code, errorText(code), systemCode, std::move(systemText)};
    };
    const int primary = rc & 0xFF;
    const int systemErrno = sqlite3_system_errno(db);
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return mapped(errors::AccessDenied);
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            return mapped(errors::DuplicateKey);
        }
        break;
    case SQLITE_CANTOPEN:
        if (systemErrno == ENOENT) {
            return mapped(errors::FileNotFound);
        }
        if (systemErrno == EACCES || systemErrno == EPERM) {
            return mapped(errors::AccessDenied);
        }
        break;
    default:
        if (rc == SQLITE_CORRUPT_INDEX) {
            return mapped(errors::InvalidKeyFile);
        }
        break;
    }
    if (systemErrno != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL)) {
        return mapped(errors::SystemError, systemErrno, std::strerror(systemErrno));
    }
    return mapped(errors::SystemError, rc, sqlite3_errmsg(db));
}

StorageResult SqliteConnection::fail(int rc) {
    StorageError failure = error(rc);
    const Errc code = failure.code;
    Database::instance().setError(std::move(failure));
    return code;
}

SqliteDriver::SqliteDriver() : m_connection(std::make_shared<SqliteConnection>()) {}

std::unique_ptr<PreparedStatement> SqliteDriver::prepare(const std::string& sql) {
    return std::make_unique<SqliteStatement>(m_connection, sql);
}

StorageResult SqliteDriver::execute(std::string_view sql) {
    const std::string text(sql);
    const int rc = sqlite3_exec(m_connection->db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return m_connection->fail(rc);
    }
    return {};
}

StorageResult SqliteDriver::begin() {
    return execute("BEGIN IMMEDIATE");
}

// A commit that fails leaves no transaction behind: the error is the commit's, whatever the rollback says.
StorageResult SqliteDriver::commit() {
    const StorageResult result = execute("COMMIT");
    if (result && inTransaction()) {
        sqlite3_exec(m_connection->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return result;
}

StorageResult SqliteDriver::rollback() {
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

// The comparison split into statements that each search the index exactly: (k1 = v1 AND k2 = v2 AND
// rowid > r), then (k1 = v1 AND k2 > v2), then (k1 > v1). A comparison of the columns as one row,
// (k1, k2, rowid) > (v1, v2, r), would be one statement, but SQLite 3.40 searches the index only by
// the key's own columns in it and not by the row id after them: it steps through every record that
// shares the key's values, all of a page's worth of duplicates and more.
std::vector<KeyCondition> SqliteDriver::seek(const std::vector<std::string>& columns,
                                             const std::vector<FieldValue>& values, const std::string& op) const {
    const std::string strict = op.substr(0, 1);
    std::vector<KeyCondition> conditions;
    const auto add = [&](std::size_t last, const std::string& comparison) {
        KeyCondition condition;
        for (std::size_t i = 0; i < last; ++i) {
            condition.where += columns.at(i) + " = ? AND ";
            condition.binds.push_back(values.at(i));
        }
        condition.where += columns.at(last) + " " + comparison + " ?";
        condition.binds.push_back(values.at(last));
        conditions.push_back(std::move(condition));
    };
    add(columns.size() - 1, op);
    for (std::size_t level = columns.size() - 1; level-- > 0;) {
        add(level, strict);
    }
    return conditions;
}

std::vector<std::string> SqliteDriver::plan(const std::string& sql, const std::vector<FieldValue>&) {
    std::vector<std::string> lines;
    SqliteStatement explain(m_connection, "EXPLAIN QUERY PLAN " + sql);
    if (!explain.valid()) {
        lines.push_back("error: " + sql);
        return lines;
    }
    while (explain.step() == Step::Row) {
        lines.push_back(explain.text(3));
    }
    return lines;
}

std::unique_ptr<FileStore> SqliteDriver::store(KeyedFile& file) {
    return std::make_unique<SqliteStore>(file);
}

StepStats SqliteDriver::takeStats() {
    return std::exchange(m_connection->stats, StepStats{});
}

} // namespace runtime
