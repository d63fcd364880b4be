// SPDX-License-Identifier: GPL-3.0-or-later
// Page reads by key seeks. A seek compares the key's columns (the position last) with the values of
// a position or of a key; the driver turns the comparison into the statements its engine searches
// the key's index by, run in turn until the page is full.
#include "storage/View.h"

#include "storage/Database.h"
#include "storage/SqlCodec.h"

#include <algorithm>
#include <utility>

namespace runtime {

bool Seek::forward() const {
    switch (kind) {
    case Kind::First:
    case Kind::After:
    case Kind::AtOrAfter:
    case Kind::AtOrAfterValues:
        return true;
    default:
        return false;
    }
}

View::View(const KeyedFile& primary, int key) : m_primary(primary), m_key(key) {}

void View::join(const KeyedFile& file, int key, std::vector<int> linkFields) {
    m_joins.push_back(Joined{&file, key, std::move(linkFields)});
    m_statements.clear();
}

void View::setRange(FieldValue low, FieldValue high) {
    const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(0)));
    m_range.emplace(sql::toColumn(field, low), sql::toColumn(field, high));
}

void View::clearRange() {
    m_range.reset();
}

int View::keyWidth() const {
    return m_key < 0 ? 0 : static_cast<int>(m_primary.layout().keys.at(static_cast<std::size_t>(m_key)).fields.size());
}

int View::keyFieldIndex(int i) const {
    if (m_key < 0) {
        return -1;
    }
    return m_primary.layout().keys.at(static_cast<std::size_t>(m_key)).fields.at(static_cast<std::size_t>(i));
}

std::string View::keyColumn(int i) const {
    if (i == keyWidth()) {
        return "P." + Database::instance().driver().positionColumn();
    }
    return "P." + Database::instance().driver().name(
                      m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(i))).name);
}

std::string View::armSql(const std::string& where, bool forward) const {
    std::string sql = "SELECT " + m_primary.columns("P");
    const auto& driver = Database::instance().driver();
    std::string from = " FROM " + m_primary.table() + " AS P";
    for (std::size_t j = 0; j < m_joins.size(); ++j) {
        const auto& joined = m_joins[j];
        const std::string alias = "J" + std::to_string(j + 1);
        sql += ", " + joined.file->columns(alias);
        from += " LEFT JOIN " + joined.file->table() + " AS " + alias + " ON ";
        const auto& key = joined.file->layout().keys.at(static_cast<std::size_t>(joined.key));
        for (std::size_t c = 0; c < key.fields.size(); ++c) {
            const auto& column = joined.file->layout().fields.at(static_cast<std::size_t>(key.fields[c]));
            const auto& link = m_primary.layout().fields.at(static_cast<std::size_t>(joined.link.at(c)));
            from += (c ? " AND " : "") + alias + "." + driver.name(column.name) + " = P." + driver.name(link.name);
        }
    }
    std::string conditions = where;
    if (m_range) {
        conditions += (where.empty() ? "" : " AND ") + keyColumn(0) + " >= ? AND " + keyColumn(0) + " <= ?";
    }
    sql += from + (conditions.empty() ? "" : " WHERE " + conditions);
    sql += " ORDER BY ";
    for (int i = 0; i <= keyWidth(); ++i) {
        sql += (i ? ", " : "") + keyColumn(i) + (forward ? "" : " DESC");
    }
    return sql + " LIMIT ?";
}

std::vector<View::Arm> View::arms(const Seek& seek) const {
    const bool forward = seek.forward();
    const int width = keyWidth();
    const auto& driver = Database::instance().driver();
    std::vector<std::string> columns;
    std::vector<FieldValue> values;
    std::string op;
    switch (seek.kind) {
    case Seek::Kind::First:
    case Seek::Kind::Last: {
        // A range bounds the read already. Beside the lowest or the highest value an engine would
        // seek from there and step through every record short of the range.
        if (m_range) {
            return {Arm{armSql("", forward), {}}};
        }
        const auto* field =
            width > 0 ? &m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(0))) : nullptr;
        return {Arm{armSql(driver.endCondition(keyColumn(0), field, forward), forward), {}}};
    }
    case Seek::Kind::After:
    case Seek::Kind::Before:
    case Seek::Kind::AtOrAfter:
    case Seek::Kind::AtOrBefore: {
        // The key's values and the position, keyColumn(width) being the position.
        values = seek.position.key;
        values.resize(static_cast<std::size_t>(width), std::int64_t{0});
        values.push_back(seek.position.row);
        for (int i = 0; i <= width; ++i) {
            columns.push_back(keyColumn(i));
        }
        const bool inclusive = seek.kind == Seek::Kind::AtOrAfter || seek.kind == Seek::Kind::AtOrBefore;
        op = std::string(forward ? ">" : "<") + (inclusive ? "=" : "");
        break;
    }
    case Seek::Kind::AtOrAfterValues:
    case Seek::Kind::BeforeValues: {
        const int count = std::min<int>(width, static_cast<int>(seek.values.size()));
        if (count == 0) {
            return arms(forward ? Seek::first() : Seek::last());
        }
        for (int i = 0; i < count; ++i) {
            const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(i)));
            values.push_back(sql::toColumn(field, seek.values[static_cast<std::size_t>(i)]));
            columns.push_back(keyColumn(i));
        }
        op = forward ? ">=" : "<";
        break;
    }
    }
    std::vector<Arm> result;
    for (auto& condition : driver.seek(columns, values, op)) {
        result.push_back(Arm{armSql(condition.where, forward), std::move(condition.binds)});
    }
    return result;
}

Statement& View::statement(const std::string& sql) {
    int generation = m_primary.generation();
    for (const auto& joined : m_joins) {
        generation = generation * 31 + joined.file->generation();
    }
    if (generation != m_generation) {
        m_statements.clear();
        m_generation = generation;
    }
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        found = m_statements.emplace(sql, Statement(sql)).first;
    }
    return found->second;
}

std::vector<View::Row> View::read(const Seek& seek, int count) {
    const FileTurn turn(m_primary.name());
    m_error = {};
    std::vector<Row> rows;
    if (!m_primary.isOpen()) {
        m_error = Database::instance().fail(errors::FileNotOpen);
        return rows;
    }
    // What a list shows is the file in the folder, or nothing new: never one that has gone from it.
    m_error = m_primary.stillThere();
    for (std::size_t i = 0; i < m_joins.size() && !m_error; ++i) {
        m_error = m_joins[i].file->stillThere();
    }
    if (m_error) {
        return rows;
    }
    for (const auto& arm : queries(seek)) {
        if (static_cast<int>(rows.size()) >= count) {
            break;
        }
        auto& stmt = statement(arm.sql);
        if (!stmt.valid()) {
            m_error = stmt.fail();
            break;
        }
        int index = 1;
        for (const auto& value : arm.binds) {
            stmt.bind(index++, value);
        }
        stmt.bind(index, std::int64_t{count - static_cast<int>(rows.size())});
        Step rc;
        while ((rc = stmt.step()) == Step::Row) {
            ++m_rowsRead;
            Row row;
            const auto& layout = m_primary.layout();
            row.position.row = stmt.integer(0);
            for (int i = 0; i < keyWidth(); ++i) {
                row.position.key.push_back(stmt.value(1 + keyFieldIndex(i)));
            }
            row.records.emplace_back(layout.size);
            sql::readRecord(stmt, 1, layout, row.records.back());
            int column = 1 + static_cast<int>(layout.fields.size());
            for (const auto& joined : m_joins) {
                const auto& joinedLayout = joined.file->layout();
                row.records.emplace_back(joinedLayout.size);
                if (stmt.isNull(column)) {
                    clearRecord(joinedLayout, row.records.back());
                } else {
                    sql::readRecord(stmt, column + 1, joinedLayout, row.records.back());
                }
                column += 1 + static_cast<int>(joinedLayout.fields.size());
            }
            rows.push_back(std::move(row));
        }
        if (rc != Step::Done) {
            m_error = stmt.fail();
            stmt.reset();
            break;
        }
        stmt.reset();
    }
    if (!seek.forward()) {
        std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

void View::sendAhead(const Seek& seek, int count) {
    const FileTurn turn(m_primary.name());
    const auto arms = queries(seek);
    if (!m_primary.isOpen() || arms.empty()) {
        return;
    }
    // Its first statement, which alone reads the page where the engine seeks on the key as one row.
    auto& stmt = statement(arms.front().sql);
    if (!stmt.valid()) {
        return;
    }
    int index = 1;
    for (const auto& value : arms.front().binds) {
        stmt.bind(index++, value);
    }
    stmt.bind(index, std::int64_t{count});
    stmt.sendAhead();
}

std::vector<View::Query> View::queries(const Seek& seek) const {
    auto result = arms(seek);
    if (m_range) {
        for (auto& query : result) {
            query.binds.push_back(m_range->first);
            query.binds.push_back(m_range->second);
        }
    }
    return result;
}

std::vector<std::string> View::plan(const Seek& seek) {
    const FileTurn turn(m_primary.name());
    std::vector<std::string> lines;
    for (auto& query : queries(seek)) {
        query.binds.push_back(std::int64_t{50});
        for (auto& line : Database::instance().driver().plan(query.sql, query.binds)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::int64_t View::takeRowsRead() {
    return std::exchange(m_rowsRead, 0);
}

Position View::positionOf(std::span<const std::byte> record, std::int64_t row) const {
    Position position;
    position.row = row;
    for (int i = 0; i < keyWidth(); ++i) {
        const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(i)));
        position.key.push_back(sql::toColumn(field, fieldValue(field, record)));
    }
    return position;
}

} // namespace runtime
