// SPDX-License-Identifier: GPL-3.0-or-later
// The library's own runs.
#include "Library.h"

#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

namespace bench {

Library::Library(const std::vector<std::pair<std::string, std::string>>& schemaAndFile) {
    // The main database is in memory and only carries the attached files. Without the create flag
    // a missing file fails to attach instead of being made empty. NOMUTEX leaves it to the caller
    // to use the connection from one thread at a time.
    sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A locked file is retried for up to five seconds; after that the step fails and stepAll ends
    // the program.
    sqlite3_busy_timeout(m_db, 5000);
    for (const auto& [schema, file] : schemaAndFile) {
        run("ATTACH DATABASE ? AS \"" + schema + "\"", {file});
        // The program's settings for a file it writes: a write waits for the disk as its does.
        run("PRAGMA \"" + schema + "\".journal_mode = WAL");
        run("PRAGMA \"" + schema + "\".synchronous = FULL");
    }
}

Library::~Library() {
    // Statements go first: sqlite3_close_v2 puts off the real close while any is left unfinalized.
    forget();
    sqlite3_close_v2(m_db);
}

void Library::forget() {
    for (auto& [sql, stmt] : m_statements) {
        sqlite3_finalize(stmt);
    }
    // Without this, statement would hand out finalized pointers.
    m_statements.clear();
}

sqlite3_stmt* Library::statement(const std::string& sql) {
    // Keyed by the exact text, so a statement is prepared once until forget. The map owns it;
    // callers must not finalize it.
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "library: %s: %s\n", sqlite3_errmsg(m_db), sql.c_str());
        std::exit(1);
    }
    m_statements.emplace(sql, stmt);
    return stmt;
}

namespace {
void bindAll(sqlite3_stmt* stmt, const std::vector<runtime::FieldValue>& binds) {
    // SQLite numbers parameters from 1.
    int index = 1;
    for (const auto& value : binds) {
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(stmt, index++, *number);
        } else {
            const auto& text = std::get<std::string>(value);
            // SQLITE_STATIC makes no copy, so the values must live until stepAll has cleared the
            // bindings.
            sqlite3_bind_text(stmt, index++, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        }
    }
}
} // namespace

// Each row's columns kept as values of their own, as a page must be to be shown after its read: the
// engine's text is gone at the next step.
int Library::stepAll(sqlite3_stmt* stmt) {
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        const int columns = sqlite3_column_count(stmt);
        // Appended, never cleared here, so that read can gather several queries into one page.
        auto& row = m_rows.emplace_back();
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
                row.emplace_back(std::int64_t{sqlite3_column_int64(stmt, c)});
            } else {
                // The text is asked for before its length, since the conversion to text may change
                // the byte count. NULL becomes an empty string.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row.emplace_back(
                    std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
            }
        }
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "library: %s: %s\n", sqlite3_errmsg(m_db), sqlite3_sql(stmt));
        std::exit(1);
    }
    // The reset lets the kept statement run again and ends its read; the clearing drops its
    // pointers into the caller's text.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rows;
}

int Library::read(const std::vector<runtime::View::Query>& queries, int count) {
    m_rows.clear(); // the page before
    int rows = 0;
    for (const auto& query : queries) {
        if (rows >= count) {
            break;
        }
        sqlite3_stmt* stmt = statement(query.sql);
        bindAll(stmt, query.binds);
        // The limit is the parameter after the query's own values. With count 20 and 12 rows from
        // the first query, the second is bound with 8.
        sqlite3_bind_int64(stmt, static_cast<int>(query.binds.size()) + 1, count - rows);
        rows += stepAll(stmt);
    }
    return rows;
}

int Library::run(const std::string& sql, const std::vector<runtime::FieldValue>& binds) {
    m_rows.clear();
    sqlite3_stmt* stmt = statement(sql);
    // SQLite would take an unbound parameter as NULL without complaint, so a wrong count stops the
    // run here.
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(binds.size())) {
        std::fprintf(stderr, "library: %zu values for %d parameters: %s\n", binds.size(),
                     sqlite3_bind_parameter_count(stmt), sql.c_str());
        std::exit(1);
    }
    bindAll(stmt, binds);
    return stepAll(stmt);
}

} // namespace bench
