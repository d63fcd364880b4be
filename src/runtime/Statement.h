// A prepared SQLite statement: values are always bound, never spliced into the SQL text.
#pragma once

#include "runtime/Picture.h"

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace runtime {

// What the engine did for a statement: virtual-machine steps, rows stepped in full scans, sorts.
struct StepStats {
    std::int64_t vmSteps = 0;
    std::int64_t fullScanSteps = 0;
    std::int64_t sorts = 0;
    std::int64_t rows = 0;
    StepStats& operator+=(const StepStats& other);
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool valid() const { return m_stmt != nullptr; }
    int prepareResult() const { return m_prepareResult; }
    const std::string& sql() const { return m_sql; }

    void bind(int index, const FieldValue& value); // 1-based
    int step();                                    // the engine's result code: SQLITE_ROW, SQLITE_DONE or an error
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    FieldValue value(int column) const; // integers as integers, everything else as text
    std::int64_t integer(int column) const;
    std::string text(int column) const;

    StepStats takeStats(); // what the engine did since the last call

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepareResult = 0;
    std::int64_t m_rows = 0;
    std::string m_sql;
};

} // namespace runtime
