// SPDX-License-Identifier: GPL-3.0-or-later
// Page reads by key seeks. A seek compares the key's columns (the position last) with the values of
// a position or of a key; the driver turns the comparison into the statements its engine searches
// the key's index by, run in turn until the page is full.
#include "storage/View.h"

#include "core/Fields.h"
#include "storage/Database.h"
#include "storage/SqlCodec.h"
#include "storage/Summary.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

namespace runtime {

std::span<std::byte> RowRecords::emplace_back(std::size_t bytes) {
    const std::size_t at = m_bytes.size();
    m_bytes.resize(at + bytes);
    if (m_count < kHeld) {
        m_ends[m_count] = at + bytes;
    } else {
        m_moreEnds.push_back(at + bytes);
    }
    ++m_count;
    return {m_bytes.data() + at, bytes};
}

void RowRecords::assign(std::span<const std::size_t> sizes) {
    std::size_t total = 0;
    for (const std::size_t size : sizes) {
        total += size;
    }
    m_bytes.assign(total, std::byte{0});
    m_moreEnds.clear();
    m_count = 0;
    std::size_t end = 0;
    for (const std::size_t size : sizes) {
        end += size;
        if (m_count < kHeld) {
            m_ends[m_count] = end;
        } else {
            m_moreEnds.push_back(end);
        }
        ++m_count;
    }
}

std::size_t RowRecords::checked(std::size_t i) const {
    if (i >= m_count) {
        throw std::out_of_range("RowRecords::at");
    }
    return i;
}

bool Seek::forward() const {
    switch (kind) {
    case Kind::First:
    case Kind::After:
    case Kind::AtOrAfter:
    case Kind::AtOrAfterValues:
        return true;
    default:
        return false;
    }
}

View::View(const KeyedFile& primary, int key) : m_primary(primary), m_key(key) {}

void View::join(const KeyedFile& file, int key, std::vector<int> linkFields) {
    m_joins.push_back(Joined{&file, key, std::move(linkFields)});
    m_statements.clear();
    m_armSql.clear();
    m_seekShapes.clear();
}

void View::setRange(FieldValue low, FieldValue high) {
    const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(0)));
    m_range.emplace(sql::toColumn(field, low), sql::toColumn(field, high));
}

void View::clearRange() {
    m_range.reset();
}

void View::setConditions(std::vector<Condition> conditions) {
    m_conditions = std::move(conditions);
    m_armSql.clear(); // the statements' texts carry the conditions
}

namespace {

// A narrow range's records read and sorted at most, and the stretch of the order walked before them:
// at a million entries a month's 30,000 records sort in some 100 ms, where a walk of the order by due
// dates to the month of completion took 600 ms; 2,000 records of the order take some 5 ms.
constexpr std::int64_t kNarrowest = 50'000;
constexpr int kBoundedWalk = 2000;

// A contains test's pattern: the text lowered, its LIKE characters escaped by '!', anywhere in the column.
std::string containsPattern(const std::string& text) {
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '!') {
            pattern += '!';
        }
        pattern += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return pattern + "%";
}

} // namespace

// The records of a contains condition are the find index's candidates, each tested by the condition
// itself, when few enough hold the text: how many is counted among a window of positions in the middle of
// the file. A text that many records hold is read in the view's order, which soon has a page of them.
std::optional<KeyCondition> View::filterCandidates() const {
    std::vector<std::pair<int, std::string>> contains;
    for (const auto& condition : m_conditions) {
        if (condition.test == Condition::Test::Contains) {
            contains.emplace_back(condition.field, std::get<std::string>(condition.value));
        }
    }
    if (contains.empty()) {
        return std::nullopt;
    }
    if (m_chosen && m_chosen->contains == contains && m_chosen->changes == m_primary.changes() &&
        m_chosen->generation == m_primary.generation()) {
        return m_chosen->candidates;
    }
    constexpr std::int64_t kWindow = 10000;
    auto& db = Database::instance();
    const auto& driver = db.driver();
    const StorageError kept = db.lastError();
    const std::string position = "P." + driver.positionColumn();
    std::optional<std::pair<std::int64_t, KeyCondition>> best; // the fewest holders and their candidates
    std::int64_t highest = -1;
    for (const auto& [field, text] : contains) {
        auto candidates = m_primary.findCandidates(utf8::lowerAscii(text));
        if (!candidates) {
            continue;
        }
        if (highest < 0) {
            Statement last("SELECT coalesce(max(" + position + "), 0) FROM " + m_primary.table() + " AS P");
            if (!last.valid() || last.step() != Step::Row) {
                break;
            }
            highest = last.integer(0);
        }
        const std::int64_t from = std::max<std::int64_t>(0, highest / 2 - kWindow / 2);
        const auto& spec = m_primary.layout().fields.at(static_cast<std::size_t>(field));
        Statement held("SELECT count(*) FROM " + m_primary.table() + " AS P WHERE " + position +
                       " BETWEEN ? AND ? AND " + driver.matches("P." + driver.name(spec.name)));
        if (!held.valid()) {
            break;
        }
        held.bind(1, from);
        held.bind(2, from + kWindow);
        held.bind(3, containsPattern(text));
        if (held.step() != Step::Row) {
            break;
        }
        const std::int64_t holders = held.integer(0) * std::max<std::int64_t>(1, highest / kWindow);
        if (holders <= m_fewestCandidates && (!best || holders < best->first)) {
            best.emplace(holders, std::move(*candidates));
        }
    }
    db.setError(kept); // a failed count reads in the view's order, as without the index
    m_chosen = Chosen{std::move(contains), m_primary.changes(), m_primary.generation(),
                      best ? std::optional<KeyCondition>(std::move(best->second)) : std::nullopt};
    return m_chosen->candidates;
}

// A condition the view's key can search by: a test of the key's first field, or a value of a field that
// an index of the file holds before the view's own key fields (KeyCompleted's DATE_COMPLETED before
// REQUISITION). Any other is tested on the rows read in the key's order.
bool View::sought(const Condition& condition) const {
    if (m_key < 0) {
        return false;
    }
    if (condition.field == keyFieldIndex(0)) {
        return condition.test != Condition::Test::Contains;
    }
    if (condition.test != Condition::Test::Empty && condition.test != Condition::Test::Equal) {
        return false;
    }
    const auto& own = m_primary.layout().keys.at(static_cast<std::size_t>(m_key)).fields;
    for (const auto& key : m_primary.layout().keys) {
        if (key.fields.size() == own.size() + 1 && key.fields.front() == condition.field &&
            std::equal(own.begin(), own.end(), key.fields.begin() + 1)) {
            return true;
        }
    }
    return false;
}

// A contains test read in the order of a key that holds every field the conditions test: the walk of the
// key's index tests them all on its entries. Other tests alone are searched by the key or other indexes.
bool View::testedInKey() const {
    if (m_key < 0) {
        return false;
    }
    const auto& own = m_primary.layout().keys.at(static_cast<std::size_t>(m_key)).fields;
    bool contains = false;
    for (const auto& condition : m_conditions) {
        if (std::find(own.begin(), own.end(), condition.field) == own.end()) {
            return false;
        }
        contains = contains || condition.test == Condition::Test::Contains;
    }
    return contains;
}

bool View::boundsFirstColumn(bool forward) const {
    return std::any_of(m_conditions.begin(), m_conditions.end(), [&](const Condition& condition) {
        const auto test = condition.test;
        return m_key >= 0 && condition.field == keyFieldIndex(0) &&
               (test == Condition::Test::Empty || test == Condition::Test::Equal ||
                test == (forward ? Condition::Test::AtLeast : Condition::Test::AtMost));
    });
}

// A range beside no value (overdue: not completed, due before today) holds anything from none to all of
// the records with no value: planned for any values, the engine guesses a narrow range beyond a page's
// position, searches both indexes and sorts what they share, a third of the file where the range holds
// them all. Planned with the values, it reads in the view's order. A range alone (completed in June) is
// searched by its own index either way: with the values and the page's size known, the engine would bet
// on the view's order instead, far where that order goes with the range (due dates with completion).
// Nor is a value (a buyer) better planned with them, nor a contains test's share better guessed.
bool View::rangeValued() const {
    const auto any = [this](Condition::Test test) {
        return std::any_of(m_conditions.begin(), m_conditions.end(),
                           [test](const Condition& condition) { return condition.test == test; });
    };
    return any(Condition::Test::Empty) && (any(Condition::Test::AtLeast) || any(Condition::Test::AtMost)) &&
           !any(Condition::Test::Equal);
}

std::string View::limits(const std::string& where, bool ordered) const {
    std::string conditions = where;
    const auto add = [&conditions](const std::string& test) {
        conditions += (conditions.empty() ? "" : " AND ") + test;
    };
    if (m_range) {
        add(keyColumn(0) + " >= ? AND " + keyColumn(0) + " <= ?");
    }
    const auto& driver = Database::instance().driver();
    const auto ranged = [](const Condition& condition) {
        return condition.test == Condition::Test::AtLeast || condition.test == Condition::Test::AtMost;
    };
    const auto any = [this](const std::function<bool(const Condition&)>& test) {
        return std::any_of(m_conditions.begin(), m_conditions.end(), test);
    };
    const bool oneValue = any([](const Condition& c) { return c.test == Condition::Test::Equal; });
    const bool valued = oneValue || any([](const Condition& c) { return c.test == Condition::Test::Empty; });
    const bool anyRange = any(ranged);
    for (const auto& condition : m_conditions) {
        const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(condition.field));
        const std::string named = "P." + driver.name(field.name);
        // No value (an entry not completed), or a range of values (due before today), is commonly held
        // by a large share of the records, more than a planner without the file's statistics supposes:
        // a search of those and a sort of them all costs far more than a read in the view's order that
        // stops at a page. One value (a buyer's code) is searched by its index, the few records found
        // sorted. Counted, a range beside a value is tested on the records that value's index finds,
        // but no value beside a range (overdue) on every record in turn: the index would find a large
        // share of the records, each then read from the table out of its order.
        const bool narrowed = m_narrow && condition.field == m_primary.layout().summaryField && ranged(condition);
        const bool unsought = ordered ? condition.test != Condition::Test::Equal && !sought(condition) && !narrowed
                                      : (ranged(condition) && valued) ||
                                            (condition.test == Condition::Test::Empty && anyRange && !oneValue);
        const std::string column = unsought ? driver.unsought(named) : named;
        switch (condition.test) {
        case Condition::Test::Empty:
            // The empty value is the statement's own constant, as in the summary's expressions.
            add(column + (field.kind == FieldKind::Decimal ? " = 0" : " = ''"));
            break;
        case Condition::Test::AtLeast:
            add(column + " >= ?");
            break;
        case Condition::Test::AtMost:
            add(column + " <= ?");
            break;
        case Condition::Test::Equal:
            add(column + " = ?");
            break;
        case Condition::Test::Contains:
            // Both engines lower ASCII letters alone here, the pattern as the column.
            add(driver.matches(named));
            break;
        }
    }
    return conditions;
}

std::vector<FieldValue> View::limitBinds() const {
    std::vector<FieldValue> binds;
    if (m_range) {
        binds.push_back(m_range->first);
        binds.push_back(m_range->second);
    }
    for (const auto& condition : m_conditions) {
        const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(condition.field));
        if (condition.test == Condition::Test::Contains) {
            binds.emplace_back(containsPattern(std::get<std::string>(condition.value)));
        } else if (condition.test != Condition::Test::Empty) {
            binds.push_back(sql::toColumn(field, condition.value));
        }
    }
    return binds;
}

int View::keyWidth() const {
    return m_key < 0 ? 0 : static_cast<int>(m_primary.layout().keys.at(static_cast<std::size_t>(m_key)).fields.size());
}

int View::keyFieldIndex(int i) const {
    if (m_key < 0) {
        return -1;
    }
    return m_primary.layout().keys.at(static_cast<std::size_t>(m_key)).fields.at(static_cast<std::size_t>(i));
}

std::string View::keyColumn(int i) const {
    if (i == keyWidth()) {
        return "P." + Database::instance().driver().positionColumn();
    }
    return "P." + Database::instance().driver().name(
                      m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(i))).name);
}

std::string View::joinOn(const Joined& joined, const std::string& alias, const std::string& primary) const {
    const auto& driver = Database::instance().driver();
    std::string on;
    const auto& key = joined.file->layout().keys.at(static_cast<std::size_t>(joined.key));
    for (std::size_t c = 0; c < key.fields.size(); ++c) {
        const auto& column = joined.file->layout().fields.at(static_cast<std::size_t>(key.fields[c]));
        const auto& link = m_primary.layout().fields.at(static_cast<std::size_t>(joined.link.at(c)));
        on += (c ? " AND " : "") + alias + "." + driver.name(column.name) + " = " + primary + "." +
              driver.name(link.name);
    }
    return on;
}

void View::forgetStaleTexts() const {
    if (const int now = generation(); now != m_armGeneration) {
        m_armSql.clear();
        m_seekShapes.clear();
        m_armGeneration = now;
    }
}

const std::string& View::armSql(const std::string& where, bool forward, const Extra& extra, bool sorted,
                                int bounded) const {
    forgetStaleTexts();
    // Looked up without a copy of its parts: every read of a page asks.
    const auto sought = std::make_tuple(std::string_view(where), forward, m_range.has_value(),
                                        std::string_view(extra.source), std::string_view(extra.where), sorted, bounded);
    if (const auto found = m_armSql.find(sought); found != m_armSql.end()) {
        return found->second;
    }
    auto key = std::make_tuple(where, forward, m_range.has_value(), extra.source, extra.where, sorted, bounded);
    std::string sql = "SELECT " + m_primary.columns("P");
    const auto& driver = Database::instance().driver();
    std::string from = " FROM " + m_primary.table() + " AS P";
    if (!extra.source.empty()) {
        from = " FROM " + driver.fromCandidates(extra.source, m_primary.table());
    }
    std::string order;
    for (int i = 0; i <= keyWidth(); ++i) {
        order += (i ? ", " : "") + (sorted ? driver.unsought(keyColumn(i)) : keyColumn(i)) + (forward ? "" : " DESC");
    }
    std::string seekWhere = where;
    // A stretch of the key's index, its positions alone, then the records it names: the engine that
    // joins in the order written after a CROSS JOIN keeps the stretch's order, the stretch outermost.
    const auto stretch = [&](const std::string& tests, const std::string& limit) {
        const std::string position = driver.positionColumn();
        return " FROM (SELECT P." + position + " AS W FROM " + m_primary.table() + " AS P" +
               (tests.empty() ? "" : " WHERE " + tests) + " ORDER BY " + order + " LIMIT " + limit + ") AS B" +
               (driver.steeredByWriting() ? " CROSS JOIN " : " JOIN ") + m_primary.table() + " AS P ON P." + position +
               " = B.W";
    };
    const bool inKey = bounded == 0 && !sorted && extra.source.empty() && extra.where.empty() && testedInKey();
    if (inKey) {
        // The key's index walked alone, each entry tested, and the table read for the page's records
        // only: a common text may lie far into its own field's order (a vendor's name), which an engine
        // testing each record it reads from the table would reach one record at a time. An engine that
        // does not keep the walk's order sorts the page's rows.
        from = stretch(limits(where), "?");
    } else if (bounded > 0) {
        // The seek's bounded stretch, the conditions tested on its records: the statement stops at the
        // page with no sort (the bounded walk runs only where the written order is kept).
        from = stretch(where, std::to_string(bounded));
        seekWhere.clear();
    }
    for (std::size_t j = 0; j < m_joins.size(); ++j) {
        const auto& joined = m_joins[j];
        const std::string alias = "J" + std::to_string(j + 1);
        sql += ", " + joined.file->columns(alias);
        from += " LEFT JOIN " + joined.file->table() + " AS " + alias + " ON " + joinOn(joined, alias, "P");
    }
    if (inKey) {
        sql += from + (driver.steeredByWriting() ? "" : " ORDER BY " + order);
        return m_armSql.emplace(std::move(key), std::move(sql)).first->second;
    }
    const std::string conditions = limits(extra.where.empty() ? seekWhere
                                          : seekWhere.empty() ? extra.where
                                                              : seekWhere + " AND " + extra.where);
    sql += from + (conditions.empty() ? "" : " WHERE " + conditions);
    return m_armSql.emplace(std::move(key), sql + (bounded > 0 ? "" : " ORDER BY " + order) + " LIMIT ?").first->second;
}

std::vector<View::Arm> View::arms(const Seek& seek, const Extra& extra) const {
    std::vector<Arm> result;
    auto conditions = seekConditions(seek);
    result.reserve(conditions.size());
    for (auto& condition : conditions) {
        std::vector<FieldValue> binds;
        if (extra.sourceBinds.empty() && extra.binds.empty()) {
            binds = std::move(condition.binds);
        } else {
            binds = extra.sourceBinds;
            binds.insert(binds.end(), condition.binds.begin(), condition.binds.end());
            binds.insert(binds.end(), extra.binds.begin(), extra.binds.end());
        }
        // From an end the engine reads in the view's order with any values; from a position it guesses the
        // share of the records beyond it, which only the values tell.
        const bool withValues = rangeValued() && !condition.where.empty();
        if (m_narrow && extra.source.empty() && extra.where.empty()) {
            // The stretch's positions counted from the key's index alone: a walk that comes short of a
            // page over a stretch shorter than the bound has seen the whole arm.
            std::string order;
            for (int i = 0; i <= keyWidth(); ++i) {
                order += (i ? ", " : "") + keyColumn(i) + (seek.forward() ? "" : " DESC");
            }
            std::string stretch = "SELECT count(*) FROM (SELECT 1 FROM " + m_primary.table() + " AS P" +
                                  (condition.where.empty() ? "" : " WHERE " + condition.where) + " ORDER BY " + order +
                                  " LIMIT " + std::to_string(kBoundedWalk) + ") AS S";
            const std::size_t seekBinds = binds.size();
            result.push_back(Arm{armSql(condition.where, seek.forward(), extra, false, kBoundedWalk), std::move(binds),
                                 withValues, armSql(condition.where, seek.forward(), extra, true), std::move(stretch),
                                 seekBinds});
            continue;
        }
        result.push_back(Arm{armSql(condition.where, seek.forward(), extra), std::move(binds), withValues});
    }
    return result;
}

std::vector<KeyCondition> View::seekConditions(const Seek& seek) const {
    const bool forward = seek.forward();
    const int width = keyWidth();
    const auto& driver = Database::instance().driver();
    std::vector<FieldValue> values; // of the key's first columns, in turn (the position's last)
    std::string op;
    forgetStaleTexts();
    switch (seek.kind) {
    case Seek::Kind::First:
    case Seek::Kind::Last: {
        // A range bounds the read already, and so does a condition on the key's first field. Beside
        // the lowest or the highest value an engine would seek from there and step through every
        // record short of the range.
        if (m_range || boundsFirstColumn(forward)) {
            return {KeyCondition{"", {}}};
        }
        const auto* field =
            width > 0 ? &m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(0))) : nullptr;
        return {KeyCondition{driver.endCondition(keyColumn(0), field, forward), {}}};
    }
    case Seek::Kind::After:
    case Seek::Kind::Before:
    case Seek::Kind::AtOrAfter:
    case Seek::Kind::AtOrBefore: {
        // The key's values and the position, keyColumn(width) being the position.
        values = seek.position.key;
        values.resize(static_cast<std::size_t>(width), std::int64_t{0});
        values.push_back(seek.position.row);
        const bool inclusive = seek.kind == Seek::Kind::AtOrAfter || seek.kind == Seek::Kind::AtOrBefore;
        op = std::string(forward ? ">" : "<") + (inclusive ? "=" : "");
        break;
    }
    case Seek::Kind::AtOrAfterValues:
    case Seek::Kind::BeforeValues: {
        const int count = std::min<int>(width, static_cast<int>(seek.values.size()));
        if (count == 0) {
            return seekConditions(forward ? Seek::first() : Seek::last());
        }
        for (int i = 0; i < count; ++i) {
            const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(i)));
            values.push_back(sql::toColumn(field, seek.values[static_cast<std::size_t>(i)]));
        }
        op = forward ? ">=" : "<";
        break;
    }
    }
    auto shape = m_seekShapes.find({seek.kind, values.size()});
    if (shape == m_seekShapes.end()) {
        // Each value given as its own index, to learn which values each statement binds.
        std::vector<std::string> columns;
        std::vector<FieldValue> indexes;
        for (std::size_t i = 0; i < values.size(); ++i) {
            columns.push_back(keyColumn(static_cast<int>(i)));
            indexes.emplace_back(static_cast<std::int64_t>(i));
        }
        SeekShape made;
        for (auto& condition : driver.seek(columns, indexes, op)) {
            made.wheres.push_back(std::move(condition.where));
            auto& picks = made.picks.emplace_back();
            for (const auto& index : condition.binds) {
                picks.push_back(static_cast<std::size_t>(std::get<std::int64_t>(index)));
            }
        }
        shape = m_seekShapes.emplace(std::make_pair(seek.kind, values.size()), std::move(made)).first;
    }
    std::vector<KeyCondition> conditions;
    conditions.reserve(shape->second.wheres.size());
    for (std::size_t arm = 0; arm < shape->second.wheres.size(); ++arm) {
        auto& condition = conditions.emplace_back(KeyCondition{shape->second.wheres[arm], {}});
        for (const std::size_t pick : shape->second.picks[arm]) {
            condition.binds.push_back(values.at(pick));
        }
    }
    return conditions;
}

Statement* View::bound(const Query& arm, int limit) {
    auto& stmt = statement(arm.sql, arm.withValues);
    if (!stmt.valid()) {
        m_error = stmt.fail();
        return nullptr;
    }
    int index = 1;
    for (const auto& value : arm.binds) {
        stmt.bind(index++, value);
    }
    stmt.bind(index, std::int64_t{limit});
    return &stmt;
}

int View::generation() const {
    int generation = m_primary.generation();
    for (const auto& joined : m_joins) {
        generation = generation * 31 + joined.file->generation();
    }
    return generation;
}

Statement& View::statement(const std::string& sql, bool withValues) {
    if (const int generation = this->generation(); generation != m_generation) {
        m_statements.clear();
        m_generation = generation;
    }
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        found = m_statements.emplace(sql, Statement(sql)).first;
        if (withValues) {
            found->second.planWithValues();
        }
    }
    return found->second;
}

std::vector<View::Row> View::read(const Seek& seek, int count) {
    const FileTurn turn(m_primary.name());
    m_error = {};
    std::vector<Row> rows;
    if (!m_primary.isOpen()) {
        m_error = Database::instance().fail(errors::FileNotOpen);
        return rows;
    }
    // What a list shows is the file in the folder, or nothing new: never one that has gone from it.
    m_error = m_primary.stillThere();
    for (std::size_t i = 0; i < m_joins.size() && !m_error; ++i) {
        m_error = m_joins[i].file->stillThere();
    }
    if (m_error) {
        return rows;
    }
    // Only a read runs a bounded walk's two statements; a scan and a find read in the order.
    m_narrow = boundedWalk(count);
    auto read = run(queries(seek), count, seek.forward());
    m_narrow = false;
    return read;
}

// Two filters that the view's order cannot search by are read best by a bounded stretch of the order
// walked first and, when that comes short, by their own index and sorted; both are counted from the
// summary. A narrow range of the summary field: tested on the records read in the order, it may lie far
// into the order or even beyond it (completion dates in the order of the due dates). One value of a field
// a group key holds (a buyer) that a large share of the records have: its index finds them all, each one
// sorted, where the walk soon has a page; a value that few have is found and sorted at once.
bool View::boundedWalk(int count) {
    const auto& layout = m_primary.layout();
    const auto& driver = Database::instance().driver();
    const Summary described(layout, driver);
    if (m_key < 0 || described.empty() || !driver.steeredByWriting()) {
        return false;
    }
    const std::string entries = "coalesce(sum(" + described.name(0) + "), 0)"; // the first figure counts them
    std::string inRange, withValue;
    std::vector<FieldValue> binds;
    if (layout.summaryField >= 0 && keyFieldIndex(0) != layout.summaryField) {
        for (const auto& condition : m_conditions) {
            if (condition.field == layout.summaryField &&
                (condition.test == Condition::Test::AtLeast || condition.test == Condition::Test::AtMost)) {
                inRange += std::string(inRange.empty() ? " WHERE " : " AND ") + described.byColumn() +
                           (condition.test == Condition::Test::AtLeast ? " >= ?" : " <= ?");
                binds.push_back(
                    sql::toColumn(layout.fields.at(static_cast<std::size_t>(condition.field)), condition.value));
            }
        }
    }
    for (const auto& condition : m_conditions) {
        if (condition.test != Condition::Test::Equal || condition.field == keyFieldIndex(0) || sought(condition)) {
            continue;
        }
        for (std::size_t key = 0; key < described.keys() && withValue.empty(); ++key) {
            if (described.keyField(key) == condition.field) {
                withValue = " WHERE " + described.keyName(key) + " = ?";
                binds.push_back(
                    sql::toColumn(layout.fields.at(static_cast<std::size_t>(condition.field)), condition.value));
            }
        }
    }
    if (inRange.empty() && withValue.empty()) {
        return false;
    }
    const std::string sql =
        "SELECT " +
        (inRange.empty()
             ? "-1"
             : "(SELECT " + entries + " FROM " + driver.object(layout, described.byTable()) + inRange + ")") +
        ", " +
        (withValue.empty()
             ? "-1"
             : "(SELECT " + entries + " FROM " + driver.object(layout, described.groupTable()) + withValue + ")") +
        ", (SELECT " + entries + " FROM " + driver.object(layout, described.table()) + ")";
    if (!m_walkCounted || m_walkCounted->changes != m_primary.changes() || m_walkCounted->query.sql != sql ||
        m_walkCounted->query.binds != binds) {
        auto& db = Database::instance();
        const StorageError kept = db.lastError();
        std::vector<std::int64_t> counted;
        auto& stmt = statement(sql);
        if (stmt.valid()) {
            int index = 1;
            for (const auto& value : binds) {
                stmt.bind(index++, value);
            }
            if (stmt.step() == Step::Row) {
                counted = {stmt.integer(0), stmt.integer(1), stmt.integer(2)};
            }
            stmt.reset();
        }
        db.setError(kept); // a failed count reads in the order, as without the summary
        m_walkCounted = Counted{Query{sql, std::move(binds)}, m_primary.changes(), std::move(counted)};
    }
    const auto& counted = m_walkCounted->figures;
    if (counted.size() != 3) {
        return false;
    }
    const std::int64_t range = counted[0], holders = counted[1], total = counted[2];
    // A walk of the stretch finds some count records of a share of the file when that share is twice
    // count in the stretch's records.
    return (range >= 0 && range <= kNarrowest) || (holders >= 0 && holders * kBoundedWalk >= 2 * count * total);
}

std::vector<View::Row> View::run(const std::vector<Query>& queries, int count, bool forward) {
    std::vector<Row> rows;
    // Room for a page or an export's chunk at once; a larger count grows as rows come.
    rows.reserve(static_cast<std::size_t>(std::clamp(count, 0, 1000)));
    for (const auto& query : queries) {
        if (static_cast<int>(rows.size()) >= count) {
            break;
        }
        const std::size_t before = rows.size();
        run(query, count, rows);
        if (!query.sorted.empty() && !m_error && static_cast<int>(rows.size()) < count && stretchFull(query)) {
            // The stretch walked held too few: the arm's rows are all those of the range, sorted.
            rows.resize(before);
            run(Query{query.sorted, query.binds, query.withValues}, count, rows);
        }
        if (m_error) {
            break;
        }
    }
    if (!forward) {
        std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

bool View::stretchFull(const Query& arm) {
    auto& stmt = statement(arm.stretch);
    if (!stmt.valid()) {
        m_error = stmt.fail();
        return false;
    }
    for (std::size_t i = 0; i < arm.stretchBinds; ++i) {
        stmt.bind(static_cast<int>(i) + 1, arm.binds[i]);
    }
    bool full = true; // when it cannot be told, the sorted read tells
    if (stmt.step() == Step::Row) {
        full = stmt.integer(0) >= kBoundedWalk;
    }
    stmt.reset();
    return full;
}

void View::run(const Query& arm, int count, std::vector<Row>& rows) {
    const auto& layout = m_primary.layout();
    const int width = keyWidth();
    std::vector<int> keyColumns; // of the key's fields, in the key's order
    for (int i = 0; i < width; ++i) {
        keyColumns.push_back(1 + keyFieldIndex(i));
    }
    std::vector<std::size_t> sizes{layout.size}; // of each row's records
    for (const auto& joined : m_joins) {
        sizes.push_back(joined.file->layout().size);
    }
    Statement* const bound = this->bound(arm, count - static_cast<int>(rows.size()));
    if (!bound) {
        return;
    }
    auto& stmt = *bound;
    Step rc;
    while ((rc = stmt.step()) == Step::Row) {
        ++m_rowsRead;
        Row& row = rows.emplace_back();
        row.position.row = stmt.integer(0);
        row.position.key.reserve(keyColumns.size());
        for (const int column : keyColumns) {
            row.position.key.push_back(stmt.value(column));
        }
        row.records.assign(sizes);
        sql::readRecord(stmt, 1, layout, row.records[0]);
        int column = 1 + static_cast<int>(layout.fields.size());
        for (std::size_t j = 0; j < m_joins.size(); ++j) {
            const auto& joinedLayout = m_joins[j].file->layout();
            const auto record = row.records[1 + j];
            if (stmt.isNull(column)) {
                clearRecord(joinedLayout, record);
            } else {
                sql::readRecord(stmt, column + 1, joinedLayout, record);
            }
            column += 1 + static_cast<int>(joinedLayout.fields.size());
        }
    }
    if (rc != Step::Done) {
        m_error = stmt.fail();
    }
    stmt.reset();
}

void View::sendAhead(const Seek& seek, int count) {
    const FileTurn turn(m_primary.name());
    const auto arms = queries(seek);
    if (!m_primary.isOpen() || arms.empty()) {
        return;
    }
    // Its first statement, which alone reads the page where the engine seeks on the key as one row.
    auto& stmt = statement(arms.front().sql, arms.front().withValues);
    if (!stmt.valid()) {
        return;
    }
    int index = 1;
    for (const auto& value : arms.front().binds) {
        stmt.bind(index++, value);
    }
    stmt.bind(index, std::int64_t{count});
    stmt.sendAhead();
}

std::vector<View::Query> View::queries(const Seek& seek) const {
    return queries(seek, {});
}

std::vector<View::Query> View::queries(const Seek& seek, const Extra& extra) const {
    Extra used = extra;
    if (used.source.empty()) {
        if (auto candidates = filterCandidates()) {
            used.source = std::move(candidates->where);
            used.sourceBinds = std::move(candidates->binds);
        }
    }
    auto result = arms(seek, used);
    const auto binds = limitBinds();
    for (auto& query : result) {
        query.binds.insert(query.binds.end(), binds.begin(), binds.end());
    }
    return result;
}

std::vector<std::int64_t> View::summary() {
    const FileTurn turn(m_primary.name());
    m_error = {};
    std::vector<std::int64_t> figures;
    if (!m_primary.isOpen()) {
        m_error = Database::instance().fail(errors::FileNotOpen);
        return figures;
    }
    const auto& driver = Database::instance().driver();
    const Summary described(m_primary.layout(), driver);
    if (described.empty()) {
        return figures;
    }
    bool checked = false;
    auto query = keptFigures(checked);
    const auto counting = [&] {
        const std::string where = limits("", false);
        // A contains condition's few candidates counted, rather than every record tested.
        auto candidates = filterCandidates();
        const std::string from =
            candidates ? driver.fromCandidates(candidates->where, m_primary.table()) : m_primary.table() + " AS P";
        Query counted{"SELECT " + described.sums("P") + " FROM " + from + (where.empty() ? "" : " WHERE " + where),
                      candidates ? std::move(candidates->binds) : std::vector<FieldValue>{}, rangeValued()};
        const auto binds = limitBinds();
        counted.binds.insert(counted.binds.end(), binds.begin(), binds.end());
        return counted;
    };
    if (!query) {
        query = counting();
    }
    if (m_counted && m_counted->changes == m_primary.changes() && m_counted->query.sql == query->sql &&
        m_counted->query.binds == query->binds) {
        return m_counted->figures;
    }
    m_counted.reset();
    auto result = figuresOf(*query);
    if (result && checked) {
        // The last column counts the records of the groups that lie partly outside the range.
        if (result->back() != 0) {
            result = figuresOf(counting());
        } else {
            result->pop_back();
        }
    }
    if (result) {
        figures = *result;
        m_counted = Counted{std::move(*query), m_primary.changes(), figures};
    }
    return figures;
}

std::optional<std::vector<std::int64_t>> View::figuresOf(const Query& query) {
    auto& stmt = statement(query.sql, query.withValues);
    if (!stmt.valid()) {
        m_error = stmt.fail();
        return std::nullopt;
    }
    int index = 1;
    for (const auto& value : query.binds) {
        stmt.bind(index++, value);
    }
    std::optional<std::vector<std::int64_t>> figures;
    if (stmt.step() == Step::Row) {
        figures.emplace();
        for (int column = 0; column < stmt.columnCount(); ++column) {
            figures->push_back(stmt.integer(column));
        }
    } else {
        m_error = stmt.fail();
    }
    stmt.reset();
    return figures;
}

// The summary keeps the figures by each value of its field and by each group: a filter on that field
// alone (a range of completion dates, or none for the entries not completed) is the sum of the range's
// rows, and one value of a field a group key holds as it stands (a buyer) the sum of its groups. Both at
// once are the sum of the value's groups whose other key (a month) the range's values have, when no
// value outside the range has it too (whole months): checked, a last column counts those outside. Any
// other filter is counted over the records.
std::optional<View::Query> View::keptFigures(bool& checked) const {
    checked = false;
    const auto& layout = m_primary.layout();
    const auto& driver = Database::instance().driver();
    const Summary described(layout, driver);
    if (m_conditions.empty() && !m_range) {
        return std::nullopt;
    }
    std::string byField, byGroup;
    std::vector<FieldValue> fieldBinds, groupBinds;
    const auto add = [](std::string& where, const std::string& test) {
        where += (where.empty() ? " WHERE " : " AND ") + test;
    };
    if (m_range) {
        if (m_key < 0 || keyFieldIndex(0) != layout.summaryField) {
            return std::nullopt;
        }
        add(byField, described.byColumn() + " >= ? AND " + described.byColumn() + " <= ?");
        fieldBinds = {m_range->first, m_range->second};
    }
    for (const auto& condition : m_conditions) {
        const auto& field = layout.fields.at(static_cast<std::size_t>(condition.field));
        const FieldValue value = condition.test != Condition::Test::Empty ? sql::toColumn(field, condition.value)
                                 : field.kind == FieldKind::Decimal       ? FieldValue{std::int64_t{0}}
                                                                          : FieldValue{std::string()};
        if (condition.test == Condition::Test::Contains) {
            return std::nullopt;
        }
        if (condition.field == layout.summaryField) {
            const char* test = condition.test == Condition::Test::AtLeast  ? " >= ?"
                               : condition.test == Condition::Test::AtMost ? " <= ?"
                                                                           : " = ?";
            add(byField, described.byColumn() + test);
            fieldBinds.push_back(value);
            continue;
        }
        std::size_t key = 0;
        while (key < described.keys() && described.keyField(key) != condition.field) {
            ++key;
        }
        if (key == described.keys() ||
            (condition.test != Condition::Test::Equal && condition.test != Condition::Test::Empty)) {
            return std::nullopt;
        }
        add(byGroup, described.keyName(key) + " = ?");
        groupBinds.push_back(value);
    }
    const std::string sums =
        described.each([&](std::size_t i) { return "coalesce(sum(" + described.name(i) + "), 0)"; });
    if (!byField.empty() && !byGroup.empty()) {
        std::size_t key = 0;
        while (key < described.keys() && !described.keyOf(key, layout.summaryField)) {
            ++key;
        }
        if (key == described.keys()) {
            return std::nullopt;
        }
        const std::string values = "FROM " + driver.object(layout, described.byTable()) + " AS E" + byField;
        const std::string outside =
            "(SELECT count(*) FROM " + driver.object(layout, described.byTable()) + " AS D WHERE D." +
            described.name(0) + " > 0 AND NOT (" + byField.substr(std::string(" WHERE ").size()) + ") AND " +
            described.keyOver(key, "D") + " IN (SELECT " + described.keyOver(key, "E") + " " + values + "))";
        Query query{"SELECT " + sums + ", " + outside + " FROM " + driver.object(layout, described.groupTable()) +
                        byGroup + " AND " + described.keyName(key) + " IN (SELECT " + described.keyOver(key, "E") +
                        " " + values + ")",
                    fieldBinds};
        query.binds.insert(query.binds.end(), fieldBinds.begin(), fieldBinds.end());
        query.binds.insert(query.binds.end(), groupBinds.begin(), groupBinds.end());
        query.binds.insert(query.binds.end(), fieldBinds.begin(), fieldBinds.end());
        checked = true;
        return query;
    }
    if (!byField.empty()) {
        return Query{"SELECT " + sums + " FROM " + driver.object(layout, described.byTable()) + byField,
                     std::move(fieldBinds)};
    }
    return Query{"SELECT " + sums + " FROM " + driver.object(layout, described.groupTable()) + byGroup,
                 std::move(groupBinds)};
}

std::vector<std::string> View::plan(const Seek& seek) {
    const FileTurn turn(m_primary.name());
    std::vector<std::string> lines;
    m_narrow = boundedWalk(50);
    auto planned = queries(seek);
    m_narrow = false;
    for (auto& query : planned) {
        query.binds.push_back(std::int64_t{50});
        for (const auto* sql : {&query.sql, &query.sorted}) {
            if (!sql->empty()) {
                for (auto& line : Database::instance().driver().plan(*sql, query.binds)) {
                    lines.push_back(std::move(line));
                }
            }
        }
    }
    return lines;
}

std::int64_t View::takeRowsRead() {
    return std::exchange(m_rowsRead, 0);
}

Position View::positionOf(std::span<const std::byte> record, std::int64_t row) const {
    Position position;
    position.row = row;
    for (int i = 0; i < keyWidth(); ++i) {
        const auto& field = m_primary.layout().fields.at(static_cast<std::size_t>(keyFieldIndex(i)));
        position.key.push_back(sql::toColumn(field, fieldValue(field, record)));
    }
    return position;
}

} // namespace runtime
