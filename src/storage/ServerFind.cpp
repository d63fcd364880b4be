// SPDX-License-Identifier: GPL-3.0-or-later
// The find index of a record file on the server: a GIN index of pg_trgm's trigrams over the file's text
// fields joined (a control character between two, which no text holds), in lower case under the "C"
// collation, so that the server keeps it itself as the records change. The extension is made by the
// file's owner, with the file or at its first open for writing; a station without it scans.
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/ServerDriver.h"
#include "storage/ServerStore.h"
#include "storage/Statement.h"

#include <algorithm>

namespace runtime {

std::string ServerStore::findName() const {
    return serverName(m_layout.name + "_FIND");
}

std::string ServerStore::findExpression() const {
    std::string joined;
    for (const auto& field : m_layout.fields) {
        if (field.kind == FieldKind::Text) {
            joined += (joined.empty() ? "" : " || chr(31) || ") + quoteName(serverName(field.name)) + "::text";
        }
    }
    return joined.empty() ? joined : "lower((" + joined + ") COLLATE \"C\")";
}

std::string ServerStore::findIndexStatement(const std::string& how) const {
    return "CREATE INDEX" + how + " " + quoteName(findName()) + " ON " + quoteName(serverName(m_layout.name)) +
           " USING gin ((" + findExpression() + ") gin_trgm_ops)";
}

// pg_trgm is there, or this login may make it (a trusted extension: the right to create in the database).
StorageResult ServerStore::trigramsAvailable(bool& available) {
    const auto rows =
        textRows("SELECT (EXISTS (SELECT FROM pg_extension WHERE extname = 'pg_trgm') OR (EXISTS (SELECT FROM "
                 "pg_available_extensions WHERE name = 'pg_trgm') AND has_database_privilege(current_database(), "
                 "'CREATE')))::text",
                 {});
    if (!rows) {
        return Database::instance().lastResult();
    }
    available = *rows == TextRows{{"true"}};
    return {};
}

std::pair<std::string, std::vector<std::string>> ServerStore::findIndexCheck() const {
    return {"SELECT coalesce((SELECT (i.indisvalid AND i.indisready)::text FROM pg_index i WHERE i.indexrelid = "
            "to_regclass(?)), 'false'), pg_has_role(c.relowner, 'USAGE')::text FROM pg_class c WHERE c.oid = "
            "to_regclass(?)",
            {quoteName(findName()), quoteName(serverName(m_layout.name))}};
}

StorageResult ServerStore::checkFindIndex(bool writing) {
    m_findIndex = m_findMissing = false;
    if (findExpression().empty()) {
        return {};
    }
    const auto [check, names] = findIndexCheck();
    const auto rows = catalogue(check, names);
    if (!rows) {
        return Database::instance().lastResult();
    }
    m_findIndex = rows->size() == 1 && rows->front().at(0) == "true";
    m_findMissing = !m_findIndex && writing && m_readOnly == ReadOnlyCause::Writable && rows->size() == 1 &&
                    rows->front().at(1) == "true";
    return {};
}

// Under the repair's lock, as a repair of the keys is, and beside the stations' work when no transaction
// is under way. A build that fails leaves no index behind: the lists go on scanning.
StorageResult ServerStore::buildFindIndex() {
    auto& db = Database::instance();
    bool available = false;
    if (const auto failed = trigramsAvailable(available)) {
        return failed;
    }
    if (!available) {
        m_findMissing = false;
        return {};
    }
    if (!textRows("SELECT pg_advisory_lock(hashtext(?))", {repairLock()})) {
        return db.lastResult();
    }
    const std::string how = db.inTransaction() ? "" : " CONCURRENTLY";
    const std::string drop = "DROP INDEX" + how + " IF EXISTS " + quoteName(findName());
    StorageResult result = checkFindIndex(true);
    if (!result && m_findMissing) {
        result = db.executeAll({"CREATE EXTENSION IF NOT EXISTS pg_trgm", drop});
        if (!result) {
            result = db.execute(findIndexStatement(how));
        }
        const StorageError error = db.lastError();
        if (result) {
            (void)db.execute(drop); // what the user is told is why the build failed
        }
        db.setError(error);
    }
    const StorageError error = db.lastError();
    (void)textRows("SELECT pg_advisory_unlock(hashtext(?))::text", {repairLock()});
    db.setError(error);
    m_findMissing = false;
    m_findIndex = !result && !findExpression().empty();
    return result;
}

// The records whose joined text is like the text anywhere: the index gives them, the server checks
// each against the text itself.
std::optional<KeyCondition> ServerStore::findCandidates(const std::string& lowered) const {
    const auto characters = std::count_if(lowered.begin(), lowered.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (!m_findIndex || characters < 3) {
        return std::nullopt;
    }
    std::string pattern = "%";
    for (const char c : lowered) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += "%";
    return KeyCondition{"SELECT " + quoteName(serverName(ServerPositionColumn)) + " AS found FROM " +
                            quoteName(serverName(m_layout.name)) + " WHERE " + findExpression() + " LIKE ?",
                        {pattern}};
}

} // namespace runtime
