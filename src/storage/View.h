// SPDX-License-Identifier: GPL-3.0-or-later
// A view: a record file read in a key order (the row id breaking ties), optionally outer-joined to
// other files and limited to a range of the key's first field. It is read a page at a time by seeking
// on the key from a position, so a page costs the same on a file of ten records and of ten million.
#pragma once

#include "storage/KeyedFile.h"
#include "storage/Position.h"
#include "storage/Statement.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

struct Seek {
    enum class Kind {
        First,           // from the start
        Last,            // from the end
        After,           // the records after a position
        Before,          // the records before a position
        AtOrAfter,       // a position and the records after it
        AtOrBefore,      // a position and the records before it
        AtOrAfterValues, // from the first record whose key is at or after some leading key values
        BeforeValues,    // the records whose key is before some leading key values
    };
    Kind kind = Kind::First;
    Position position;
    std::vector<FieldValue> values; // record form (dates as day numbers), for the two value seeks

    static Seek first() { return {Kind::First, {}, {}}; }
    static Seek last() { return {Kind::Last, {}, {}}; }
    static Seek after(Position p) { return {Kind::After, std::move(p), {}}; }
    static Seek before(Position p) { return {Kind::Before, std::move(p), {}}; }
    static Seek atOrAfter(Position p) { return {Kind::AtOrAfter, std::move(p), {}}; }
    static Seek atOrBefore(Position p) { return {Kind::AtOrBefore, std::move(p), {}}; }
    static Seek atOrAfterValues(std::vector<FieldValue> v) { return {Kind::AtOrAfterValues, {}, std::move(v)}; }
    static Seek beforeValues(std::vector<FieldValue> v) { return {Kind::BeforeValues, {}, std::move(v)}; }
    bool forward() const;
};

class View {
public:
    struct Row {
        Position position;
        std::vector<std::vector<std::byte>> records; // the primary file's record, then each joined file's
    };

    // key: an index into the primary file's keys, or -1 for record order.
    View(const KeyedFile& primary, int key);

    // Joins another file on its key: the joined record is the one whose key fields equal the primary
    // record's link fields, blank when there is none.
    void join(const KeyedFile& file, int key, std::vector<int> linkFields);
    // Limits the view to records whose first key field lies between low and high, both included.
    void setRange(FieldValue low, FieldValue high);
    void clearRange();
    int key() const { return m_key; }

    // Up to count rows from the seek, always in key order. On an error the rows read so far are
    // returned and error() tells which.
    std::vector<Row> read(const Seek& seek, int count);
    StorageResult error() const { return m_error; }
    // The same read sent ahead with the engine's next round trip (Statement::sendAhead): a read() of the
    // same seek and count after it costs the server no round trip of its own.
    void sendAhead(const Seek& seek, int count);

    // The statements a read from the seek runs, in turn until it has its rows: the SQL text and the
    // values bound to it, all but the row limit, which is bound last.
    struct Query {
        std::string sql;
        std::vector<FieldValue> binds;
    };
    std::vector<Query> queries(const Seek& seek) const;
    // The engine's query plan for each statement a seek of this kind runs.
    std::vector<std::string> plan(const Seek& seek);
    // The rows its statements have given since the last call: what its reads cost, on any engine.
    std::int64_t takeRowsRead();

    // The position of a record of the primary file held in a record image.
    Position positionOf(std::span<const std::byte> record, std::int64_t row) const;

private:
    using Arm = Query;
    struct Joined {
        const KeyedFile* file;
        int key;
        std::vector<int> link;
    };
    std::vector<Arm> arms(const Seek& seek) const;
    std::string armSql(const std::string& where, bool forward) const;
    Statement& statement(const std::string& sql);
    int keyWidth() const;
    int keyFieldIndex(int i) const;
    std::string keyColumn(int i) const; // i == keyWidth(): the row id

    const KeyedFile& m_primary;
    int m_key;
    std::vector<Joined> m_joins;
    std::optional<std::pair<FieldValue, FieldValue>> m_range;
    std::map<std::string, Statement> m_statements;
    int m_generation = -1;
    StorageResult m_error;
    std::int64_t m_rowsRead = 0;
};

} // namespace runtime
