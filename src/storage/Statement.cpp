// Prepared statements and the names every driver shares.
#include "storage/Statement.h"

#include "storage/Database.h"

#include <utility>

namespace runtime {

StepStats& StepStats::operator+=(const StepStats& other) {
    vmSteps += other.vmSteps;
    fullScanSteps += other.fullScanSteps;
    sorts += other.sorts;
    rows += other.rows;
    return *this;
}

Statement::Statement(std::string sql) : m_sql(std::move(sql)) {
    m_stmt = Database::instance().driver().prepare(m_sql);
}

FieldValue Statement::value(int column) const {
    if (m_stmt->isInteger(column)) {
        return std::int64_t{m_stmt->integer(column)};
    }
    return m_stmt->text(column);
}

std::optional<TextRows> textRows(const std::string& sql, const std::vector<std::string>& values) {
    Statement statement(sql);
    for (std::size_t i = 0; i < values.size(); ++i) {
        statement.bind(static_cast<int>(i) + 1, values[i]);
    }
    TextRows rows;
    int rc;
    while ((rc = statement.step()) == step::Row) {
        auto& row = rows.emplace_back();
        for (int column = 0; column < statement.columnCount(); ++column) {
            row.push_back(statement.isNull(column) ? std::string() : statement.text(column));
        }
    }
    if (rc != step::Done) {
        Database::instance().failFromEngine(rc);
        return std::nullopt;
    }
    return rows;
}

std::string positionTable(const RecordLayout& layout) {
    return layout.name + "_POSITION";
}

std::string summaryTable(const RecordLayout& layout) {
    return layout.name + "_SUMMARY";
}

std::string summaryByTable(const RecordLayout& layout) {
    return layout.summaryField < 0
               ? std::string()
               : summaryTable(layout) + "_BY_" + layout.fields.at(static_cast<std::size_t>(layout.summaryField)).name;
}

std::string summaryOver(std::string expression, const std::string& row) {
    for (std::size_t at; (at = expression.find("{}")) != std::string::npos;) {
        expression.replace(at, 2, row);
    }
    return expression;
}

} // namespace runtime
