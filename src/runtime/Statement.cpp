// Prepared statements.
#include "runtime/Statement.h"

#include <sqlite3.h>
#include <utility>

namespace runtime {

// Carries one SQLite statement through its life: compile, bind, step, read the row's columns,
// reset for another run, finalize. A handle has one owner, so a move leaves the source null, and a
// failed compile leaves a null handle beside its result code. Step counts the rows it delivers,
// and takeStats hands that count over with the engine's own counters, ready to be summed.
StepStats& StepStats::operator+=(const StepStats& other) {
    vmSteps += other.vmSteps;
    fullScanSteps += other.fullScanSteps;
    sorts += other.sorts;
    rows += other.rows;
    return *this;
}

Statement::Statement(sqlite3* db, std::string sql) : m_sql(std::move(sql)) {
    m_prepareResult = sqlite3_prepare_v3(db, m_sql.c_str(), static_cast<int>(m_sql.size()), SQLITE_PREPARE_PERSISTENT,
                                         &m_stmt, nullptr);
    // SQL that is empty or only a comment compiles to SQLITE_OK with a null handle, so valid() and
    // prepareResult() can differ.
    if (m_prepareResult != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_prepareResult(other.m_prepareResult), m_rows(other.m_rows),
      m_sql(std::move(other.m_sql)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_prepareResult = other.m_prepareResult;
        m_rows = other.m_rows;
        m_sql = std::move(other.m_sql);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const FieldValue& value) {
    if (std::holds_alternative<std::int64_t>(value)) {
        sqlite3_bind_int64(m_stmt, index, std::get<std::int64_t>(value));
    } else {
        const auto& text = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the caller's value may be gone before
        // step().
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

int Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        ++m_rows;
    }
    return rc;
}

void Statement::reset() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        // sqlite3_reset keeps the bindings; once cleared, a parameter not bound again is NULL.
        sqlite3_clear_bindings(m_stmt);
    }
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

FieldValue Statement::value(int column) const {
    if (sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER) {
        return std::int64_t{sqlite3_column_int64(m_stmt, column)};
    }
    // A NULL column comes out as an empty string.
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

StepStats Statement::takeStats() {
    StepStats stats;
    // The last argument, 1, zeroes the engine's counter after reading, as the exchange below does
    // for m_rows.
    stats.vmSteps = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
    stats.fullScanSteps = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    stats.sorts = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_SORT, 1);
    stats.rows = std::exchange(m_rows, 0);
    return stats;
}

} // namespace runtime
