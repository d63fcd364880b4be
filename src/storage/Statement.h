// SPDX-License-Identifier: GPL-3.0-or-later
// A prepared statement of the data folder's engine: values are always bound, never spliced into the
// SQL text.
#pragma once

#include "storage/Driver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

class Statement {
public:
    Statement() = default;
    explicit Statement(std::string sql); // prepared by the data folder's driver
    Statement(Statement&& other) noexcept = default;
    Statement& operator=(Statement&& other) noexcept = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() = default;

    bool valid() const { return m_stmt && m_stmt->valid(); }
    const std::string& sql() const { return m_sql; }

    void bind(int index, const FieldValue& value) { m_stmt->bind(index, value); } // 1-based
    Step step() { return m_stmt->step(); }
    // Records why the statement failed (its prepare or its last step) and returns the error's number.
    StorageResult fail();
    // Steps a statement that gives no rows: no error, or the one recorded.
    StorageResult run();
    void reset() {
        if (m_stmt) {
            m_stmt->reset();
        }
    }
    void sendAhead() {
        if (m_stmt) {
            m_stmt->sendAhead();
        }
    }
    void planWithValues() {
        if (m_stmt) {
            m_stmt->planWithValues();
        }
    }

    int columnCount() const { return m_stmt->columnCount(); }
    bool isNull(int column) const { return m_stmt->isNull(column); }
    FieldValue value(int column) const; // integers as integers, everything else as text
    std::int64_t integer(int column) const { return m_stmt->integer(column); }
    std::string text(int column) const { return m_stmt->text(column); }
    std::string_view textView(int column) const { return m_stmt->textView(column); } // until the next step
    // False for a null column, else its value: as textView() and integer() give it.
    bool textOrNull(int column, std::string_view& text) const { return m_stmt->textOrNull(column, text); }
    bool integerOrNull(int column, std::int64_t& value) const { return m_stmt->integerOrNull(column, value); }
    std::int64_t changes() const { return m_stmt->changes(); }

private:
    std::unique_ptr<PreparedStatement> m_stmt;
    std::string m_sql;
};

// The rows of a query that takes text values (the schema's, the catalogue's), each as its columns'
// text, a null as ""; nothing when the engine failed, with the error recorded.
using TextRows = std::vector<std::vector<std::string>>;
std::optional<TextRows> textRows(const std::string& sql, const std::vector<std::string>& values);
// The rows of a statement bound already, stepped to its end; nullopt on an error (in lastError()).
std::optional<TextRows> textRows(Statement& statement);

} // namespace runtime
