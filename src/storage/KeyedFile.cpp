// Record files: the record operations, keyed and sequential reads, change detection, and opening,
// creating and repairing through the data folder's driver.
#include "storage/KeyedFile.h"

#include "storage/Database.h"
#include "storage/SqlCodec.h"
#include "storage/View.h"

#include <charconv>
#include <cstring>

namespace runtime {

KeyedFile::KeyedFile(const RecordLayout& layout, std::span<std::byte> buffer) : m_layout(layout), m_buffer(buffer) {}

KeyedFile::~KeyedFile() {
    forgetStatements();
    m_store.reset();
}

Driver& KeyedFile::driver() const {
    return Database::instance().driver();
}

std::string KeyedFile::table() const {
    return driver().object(m_layout, m_layout.name);
}

std::string KeyedFile::columns(const std::string& alias) const {
    std::string list = alias + "." + driver().positionColumn();
    for (const auto& field : m_layout.fields) {
        list += ", " + alias + "." + quoteName(field.name);
    }
    return list;
}

Statement& KeyedFile::statement(const std::string& sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        found = m_statements.emplace(sql, Statement(sql)).first;
    }
    return found->second;
}

void KeyedFile::remember(std::int64_t row) {
    m_cursor.current = row;
    m_cursor.read.assign(m_buffer.begin(), m_buffer.end());
    m_cursor.watched = m_cursor.watchNext;
    m_cursor.watchNext = false;
}

int KeyedFile::readRow(Statement& stmt) {
    auto& db = Database::instance();
    const int rc = stmt.step();
    int result = 0;
    if (rc == step::Row) {
        sql::readRecord(stmt, 1, m_layout, m_buffer);
        remember(stmt.integer(0));
    } else {
        result = rc == step::Done ? db.fail(errors::RecordNotFound) : db.failFromEngine(rc);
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
    if (!m_insert) {
        m_insert = std::make_unique<Statement>(m_store->insertSql());
    }
    auto& stmt = *m_insert;
    sql::bindRecord(stmt, 1, m_layout, m_buffer);
    int rc = stmt.step();
    const std::int64_t row = rc == step::Row ? stmt.integer(0) : 0;
    if (rc == step::Row) {
        rc = stmt.step();
    }
    stmt.reset();
    if (rc != step::Done) {
        return db.failFromEngine(rc);
    }
    remember(row);
    m_cursor.watched = false;
    noteChange();
    return 0;
}

int KeyedFile::put() {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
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
    const auto finish = [&](int result) { return own ? db.end(result) : result; };
    // Positions are never given twice by this program, but another tool adding a record may reuse
    // one, so the check that the position still holds the record read is the stored record itself.
    auto& read = statement("SELECT " + columns(table()) + " FROM " + table() + " WHERE " + driver().positionColumn() +
                           " = ?" + driver().lockForChange());
    read.bind(1, m_cursor.current);
    const int found = read.step();
    bool changed = false;
    if (found == step::Row && m_cursor.watched) {
        std::vector<std::byte> stored(m_layout.size);
        sql::readRecord(read, 1, m_layout, stored);
        changed = std::memcmp(stored.data(), m_cursor.read.data(), stored.size()) != 0;
    }
    read.reset();
    if (found == step::Done) {
        return finish(db.fail(errors::RecordNotAvailable));
    }
    if (found != step::Row) {
        return finish(db.failFromEngine(found));
    }
    if (changed) {
        return finish(db.fail(errors::RecordChanged));
    }
    std::vector<std::size_t> fields;
    std::string sql;
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
        const auto& field = m_layout.fields[i];
        if (std::memcmp(m_buffer.data() + field.offset, m_cursor.read.data() + field.offset, field.width) != 0) {
            sql += (fields.empty() ? "" : ", ") + quoteName(field.name) + " = ?";
            fields.push_back(i);
        }
    }
    if (!fields.empty()) {
        auto& stmt = statement("UPDATE " + table() + " SET " + sql + " WHERE " + driver().positionColumn() + " = ?");
        int index = 1;
        for (std::size_t i : fields) {
            const auto& field = m_layout.fields[i];
            stmt.bind(index++, sql::toColumn(field, fieldValue(field, m_buffer)));
        }
        stmt.bind(index, m_cursor.current);
        const int rc = stmt.step();
        stmt.reset();
        if (rc != step::Done) {
            return finish(db.failFromEngine(rc));
        }
    }
    const int result = finish(0);
    if (result == 0) {
        m_cursor.read.assign(m_buffer.begin(), m_buffer.end());
        noteChange();
    }
    return result;
}

int KeyedFile::erase() {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (m_cursor.current == 0) {
        return db.fail(errors::RecordNotAvailable);
    }
    auto& stmt = statement("DELETE FROM " + table() + " WHERE " + driver().positionColumn() + " = ?");
    stmt.bind(1, m_cursor.current);
    const int rc = stmt.step();
    const std::int64_t changes = rc == step::Done ? stmt.changes() : 0;
    stmt.reset();
    if (rc != step::Done) {
        return db.failFromEngine(rc);
    }
    if (changes == 0) {
        return db.fail(errors::RecordNotFound);
    }
    m_cursor.current = 0;
    m_cursor.read.clear();
    m_cursor.watched = false;
    noteChange();
    return 0;
}

Statement& KeyedFile::keyLookup(int key, const std::string& select) {
    const auto& wanted = m_layout.keys.at(static_cast<std::size_t>(key));
    std::string where, order;
    for (std::size_t i = 0; i < wanted.fields.size(); ++i) {
        const auto& name = quoteName(m_layout.fields.at(static_cast<std::size_t>(wanted.fields[i])).name);
        where += (i ? " AND " : "") + name + " = ?";
        order += name + ", ";
    }
    auto& stmt =
        statement("SELECT " + select + " FROM " + table() + " WHERE " + where + " ORDER BY " + order +
                  driver().positionColumn() + " LIMIT 1");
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
    return readRow(keyLookup(key, columns(table())));
}

bool KeyedFile::isDuplicate(int key) {
    if (!m_open) {
        return false;
    }
    auto& stmt = keyLookup(key, "1");
    const bool found = stmt.step() == step::Row;
    stmt.reset();
    return found;
}

int KeyedFile::getAt(const Position& where) {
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
    const int result = readRow(stmt);
    return result == errors::RecordNotFound ? db.fail(errors::RecordNotAvailable) : result;
}

Position KeyedFile::position() const {
    return Position{{}, m_cursor.current};
}

int KeyedFile::setStart(int key) {
    m_cursor.sequenceKey = key;
    m_cursor.sequenceSet = true;
    m_cursor.sequenceFromValues = false;
    m_cursor.sequenceValues.clear();
    m_cursor.sequencePosition = Position{};
    return m_open ? 0 : Database::instance().fail(errors::FileNotOpen);
}

int KeyedFile::set(int key) {
    setStart(key);
    m_cursor.sequenceFromValues = true;
    for (int field : m_layout.keys.at(static_cast<std::size_t>(key)).fields) {
        m_cursor.sequenceValues.push_back(fieldValue(m_layout.fields.at(static_cast<std::size_t>(field)), m_buffer));
    }
    return m_open ? 0 : Database::instance().fail(errors::FileNotOpen);
}

int KeyedFile::readSequence(bool forward) {
    auto& db = Database::instance();
    db.clearError();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (!m_cursor.sequenceSet) {
        setStart(-1);
    }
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
    if (rows.empty()) {
        return db.fail(errors::RecordNotAvailable);
    }
    auto& row = rows.front();
    std::memcpy(m_buffer.data(), row.records.front().data(), m_layout.size);
    remember(row.position.row);
    m_cursor.sequencePosition = std::move(row.position);
    m_cursor.sequenceFromValues = false;
    return 0;
}

int KeyedFile::next() {
    return readSequence(true);
}
int KeyedFile::previous() {
    return readSequence(false);
}

std::vector<std::int64_t> KeyedFile::summary() {
    std::vector<std::int64_t> figures;
    if (!m_open || m_layout.summaries.empty()) {
        return figures;
    }
    auto& stmt = statement("SELECT * FROM " + driver().object(m_layout, summaryTable(m_layout)));
    if (!stmt.valid()) {
        Database::instance().failFromEngine(stmt.prepareResult());
        return figures;
    }
    if (const int rc = stmt.step(); rc == step::Row) {
        for (std::size_t i = 0; i < m_layout.summaries.size(); ++i) {
            figures.push_back(stmt.integer(static_cast<int>(i)));
        }
    } else {
        Database::instance().failFromEngine(rc);
    }
    stmt.reset();
    return figures;
}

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
        for (std::size_t at; (at = expression.find("{}")) != std::string::npos;) {
            expression.replace(at, 2, quoteName(m_layout.name));
        }
        sums += (sums.empty() ? "" : ", ") + std::string("coalesce(sum(") + expression + "), 0)";
    }
    // With a row for each value of the field, the figures are the sum of the range's rows.
    const std::string from =
        field == m_layout.summaryField ? driver().object(m_layout, summaryByTable(m_layout)) : table();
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
    if (rc == step::Row) {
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
    const bool own = !db.inTransaction();
    if (own) {
        if (const int result = db.begin()) {
            return result;
        }
    }
    int result = m_store->eraseRange(field, low, high, removed);
    if (own) {
        result = db.end(result);
    }
    if (result != 0) {
        removed = 0;
    } else if (removed > 0) {
        noteChange();
    }
    return result;
}


std::int64_t KeyedFile::records() {
    if (!m_open) {
        return 0;
    }
    auto& stmt = statement("SELECT count(*) FROM " + table());
    const int rc = stmt.step();
    const std::int64_t count = rc == step::Row ? stmt.integer(0) : 0;
    if (rc != step::Row) {
        Database::instance().failFromEngine(rc);
    }
    stmt.reset();
    return count;
}

namespace {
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

void KeyedFile::forgetStatements() {
    m_statements.clear();
    m_insert.reset();
    m_sequence.reset();
    m_sequenceViewKey = -2;
}

bool KeyedFile::exists() const {
    return Database::instance().driver().store(const_cast<KeyedFile&>(*this))->exists();
}

int KeyedFile::open(int accessMode) {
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
    const int result = m_store->open(accessMode);
    if (result != 0 && result != errors::InvalidKeyFile) {
        m_store.reset();
        return result;
    }
    // With a key to rebuild the file stays open, so that rebuildKeys() can repair it.
    m_open = true;
    ++m_generation;
    m_cursor = Cursor{};
    return result;
}

int KeyedFile::create() {
    auto& db = Database::instance();
    db.clearError();
    if (!isPlainName(m_layout.name)) {
        return db.fail(errors::BadName);
    }
    if (m_store) {
        return db.fail(errors::FileAlreadyOpen);
    }
    auto store = driver().store(*this);
    return store->create();
}

int KeyedFile::close() {
    if (!m_store) {
        return Database::instance().fail(errors::FileNotOpen);
    }
    forgetStatements();
    m_store.reset();
    m_open = false;
    return 0;
}

int KeyedFile::rebuildKeys() {
    if (!m_open) {
        return Database::instance().fail(errors::FileNotOpen);
    }
    forgetStatements();
    const int result = m_store->rebuildKeys();
    ++m_generation;
    return result;
}

int KeyedFile::send(std::string_view option) {
    constexpr std::string_view recover = "Recover=";
    if (option.substr(0, recover.size()) != recover) {
        return 0; // options this layer does not know are ignored
    }
    const auto digits = option.substr(recover.size());
    int seconds = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (ec == std::errc() && end == digits.data() + digits.size() && seconds >= 0) {
        Database::instance().setLockWait(static_cast<std::int64_t>(seconds) * 1000);
    }
    return 0;
}

} // namespace runtime
