// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a record file on SQLite: its tables, the row triggers that keep them, and the purge
// of a range that takes the range's share out at once.
#include "core/Wait.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/SqlCodec.h"
#include "storage/SqliteStore.h"
#include "storage/Statement.h"

namespace runtime {

// The trigger that keeps the summaries as a record is added ("INSERT"), removed ("DELETE") or changed
// ("UPDATE"): the file's one row, and the row of the record's value of the summary field.
std::string SqliteStore::summaryTriggerSql(const std::string& event) const {
    const bool adds = event != "DELETE", takes = event != "INSERT";
    const Summary& s = m_summary;
    const std::string whole = s.each([&](std::size_t i) {
        return s.name(i) + " = " + s.name(i) + (takes ? " - (" + s.over(i, "OLD") + ")" : "") +
               (adds ? " + (" + s.over(i, "NEW") + ")" : "");
    });
    std::string body = "UPDATE " + quoteName(s.table()) + " SET " + whole + ";";
    if (s.byField()) {
        const std::string by = quoteName(s.byTable());
        const std::string key = s.byColumn();
        if (takes) {
            const std::string take =
                s.each([&](std::size_t i) { return s.name(i) + " = " + s.name(i) + " - (" + s.over(i, "OLD") + ")"; });
            body += " UPDATE " + by + " SET " + take + " WHERE " + key + " = OLD." + key + ";";
        }
        if (adds) {
            const std::string names = s.each([&](std::size_t i) { return ", " + s.name(i); }, "");
            const std::string values = s.each([&](std::size_t i) { return ", (" + s.over(i, "NEW") + ")"; }, "");
            const std::string upsert =
                s.each([&](std::size_t i) { return s.name(i) + " = " + s.name(i) + " + excluded." + s.name(i); });
            body += " INSERT INTO " + by + " (" + key + names + ") VALUES (NEW." + key + values + ") ON CONFLICT (" +
                    key + ") DO UPDATE SET " + upsert + ";";
        }
    }
    if (s.keys()) {
        const std::string groups = quoteName(s.groupTable());
        if (takes) {
            const std::string take =
                s.each([&](std::size_t i) { return s.name(i) + " = " + s.name(i) + " - (" + s.over(i, "OLD") + ")"; });
            const std::string where =
                s.eachKey([&](std::size_t k) { return s.keyName(k) + " = (" + s.keyOver(k, "OLD") + ")"; }, " AND ");
            body += " UPDATE " + groups + " SET " + take + " WHERE " + where + ";";
        }
        if (adds) {
            const std::string keys = s.eachKey([&](std::size_t k) { return s.keyName(k); });
            const std::string names = s.each([&](std::size_t i) { return ", " + s.name(i); }, "");
            const std::string keyValues = s.eachKey([&](std::size_t k) { return "(" + s.keyOver(k, "NEW") + ")"; });
            const std::string values = s.each([&](std::size_t i) { return ", (" + s.over(i, "NEW") + ")"; }, "");
            const std::string upsert =
                s.each([&](std::size_t i) { return s.name(i) + " = " + s.name(i) + " + excluded." + s.name(i); });
            body += " INSERT INTO " + groups + " (" + keys + names + ") VALUES (" + keyValues + values +
                    ") ON CONFLICT (" + keys + ") DO UPDATE SET " + upsert + ";";
        }
    }
    return "CREATE TRIGGER " + m_schema + "." + quoteName(s.trigger(event)) + " AFTER " + event + " ON " +
           quoteName(m_layout.name) + " BEGIN " + body + " END";
}

// The summary table with its one row, the table with a row for each value of the summary field, the
// triggers that keep them, and their figures counted afresh.
StorageResult SqliteStore::createSummary() {
    if (m_summary.empty()) {
        return {};
    }
    const std::string table = m_schema + "." + quoteName(m_summary.table());
    const std::string columns = m_summary.columns("INTEGER");
    const std::string sums = m_summary.sums(quoteName(m_layout.name));
    std::vector<std::string> statements = {
        "DROP TABLE IF EXISTS " + table,
        "CREATE TABLE " + table + " (" + columns + ")",
        "INSERT INTO " + table + " SELECT " + sums + " FROM " + m_table,
    };
    if (const FieldSpec* field = m_summary.byField()) {
        const std::string by = m_schema + "." + quoteName(m_summary.byTable());
        const std::string key = m_summary.byColumn();
        statements.push_back("DROP TABLE IF EXISTS " + by);
        statements.push_back("CREATE TABLE " + by + " (" + key + " COLLATE " + collation(*field) +
                             " PRIMARY KEY NOT NULL, " + columns + ") WITHOUT ROWID");
        statements.push_back("INSERT INTO " + by + " SELECT " + key + ", " + sums + " FROM " + m_table + " GROUP BY " +
                             key);
    }
    if (m_summary.keys()) {
        const std::string groups = m_schema + "." + quoteName(m_summary.groupTable());
        const std::string keys = m_summary.eachKey([&](std::size_t k) { return m_summary.keyName(k); });
        const std::string typed = m_summary.eachKey([&](std::size_t k) {
            return m_summary.keyName(k) + (m_summary.key(k).kind == FieldKind::Decimal ? " INTEGER" : " TEXT") +
                   " NOT NULL";
        });
        const std::string values =
            m_summary.eachKey([&](std::size_t k) { return m_summary.keyOver(k, quoteName(m_layout.name)); });
        statements.push_back("DROP TABLE IF EXISTS " + groups);
        statements.push_back("CREATE TABLE " + groups + " (" + typed + ", " + columns + ", PRIMARY KEY (" + keys +
                             ")) WITHOUT ROWID");
        statements.push_back("INSERT INTO " + groups + " SELECT " + values + ", " + sums + " FROM " + m_table +
                             " GROUP BY " + values);
    }
    for (const char* event : SummaryEvents) {
        statements.push_back("DROP TRIGGER IF EXISTS " + m_schema + "." + quoteName(m_summary.trigger(event)));
        statements.push_back(summaryTriggerSql(event));
    }
    return Database::instance().executeAll(statements);
}

// Record by record, the summary's trigger would rewrite the summary rows once for each record removed.
// When the range is one of the whole file's figures and, if there is one, of the summary field, the
// figures of the records removed are taken out at once instead, inside the transaction, with the
// trigger set aside and put back before anyone else can see the file. The records go by a pass over
// the table itself rather than by the range's key, so that a key that misses some of them leaves none
// behind (and a key that misses one of those removed stops the purge as damaged); what the summary
// loses is what each record removed gives back, never what the summary said the range held. A
// larger page cache keeps the indexes' pages in memory for the pass.
StorageResult SqliteStore::eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) {
    auto& db = Database::instance();
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    const bool summarised = !m_summary.empty() && (m_layout.summaryField < 0 || m_layout.summaryField == field);
    std::string returning;
    if (summarised) {
        if (const auto failed = db.execute("DROP TRIGGER " + m_schema + "." + quoteName(m_summary.trigger("DELETE")))) {
            return failed;
        }
        const std::string row = quoteName(m_layout.name);
        returning = " RETURNING " + (m_summary.byField() ? m_summary.byColumn() + ", " : std::string()) +
                    m_summary.eachKey([&](std::size_t k) { return "(" + m_summary.keyOver(k, row) + "), "; }, "") +
                    m_summary.each([&](std::size_t i) { return "(" + m_summary.over(i, row) + ")"; });
    }
    // The cache's size is only a matter of speed: a pragma refused changes nothing else.
    (void)db.execute("PRAGMA " + m_schema + ".cache_size = -65536"); // 64 MiB
    // Not a kept statement: the schema changes around it.
    Statement erase("DELETE FROM " + m_table + " NOT INDEXED" + rangeWhere(field) + returning);
    Share share{std::vector<std::int64_t>(m_summary.size(), 0), {}, {}};
    StorageResult result = erase.valid() ? StorageResult{} : erase.fail();
    removed = 0;
    if (!result) {
        erase.bind(1, sql::toColumn(described, low));
        erase.bind(2, sql::toColumn(described, high));
        const int keys = static_cast<int>(m_summary.keys());
        const int byKeys = m_summary.byField() ? 1 : 0;
        const int first = byKeys + keys;
        Step step;
        while ((step = erase.step()) == Step::Row) {
            // A thread ended meanwhile goes on ending at the next step, its transaction rolled back.
            (void)breathe();
            ++removed;
            auto* byValue = byKeys ? &share.byValue[erase.value(0)] : nullptr;
            if (byValue) {
                byValue->resize(m_summary.size(), 0);
            }
            std::vector<std::int64_t>* byGroup = nullptr;
            if (keys) {
                std::vector<FieldValue> group;
                for (int k = 0; k < keys; ++k) {
                    group.push_back(erase.value(byKeys + k));
                }
                byGroup = &share.byGroup[std::move(group)];
                byGroup->resize(m_summary.size(), 0);
            }
            for (std::size_t i = 0; i < m_summary.size(); ++i) {
                const std::int64_t figure = erase.integer(first + static_cast<int>(i));
                share.whole[i] += figure;
                if (byValue) {
                    (*byValue)[i] += figure;
                }
                if (byGroup) {
                    (*byGroup)[i] += figure;
                }
            }
        }
        result = step == Step::Done ? StorageResult{} : erase.fail();
        removed = result ? 0 : summarised ? removed : erase.changes();
    }
    (void)db.execute("PRAGMA " + m_schema + ".cache_size = -2000"); // the engine's own size again
    if (!result && summarised) {
        result = takeOutShare(field, low, high, share);
    }
    return result;
}

// An import's many inserts keep the indexes' pages in memory, as a purge's removals do, and so does each
// insert's statement journal (what a failed insert would undo), which would otherwise go to a file of
// its own and back for every record.
void SqliteStore::bulk(bool on) {
    auto& db = Database::instance();
    // The sizes are only a matter of speed: a pragma refused changes nothing else.
    (void)db.execute("PRAGMA " + m_schema + (on ? ".cache_size = -65536" : ".cache_size = -2000"));
    (void)db.execute(on ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = DEFAULT");
}

// The figures of the records removed taken out of the summary, each value's out of its own row, a row
// left with nothing dropped, and the delete trigger put back.
StorageResult SqliteStore::takeOutShare(int field, const FieldValue& low, const FieldValue& high, const Share& share) {
    const std::string set =
        m_summary.each([&](std::size_t i) { return m_summary.name(i) + " = " + m_summary.name(i) + " - ?"; });
    Statement update("UPDATE " + m_schema + "." + quoteName(m_summary.table()) + " SET " + set);
    for (std::size_t i = 0; i < share.whole.size(); ++i) {
        update.bind(static_cast<int>(i) + 1, FieldValue(share.whole[i]));
    }
    if (const auto failed = update.run()) {
        return failed;
    }
    if (m_summary.byField()) {
        const std::string by = m_schema + "." + quoteName(m_summary.byTable());
        Statement each("UPDATE " + by + " SET " + set + " WHERE " + m_summary.byColumn() + " = ?");
        for (const auto& [value, figures] : share.byValue) {
            int index = 1;
            for (const std::int64_t figure : figures) {
                each.bind(index++, FieldValue(figure));
            }
            each.bind(index, value);
            const auto failed = each.run();
            each.reset();
            if (failed) {
                return failed;
            }
        }
        const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
        const std::string nothing = m_summary.each([&](std::size_t i) { return m_summary.name(i) + " = 0"; }, " AND ");
        Statement empty("DELETE FROM " + by + rangeWhere(field) + " AND " + nothing);
        empty.bind(1, sql::toColumn(described, low));
        empty.bind(2, sql::toColumn(described, high));
        if (const auto failed = empty.run()) {
            return failed;
        }
    }
    if (m_summary.keys()) {
        const std::string groups = m_schema + "." + quoteName(m_summary.groupTable());
        const std::string where =
            m_summary.eachKey([&](std::size_t k) { return m_summary.keyName(k) + " = ?"; }, " AND ");
        Statement each("UPDATE " + groups + " SET " + set + " WHERE " + where);
        for (const auto& [group, figures] : share.byGroup) {
            int index = 1;
            for (const std::int64_t figure : figures) {
                each.bind(index++, FieldValue(figure));
            }
            for (const FieldValue& value : group) {
                each.bind(index++, value);
            }
            const auto failed = each.run();
            each.reset();
            if (failed) {
                return failed;
            }
        }
        const std::string nothing = m_summary.each([&](std::size_t i) { return m_summary.name(i) + " = 0"; }, " AND ");
        if (const auto failed = Database::instance().execute("DELETE FROM " + groups + " WHERE " + nothing)) {
            return failed;
        }
    }
    return Database::instance().execute(summaryTriggerSql("DELETE"));
}

} // namespace runtime
