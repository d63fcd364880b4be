// SPDX-License-Identifier: GPL-3.0-or-later
// A view's rows straight from the engine's columns: what an export reads a million of, with no record
// image, no value and no allocation made for each.
#include "storage/Database.h"
#include "storage/View.h"

namespace runtime {

int View::scan(const Seek& seek, int count, const std::function<void(const Columns&)>& take, Position& last) {
    const FileTurn turn(m_primary.name());
    m_error = {};
    if (!m_primary.isOpen()) {
        m_error = Database::instance().fail(errors::FileNotOpen);
        return 0;
    }
    m_error = m_primary.stillThere();
    for (std::size_t i = 0; i < m_joins.size() && !m_error; ++i) {
        m_error = m_joins[i].file->stillThere();
    }
    if (m_error) {
        return 0;
    }
    Columns columns;
    // Each file's columns are its position, then its fields (View::armSql).
    int column = 1;
    columns.m_first.push_back(column);
    column += static_cast<int>(m_primary.layout().fields.size());
    for (const auto& joined : m_joins) {
        columns.m_first.push_back(column + 1);
        column += 1 + static_cast<int>(joined.file->layout().fields.size());
    }
    int rows = 0;
    for (const auto& arm : queries(seek)) {
        if (rows >= count) {
            break;
        }
        Statement* const bound = this->bound(arm, count - rows);
        if (!bound) {
            break;
        }
        auto& stmt = *bound;
        columns.m_statement = &stmt;
        Step rc;
        while ((rc = stmt.step()) == Step::Row) {
            ++m_rowsRead;
            take(columns);
            if (++rows == count) {
                last.row = stmt.integer(0);
                last.key.clear();
                for (int i = 0; i < keyWidth(); ++i) {
                    last.key.push_back(stmt.value(1 + keyFieldIndex(i)));
                }
            }
        }
        if (rc != Step::Done) {
            m_error = stmt.fail();
        }
        stmt.reset();
        if (m_error) {
            break;
        }
    }
    return rows;
}

void View::longRead(bool on) const {
    m_primary.longRead(on);
    for (const auto& joined : m_joins) {
        joined.file->longRead(on);
    }
}

} // namespace runtime
