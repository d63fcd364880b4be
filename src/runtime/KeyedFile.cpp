// Record files on SQLite: the record operations, keyed and sequential reads, change detection.
#include "runtime/KeyedFile.h"

#include "runtime/Database.h"
#include "runtime/SqlCodec.h"
#include "runtime/View.h"

#include <cstring>
#include <sqlite3.h>

namespace runtime {

// The buffer is a view of the caller's memory, which must outlive this object and hold at least
// the layout's size in bytes. Reads decode into it, and add, put and key lookups take their values
// from it. The cursor keeps the position of the current record and a copy of the record as read,
// which put later compares with the buffer.
KeyedFile::KeyedFile(const RecordLayout& layout, std::span<std::byte> buffer) : m_layout(layout), m_buffer(buffer) {}

KeyedFile::~KeyedFile() {
    if (m_attached) {
        detach();
    }
}

// The attached database and its table bear the same name, so a layout named LOG gives "LOG"."LOG".
std::string KeyedFile::table() const {
    return quoteName(m_layout.name) + "." + quoteName(m_layout.name);
}

// The position is column 0 and the fields follow from column 1 in layout order. readRow, put and
// everything else that decodes such a row with readRecord relies on that.
std::string KeyedFile::columns(const std::string& alias) const {
    std::string list = alias + ".rowid";
    for (const auto& field : m_layout.fields) {
        list += ", " + alias + "." + quoteName(field.name);
    }
    return list;
}

// Statements are kept by their SQL text and used again, so whoever steps one must reset it: SQLite
// refuses to bind to a statement still running, and an open read keeps its lock.
Statement& KeyedFile::statement(const std::string& sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        found = m_statements.emplace(sql, Statement(Database::instance().handle(), sql)).first;
    }
    return found->second;
}

void KeyedFile::remember(std::int64_t row) {
    m_cursor.current = row;
    m_cursor.read.assign(m_buffer.begin(), m_buffer.end());
    // Watching is asked for ahead of a read and holds for that one record; the next read is
    // unwatched unless it is asked for again.
    m_cursor.watched = m_cursor.watchNext;
    m_cursor.watchNext = false;
}

// Without a row, the buffer and the cursor stay as they were. The reset comes last because a row's
// values are gone after it.
int KeyedFile::readRow(Statement& stmt) {
    auto& db = Database::instance();
    const int rc = stmt.step();
    int result = 0;
    if (rc == SQLITE_ROW) {
        sql::readRecord(stmt, 1, m_layout, m_buffer);
        remember(stmt.integer(0));
    } else {
        result = rc == SQLITE_DONE ? db.fail(errors::RecordNotFound) : db.failFromEngine(rc);
    }
    stmt.reset();
    return result;
}

int KeyedFile::add() {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    // The new record's position lies above every position given before, even one whose record is gone.
    std::string sql = "INSERT INTO " + table() + " (rowid";
    // The higher of the last position noted and the highest one stored, plus one: 12 noted and 9
    // stored give 13. An empty file gives 1, which leaves 0 free to mean that there is no current
    // record. The coalesce calls matter because SQLite's max of two values is null when either is
    // null.
    std::string values = "(SELECT max(coalesce((SELECT max(LAST_POSITION) FROM " + quoteName(m_layout.name) + "." +
                         quoteName(positionTable()) + "), 0), coalesce((SELECT max(rowid) FROM " + table() +
                         "), 0)) + 1)";
    // Names and placeholders grow together in layout order, the order in which bindRecord fills
    // them.
    for (const auto& field : m_layout.fields) {
        sql += ", " + quoteName(field.name);
        values += ", ?";
    }
    auto& stmt = statement(sql + ") VALUES (" + values + ")");
    sql::bindRecord(stmt, 1, m_layout, m_buffer);
    const int rc = stmt.step();
    stmt.reset();
    if (rc != SQLITE_DONE) {
        return db.failFromEngine(rc);
    }
    // The new record becomes the current one, with the buffer as its copy, so a put or erase may
    // follow directly. It is not watched, so such a put does not compare it with the stored
    // record.
    remember(sqlite3_last_insert_rowid(db.handle()));
    m_cursor.watched = false;
    return 0;
}

// Writes the buffer back over the current record, setting just the fields that differ from the
// copy taken when it was read. A watched record is first compared with what is stored now, and any
// difference refuses the write with RecordChanged.
int KeyedFile::put() {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    // There is no current record before the first read and after an erase, which also clears the
    // copy.
    if (m_cursor.current == 0 || m_cursor.read.size() != m_buffer.size()) {
        return db.fail(errors::RecordNotAvailable);
    }
    // The comparison with the stored record and the write are one transaction, so no other
    // station can slip a change in between.
    const bool own = !db.inTransaction();
    if (own) {
        if (const int result = db.begin()) {
            return result;
        }
    }
    // Inside a caller's transaction the result is just handed back, and whether to commit or roll
    // back remains the caller's decision.
    const auto finish = [&](int result) { return own ? db.end(result) : result; };
    // Positions are never given twice by this program, but another tool adding a record may reuse
    // one, so the check that the position still holds the record read is the stored record itself.
    auto& read = statement("SELECT " + columns(table()) + " FROM " + table() + " WHERE rowid = ?");
    read.bind(1, m_cursor.current);
    const int found = read.step();
    bool changed = false;
    // An unwatched record needs only to exist still. The stored one is decoded into memory of its
    // own, as the buffer holds the values about to be written.
    if (found == SQLITE_ROW && m_cursor.watched) {
        std::vector<std::byte> stored(m_layout.size);
        sql::readRecord(read, 1, m_layout, stored);
        changed = std::memcmp(stored.data(), m_cursor.read.data(), stored.size()) != 0;
    }
    // Closed before the update and the end of the transaction, so that no read is left open across
    // them; the outcome is already in found and changed.
    read.reset();
    if (found == SQLITE_DONE) {
        return finish(db.fail(errors::RecordNotAvailable));
    }
    if (found != SQLITE_ROW) {
        return finish(db.failFromEngine(found));
    }
    if (changed) {
        return finish(db.fail(errors::RecordChanged));
    }
    std::vector<std::size_t> fields;
    std::string sql;
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        const auto& field = m_layout.fields[i];
        // With two fields changed, the statement sets those two only. When the record is
        // unwatched, another station's change to a different field thus survives.
        if (std::memcmp(m_buffer.data() + field.offset, m_cursor.read.data() + field.offset, field.width) != 0) {
            sql += (fields.empty() ? "" : ", ") + quoteName(field.name) + " = ?";
            fields.push_back(i);
        }
    }
    // With nothing changed no UPDATE runs, so no trigger fires either, and the transaction just
    // ends.
    if (!fields.empty()) {
        auto& stmt = statement("UPDATE " + table() + " SET " + sql + " WHERE rowid = ?");
        int index = 1;
        for (std::size_t i : fields) {
            const auto& field = m_layout.fields[i];
            stmt.bind(index++, sql::toColumn(field, fieldValue(field, m_buffer)));
        }
        // After the loop the index stands on the last placeholder: two fields take 1 and 2, the
        // position takes 3.
        stmt.bind(index, m_cursor.current);
        const int rc = stmt.step();
        stmt.reset();
        if (rc != SQLITE_DONE) {
            return finish(db.failFromEngine(rc));
        }
    }
    const int result = finish(0);
    // The copy moves on only after success. After a failure it still shows the record as read, so
    // a second put finds the same changed fields.
    if (result == 0) {
        m_cursor.read.assign(m_buffer.begin(), m_buffer.end());
    }
    return result;
}

// Removes the current record by its position, without comparing it with the copy as put does.
int KeyedFile::erase() {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (m_cursor.current == 0) {
        return db.fail(errors::RecordNotAvailable);
    }
    auto& stmt = statement("DELETE FROM " + table() + " WHERE rowid = ?");
    stmt.bind(1, m_cursor.current);
    const int rc = stmt.step();
    const int changes = sqlite3_changes(db.handle());
    stmt.reset();
    if (rc != SQLITE_DONE) {
        return db.failFromEngine(rc);
    }
    // The DELETE ran but met no row: the record had gone already. The cursor is left as it was.
    if (changes == 0) {
        return db.fail(errors::RecordNotFound);
    }
    // Later calls of put and erase now answer RecordNotAvailable. The sequence's place is kept
    // apart from this, so next goes on from where the erased record stood.
    m_cursor.current = 0;
    m_cursor.read.clear();
    m_cursor.watched = false;
    return 0;
}

// Finds the first record whose key fields all equal the buffer's; get and isDuplicate share it.
// For a key of fields A and B the SQL ends in WHERE "A" = ? AND "B" = ? ORDER BY "A", "B", rowid
// LIMIT 1, so among equal keys the lowest position wins. A key number outside the layout throws,
// because at() checks it. The caller steps and resets the statement.
Statement& KeyedFile::keyLookup(int key, const std::string& select) {
    const auto& wanted = m_layout.keys.at(static_cast<std::size_t>(key));
    std::string where, order;
    for (std::size_t i = 0; i < wanted.fields.size(); ++i) {
        const auto& name = quoteName(m_layout.fields.at(static_cast<std::size_t>(wanted.fields[i])).name);
        where += (i ? " AND " : "") + name + " = ?";
        order += name + ", ";
    }
    auto& stmt =
        statement("SELECT " + select + " FROM " + table() + " WHERE " + where + " ORDER BY " + order + "rowid LIMIT 1");
    for (std::size_t i = 0; i < wanted.fields.size(); ++i) {
        const auto& field = m_layout.fields.at(static_cast<std::size_t>(wanted.fields[i]));
        stmt.bind(static_cast<int>(i) + 1, sql::toColumn(field, fieldValue(field, m_buffer)));
    }
    return stmt;
}

int KeyedFile::get(int key) {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    // On success the whole buffer is replaced, not just its key fields; when nothing matches, the
    // values looked for stay in it.
    return readRow(keyLookup(key, columns(table())));
}

bool KeyedFile::isDuplicate(int key) {
    if (!m_open) {
        return false;
    }
    // Selecting a constant leaves the buffer and the cursor alone, so this can be asked while a
    // record is being edited. Any stored record with these key values counts, the current one
    // included.
    auto& stmt = keyLookup(key, "1");
    const bool found = stmt.step() == SQLITE_ROW;
    stmt.reset();
    return found;
}

int KeyedFile::getAt(const Position& where) {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    auto& stmt = statement("SELECT " + columns(table()) + " FROM " + table() + " WHERE rowid = ?");
    stmt.bind(1, where.row);
    const int result = readRow(stmt);
    // A position that no longer holds a record is reported as not available. Calling fail again
    // makes the recorded error agree with the number returned.
    return result == errors::RecordNotFound ? db.fail(errors::RecordNotAvailable) : result;
}

Position KeyedFile::position() const {
    // The key values are left empty; getAt needs no more than the row.
    return Position{{}, m_cursor.current};
}

// The next read starts at the first record going forward and at the last going back, since a row
// of 0 marks a sequence without a place yet. The choice is stored even when the file is closed and
// the call fails.
int KeyedFile::setStart(int key) {
    m_cursor.sequenceKey = key;
    m_cursor.sequenceSet = true;
    m_cursor.sequenceFromValues = false;
    m_cursor.sequenceValues.clear();
    m_cursor.sequencePosition = Position{};
    return m_open ? 0 : Database::instance().fail(errors::FileNotOpen);
}

int KeyedFile::set(int key) {
    // Must come before the values are collected, because it clears those of the previous sequence.
    setStart(key);
    m_cursor.sequenceFromValues = true;
    for (int field : m_layout.keys.at(static_cast<std::size_t>(key)).fields) {
        m_cursor.sequenceValues.push_back(fieldValue(m_layout.fields.at(static_cast<std::size_t>(field)), m_buffer));
    }
    return m_open ? 0 : Database::instance().fail(errors::FileNotOpen);
}

// Reads one record forward or back from the sequence's place: the values given to set, the record
// read last, or an end of the file. Each read seeks afresh from that place instead of keeping a
// query open, so records added or removed between two calls do not shift it.
int KeyedFile::readSequence(bool forward) {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (!m_cursor.sequenceSet) {
        setStart(-1);
    }
    // The view is built for one key and kept until a sequence by another key begins.
    if (!m_sequence || m_sequenceViewKey != m_cursor.sequenceKey) {
        m_sequence = std::make_unique<View>(*this, m_cursor.sequenceKey);
        m_sequenceViewKey = m_cursor.sequenceKey;
    }
    Seek seek;
    if (m_cursor.sequenceFromValues) {
        seek = forward ? Seek::atOrAfterValues(m_cursor.sequenceValues) : Seek::beforeValues(m_cursor.sequenceValues);
    } else if (m_cursor.sequencePosition.row == 0) {
        seek = forward ? Seek::first() : Seek::last();
    } else {
        seek = forward ? Seek::after(m_cursor.sequencePosition) : Seek::before(m_cursor.sequencePosition);
    }
    auto rows = m_sequence->read(seek, 1);
    if (m_sequence->error() != 0) {
        return m_sequence->error();
    }
    // At the end the buffer and the place stay unchanged, so previous after a failed next gives
    // the record before the last one read.
    if (rows.empty()) {
        return db.fail(errors::RecordNotAvailable);
    }
    auto& row = rows.front();
    // The buffer is filled first because remember takes its copy from there, and the position is
    // moved out last because remember still needs its row.
    std::memcpy(m_buffer.data(), row.records.front().data(), m_layout.size);
    remember(row.position.row);
    m_cursor.sequencePosition = std::move(row.position);
    // The values of set serve for one successful read; from then on the position leads.
    m_cursor.sequenceFromValues = false;
    return 0;
}

int KeyedFile::next() {
    return readSequence(true);
}
int KeyedFile::previous() {
    return readSequence(false);
}

// Reads the totals kept in the summary table, whose columns stand in the order of the layout's
// summaries. An empty list means a closed file, a layout without summaries or a failed read, so
// callers should check its size.
std::vector<std::int64_t> KeyedFile::summary() {
    std::vector<std::int64_t> figures;
    if (!m_open || m_layout.summaries.empty()) {
        return figures;
    }
    auto& stmt = statement("SELECT * FROM " + quoteName(m_layout.name) + "." + quoteName(summaryTable()));
    if (!stmt.valid()) {
        Database::instance().failFromEngine(stmt.prepareResult());
        return figures;
    }
    if (stmt.step() == SQLITE_ROW) {
        for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
            figures.push_back(stmt.integer(static_cast<int>(i)));
        }
    }
    stmt.reset();
    return figures;
}

// Both ends belong to the range: 10 to 12 takes 10, 11 and 12, while 12 to 10 takes nothing. The
// caller binds low and then high.
std::string KeyedFile::rangeWhere(int field) const {
    const std::string column = quoteName(m_layout.fields.at(static_cast<std::size_t>(field)).name);
    return " WHERE " + column + " >= ? AND " + column + " <= ?";
}

std::vector<std::int64_t> KeyedFile::summary(int field, const FieldValue& low, const FieldValue& high) {
    std::vector<std::int64_t> figures;
    if (!m_open || m_layout.summaries.empty()) {
        return figures;
    }
    std::string sums;
    for (const auto& summary : m_layout.summaries) {
        std::string expression = summary.expression;
        // Each {} in the expression stands for the file's quoted database name. The loop ends
        // because a plain name brings in no new braces.
        for (std::size_t at; (at = expression.find("{}")) != std::string::npos;) {
            expression.replace(at, 2, quoteName(m_layout.name));
        }
        // The sum over no rows is null in SQL; coalesce makes the figures of an empty range 0.
        sums += (sums.empty() ? "" : ", ") + std::string("coalesce(sum(") + expression + "), 0)";
    }
    // With a row for each value of the field, the figures are the sum of the range's rows.
    const std::string from =
        field == m_layout.summaryField ? quoteName(m_layout.name) + "." + quoteName(summaryByTable()) : table();
    // The subtotal table has a column named after each summary, so these sums replace the
    // expressions. Three days with subtotals 2, 3 and 4 give 9 from three rows, however many
    // records lie behind them.
    if (field == m_layout.summaryField) {
        sums.clear();
        for (const auto& summary : m_layout.summaries) {
            sums += (sums.empty() ? "" : ", ") + std::string("coalesce(sum(") + quoteName(summary.name) + "), 0)";
        }
    }
    auto& stmt = statement("SELECT " + sums + " FROM " + from + rangeWhere(field));
    if (!stmt.valid()) {
        Database::instance().failFromEngine(stmt.prepareResult());
        return figures;
    }
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    stmt.bind(1, sql::toColumn(described, low));
    stmt.bind(2, sql::toColumn(described, high));
    const int rc = stmt.step();
    // A sum without grouping yields one row even for an empty range, so any other answer is an
    // error.
    if (rc == SQLITE_ROW) {
        for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
            figures.push_back(stmt.integer(static_cast<int>(i)));
        }
    } else {
        Database::instance().failFromEngine(rc);
    }
    stmt.reset();
    return figures;
}

int KeyedFile::eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) {
    auto& db = Database::instance();
    db.clearError();
    removed = 0;
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    // Within a caller's transaction a failure is only returned. That caller must then roll back,
    // as the trigger may be dropped and the summary half changed.
    const bool own = !db.inTransaction();
    if (own) {
        if (const int result = db.begin()) {
            return result;
        }
    }
    int result = eraseRangeInTransaction(field, low, high, removed);
    if (own) {
        result = db.end(result);
    }
    if (result != 0) {
        // The count was set before the later steps could fail, and a rollback brings those records
        // back.
        removed = 0;
    }
    return result;
}

// Record by record, the summary's trigger would rewrite the summary rows once for each record removed.
// When the range is one of the whole file's figures and, if there is one, of the summary field,
// the range's share is taken out at once instead, inside the transaction, with the trigger set aside
// and put back before anyone else can see the file. A larger page cache keeps the indexes' pages in
// memory for the pass.
int KeyedFile::eraseRangeInTransaction(int field, const FieldValue& low, const FieldValue& high,
                                       std::int64_t& removed) {
    auto& db = Database::instance();
    const std::string schema = quoteName(m_layout.name);
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    // With summary field 3, a range over field 3 qualifies and one over field 1 does not; there
    // the trigger stays and does its work record by record. A negative summary field means there
    // are no subtotals, so any field qualifies.
    const bool summarised =
        !m_layout.summaries.empty() && (m_layout.summaryField < 0 || m_layout.summaryField == field);
    std::vector<std::int64_t> share;
    if (summarised) {
        // The share has to be added up while the records are still there. A list of the wrong
        // length means that this failed, and nothing has been changed yet.
        share = summary(field, low, high);
        if (share.size() != m_layout.summaries.size()) {
            return db.lastError().code ? db.lastError().code : db.fail(errors::RecordNotAvailable);
        }
        // SQLite undoes schema changes with the transaction, so a rollback restores the trigger.
        if (const int result = db.execute("DROP TRIGGER " + schema + "." + quoteName(summaryTable() + "_DELETE"))) {
            return result;
        }
    }
    db.execute("PRAGMA " + schema + ".cache_size = -65536"); // 64 MiB
    // Not a kept statement: the schema changes around it.
    Statement erase(db.handle(), "DELETE FROM " + table() + rangeWhere(field));
    int result = 0;
    if (!erase.valid()) {
        result = db.failFromEngine(erase.prepareResult());
    } else {
        erase.bind(1, sql::toColumn(described, low));
        erase.bind(2, sql::toColumn(described, high));
        const int rc = erase.step();
        // SQLite leaves rows changed by triggers out of this count, so it is the number of records
        // removed.
        removed = sqlite3_changes64(db.handle());
        result = rc == SQLITE_DONE ? 0 : db.failFromEngine(rc);
    }
    // Runs after a failed erase too, since a rollback does not undo a cache size.
    db.execute("PRAGMA " + schema + ".cache_size = -2000"); // the engine's own size again
    if (result == 0 && summarised) {
        std::string set;
        for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
            const std::string name = quoteName(m_layout.summaries[i].name);
            // Each total loses the range's share: 100 with a share of 30 becomes 70. The UPDATE
            // has no WHERE because the totals are a single row.
            set += (i ? ", " : "") + name + " = " + name + " - ?";
        }
        Statement update(db.handle(), "UPDATE " + schema + "." + quoteName(summaryTable()) + " SET " + set);
        for (std::size_t i = 0; i < share.size(); ++i) {
            update.bind(static_cast<int>(i) + 1, FieldValue(share[i]));
        }
        const int rc = update.step();
        result = rc == SQLITE_DONE ? 0 : db.failFromEngine(rc);
        // Every record behind the subtotals in this range has gone, so their rows are removed
        // rather than reduced.
        if (result == 0 && m_layout.summaryField >= 0) {
            Statement values(db.handle(),
                             "DELETE FROM " + schema + "." + quoteName(summaryByTable()) + rangeWhere(field));
            values.bind(1, sql::toColumn(described, low));
            values.bind(2, sql::toColumn(described, high));
            const int rc = values.step();
            result = rc == SQLITE_DONE ? 0 : db.failFromEngine(rc);
        }
        if (result == 0) {
            // Comes last, so that the trigger does not fire during this pass. After an earlier
            // failure it is skipped, and the rollback brings the old trigger back.
            result = db.execute(summaryTriggerSql("DELETE"));
        }
    }
    return result;
}

// Counts the rows afresh on each call. A closed file and a failed count both give 0, without
// recording an error here.
std::int64_t KeyedFile::records() {
    if (!m_open) {
        return 0;
    }
    auto& stmt = statement("SELECT count(*) FROM " + table());
    const std::int64_t count = stmt.step() == SQLITE_ROW ? stmt.integer(0) : 0;
    stmt.reset();
    return count;
}

} // namespace runtime
