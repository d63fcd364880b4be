// SPDX-License-Identifier: GPL-3.0-or-later
// A view: a record file read in a key order (the row id breaking ties), optionally outer-joined to
// other files, limited to a range of the key's first field and to the records that pass its conditions.
// It is read a page at a time by seeking on the key from a position, so a page costs the same on a file
// of ten records and of ten million.
#pragma once

#include "storage/KeyedFile.h"
#include "storage/Position.h"
#include "storage/Statement.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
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

// A test a record of the view's primary file passes, on one of its fields. Values are in record form
// (dates as day numbers); every value is bound, never written into the statement.
struct Condition {
    enum class Test {
        Empty,    // no value: a blank text, no date, zero
        AtLeast,  // the value or a greater one
        AtMost,   // the value or a smaller one
        Equal,    // the value
        Contains, // a text holding the value, case ignored
    };
    int field = 0;
    Test test = Test::Equal;
    FieldValue value;

    static Condition empty(int field) { return {field, Test::Empty, {}}; }
    static Condition atLeast(int field, FieldValue v) { return {field, Test::AtLeast, std::move(v)}; }
    static Condition atMost(int field, FieldValue v) { return {field, Test::AtMost, std::move(v)}; }
    static Condition equal(int field, FieldValue v) { return {field, Test::Equal, std::move(v)}; }
    static Condition contains(int field, std::string text) { return {field, Test::Contains, std::move(text)}; }
};

// The record images of a row of a view, the primary file's then each joined file's, kept in one block:
// a page reads many rows, and a block of its own for each record would cost an allocation each.
class RowRecords {
public:
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::span<std::byte> operator[](std::size_t i) { return {m_bytes.data() + begin(i), end(i) - begin(i)}; }
    std::span<const std::byte> operator[](std::size_t i) const {
        return {m_bytes.data() + begin(i), end(i) - begin(i)};
    }
    std::span<std::byte> at(std::size_t i) { return (*this)[checked(i)]; }
    std::span<const std::byte> at(std::size_t i) const { return (*this)[checked(i)]; }
    std::span<std::byte> front() { return at(0); }
    std::span<const std::byte> front() const { return at(0); }
    std::span<std::byte> back() { return at(m_count - 1); }
    std::span<const std::byte> back() const { return at(m_count - 1); }
    // A record of so many bytes added after the others, all zero; the images added before may move.
    std::span<std::byte> emplace_back(std::size_t bytes);
    // Records of these sizes in place of any held, all zero, in one block made at once.
    void assign(std::span<const std::size_t> sizes);

private:
    std::size_t begin(std::size_t i) const { return i == 0 ? 0 : endOf(i - 1); }
    std::size_t end(std::size_t i) const { return endOf(i); }
    std::size_t endOf(std::size_t i) const { return i < kHeld ? m_ends[i] : m_moreEnds[i - kHeld]; }
    std::size_t checked(std::size_t i) const;

    static constexpr std::size_t kHeld = 4; // the ends of the first records, beside the block
    std::vector<std::byte> m_bytes;
    std::array<std::size_t, kHeld> m_ends{};
    std::vector<std::size_t> m_moreEnds; // a view of more files than that
    std::size_t m_count = 0;
};

class View {
public:
    struct Row {
        Position position;
        RowRecords records; // the primary file's record, then each joined file's
    };

    // key: an index into the primary file's keys, or -1 for record order.
    View(const KeyedFile& primary, int key);

    // Joins another file on its key: the joined record is the one whose key fields equal the primary
    // record's link fields, blank when there is none.
    void join(const KeyedFile& file, int key, std::vector<int> linkFields);
    // Limits the view to records whose first key field lies between low and high, both included.
    void setRange(FieldValue low, FieldValue high);
    void clearRange();
    // Limits the view to the records that pass every condition; none: every record.
    void setConditions(std::vector<Condition> conditions);
    const std::vector<Condition>& conditions() const { return m_conditions; }
    // How many records holding a contains test's text its candidates from the find index may have (5,000
    // unless a test of the reads in the order asks for fewer): more are read in the view's order.
    void setFewestCandidates(std::int64_t most) {
        m_fewestCandidates = most;
        m_chosen.reset();
    }
    int key() const { return m_key; }

    // Up to count rows from the seek, always in key order. On an error the rows read so far are
    // returned and error() tells which.
    std::vector<Row> read(const Seek& seek, int count);
    StorageResult error() const { return m_error; }
    // The primary file's summary figures over the records the view holds (its range and conditions),
    // counted by the database; empty on an error. Counted again only once the file has changed (here,
    // or elsewhere as heard of) or the view's limits have: a count may read much of the file.
    std::vector<std::int64_t> summary();

    // A row as the engine gives it, for a read that makes no record of it (an export): a field's
    // column by its file (0 the primary file, then the joined files in their order) and its index.
    // A joined file without a record has every column null. Valid until the next row.
    class Columns {
    public:
        bool isNull(int file, int field) const { return m_statement->isNull(column(file, field)); }
        std::int64_t integer(int file, int field) const { return m_statement->integer(column(file, field)); }
        std::string_view text(int file, int field) const { return m_statement->textView(column(file, field)); }

    private:
        friend class View;
        int column(int file, int field) const { return m_first[static_cast<std::size_t>(file)] + field; }
        const Statement* m_statement = nullptr;
        std::vector<int> m_first; // the column of each file's first field
    };
    // Up to count rows from a forward seek, each handed to take as the engine gives it. Gives the
    // number of rows handed, and once count were, the last one's position in last, for the next scan to
    // go on after it. On an error error() tells which.
    int scan(const Seek& seek, int count, const std::function<void(const Columns&)>& take, Position& last);
    // Reads of the whole view under way, or over: its files' engine may map them meanwhile.
    void longRead(bool on) const;
    // The same read sent ahead with the engine's next round trip (Statement::sendAhead): a read() of the
    // same seek and count after it costs the server no round trip of its own.
    void sendAhead(const Seek& seek, int count);

    // The statements a read from the seek runs, in turn until it has its rows: the SQL text and the
    // values bound to it, all but the row limit, which is bound last. withValues: planned at each run
    // with its values, where how many records pass depends on them (rangeValued).
    struct Query {
        std::string sql;
        std::vector<FieldValue> binds;
        bool withValues = false;
        // A narrow range's: sql walks a bounded stretch of the order; when that comes short, this
        // statement (with the same values) reads the range through its own index and sorts it.
        std::string sorted{};
        std::string stretch{}; // counts the stretch's positions, with the first stretchBinds values
        std::size_t stretchBinds = 0;
    };
    std::vector<Query> queries(const Seek& seek) const;
    // The engine's query plan for each statement a seek of this kind runs (a bounded walk's, then the
    // sorted read's after it).
    std::vector<std::string> plan(const Seek& seek);
    // The rows its statements have given since the last call: what its reads cost, on any engine.
    std::int64_t takeRowsRead();

    // Finding a text anywhere in some of the view's text fields, the case of ASCII letters ignored as
    // the keys compare them: the first row after from (or from the first row, or the last, when there
    // is none) in the view's order, forward or backward, whose fields hold it; nullopt when none does,
    // error() telling a failure. The rows near from are read as a page is and looked at here; beyond
    // them one statement in the view's order finds the next, its candidates from the primary file's
    // find index when the text can use it (the records whose joined records hold it besides), else
    // from a scan.
    struct Find {
        std::string text;
        std::vector<std::pair<int, int>> fields; // (file, field): file 0 the primary, then the joined files
    };
    std::optional<Row> findNext(const Find& find, bool forward, const std::optional<Position>& from);
    // The statements a find's far search runs from a seek, as queries() gives a read's.
    std::vector<Query> findQueries(const Find& find, const Seek& seek) const;
    // Whether a row's fields hold the text (in lower case), as the statements decide it.
    bool holds(const Row& row, const Find& find, const std::string& lowered) const;

    // The position of a record of the primary file held in a record image.
    Position positionOf(std::span<const std::byte> record, std::int64_t row) const;

private:
    using Arm = Query;
    // What a find adds to each statement: the rows read from a set of candidate positions (source,
    // selecting them), and a condition on every row.
    struct Extra {
        std::string source;
        std::vector<FieldValue> sourceBinds;
        std::string where;
        std::vector<FieldValue> binds;
    };
    struct Joined {
        const KeyedFile* file;
        int key;
        std::vector<int> link;
    };
    std::vector<KeyCondition> seekConditions(const Seek& seek) const;
    std::vector<Arm> arms(const Seek& seek, const Extra& extra = {}) const;
    std::vector<Query> queries(const Seek& seek, const Extra& extra) const;
    // sorted: the arm read through the conditions' own indexes and sorted; bounded: a stretch of the
    // order of at most that many records walked first.
    const std::string& armSql(const std::string& where, bool forward, const Extra& extra = {}, bool sorted = false,
                              int bounded = 0) const;
    // Up to count rows from the statements, run in turn until they have them.
    std::vector<Row> run(const std::vector<Query>& queries, int count, bool forward);
    void run(const Query& arm, int count, std::vector<Row>& rows); // its rows added, up to count in all
    bool stretchFull(const Query& arm); // a bounded walk's stretch had as many positions as its bound
    Extra findExtra(const Find& find, const std::string& lowered) const;
    // The candidates of a contains condition from the find index, when there are few enough of them
    // that reading them all costs less than a read in the view's order stopping at a page.
    std::optional<KeyCondition> filterCandidates() const;
    // The figures' statement over the summary's own tables, when they keep what the view holds.
    std::optional<Query> keptFigures(bool& checked) const;
    std::optional<std::vector<std::int64_t>> figuresOf(const Query& query); // its one row; nullopt on an error
    // Whether a read of count rows walks a bounded stretch of the order first, then reads what passes
    // through its own index and sorts it (a narrow range, a common value: counted from the summary), on
    // an engine whose plans the unsought hook steers.
    bool boundedWalk(int count);
    std::string joinOn(const Joined& joined, const std::string& alias, const std::string& primary) const;
    // The arm's, the range's and the conditions' tests; ordered: for a read in the key's order.
    std::string limits(const std::string& where, bool ordered = true) const;
    std::vector<FieldValue> limitBinds() const;    // the values of the range and the conditions
    bool sought(const Condition& condition) const; // an index in the view's order searches by it
    bool rangeValued() const; // the statements are planned with their values: a range's share hangs on them
    bool boundsFirstColumn(bool forward) const; // a sought condition starts a read from an end
    bool testedInKey() const; // a contains test's read walks the key's index alone, testing its entries
    Statement& statement(const std::string& sql, bool withValues = false);
    const RecordLayout& layoutOf(int file) const; // 0 the primary file's, then the joined files'
    // The arm's statement with its values bound, then the row limit; nullptr, error() telling why, when
    // it cannot be made.
    Statement* bound(const Query& arm, int limit);
    int generation() const; // of the files, their statements made again when it moves
    int keyWidth() const;
    int keyFieldIndex(int i) const;
    std::string keyColumn(int i) const; // i == keyWidth(): the row id

    const KeyedFile& m_primary;
    int m_key;
    std::vector<Joined> m_joins;
    std::optional<std::pair<FieldValue, FieldValue>> m_range;
    std::vector<Condition> m_conditions;
    struct Counted {
        Query query;
        std::uint64_t changes = 0;
        std::vector<std::int64_t> figures;
    };
    std::optional<Counted> m_counted;
    // The choice of filterCandidates, made again once the conditions or the file have changed.
    struct Chosen {
        std::vector<std::pair<int, std::string>> contains; // each contains condition's field and text
        std::uint64_t changes = 0;
        int generation = 0;
        std::optional<KeyCondition> candidates;
    };
    mutable std::optional<Chosen> m_chosen;
    std::int64_t m_fewestCandidates = 5000;
    // What boundedWalk counted (the range's records, the value's, the file's), counted again once the
    // conditions or the file have changed.
    std::optional<Counted> m_walkCounted;
    bool m_narrow = false; // a read under way walks a bounded stretch first
    std::map<std::string, Statement> m_statements;
    int m_generation = -1;
    // Each statement's text by its conditions, its direction and whether a range bounds it: written
    // once, not at every read of a page.
    using ArmKey = std::tuple<std::string, bool, bool, std::string, std::string, bool, int>;
    // Orders the keys by their texts as views, so that a key of views finds its text with no copy.
    struct ArmKeyLess {
        using is_transparent = void;
        template <typename Key> static auto viewed(const Key& k) {
            return std::tuple<std::string_view, bool, bool, std::string_view, std::string_view, bool, int>(
                std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), std::get<4>(k), std::get<5>(k),
                std::get<6>(k));
        }
        template <typename A, typename B> bool operator()(const A& a, const B& b) const {
            return viewed(a) < viewed(b);
        }
    };
    mutable std::map<ArmKey, std::string, ArmKeyLess> m_armSql;
    // A seek's conditions by its kind and its number of values: each statement's text and the values it
    // binds, by their index. Asked of the driver once, not at every read of a page.
    struct SeekShape {
        std::vector<std::string> wheres;
        std::vector<std::vector<std::size_t>> picks;
    };
    mutable std::map<std::pair<Seek::Kind, std::size_t>, SeekShape> m_seekShapes;
    mutable int m_armGeneration = -1;
    void forgetStaleTexts() const; // the texts above, once the files' generation has moved
    StorageResult m_error;
    std::int64_t m_rowsRead = 0;
};

} // namespace runtime
