// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing list formats.
#include "core/ListFormat.h"

namespace runtime {
namespace {

// Turns a list format into columns, and rows of values into the cell texts of those columns. The
// parser works left to right: the helpers take the view by reference and cut off what they have
// read, so each step begins where the last one ended. One malformed group rejects the whole
// format. ListCells parses the pictures once, at construction, and keeps them at the same indexes
// as the columns, so formatting a row is a walk over both lists together.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Widths and indents are dialog units; a number past the largest a window can span is no format.
constexpr int kLargest = 32767;

// The limit is tested after each digit, so a long run of digits is refused before the int can
// overflow. After a failure the view may be partly consumed, so a caller has to give up rather
// than try another reading.
bool readNumber(std::string_view& text, int& value) {
    if (text.empty() || !isDigit(text.front())) {
        return false;
    }
    value = 0;
    while (!text.empty() && isDigit(text.front())) {
        value = value * 10 + (text.front() - '0');
        if (value > kLargest) {
            return false;
        }
        text.remove_prefix(1);
    }
    return true;
}

// The indent is left as it was when no parentheses follow, so "L" keeps the column's default 0
// while "L(2)" sets 2. An opening parenthesis needs both a number and its closing one.
bool readAlignment(std::string_view& text, char& align, int& indent) {
    if (text.empty() || std::string_view("LRCD").find(text.front()) == std::string_view::npos) {
        return false;
    }
    align = text.front();
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '(') {
        text.remove_prefix(1);
        if (!readNumber(text, indent) || text.empty() || text.front() != ')') {
            return false;
        }
        text.remove_prefix(1);
    }
    return true;
}

} // namespace

// "16R(2)|M~ID~C(0)@N03@" gives width 16, right alignment with indent 2, a border, resizable,
// header "ID" centred, and picture "@N03". The parts must come in this order; empty text gives an
// empty list, not a failure.
std::optional<std::vector<ListColumn>> parseListFormat(std::string_view text) {
    std::vector<ListColumn> columns;
    while (!text.empty()) {
        ListColumn column;
        if (!readNumber(text, column.width) || !readAlignment(text, column.align, column.indent)) {
            return std::nullopt;
        }
        while (!text.empty() && (text.front() == '|' || text.front() == 'M')) {
            (text.front() == '|' ? column.rightBorder : column.resizable) = true;
            text.remove_prefix(1);
        }
        if (!text.empty() && text.front() == '~') {
            const auto end = text.find('~', 1);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            // The search began at 1 to pass the opening tilde: in "~ID~" the end is 3, so two
            // characters are taken.
            column.header = std::string(text.substr(1, end - 1));
            text.remove_prefix(end + 1);
            // A new column starts with a digit, so one of these letters here can belong only to
            // the header.
            if (!text.empty() && std::string_view("LRCD").find(text.front()) != std::string_view::npos &&
                !readAlignment(text, column.headerAlign, column.headerIndent)) {
                return std::nullopt;
            }
        }
        if (!text.empty() && text.front() == '@') {
            const auto end = text.find('@', 1);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            // The closing "@" is dropped and the opening one kept, as in "@N03".
            column.picture = "@" + std::string(text.substr(1, end - 1));
            text.remove_prefix(end + 1);
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

ListCells::ListCells(std::vector<ListColumn> columns) : m_columns(std::move(columns)) {
    for (const auto& column : m_columns) {
        // A picture that does not parse leaves an empty slot, just as a missing one does, so the
        // indexes stay in step and the column shows its plain value.
        m_pictures.push_back(column.picture.empty() ? std::nullopt : Picture::parse(column.picture));
    }
}

std::vector<std::string> ListCells::headers() const {
    std::vector<std::string> result;
    for (const auto& column : m_columns) {
        result.push_back(column.header);
    }
    return result;
}

std::vector<std::string> ListCells::operator()(const std::vector<FieldValue>& row) const {
    std::vector<std::string> cells;
    cells.reserve(m_columns.size());
    // The columns drive the loop, so values beyond the last column are ignored.
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (c >= row.size()) {
            cells.emplace_back();
            continue;
        }
        const FieldValue& value = row[c];
        std::string text = m_pictures[c] ? m_pictures[c]->format(value)
                                         : (std::holds_alternative<std::string>(value)
                                                ? std::get<std::string>(value)
                                                : std::to_string(std::get<std::int64_t>(value)));
        std::size_t begin = 0, end = text.size();
        // Leading blanks stay in a left-aligned column, where they may be part of the text.
        // Elsewhere 42 through "@N5" loses its three padding blanks and becomes "42".
        while (begin < end && text[begin] == ' ' && m_columns[c].align != 'L') {
            ++begin;
        }
        while (end > begin && text[end - 1] == ' ') {
            --end;
        }
        cells.push_back(text.substr(begin, end - begin));
    }
    return cells;
}

} // namespace runtime
