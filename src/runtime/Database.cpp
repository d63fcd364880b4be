// The connection, its error state, its transactions and its lock waiting.
#include "runtime/Database.h"

#include "runtime/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>

namespace runtime {

// The connection lives as long as the process: record files held by program-wide objects may be
// released as late as the process's exit, in any order.
Database& Database::instance() {
    static Database* database = new Database;
    return *database;
}

// The main database is an empty one in memory. URI names are allowed for the files attached later.
// NOMUTEX leaves out the connection's own lock, so two system threads must not use it at once.
// failFromEngine needs the extended codes to tell a duplicate key from other broken constraints.
Database::Database() {
    sqlite3_open_v2(":memory:", &m_db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &Database::busyHandler, this);
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

// SQLite calls this again and again while a lock is held elsewhere; attempt 0 starts the clock of
// a new wait. With a limit of 1000 ms and 995 waited, it sleeps 5 ms rather than 10, then gives
// up. Returning 0 makes the operation fail as busy, which becomes AccessDenied; a limit of 0 gives
// up at once.
int Database::busyHandler(void* self, int attempts) {
    auto& database = *static_cast<Database*>(self);
    auto& time = clock();
    if (attempts == 0) {
        database.m_waitStarted = time.milliseconds();
    }
    const std::int64_t waited = time.milliseconds() - database.m_waitStarted;
    if (waited >= database.m_lockWait) {
        return 0;
    }
    time.sleep(std::min<std::int64_t>(10, database.m_lockWait - waited));
    return 1;
}

// Replaces the whole error, so no system code or text of an earlier failure stays behind.
int Database::fail(int code) {
    m_error = StorageError{code, errorText(code), 0, {}};
    return code;
}

int Database::failFromEngine(int rc) {
    // The low byte is the primary code: 2067, a unique constraint, gives 19, a constraint. Cases
    // that break out of the switch end as SystemError with the details below.
    const int primary = rc & 0xFF;
    const int systemErrno = sqlite3_system_errno(m_db);
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return fail(errors::AccessDenied);
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            return fail(errors::DuplicateKey);
        }
        break;
    case SQLITE_CANTOPEN:
        if (systemErrno == ENOENT) {
            return fail(errors::FileNotFound);
        }
        if (systemErrno == EACCES || systemErrno == EPERM) {
            return fail(errors::AccessDenied);
        }
        break;
    default:
        if (rc == SQLITE_CORRUPT_INDEX) {
            return fail(errors::InvalidKeyFile);
        }
        break;
    }
    m_error.code = errors::SystemError;
    m_error.text = errorText(errors::SystemError);
    // For these three codes the operating system's reason says more than the engine's. Otherwise
    // the text is the engine's for its latest call, so nothing else should run on the connection
    // before this.
    if (systemErrno != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL)) {
        m_error.systemCode = systemErrno;
        m_error.systemText = std::strerror(systemErrno);
    } else {
        m_error.systemCode = rc;
        m_error.systemText = sqlite3_errmsg(m_db);
    }
    return errors::SystemError;
}

int Database::execute(std::string_view sql) {
    // The copy supplies the closing zero that sqlite3_exec needs and a string_view may lack.
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return failFromEngine(rc);
    }
    return 0;
}

// SQLite refuses a BEGIN inside an open transaction, so code that may run within a caller's asks
// inTransaction first.
int Database::begin() {
    return execute("BEGIN IMMEDIATE");
}

int Database::commit() {
    const int result = execute("COMMIT");
    // A COMMIT that fails can leave the transaction open. The rollback goes straight to the engine
    // so that the commit's error stays the recorded one.
    if (result != 0 && inTransaction()) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return result;
}

int Database::rollback() {
    // After some errors, such as a full disk, SQLite has rolled back by itself, and another
    // ROLLBACK would be an error.
    if (!inTransaction()) {
        return 0;
    }
    return execute("ROLLBACK");
}

int Database::end(int result) {
    if (result == 0) {
        return commit();
    }
    // A rollback that fails would record its own error over the one that stopped the work.
    const StorageError error = lastError();
    rollback();
    setError(error);
    return result;
}

bool Database::inTransaction() const {
    // Autocommit is off from BEGIN until the transaction ends, also when the engine ends it by
    // itself.
    return sqlite3_get_autocommit(m_db) == 0;
}

bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A quote inside the name is not doubled, so the name has to be one that isPlainName accepts.
std::string quoteName(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    quoted.append(name);
    quoted += '"';
    return quoted;
}

} // namespace runtime
