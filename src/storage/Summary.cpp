// SPDX-License-Identifier: GPL-3.0-or-later
// The names and the expressions of a file's summary, shared by the drivers.
#include "storage/Summary.h"

#include "storage/Database.h"

#include <algorithm>

namespace runtime {

// Builds the names and SQL fragments of a file's summary from its record layout, which is held by
// reference and must outlive the object. Table and trigger names are given as the layout spells
// them, while name() writes a name for SQL. Expressions pass through written(), which fills in the
// row and rewrites the column names; each() and eachKey() join such parts into lists.
std::string Summary::table() const {
    return m_layout.name + "_SUMMARY";
}

std::string Summary::byTable() const {
    const FieldSpec* field = byField();
    return field ? table() + "_BY_" + field->name : std::string();
}

const FieldSpec* Summary::byField() const {
    // A negative summaryField means there is none; an index past the fields throws from at().
    return m_layout.summaryField < 0 ? nullptr : &m_layout.fields.at(static_cast<std::size_t>(m_layout.summaryField));
}

std::string Summary::byColumn() const {
    const FieldSpec* field = byField();
    return field ? name(field->name) : std::string();
}

std::string Summary::trigger(std::string_view event) const {
    return table() + "_" + std::string(event);
}

std::string Summary::name(std::size_t figure) const {
    return name(m_layout.summaries.at(figure).name);
}

std::string Summary::name(std::string_view layoutName) const {
    // Without a driver the name is only quoted.
    return m_driver ? m_driver->name(layoutName) : quoteName(layoutName);
}

// The expression names its columns quoted, as the layout spells them ({}."DAYS"): each is written
// again as the driver writes names; quoted text ('') is copied as it stands.
std::string Summary::over(std::size_t figure, const std::string& row) const {
    return written(m_layout.summaries.at(figure).expression, row);
}

std::string Summary::groupTable() const {
    return m_layout.summaryKeys.empty() ? std::string() : table() + "_BY_" + m_layout.summaryGroup;
}

std::string Summary::keyName(std::size_t key) const {
    return name(m_layout.summaryKeys.at(key).name);
}

std::string Summary::keyOver(std::size_t key, const std::string& row) const {
    return written(m_layout.summaryKeys.at(key).expression, row);
}

int Summary::keyField(std::size_t key) const {
    const std::string& expression = m_layout.summaryKeys.at(key).expression;
    for (std::size_t field = 0; field < m_layout.fields.size(); ++field) {
        // The whole expression must be the bare column: {}."BUYER" matches the field BUYER, but
        // the same column inside a function call does not, and gives -1.
        if (expression == "{}.\"" + m_layout.fields[field].name + "\"") {
            return static_cast<int>(field);
        }
    }
    return -1;
}

bool Summary::keyOf(std::size_t key, int field) const {
    const std::string& expression = m_layout.summaryKeys.at(key).expression;
    // The closing quote is part of the comparison, so DATE does not match a reference to
    // "DATE_COMPLETED".
    const std::string named = "{}.\"" + m_layout.fields.at(static_cast<std::size_t>(field)).name + "\"";
    bool any = false;
    for (std::size_t at = expression.find("{}."); at != std::string::npos; at = expression.find("{}.", at + 1)) {
        if (expression.compare(at, named.size(), named) != 0) {
            return false;
        }
        any = true;
    }
    // An expression that refers to no column belongs to no field, hence false rather than true.
    return any;
}

std::string Summary::eachKey(const std::function<std::string(std::size_t key)>& part,
                             std::string_view separator) const {
    std::string text;
    for (std::size_t key = 0; key < keys(); ++key) {
        if (key) {
            text += separator;
        }
        text += part(key);
    }
    return text;
}

// Copies the expression in one pass, putting row in place of each {} outside quotes. With row NEW,
// {}."DAYS" becomes NEW, the dot, and DAYS as name() writes it.
std::string Summary::written(const std::string& expression, const std::string& row) const {
    std::string written;
    for (std::size_t at = 0; at < expression.size();) {
        const char c = expression[at];
        if (c == '{' && expression.compare(at, 2, "{}") == 0) {
            written += row;
            at += 2;
        } else if (c == '"' || c == '\'') {
            // A missing closing quote makes find() return npos; the minimum brings that back to
            // the text's end, and the loop then stops.
            const std::size_t end = std::min(expression.find(c, at + 1), expression.size());
            const std::string_view inside = std::string_view(expression).substr(at + 1, end - at - 1);
            // Single-quoted text gets its quotes back and is otherwise untouched, so a {} inside
            // it stays. A doubled quote, as in 'it''s', is read as two adjacent literals and comes
            // out the same.
            written += c == '"' ? name(inside) : "'" + std::string(inside) + "'";
            at = end + 1;
        } else {
            written += c;
            ++at;
        }
    }
    return written;
}

std::string Summary::each(const std::function<std::string(std::size_t figure)>& part,
                          std::string_view separator) const {
    std::string text;
    for (std::size_t figure = 0; figure < size(); ++figure) {
        if (figure) {
            text += separator;
        }
        text += part(figure);
    }
    return text;
}

std::string Summary::sums(const std::string& row) const {
    // In SQL a sum over no rows is null; coalesce makes it 0.
    return each([&](std::size_t i) { return "coalesce(sum(" + over(i, row) + "), 0)"; });
}

std::string Summary::columns(const std::string& type) const {
    return each([&](std::size_t i) { return name(i) + " " + type + " NOT NULL DEFAULT 0"; });
}

} // namespace runtime
