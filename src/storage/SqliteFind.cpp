// SPDX-License-Identifier: GPL-3.0-or-later
// The find index of a record file on SQLite: an FTS5 table with the trigram tokenizer over the file's
// text fields, its content the file's own table (nothing is stored twice), kept by row triggers as
// the summary is. A text of three characters or more is looked up in it; a shorter one is scanned for.
#include "core/Wait.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/SqliteStore.h"
#include "storage/Statement.h"

#include <algorithm>

namespace runtime {

namespace {

// The characters of a UTF-8 text: its bytes less the continuation bytes.
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::string SqliteStore::findTable() const {
    return m_layout.name + "_FIND";
}

std::vector<const FieldSpec*> SqliteStore::findFields() const {
    std::vector<const FieldSpec*> fields;
    for (const auto& field : m_layout.fields) {
        if (field.kind == FieldKind::Text) {
            fields.push_back(&field);
        }
    }
    return fields;
}

// The index follows its content as a record is added, removed or has one of its text fields changed:
// an external content table is told the old values to take out.
std::string SqliteStore::findTriggerSql(const std::string& event) const {
    const std::string table = quoteName(findTable());
    std::string columns, added, removed, changed;
    for (const FieldSpec* field : findFields()) {
        const std::string name = quoteName(field->name);
        columns += ", " + name;
        added += ", NEW." + name;
        removed += ", OLD." + name;
        changed += (changed.empty() ? "" : ", ") + name;
    }
    const std::string add = "INSERT INTO " + table + " (rowid" + columns + ") VALUES (NEW.rowid" + added + ");";
    const std::string take =
        "INSERT INTO " + table + " (" + table + ", rowid" + columns + ") VALUES ('delete', OLD.rowid" + removed + ");";
    const std::string on = event == "UPDATE" ? "UPDATE OF " + changed : event;
    const std::string body = event == "INSERT" ? add : event == "DELETE" ? take : take + " " + add;
    return "CREATE TRIGGER " + m_schema + "." + quoteName(findTable() + "_" + event) + " AFTER " + on + " ON " +
           quoteName(m_layout.name) + " BEGIN " + body + " END";
}

// Present when its table and its three triggers are; a file made before it has none until its first
// open for writing builds it (buildFindIndex).
StorageResult SqliteStore::checkFindIndex() {
    m_findIndex = false;
    if (findFields().empty()) {
        return {};
    }
    std::vector<std::string> names = {findTable()};
    for (const char* event : FindEvents) {
        names.push_back(findTable() + "_" + event);
    }
    const auto found = textRows("SELECT count(*) FROM " + m_schema +
                                    ".sqlite_master WHERE (type = 'table' AND name = ?) OR (type = 'trigger' AND name "
                                    "IN (?, ?, ?))",
                                names);
    if (!found) {
        return Database::instance().lastResult();
    }
    m_findIndex = *found == TextRows{{std::to_string(names.size())}};
    return {};
}

// The table made afresh and filled from the records in runs in position order, so that a large file
// reports its progress and lets the event loop run between two runs.
StorageResult SqliteStore::createFindIndex(bool report) {
    m_findIndex = false;
    const auto fields = findFields();
    if (fields.empty()) {
        return {};
    }
    auto& db = Database::instance();
    const std::string table = m_schema + "." + quoteName(findTable());
    std::string columns;
    for (const FieldSpec* field : fields) {
        columns += (columns.empty() ? "" : ", ") + quoteName(field->name);
    }
    std::vector<std::string> statements;
    for (const char* event : FindEvents) {
        statements.push_back("DROP TRIGGER IF EXISTS " + m_schema + "." + quoteName(findTable() + "_" + event));
    }
    statements.push_back("DROP TABLE IF EXISTS " + table);
    statements.push_back("CREATE VIRTUAL TABLE " + table + " USING fts5(" + columns + ", content=" +
                         quoteName(m_layout.name) + ", content_rowid='rowid', tokenize='trigram', columnsize=0)");
    if (const auto failed = db.executeAll(statements)) {
        return failed;
    }
    std::int64_t whole = 1;
    if (report) {
        const auto total = textRows("SELECT count(*) FROM " + m_table, {});
        if (!total) {
            return db.lastResult();
        }
        whole = std::max<std::int64_t>(1, std::stoll(total->front().front()));
    }
    constexpr std::int64_t kRun = 20000;
    Statement fill("INSERT INTO " + table + " (rowid, " + columns + ") SELECT rowid, " + columns + " FROM " + m_table +
                   " WHERE rowid > ? ORDER BY rowid LIMIT " + std::to_string(kRun) + " RETURNING rowid");
    std::int64_t done = 0, after = 0;
    for (;;) {
        fill.bind(1, after);
        std::int64_t added = 0;
        Step step;
        while ((step = fill.step()) == Step::Row) {
            after = std::max(after, fill.integer(0));
            ++added;
        }
        fill.reset();
        if (step != Step::Done) {
            return fill.fail();
        }
        if (added == 0) {
            break;
        }
        done += added;
        if (report) {
            db.progress(done, static_cast<int>(std::min<std::int64_t>(100, done * 100 / whole)));
        }
        // A thread ended meanwhile goes on ending at the next statement, its transaction rolled back.
        (void)breathe();
    }
    statements.clear();
    for (const char* event : FindEvents) {
        statements.push_back(findTriggerSql(event));
    }
    if (const auto failed = db.executeAll(statements)) {
        return failed;
    }
    m_findIndex = true;
    return {};
}

bool SqliteStore::findIndexMissing() const {
    return !m_openedReadOnly && (m_groupsMissing || (!m_findIndex && !findFields().empty()));
}

// What a file made by an older program lacks: the summary's groups and the find index, made in one
// transaction. One that fails leaves the file as it was: the lists work as before, and the next open
// tries again.
StorageResult SqliteStore::buildFindIndex() {
    auto& db = Database::instance();
    if (const auto failed = db.begin()) {
        return failed;
    }
    StorageResult made;
    if (m_groupsMissing) {
        made = createSummary();
    }
    if (!made && !m_findIndex) {
        made = createFindIndex(true);
    }
    const StorageResult result = db.end(made);
    if (result) {
        m_findIndex = false; // rolled back with the rest
    } else {
        m_groupsMissing = false;
    }
    return result;
}

// The records holding each of the text's two rarest trigrams, which every holder of the text holds: a
// phrase of them all would read the long lists of its common trigrams ("ven", "000") through. How
// rare each is, is counted among the records of a window of positions in the middle of the file (the
// index seeks to it), which bounds what a count reads; a trigram of ASCII alone that no record holds
// means that none holds the text. The caller checks each candidate against the text.
std::optional<KeyCondition> SqliteStore::findCandidates(const std::string& lowered) const {
    if (!m_findIndex || characters(lowered) < 3) {
        return std::nullopt;
    }
    std::vector<std::size_t> starts; // of each character
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        if ((static_cast<unsigned char>(lowered[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    starts.push_back(lowered.size());
    const std::size_t count = starts.size() - 3; // trigrams
    constexpr std::size_t kLooked = 12;          // at most, spread over the text
    const auto phrase = [](const std::string& text) {
        std::string quoted = "\"";
        for (const char c : text) {
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        return quoted + "\"";
    };
    const std::string table = quoteName(findTable());
    const std::string select = "SELECT rowid AS found FROM " + m_schema + "." + table + " WHERE " + table + " MATCH ?";
    auto& db = Database::instance();
    const StorageError kept = db.lastError();
    const auto highest = textRows("SELECT coalesce(max(rowid), 0) FROM " + m_table, {});
    if (!highest) {
        db.setError(kept);
        return KeyCondition{select, {phrase(lowered)}};
    }
    constexpr std::int64_t kWindow = 10000;
    const std::int64_t from = std::max<std::int64_t>(0, std::stoll(highest->front().front()) / 2 - kWindow / 2);
    std::vector<std::pair<std::int64_t, std::string>> rare; // how many hold it (up to the bound), the trigram
    for (std::size_t k = 0; k < std::min(count, kLooked); ++k) {
        const std::size_t i = count <= kLooked ? k : k * (count - 1) / (kLooked - 1);
        const std::string trigram = lowered.substr(starts[i], starts[i + 3] - starts[i]);
        const auto held = textRows("SELECT count(*) FROM (" + select + " AND rowid BETWEEN ? AND ?)",
                                   {phrase(trigram), std::to_string(from), std::to_string(from + kWindow)});
        if (!held) {
            db.setError(kept);
            return KeyCondition{select, {phrase(lowered)}};
        }
        const std::int64_t holders = std::stoll(held->front().front());
        const bool ascii = std::all_of(trigram.begin(), trigram.end(),
                                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
        rare.emplace_back(holders + (ascii ? 0 : kWindow), trigram); // one folded otherwise counts as common
    }
    std::sort(rare.begin(), rare.end());
    std::string match;
    for (std::size_t i = 0; i < rare.size() && i < 2; ++i) {
        match += (i ? " AND " : "") + phrase(rare[i].second);
    }
    // Trigrams the index folds otherwise (letters beyond ASCII): the whole phrase.
    return KeyCondition{select, {match.empty() ? phrase(lowered) : match}};
}

} // namespace runtime
