// SPDX-License-Identifier: GPL-3.0-or-later
// Record files: the record operations, keyed and sequential reads, change detection, and opening,
// creating and repairing through the data folder's driver.
#include "storage/KeyedFile.h"

#include "storage/Database.h"
#include "storage/Integrity.h"
#include "storage/SqlCodec.h"
#include "storage/Summary.h"
#include "storage/View.h"

#include <charconv>
#include <cstring>

namespace runtime {

KeyedFile::KeyedFile(const RecordLayout& layout, std::span<std::byte> buffer) : m_layout(layout), m_buffer(buffer) {}

// The check is cancelled first because its callback, set up in open(), holds a bare this; cancel()
// also joins the checking thread. Statements then go before the store, the same order as in
// close().
KeyedFile::~KeyedFile() {
    if (m_check) {
        m_check->cancel();
    }
    forgetStatements();
    m_store.reset();
}

Driver& KeyedFile::driver() const {
    return Database::instance().driver();
}

std::string KeyedFile::table() const {
    return driver().object(m_layout, m_layout.name);
}

// The position column comes first and the fields follow in layout order. readRow() and put() rely
// on this: they take the position from column 0 and decode the record from column 1 on.
std::string KeyedFile::columns(const std::string& alias) const {
    std::string list = alias + "." + driver().positionColumn();
    for (const auto& field : m_layout.fields) {
        list += ", " + alias + "." + driver().name(field.name);
    }
    return list;
}

// Statements are cached by their whole text, so two callers that build the same SQL share one
// object. Whoever steps a statement therefore resets it before returning, or the next user would
// find it half read.
Statement& KeyedFile::statement(const std::string& sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        found = m_statements.emplace(sql, Statement(sql)).first;
    }
    return found->second;
}

// The copy of the buffer kept here is what put() later compares against, so this must run after
// the buffer holds the record. watchNext works once: it moves into watched for this record and is
// cleared for the one after.
void KeyedFile::remember(std::int64_t row) {
    m_cursor.current = row;
    m_cursor.read.assign(m_buffer.begin(), m_buffer.end());
    m_cursor.watched = m_cursor.watchNext;
    m_cursor.watchNext = false;
}

StorageResult KeyedFile::readRow(Statement& stmt) {
    auto& db = Database::instance();
    const Step rc = stmt.step();
    StorageResult result;
    // Buffer and cursor change only when a row arrives. After a miss or a failure the record read
    // before is still the current one, with its snapshot intact.
    if (rc == Step::Row) {
        sql::readRecord(stmt, 1, m_layout, m_buffer);
        remember(stmt.integer(0));
    } else {
        result = rc == Step::Done ? db.fail(errors::RecordNotFound) : stmt.fail();
    }
    stmt.reset();
    return result;
}

StorageResult KeyedFile::add() {
    // A StorageResult tests true when it carries an error, here and throughout, so "if (result)"
    // is the failure branch and an empty result means success.
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (const auto refused = writable()) {
        return refused;
    }
    if (!m_insert) {
        m_insert = std::make_unique<Statement>(m_store->insertSql());
    }
    // A list waiting to show the new record sends its reads with the commit: the insert is then a
    // transaction of its own here, its commit after the record's position is known.
    const bool own = !db.inTransaction() && db.wantsAheadOfCommit(this) && driver().answersWithCommit();
    if (own) {
        if (const auto failed = db.begin()) {
            return failed;
        }
    }
    auto& stmt = *m_insert;
    sql::bindRecord(stmt, 1, m_layout, m_buffer);
    Step rc = stmt.step();
    // The insert answers with a row holding the new record's position, and a second step must then
    // reach Done. Only that counts as success; a row followed by a failure is reported as a
    // failure.
    const std::int64_t row = rc == Step::Row ? stmt.integer(0) : 0;
    if (rc == Step::Row) {
        rc = stmt.step();
    }
    StorageResult result = rc == Step::Done ? StorageResult{} : stmt.fail();
    stmt.reset();
    if (!result) {
        db.writtenAhead(this, row);
    }
    // The transaction is ended whatever the insert gave, and ending it can turn a good insert into
    // an error. That is why the cursor is touched only after this point.
    if (own) {
        result = db.end(result);
    }
    if (result) {
        return written(result);
    }
    remember(row);
    // remember() may just have switched watching on from watchNext. A record this program has just
    // added is not compared with the stored one by put() until it is read again with a watch.
    m_cursor.watched = false;
    noteChange();
    return {};
}

void KeyedFile::bulk(bool on) {
    const FileTurn turn(name());
    if (m_open) {
        m_store->bulk(on);
    }
}

StorageResult KeyedFile::put() {
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    // Without a current position and a snapshot as long as the buffer there is nothing to update
    // or compare with. That is the state after erase(), which sets the position to 0 and empties
    // the snapshot.
    if (m_cursor.current == 0 || m_cursor.read.size() != m_buffer.size()) {
        return db.fail(errors::RecordNotAvailable);
    }
    if (const auto refused = writable()) {
        return refused;
    }
    // The comparison with the stored record and the write are one transaction, so no other
    // station can slip a change in between.
    const bool own = !db.inTransaction();
    if (own) {
        if (const auto result = db.begin()) {
            return result;
        }
    }
    // Each exit after begin() goes through here, so a transaction opened by this call is ended
    // exactly once. Inside a caller's transaction the result is only passed on, and ending it
    // remains the caller's job.
    const auto finish = [&](StorageResult result) {
        return written(own ? db.end(result) : result);
    };
    // Positions are never given twice by this program, but another tool adding a record may reuse
    // one, so the check that the position still holds the record read is the stored record itself.
    auto& read = statement("SELECT " + columns(table()) + " FROM " + table() + " WHERE " + driver().positionColumn() +
                           " = ?" + driver().lockForChange());
    read.bind(1, m_cursor.current);
    const Step found = read.step();
    // The stored bytes are compared only for a watched record. For an unwatched one the SELECT
    // proves just that the position still exists, and another station's changes to it raise no
    // error.
    bool changed = false;
    if (found == Step::Row && m_cursor.watched) {
        std::vector<std::byte> stored(m_layout.size);
        sql::readRecord(read, 1, m_layout, stored);
        changed = std::memcmp(stored.data(), m_cursor.read.data(), stored.size()) != 0;
    }
    // The error is taken from the statement before the reset, and the reset comes before any exit,
    // so the cached statement is never left open when the transaction ends.
    const StorageResult readResult = found == Step::Failed ? read.fail() : StorageResult{};
    read.reset();
    if (found == Step::Done) {
        return finish(db.fail(errors::RecordNotAvailable));
    }
    if (readResult) {
        return finish(readResult);
    }
    if (changed) {
        return finish(db.fail(errors::RecordChanged));
    }
    // Only fields whose bytes differ from the snapshot are written, so a change made elsewhere to
    // another field of an unwatched record survives. With fields Name, City and Zip, where City
    // and Zip were edited, the text becomes "City = ?, Zip = ?" and fields holds 1 and 2, in the
    // order of the placeholders.
    std::vector<std::size_t> fields;
    std::string sql;
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        const auto& field = m_layout.fields[i];
        if (std::memcmp(m_buffer.data() + field.offset, m_cursor.read.data() + field.offset, field.width) != 0) {
            sql += (fields.empty() ? "" : ", ") + driver().name(field.name) + " = ?";
            fields.push_back(i);
        }
    }
    db.writtenAhead(this, m_cursor.current);
    // An UPDATE with an empty SET list would not be valid SQL. When nothing differs the write is
    // skipped, but the transaction is still ended and the call succeeds like any other.
    if (!fields.empty()) {
        auto& stmt = statement("UPDATE " + table() + " SET " + sql + " WHERE " + driver().positionColumn() + " = ?");
        int index = 1;
        for (std::size_t i : fields) {
            const auto& field = m_layout.fields[i];
            stmt.bind(index++, sql::toColumn(field, fieldValue(field, m_buffer)));
        }
        // The loop leaves index one past the last field, which is the placeholder of the WHERE
        // clause: with two changed fields they take 1 and 2, and the position takes 3.
        stmt.bind(index, m_cursor.current);
        const StorageResult written = stmt.run();
        stmt.reset();
        if (written) {
            return finish(written);
        }
    }
    const StorageResult result = finish({});
    if (!result) {
        // The snapshot moves on only after success, so a second put() sends just the later edits.
        // After a failure the old snapshot stays, and trying again sends the same fields once
        // more.
        m_cursor.read.assign(m_buffer.begin(), m_buffer.end());
        noteChange();
    }
    return result;
}

StorageResult KeyedFile::erase() {
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (m_cursor.current == 0) {
        return db.fail(errors::RecordNotAvailable);
    }
    if (const auto refused = writable()) {
        return refused;
    }
    auto& stmt = statement("DELETE FROM " + table() + " WHERE " + driver().positionColumn() + " = ?");
    stmt.bind(1, m_cursor.current);
    const StorageResult result = stmt.run();
    // The count of removed rows is read before the reset, and only when the statement ran without
    // an error.
    const std::int64_t changes = result ? 0 : stmt.changes();
    stmt.reset();
    if (result) {
        return written(result);
    }
    // No row removed means the position was already gone, for instance erased by another station.
    // The cursor is left as it was in this case.
    if (changes == 0) {
        return db.fail(errors::RecordNotFound);
    }
    // With the position at 0, put() and a second erase() refuse until another record is read or
    // added. The place in a sequence is kept apart from it, so next() goes on from there.
    m_cursor.current = 0;
    m_cursor.read.clear();
    m_cursor.watched = false;
    noteChange();
    return {};
}

// Finds the first record whose key fields equal those in the buffer. For a key on Name and City
// the clause is "Name = ? AND City = ?", ordered by Name, City and then position, so that among
// duplicates the lowest position wins each time. The statement comes back bound but not stepped;
// the caller steps and resets it. A key number outside the layout throws from at().
Statement& KeyedFile::keyLookup(int key, const std::string& select) {
    const auto& wanted = m_layout.keys.at(static_cast<std::size_t>(key));
    std::string where, order;
    for (std::size_t i = 0; i < wanted.fields.size(); ++i) {
        const auto name = driver().name(m_layout.fields.at(static_cast<std::size_t>(wanted.fields[i])).name);
        where += (i ? " AND " : "") + name + " = ?";
        order += name + ", ";
    }
    auto& stmt = statement("SELECT " + select + " FROM " + table() + " WHERE " + where + " ORDER BY " + order +
                           driver().positionColumn() + " LIMIT 1");
    for (std::size_t i = 0; i < wanted.fields.size(); ++i) {
        const auto& field = m_layout.fields.at(static_cast<std::size_t>(wanted.fields[i]));
        stmt.bind(static_cast<int>(i) + 1, sql::toColumn(field, fieldValue(field, m_buffer)));
    }
    return stmt;
}

StorageResult KeyedFile::get(int key) {
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    return readRow(keyLookup(key, columns(table())));
}

// Selects the constant 1 instead of the columns, so neither buffer nor cursor changes. The current
// record counts as well if it is stored with these key values. A file that is not open and a query
// that fails both answer false.
bool KeyedFile::isDuplicate(int key) {
    const FileTurn turn(name());
    if (!m_open) {
        return false;
    }
    auto& stmt = keyLookup(key, "1");
    const bool found = stmt.step() == Step::Row;
    stmt.reset();
    return found;
}

StorageResult KeyedFile::getAt(const Position& where) {
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    // Read inside a transaction, the record is about to be changed or removed: nobody may change it
    // in between.
    auto& stmt = statement("SELECT " + columns(table()) + " FROM " + table() + " WHERE " + driver().positionColumn() +
                           " = ?" + (db.inTransaction() ? driver().lockForChange() : std::string()));
    stmt.bind(1, where.row);
    const StorageResult result = readRow(stmt);
    // A read by position that finds nothing is reported as RecordNotAvailable, while a read by key
    // keeps RecordNotFound; callers can tell a vanished record from a key without a match.
    return result == errors::RecordNotFound ? db.fail(errors::RecordNotAvailable) : result;
}

// Only the row is filled in and the key values stay empty. That is enough for getAt(), which looks
// at nothing else.
Position KeyedFile::position() const {
    return Position{{}, m_cursor.current};
}

StorageResult KeyedFile::setStart(int key) {
    const FileTurn turn(name());
    // The start is noted even when the file is not open and the error follows. It does not outlast
    // a later open(), which begins with a new cursor.
    startSequence(key);
    return m_open ? StorageResult{} : Database::instance().fail(errors::FileNotOpen);
}

// Clears both the values and the position, so the next read begins at one end of the key: the
// first record going forward, the last going back.
void KeyedFile::startSequence(int key) {
    m_cursor.sequenceKey = key;
    m_cursor.sequenceSet = true;
    m_cursor.sequenceFromValues = false;
    m_cursor.sequenceValues.clear();
    m_cursor.sequencePosition = Position{};
}

StorageResult KeyedFile::set(int key) {
    const FileTurn turn(name());
    startSequence(key);
    // The key values are copied out of the buffer now. Later changes to the buffer, including
    // those made by the reads themselves, do not move the starting point.
    m_cursor.sequenceFromValues = true;
    for (int field : m_layout.keys.at(static_cast<std::size_t>(key)).fields) {
        m_cursor.sequenceValues.push_back(fieldValue(m_layout.fields.at(static_cast<std::size_t>(field)), m_buffer));
    }
    return m_open ? StorageResult{} : Database::instance().fail(errors::FileNotOpen);
}

StorageResult KeyedFile::readSequence(bool forward) {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (!m_cursor.sequenceSet) {
        startSequence(-1);
    }
    // The view is kept between reads and made again only when the sequence changes its key or
    // forgetStatements() has dropped it.
    if (!m_sequence || m_sequenceViewKey != m_cursor.sequenceKey) {
        m_sequence = std::make_unique<View>(*this, m_cursor.sequenceKey);
        m_sequenceViewKey = m_cursor.sequenceKey;
    }
    Seek seek;
    // Values given by set() count for one successful read, then the position takes over. With keys
    // 10, 20, 20, 30 and the value 20, next() gives the first 20, while previous() gives 10,
    // because going back starts strictly before the values.
    if (m_cursor.sequenceFromValues) {
        seek = forward ? Seek::atOrAfterValues(m_cursor.sequenceValues) : Seek::beforeValues(m_cursor.sequenceValues);
    } else if (m_cursor.sequencePosition.row == 0) {
        seek = forward ? Seek::first() : Seek::last();
    } else {
        seek = forward ? Seek::after(m_cursor.sequencePosition) : Seek::before(m_cursor.sequencePosition);
    }
    auto rows = m_sequence->read(seek, 1);
    // An error is looked at before the empty list, or a failed read would pass for the end of the
    // file.
    if (m_sequence->error()) {
        return m_sequence->error();
    }
    // At the end the sequence position stays on the last record read, so after next() fails on the
    // last record, previous() gives the one before it.
    if (rows.empty()) {
        return db.fail(errors::RecordNotAvailable);
    }
    auto& row = rows.front();
    // The buffer is filled before remember() copies it, and the row number is used before the
    // position is moved away on the line after.
    std::memcpy(m_buffer.data(), row.records.front().data(), m_layout.size);
    remember(row.position.row);
    m_cursor.sequencePosition = std::move(row.position);
    m_cursor.sequenceFromValues = false;
    return {};
}

StorageResult KeyedFile::next() {
    const FileTurn turn(name());
    return readSequence(true);
}
StorageResult KeyedFile::previous() {
    const FileTurn turn(name());
    return readSequence(false);
}

void KeyedFile::longRead(bool on) const {
    if (m_store) {
        m_store->longRead(on);
    }
}

Statement* KeyedFile::summaryStatement() {
    if (!m_open || m_layout.summaries.empty()) {
        return nullptr;
    }
    return &statement("SELECT * FROM " + driver().object(m_layout, Summary(m_layout).table()));
}

std::vector<std::int64_t> KeyedFile::summary() {
    const FileTurn turn(name());
    Statement* stmt = summaryStatement();
    return stmt ? figuresOf(*stmt, {}) : std::vector<std::int64_t>{};
}

void KeyedFile::summaryAhead() {
    const FileTurn turn(name());
    // This is the same cached statement that summary() steps afterwards. Both get it from
    // summaryStatement(), so that their texts cannot drift apart.
    if (Statement* stmt = summaryStatement(); stmt && stmt->valid()) {
        stmt->sendAhead();
    }
}

// The one row of figures a query gives; empty on an error, with the error recorded.
std::vector<std::int64_t> KeyedFile::figuresOf(Statement& stmt, const std::vector<FieldValue>& binds) {
    std::vector<std::int64_t> figures;
    if (!stmt.valid()) {
        (void)stmt.fail();
        return figures;
    }
    for (std::size_t i = 0; i < binds.size(); ++i) {
        stmt.bind(static_cast<int>(i) + 1, binds[i]);
    }
    // Just the first row is read, each column as an integer. A query that gives no row at all
    // takes the failure branch too.
    if (stmt.step() == Step::Row) {
        for (int column = 0; column < stmt.columnCount(); ++column) {
            figures.push_back(stmt.integer(column));
        }
    } else {
        (void)stmt.fail();
    }
    stmt.reset();
    return figures;
}

std::string KeyedFile::rangeWhere(int field) const {
    const std::string column = driver().name(m_layout.fields.at(static_cast<std::size_t>(field)).name);
    return " WHERE " + column + " >= ? AND " + column + " <= ?";
}

Statement* KeyedFile::summaryStatement(int field, const FieldValue& low, const FieldValue& high,
                                       std::vector<FieldValue>& binds) {
    if (!m_open || m_layout.summaries.empty()) {
        return nullptr;
    }
    // With a row for each value of the field, the figures are the sum of the range's rows.
    const Summary summary(m_layout, driver());
    // When the range is on the summary field, its by-value table is added up, and coalesce turns
    // the null that sum gives over no rows into 0. For other fields the sums are worked out from
    // the records themselves. The two bounds are handed back in the order of the placeholders in
    // rangeWhere().
    const bool byField = field == m_layout.summaryField;
    const std::string sums =
        byField ? summary.each([&](std::size_t i) { return "coalesce(sum(" + summary.name(i) + "), 0)"; })
                : summary.sums(driver().name(m_layout.name));
    const std::string from = byField ? driver().object(m_layout, summary.byTable()) : table();
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    binds = {sql::toColumn(described, low), sql::toColumn(described, high)};
    return &statement("SELECT " + sums + " FROM " + from + rangeWhere(field));
}

std::vector<std::int64_t> KeyedFile::summary(int field, const FieldValue& low, const FieldValue& high) {
    const FileTurn turn(name());
    std::vector<FieldValue> binds;
    Statement* stmt = summaryStatement(field, low, high, binds);
    return stmt ? figuresOf(*stmt, binds) : std::vector<std::int64_t>{};
}

void KeyedFile::summaryAhead(int field, const FieldValue& low, const FieldValue& high) {
    const FileTurn turn(name());
    std::vector<FieldValue> binds;
    Statement* stmt = summaryStatement(field, low, high, binds);
    if (!stmt || !stmt->valid()) {
        return;
    }
    for (std::size_t i = 0; i < binds.size(); ++i) {
        stmt->bind(static_cast<int>(i) + 1, binds[i]);
    }
    stmt->sendAhead();
}

std::optional<std::vector<KeyedFile::SummaryGroup>> KeyedFile::summaryGroups(const FieldValue& low,
                                                                             const FieldValue& high) {
    const FileTurn turn(name());
    // Nothing returned means that the figures could not be had; an empty list means that the range
    // holds no groups. Callers should keep the two apart.
    if (!m_open || m_layout.summaryKeys.empty()) {
        return std::nullopt;
    }
    // The figures of the file in the folder, or none: never those of one that has gone from it.
    if (stillThere()) {
        return std::nullopt;
    }
    const Summary summary(m_layout, driver());
    const std::string keys = summary.eachKey([&](std::size_t k) { return summary.keyName(k); });
    const std::string first = summary.keyName(0);
    // The range bounds only the first key, while the order goes by all of them. Columns come as
    // keys, then figures: with two keys and three figures, columns 0 and 1 are the keys and 2 to 4
    // the figures.
    Statement& stmt = statement("SELECT " + keys + ", " + summary.each([&](std::size_t i) { return summary.name(i); }) +
                                " FROM " + driver().object(m_layout, summary.groupTable()) + " WHERE " + first +
                                " >= ? AND " + first + " <= ? ORDER BY " + keys);
    if (!stmt.valid()) {
        (void)stmt.fail();
        return std::nullopt;
    }
    stmt.bind(1, low);
    stmt.bind(2, high);
    std::vector<SummaryGroup> groups;
    const int count = static_cast<int>(summary.keys());
    Step step;
    while ((step = stmt.step()) == Step::Row) {
        SummaryGroup group;
        for (int k = 0; k < count; ++k) {
            group.keys.push_back(stmt.value(k));
        }
        for (std::size_t i = 0; i < summary.size(); ++i) {
            group.figures.push_back(stmt.integer(count + static_cast<int>(i)));
        }
        groups.push_back(std::move(group));
    }
    // A read broken off midway gives nothing, not the groups collected so far, since a partial
    // list would look like a complete one.
    if (step != Step::Done) {
        (void)stmt.fail();
        stmt.reset();
        return std::nullopt;
    }
    stmt.reset();
    return groups;
}

StorageResult KeyedFile::eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed,
                                    bool verified) {
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    removed = 0;
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    // A purge goes by the file's keys and figures: it is made only on a file checked just before.
    if (const auto refused = writable()) {
        return refused;
    }
    // The caller's word that the file is verified is accepted only inside a transaction already
    // open. Otherwise verify() runs here, before this call opens a transaction of its own.
    if (const auto failed = verified && db.inTransaction() ? StorageResult{} : verify()) {
        return failed;
    }
    const bool own = !db.inTransaction();
    if (own) {
        if (const auto result = db.begin()) {
            return result;
        }
    }
    StorageResult result = m_store->eraseRange(field, low, high, removed);
    if (own) {
        result = db.end(result);
    }
    result = written(result);
    // The count is set back to 0 on any error, since ending the transaction can fail after the
    // store has counted its rows. A range that held nothing succeeds without noting a change.
    if (result) {
        removed = 0;
    } else if (removed > 0) {
        noteChange();
    }
    return result;
}

std::int64_t KeyedFile::records() {
    const FileTurn turn(name());
    if (!m_open) {
        return 0;
    }
    // An empty list comes from a failed count, so 0 stands for an empty file, a closed one and an
    // error alike.
    const auto figures = figuresOf(statement("SELECT count(*) FROM " + table()), {});
    return figures.empty() ? 0 : figures.front();
}

namespace {
// One handler serves every KeyedFile in the process; setting another replaces it, and an empty one
// turns the calls off.
std::function<void()> g_changed;
} // namespace

void KeyedFile::setChangeHandler(std::function<void()> handler) {
    g_changed = std::move(handler);
}

void KeyedFile::noteChange() {
    ++m_changes;
    if (g_changed) {
        g_changed();
    }
}

std::uint64_t KeyedFile::changes() const {
    return m_changes + Database::instance().changesElsewhere(name());
}

// The cursor is not touched, so a sequence under way goes on from its position: readSequence()
// builds a new view when next asked. The value -2 matches neither a key number nor the -1 used
// when no sequence was set.
void KeyedFile::forgetStatements() {
    m_statements.clear();
    m_insert.reset();
    m_sequence.reset();
    m_sequenceViewKey = -2;
}

std::string KeyedFile::path() const {
    return driver().location(m_layout);
}

bool KeyedFile::exists() const {
    // store() wants a KeyedFile it may change, hence the cast. The store made here lives only for
    // the question and is not kept in m_store.
    return Database::instance().driver().store(const_cast<KeyedFile&>(*this))->exists();
}

StorageResult KeyedFile::open(int accessMode) {
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    if (m_open) {
        return db.fail(errors::FileAlreadyOpen);
    }
    if (!isPlainName(m_layout.name)) {
        return db.fail(errors::BadName);
    }
    forgetStatements();
    m_store = driver().store(*this);
    const StorageResult result = m_store->open(accessMode);
    // Journals moved aside are collected before the result is judged, so they are still reported
    // when the open itself fails.
    for (auto& moved : m_store->takeSetAside()) {
        m_setAside.push_back(std::move(moved));
    }
    // InvalidKeyFile alone does not end the open. The caller still receives it as the result, but
    // with the file open behind it.
    if (result && result != errors::InvalidKeyFile) {
        m_store.reset();
        return result;
    }
    m_readOnly = m_store->readOnly();
    // With a key to rebuild the file stays open, so that rebuildKeys() can repair it.
    m_open = true;
    ++m_generation;
    m_cursor = Cursor{};
    m_damaged = false;
    m_damage.clear();
    m_check = m_store->check([this] { checked(); });
    return result;
}

StorageResult KeyedFile::create() {
    const FileTurn turn(name());
    auto& db = Database::instance();
    db.clearError();
    if (!isPlainName(m_layout.name)) {
        return db.fail(errors::BadName);
    }
    // Creating does not open: the store used below is a temporary one, and open() must follow. The
    // test is on m_store, the same one close() uses.
    if (m_store) {
        return db.fail(errors::FileAlreadyOpen);
    }
    auto store = driver().store(*this);
    return store->create();
}

StorageResult KeyedFile::close() {
    const FileTurn turn(name());
    if (!m_store) {
        return Database::instance().fail(errors::FileNotOpen);
    }
    // Cancelling comes first so that checked() cannot be called for a file that is closing, and so
    // that the checking thread has ended before the store closes.
    if (m_check) {
        m_check->cancel();
        m_check.reset();
    }
    forgetStatements();
    const StorageResult result = m_store->close();
    // The file counts as closed even when the store reports an error; the error is returned, but a
    // second close() would answer FileNotOpen.
    m_store.reset();
    m_open = false;
    m_readOnly = ReadOnlyCause::Writable;
    return result;
}

StorageResult KeyedFile::remade(StorageResult (FileStore::*make)()) {
    const FileTurn turn(name());
    if (!m_open) {
        return Database::instance().fail(errors::FileNotOpen);
    }
    if (const auto refused = writable()) {
        return refused;
    }
    // Prepared statements and the sequence view are dropped before the store rebuilds what they
    // were prepared against. The generation goes up even after a failure, as the store may have
    // got part of the way. The call below needs get() because smart pointers have no ->* operator.
    forgetStatements();
    const StorageResult result = written((m_store.get()->*make)());
    ++m_generation;
    return result;
}

StorageResult KeyedFile::rebuildKeys() {
    return remade(&FileStore::rebuildKeys);
}

std::optional<KeyCondition> KeyedFile::findCandidates(const std::string& lowered) const {
    return m_open && m_store ? m_store->findCandidates(lowered) : std::nullopt;
}

bool KeyedFile::findIndexMissing() const {
    // Reported as missing only where buildFindIndex() could be asked for: on an open, writable
    // file with no damage found.
    return m_open && m_store && m_readOnly == ReadOnlyCause::Writable && !m_damaged && m_store->findIndexMissing();
}

StorageResult KeyedFile::buildFindIndex() {
    return remade(&FileStore::buildFindIndex);
}

StorageResult KeyedFile::send(std::string_view option) {
    const FileTurn turn(name());
    constexpr std::string_view recover = "Recover=";
    if (option.substr(0, recover.size()) != recover) {
        return {}; // options this layer does not know are ignored
    }
    const auto digits = option.substr(recover.size());
    int seconds = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The whole rest must be a number: "Recover=5" sets a wait of 5000 milliseconds, while
    // "Recover=", "Recover=5s" and "Recover=-1" change nothing and still succeed. The seconds are
    // widened before multiplying, since 3000000 times 1000 would overflow an int. The wait belongs
    // to the shared Database, not to this file alone.
    if (ec == std::errc() && end == digits.data() + digits.size() && seconds >= 0) {
        Database::instance().setLockWait(static_cast<std::int64_t>(seconds) * 1000);
    }
    return {};
}

} // namespace runtime
