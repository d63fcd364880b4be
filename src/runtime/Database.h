// The process's one SQLite connection. Each record file that is open is a database attached to it.
#pragma once

#include "runtime/StorageError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;

namespace runtime {

class Database {
public:
    static Database& instance();

    sqlite3* handle() const { return m_db; }

    const StorageError& lastError() const { return m_error; }
    // Records an error of this layer and returns its number.
    int fail(int code);
    // Records the error the engine reported with result code rc, mapped to this layer's numbers.
    int failFromEngine(int rc);
    void clearError() { m_error = {}; }
    void setError(StorageError error) { m_error = std::move(error); }

    // Runs SQL that takes no values (schema statements, pragmas). Returns 0 or an error number.
    int execute(std::string_view sql);

    // Write transactions: BEGIN IMMEDIATE, so that a change never waits for a lock halfway.
    int begin();
    int commit();
    int rollback();
    // Ends the transaction as the work in it went: committed when the result is 0, else rolled back
    // with the error that stopped the work kept. Returns the result, or the commit's error.
    int end(int result);
    bool inTransaction() const;

    // How long an operation waits for another process's lock before it reports access denied.
    void setLockWait(std::int64_t milliseconds) { m_lockWait = milliseconds; }
    std::int64_t lockWait() const { return m_lockWait; }

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

private:
    Database();
    ~Database();
    static int busyHandler(void* self, int attempts);

    sqlite3* m_db = nullptr;
    StorageError m_error;
    std::int64_t m_lockWait = 1000;
    std::int64_t m_waitStarted = 0;
};

// A file's name as the storage layer accepts it: letters, digits and underscores, no path.
bool isPlainName(std::string_view name);
// SQL identifier quoting for a plain name.
std::string quoteName(std::string_view name);

} // namespace runtime
