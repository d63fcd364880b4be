// SPDX-License-Identifier: GPL-3.0-or-later
// The sqlite3 library on a connection of its own, running the statements the program runs, on the
// same files attached under the same schema names: what the engine alone costs.
#pragma once

#include "storage/View.h"

#include <map>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

class Library {
public:
    // Each file attached under its schema name, "LOG" for "LOG.sqlite" unless named otherwise.
    explicit Library(const std::vector<std::pair<std::string, std::string>>& schemaAndFile);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The queries in turn, as a view reads them, until count rows are read: each bound with its values
    // and the rows still wanted, every column of every row kept as a value, in place of the page read
    // before. Returns the rows read.
    int read(const std::vector<runtime::View::Query>& queries, int count);
    // One statement with its values, stepped to its end with every column kept; returns the rows.
    int run(const std::string& sql, const std::vector<runtime::FieldValue>& binds = {});
    // The prepared statements dropped, so that the next runs prepare them again.
    void forget();

private:
    sqlite3_stmt* statement(const std::string& sql);
    int stepAll(sqlite3_stmt* stmt);

    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_statements;
    std::vector<std::vector<runtime::FieldValue>> m_rows; // of the last read
};

} // namespace bench
