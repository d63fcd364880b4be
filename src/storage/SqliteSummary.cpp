// The summary of a record file on SQLite: its tables, the row triggers that keep them, and the purge
// of a range that takes the range's share out at once.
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
    for (const char* event : SummaryEvents) {
        statements.push_back("DROP TRIGGER IF EXISTS " + m_schema + "." + quoteName(m_summary.trigger(event)));
        statements.push_back(summaryTriggerSql(event));
    }
    return Database::instance().executeAll(statements);
}

// Record by record, the summary's trigger would rewrite the summary rows once for each record removed.
// When the range is one of the whole file's figures and, if there is one, of the summary field,
// the range's share is taken out at once instead, inside the transaction, with the trigger set aside
// and put back before anyone else can see the file. A larger page cache keeps the indexes' pages in
// memory for the pass.
StorageResult SqliteStore::eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) {
    auto& db = Database::instance();
    const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
    const bool summarised = !m_summary.empty() && (m_layout.summaryField < 0 || m_layout.summaryField == field);
    std::vector<std::int64_t> share;
    if (summarised) {
        share = m_file.summary(field, low, high);
        if (share.size() != m_summary.size()) {
            return db.lastError().code != errors::NoError ? db.lastResult() : db.fail(errors::RecordNotAvailable);
        }
        if (const auto failed = db.execute("DROP TRIGGER " + m_schema + "." + quoteName(m_summary.trigger("DELETE")))) {
            return failed;
        }
    }
    // The cache's size is only a matter of speed: a pragma refused changes nothing else.
    (void)db.execute("PRAGMA " + m_schema + ".cache_size = -65536"); // 64 MiB
    // Not a kept statement: the schema changes around it.
    Statement erase("DELETE FROM " + m_table + rangeWhere(field));
    erase.bind(1, sql::toColumn(described, low));
    erase.bind(2, sql::toColumn(described, high));
    StorageResult result = erase.run();
    removed = result ? 0 : erase.changes();
    (void)db.execute("PRAGMA " + m_schema + ".cache_size = -2000"); // the engine's own size again
    if (!result && summarised) {
        result = takeOutShare(field, low, high, share);
    }
    return result;
}

// The range's figures taken out of the summary, and the delete trigger put back.
StorageResult SqliteStore::takeOutShare(int field, const FieldValue& low, const FieldValue& high,
                                        const std::vector<std::int64_t>& share) {
    const std::string set =
        m_summary.each([&](std::size_t i) { return m_summary.name(i) + " = " + m_summary.name(i) + " - ?"; });
    Statement update("UPDATE " + m_schema + "." + quoteName(m_summary.table()) + " SET " + set);
    for (std::size_t i = 0; i < share.size(); ++i) {
        update.bind(static_cast<int>(i) + 1, FieldValue(share[i]));
    }
    if (const auto failed = update.run()) {
        return failed;
    }
    if (m_summary.byField()) {
        const auto& described = m_layout.fields.at(static_cast<std::size_t>(field));
        Statement values("DELETE FROM " + m_schema + "." + quoteName(m_summary.byTable()) + rangeWhere(field));
        values.bind(1, sql::toColumn(described, low));
        values.bind(2, sql::toColumn(described, high));
        if (const auto failed = values.run()) {
            return failed;
        }
    }
    return Database::instance().execute(summaryTriggerSql("DELETE"));
}

} // namespace runtime
