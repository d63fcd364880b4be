// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a text anywhere in a view's text fields. The next holder is most often near: the rows after
// the start are read a page at a time, as the list reads them, and looked at here. When none of those
// holds it, one statement in the view's order finds the next beyond them: its candidates come from the
// primary file's find index (and the records whose joined records hold the text), so a rare text far
// off costs its few candidates ordered by the key, never a pass over the file; without the index, or
// for a text too short for it, the engine scans in the key's order. Every row is checked against the
// text itself, with the same folding (ASCII letters) here and in the statements.
#include "core/Fields.h"
#include "storage/Database.h"
#include "storage/View.h"

#include <algorithm>

namespace runtime {

namespace {

// The rows looked at here before the statement takes over, read in pages that grow (a round trip each,
// on the server): the first as small as a list's page, for the next holder that is nearest.
constexpr int kNearRows = 1000;
constexpr int kFirstPage = 50;

} // namespace

const RecordLayout& View::layoutOf(int file) const {
    return file == 0 ? m_primary.layout() : m_joins.at(static_cast<std::size_t>(file - 1)).file->layout();
}

bool View::holds(const Row& row, const Find& find, const std::string& lowered) const {
    for (const auto& [file, field] : find.fields) {
        const auto& spec = layoutOf(file).fields.at(static_cast<std::size_t>(field));
        if (spec.kind != FieldKind::Text) {
            continue;
        }
        const FieldValue value = fieldValue(spec, row.records.at(static_cast<std::size_t>(file)));
        if (utf8::lowerAscii(std::get<std::string>(value)).find(lowered) != std::string::npos) {
            return true;
        }
    }
    return false;
}

View::Extra View::findExtra(const Find& find, const std::string& lowered) const {
    const auto& driver = Database::instance().driver();
    Extra extra;
    bool primary = false;
    std::vector<std::vector<int>> joinedFields(m_joins.size());
    for (const auto& [file, field] : find.fields) {
        const auto& spec = layoutOf(file).fields.at(static_cast<std::size_t>(field));
        if (spec.kind != FieldKind::Text) {
            continue;
        }
        const std::string alias = file == 0 ? "P" : "J" + std::to_string(file);
        extra.where += (extra.where.empty() ? "" : " OR ") + driver.contains(alias + "." + driver.name(spec.name));
        extra.binds.push_back(lowered);
        if (file == 0) {
            primary = true;
        } else {
            joinedFields[static_cast<std::size_t>(file - 1)].push_back(field);
        }
    }
    if (extra.where.empty()) {
        extra.where = "0 = 1";
        return extra;
    }
    extra.where = "(" + extra.where + ")";
    // The candidates: the primary file's from its index, and those whose joined records hold the text
    // (a joined file is scanned for it: it is the smaller side of its link). Without the primary's
    // index every record is a candidate.
    std::string source;
    if (primary) {
        const auto indexed = m_primary.findCandidates(lowered);
        if (!indexed) {
            return extra;
        }
        source = indexed->where;
        extra.sourceBinds = indexed->binds;
    }
    for (std::size_t j = 0; j < m_joins.size(); ++j) {
        if (joinedFields[j].empty()) {
            continue;
        }
        const auto& joined = m_joins[j];
        std::string holds;
        for (const int field : joinedFields[j]) {
            const auto& spec = joined.file->layout().fields.at(static_cast<std::size_t>(field));
            holds += (holds.empty() ? "" : " OR ") + driver.contains("Q." + driver.name(spec.name));
            extra.sourceBinds.push_back(lowered);
        }
        source +=
            (source.empty() ? "" : " UNION ") + driver.linked(joined.file->table() + " AS Q", "(" + holds + ")",
                                                              "R." + driver.positionColumn() + " AS found",
                                                              m_primary.table() + " AS R", joinOn(joined, "Q", "R"));
    }
    extra.source = source;
    return extra;
}

std::vector<View::Query> View::findQueries(const Find& find, const Seek& seek) const {
    return queries(seek, findExtra(find, utf8::lowerAscii(find.text)));
}

std::optional<View::Row> View::findNext(const Find& find, bool forward, const std::optional<Position>& from) {
    const FileTurn turn(m_primary.name());
    m_error = {};
    const std::string lowered = utf8::lowerAscii(find.text);
    if (lowered.empty()) {
        return std::nullopt;
    }
    Seek seek = from ? (forward ? Seek::after(*from) : Seek::before(*from)) : (forward ? Seek::first() : Seek::last());
    for (int looked = 0, page = kFirstPage; looked < kNearRows; page = std::min(page * 3, kNearRows - looked)) {
        auto rows = read(seek, page);
        if (m_error) {
            return std::nullopt;
        }
        if (!forward) {
            std::reverse(rows.begin(), rows.end());
        }
        for (auto& row : rows) {
            if (holds(row, find, lowered)) {
                return std::move(row);
            }
        }
        if (static_cast<int>(rows.size()) < page) {
            return std::nullopt; // the end of the view
        }
        looked += static_cast<int>(rows.size());
        seek = forward ? Seek::after(rows.back().position) : Seek::before(rows.back().position);
    }
    auto found = run(queries(seek, findExtra(find, lowered)), 1, forward);
    if (m_error || found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

} // namespace runtime
