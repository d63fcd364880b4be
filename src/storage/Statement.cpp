// SPDX-License-Identifier: GPL-3.0-or-later
// Prepared statements and the names every driver shares.
#include "storage/Statement.h"

#include "storage/Database.h"

#include <utility>

namespace runtime {

// Prepares SQL through the data folder's driver and collects query results as text. A statement is
// prepared on construction, bound, then stepped until it gives Done; any other end goes through
// fail(), which records the error.
Statement::Statement(std::string sql) : m_sql(std::move(sql)) {
    m_stmt = Database::instance().driver().prepare(m_sql);
}

StorageResult Statement::fail() {
    // A default-constructed statement has no driver statement to ask, so the error is recorded
    // here with system code 0.
    if (!m_stmt) {
        return Database::instance().failWith(errors::SystemError, 0, "No statement was prepared");
    }
    return m_stmt->fail();
}

StorageResult Statement::run() {
    if (!valid()) {
        return fail();
    }
    // A row counts as a failure here too: only Done gives an empty result.
    return step() == Step::Done ? StorageResult{} : fail();
}

FieldValue Statement::value(int column) const {
    return m_stmt->value(column);
}

std::optional<TextRows> textRows(const std::string& sql, const std::vector<std::string>& values) {
    // Declared before the statement, so the turn outlasts it.
    const TurnHold turn(Database::instance().turn());
    // On an error the caller reads it in lastError().
    Statement statement(sql);
    if (!statement.valid()) {
        (void)statement.fail();
        return std::nullopt;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Parameters count from 1: values[0] binds to parameter 1.
        statement.bind(static_cast<int>(i) + 1, values[i]);
    }
    return textRows(statement);
}

std::optional<TextRows> textRows(Statement& statement) {
    TextRows rows;
    Step rc;
    while ((rc = statement.step()) == Step::Row) {
        auto& row = rows.emplace_back();
        for (int column = 0; column < statement.columnCount(); ++column) {
            row.push_back(statement.isNull(column) ? std::string() : statement.text(column));
        }
    }
    if (rc != Step::Done) {
        (void)statement.fail();
        // Rows read before the error are dropped; a query that finds nothing gives an empty list
        // instead.
        return std::nullopt;
    }
    return rows;
}

std::string positionTable(const RecordLayout& layout) {
    return layout.name + "_POSITION";
}

} // namespace runtime
