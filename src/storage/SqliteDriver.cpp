// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded engine's connection and its statements: preparing, stepping, its result codes mapped
// to the layer's errors, transactions, and the dialect of its seeks and plans.
#include "storage/SqliteDriver.h"

#include "core/Clock.h"
#include "core/Threads.h"
#include "storage/Database.h"
#include "storage/SqliteStore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <sqlite3.h>
#include <system_error>
#include <thread>
#include <utility>

namespace runtime {

namespace {

std::int64_t steadyNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How often the engine asks its progress handler, in steps of its machine: often enough that a long
// statement lets the event loop run within a millisecond or so of its time, rarely enough that a read
// of a page never notices.
constexpr int kProgressSteps = 1000;
// A statement that has run this long is long work, whose commit runs beside the event loop.
constexpr std::int64_t kLongStatement = 10;

// The engine's call under way on this OS thread runs beside the event loop (executeBeside): nothing
// here may touch the cooperative threads.
thread_local bool t_beside = false;

// Long work in one statement (a purge, a table made again, a key built, a sum over every record) lets
// every window repaint and hear its input now and then. Only a thread being ended stops the statement:
// the engine returns SQLITE_INTERRUPT, and the thread goes on ending once out of the engine. A thread
// already unwinding never yields again.
int progressHandler(void* data) {
    auto& connection = *static_cast<SqliteConnection*>(data);
    if (t_beside || std::uncaught_exceptions() > 0) {
        return 0;
    }
    if (steadyNow() - connection.entered >= kLongStatement) {
        connection.longWork = true;
    }
    // breathe() yields only once the thread has gone on for a while without the event loop.
    return breathe() ? 0 : 1;
}

// Another program's lock on a file: the wait lasts as long as the lock wait allows, yielding to the
// event loop in slices, and ends early when the user cancels it (the statement is then refused).
int busyHandler(void* data, int attempts) {
    auto& connection = *static_cast<SqliteConnection*>(data);
    const std::int64_t wait = Database::instance().lockWait();
    if (t_beside) {
        // Beside the event loop the lock is waited for in real time, as long as the lock wait allows.
        if (attempts == 0) {
            connection.waitStarted = steadyNow();
        }
        if (steadyNow() - connection.waitStarted >= wait) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 1;
    }
    auto& time = clock();
    if (attempts == 0 || !connection.lockWait) {
        connection.waitStarted = time.milliseconds();
        const std::string& file = Database::instance().working();
        connection.lockWait = std::make_unique<Wait>(
            WaitCause{"Waiting", (file.empty() ? std::string("A file") : file) + " is locked by another station\u2026",
                      true},
            -1);
    }
    const std::int64_t waited = time.milliseconds() - connection.waitStarted;
    if (waited >= wait || connection.lockWait->sleep(std::min<std::int64_t>(10, wait - waited)) != WaitEnd::Ready) {
        return 0;
    }
    return 1;
}

// Called by the engine as a write transaction is about to commit: a nonzero answer turns the commit
// into a rollback, which the statement reports as SQLITE_CONSTRAINT_COMMITHOOK.
int commitHook(void* data) {
    return static_cast<SqliteConnection*>(data)->mayCommit() ? 0 : 1;
}

class SqliteStatement : public PreparedStatement {
public:
    SqliteStatement(std::shared_ptr<SqliteConnection> connection, const std::string& sql)
        : m_connection(std::move(connection)) {
        m_connection->settle();
        m_result = sqlite3_prepare_v3(m_connection->db, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
        if (m_result != SQLITE_OK) {
            m_failure = m_connection->error(m_result);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~SqliteStatement() override {
        m_connection->settle();
        sqlite3_finalize(m_stmt);
    }

    bool valid() const override { return m_stmt != nullptr; }
    void bind(int index, const FieldValue& value) override {
        m_connection->settle();
        if (std::holds_alternative<std::int64_t>(value)) {
            sqlite3_bind_int64(m_stmt, index, std::get<std::int64_t>(value));
        } else {
            const auto& text = std::get<std::string>(value);
            sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }
    Step step() override {
        m_connection->enterEngine();
        m_result = sqlite3_step(m_stmt);
        m_connection->leaveEngine();
        if (m_result == SQLITE_ROW) {
            return Step::Row;
        }
        if (m_result == SQLITE_DONE) {
            m_changes = sqlite3_changes64(m_connection->db);
            return Step::Done;
        }
        m_failure = m_connection->error(m_result);
        return Step::Failed;
    }
    // The error as the engine gave it when the statement failed: a later statement's would differ.
    StorageResult fail() override {
        if (m_failure.code == errors::NoError) {
            m_failure = m_connection->error(m_result); // one that has not failed: the engine's last word on it
        }
        Database::instance().setError(m_failure);
        return m_failure.code;
    }
    // A statement that could not be prepared (a damaged schema) has nothing to reset.
    void reset() override {
        m_connection->settle();
        if (m_stmt) {
            auto& stats = m_connection->stats;
            stats.vmSteps += sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
            stats.fullScanSteps += sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
            stats.sorts += sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_SORT, 1);
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
        m_failure = {};
    }
    int columnCount() const override {
        m_connection->settle();
        return sqlite3_column_count(m_stmt);
    }
    bool isNull(int column) const override {
        m_connection->settle();
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    bool isInteger(int column) const override {
        m_connection->settle();
        return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
    }
    std::int64_t integer(int column) const override {
        m_connection->settle();
        return sqlite3_column_int64(m_stmt, column);
    }
    std::string text(int column) const override {
        m_connection->settle();
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    std::string_view textView(int column) const override {
        m_connection->settle();
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string_view();
    }
    // The column's value is looked up once for its type and its value, not once for each.
    FieldValue value(int column) const override {
        m_connection->settle();
        sqlite3_value* value = sqlite3_column_value(m_stmt, column);
        if (sqlite3_value_type(value) == SQLITE_INTEGER) {
            return std::int64_t{sqlite3_value_int64(value)};
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string();
    }
    bool textOrNull(int column, std::string_view& text) const override {
        m_connection->settle();
        sqlite3_value* value = sqlite3_column_value(m_stmt, column);
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            return false;
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
        text = data ? std::string_view(data, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string_view();
        return true;
    }
    bool integerOrNull(int column, std::int64_t& integer) const override {
        m_connection->settle();
        sqlite3_value* value = sqlite3_column_value(m_stmt, column);
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            return false;
        }
        integer = sqlite3_value_int64(value);
        return true;
    }
    std::int64_t changes() const override { return m_changes; }

private:
    std::shared_ptr<SqliteConnection> m_connection;
    sqlite3_stmt* m_stmt = nullptr;
    int m_result = SQLITE_OK;
    StorageError m_failure;
    std::int64_t m_changes = 0;
};

// spaced(text): the text with each control character (U+0000 to U+001F, DEL) a space, as a record reads
// it. The remake of an old file copies its text through it, into a table whose checks refuse controls.
void spaced(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) != SQLITE_TEXT) {
        sqlite3_result_value(context, values[0]);
        return;
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    std::string text(data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

SqliteConnection::SqliteConnection() {
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, &busyHandler, this);
    sqlite3_progress_handler(db, kProgressSteps, &progressHandler, this);
    sqlite3_commit_hook(db, &commitHook, this);
    sqlite3_create_function_v2(db, "spaced", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                               &spaced, nullptr, nullptr, nullptr);
}

void SqliteConnection::enterEngine() {
    settle();
    entered = steadyNow();
}

void SqliteConnection::leaveEngine() {
    lockWait.reset();
    auto& scheduler = Scheduler::instance();
    if (scheduler.ending()) {
        if (sqlite3_get_autocommit(db) == 0) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        scheduler.unwindIfEnded();
    }
}

int SqliteConnection::executeBeside(const std::string& sql) {
    auto& scheduler = Scheduler::instance();
    const int thread = scheduler.current();
    if (thread == 0 || !scheduler.connected()) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    struct Call {
        std::atomic<bool> done = false;
        int rc = SQLITE_OK;
    };
    auto call = std::make_shared<Call>();
    settle();
    try {
        beside = std::thread([this, call, sql, thread] {
            t_beside = true;
            call->rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            call->done = true;
            Scheduler::instance().reportFromOutside([thread] { Scheduler::instance().wake(thread); });
        });
    } catch (const std::system_error&) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); // no thread to be had
    }
    scheduler.awaitOutside();
    try {
        scheduler.waitUntil([&call] { return call->done.load(); });
    } catch (...) {
        // The thread is being ended: it waits for the call as it stands, and goes on ending after it.
        scheduler.deferUnwind(std::current_exception());
    }
    settle();
    return call->rc;
}

void SqliteConnection::awaitBeside() {
    if (!t_beside) {
        beside.join();
    }
}

void SqliteConnection::watch(const std::string& schema, const std::string& path) {
    settle();
    unwatch(schema);
    WatchedFile file{schema, path, {}, {}, {}, false};
    const auto identity = identityOf(path);
    int moved = 0;
    (void)sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_HAS_MOVED, &moved);
    if (identity && !moved) {
        file.file = *identity;
        file.journal = identityOf(path + JournalSuffixes[0]);
        file.index = identityOf(path + JournalSuffixes[1]);
    } else {
        file.gone = true; // replaced while it opened
    }
    files.push_back(std::move(file));
}

void SqliteConnection::unwatch(const std::string& schema) {
    std::erase_if(files, [&](const WatchedFile& file) { return file.schema == schema; });
}

WatchedFile* SqliteConnection::watched(const std::string& schema) {
    for (auto& file : files) {
        if (file.schema == schema) {
            return &file;
        }
    }
    return nullptr;
}

// The engine says whether the file it has open was unlinked or renamed over; the device and inode
// under the name say whether another file took its place by any other way. A name that cannot be
// looked up for another reason than its absence is no proof that the file went.
bool SqliteConnection::inPlace(WatchedFile& file) {
    settle(); // nothing to wait for when the commit beside the event loop asks
    if (file.gone) {
        return false;
    }
    // The name stands for the file opened, whose inode the engine's open file has: asked, the engine
    // would look the name up again to find the same. Every read of a list and every commit asks.
    const auto now = identityOf(file.path);
    if (now && *now == file.file) {
        return true;
    }
    int moved = 0;
    (void)sqlite3_file_control(db, file.schema.c_str(), SQLITE_FCNTL_HAS_MOVED, &moved);
    if (!moved && (now ? *now == file.file : !isMissing(file.path))) {
        return true;
    }
    file.gone = true;
    // The engine, letting go of the file, would delete the journal and its index by their names:
    // whatever is under those names by then may belong to the file now in the folder.
    int keep = 1;
    (void)sqlite3_file_control(db, file.schema.c_str(), SQLITE_FCNTL_PERSIST_WAL, &keep);
    const std::optional<FileIdentity> mine[] = {file.journal, file.index};
    for (std::size_t i = 0; i < std::size(JournalSuffixes); ++i) {
        const std::string side = file.path + JournalSuffixes[i];
        if (mine[i] && identityOf(side) == mine[i]) {
            (void)setAside(side); // kept, under a name that nobody applies to anything
        }
    }
    return false;
}

// Only the files the transaction writes are asked: a file that went is refused its commits, not the
// other files' ones. No statement may run here: the engine is in the middle of the commit.
bool SqliteConnection::mayCommit() {
    for (auto& file : files) {
        if (sqlite3_txn_state(db, file.schema.c_str()) == SQLITE_TXN_WRITE && !inPlace(file)) {
            refused = file.path;
            return false;
        }
    }
    return true;
}

SqliteConnection::~SqliteConnection() {
    settle();
    sqlite3_close_v2(db);
}

StorageError SqliteConnection::error(int rc) {
    settle();
    const int primary = rc & 0xFF;
    const bool damaged = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    const auto mapped = [damaged](Errc code, int systemCode = 0, std::string systemText = {}) {
        return StorageError{code, errorText(code), systemCode, std::move(systemText), damaged};
    };
    const int systemErrno = sqlite3_system_errno(db);
    if (rc == SQLITE_CONSTRAINT_COMMITHOOK) {
        return mapped(errors::FileReplaced, 0, refused);
    }
    switch (primary) {
    case SQLITE_READONLY: {
        StorageError readOnly = mapped(errors::AccessDenied);
        readOnly.reason = reasons::readOnly(Database::instance().working());
        return readOnly;
    }
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return mapped(errors::AccessDenied);
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            return mapped(errors::DuplicateKey);
        }
        break;
    case SQLITE_CANTOPEN:
        if (systemErrno == ENOENT) {
            return mapped(errors::FileNotFound);
        }
        if (systemErrno == EACCES || systemErrno == EPERM) {
            return mapped(errors::AccessDenied);
        }
        break;
    default:
        if (rc == SQLITE_CORRUPT_INDEX) {
            return mapped(errors::InvalidKeyFile);
        }
        break;
    }
    if (systemErrno != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL)) {
        return mapped(errors::SystemError, systemErrno, std::strerror(systemErrno));
    }
    return mapped(errors::SystemError, rc, sqlite3_errmsg(db));
}

StorageResult SqliteConnection::fail(int rc) {
    StorageError failure = error(rc);
    const Errc code = failure.code;
    Database::instance().setError(std::move(failure));
    return code;
}

SqliteDriver::SqliteDriver() : m_connection(std::make_shared<SqliteConnection>()) {}

std::unique_ptr<PreparedStatement> SqliteDriver::prepare(const std::string& sql) {
    return std::make_unique<SqliteStatement>(m_connection, sql);
}

StorageResult SqliteDriver::execute(std::string_view sql) {
    const std::string text(sql);
    m_connection->enterEngine();
    const int rc = sqlite3_exec(m_connection->db, text.c_str(), nullptr, nullptr, nullptr);
    m_connection->leaveEngine();
    if (rc != SQLITE_OK) {
        return m_connection->fail(rc);
    }
    return {};
}

StorageResult SqliteDriver::begin() {
    m_connection->longWork = false;
    return execute("BEGIN IMMEDIATE");
}

// A commit that fails leaves no transaction behind: the error is the commit's, whatever the rollback says.
// The commit of long work (a purge, a file made again) writes and syncs much: it runs beside the event loop.
StorageResult SqliteDriver::commit() {
    StorageResult result;
    if (m_connection->longWork) {
        auto& connection = *m_connection;
        connection.enterEngine();
        const int rc = connection.executeBeside("COMMIT");
        connection.leaveEngine();
        result = rc == SQLITE_OK ? StorageResult{} : connection.fail(rc);
    } else {
        result = execute("COMMIT");
    }
    if (result && inTransaction()) {
        sqlite3_exec(m_connection->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return result;
}

StorageResult SqliteDriver::rollback() {
    return execute("ROLLBACK");
}

bool SqliteDriver::inTransaction() const {
    m_connection->settle();
    return sqlite3_get_autocommit(m_connection->db) == 0;
}

StorageResult SqliteDriver::stillThere(const RecordLayout& file) {
    auto* watched = m_connection->watched(file.name);
    if (!watched || m_connection->inPlace(*watched)) {
        return {};
    }
    return Database::instance().failWith(errors::FileReplaced, 0, watched->path);
}

// The engine's data_version of each attached file moves only when another connection has committed
// to it. Asking it starts and ends a read, which in WAL mode looks at the shared index in memory and
// reads nothing of a file that did not change.
std::vector<std::string> SqliteDriver::changedElsewhere() {
    sqlite3* db = m_connection->db;
    std::vector<std::string> changed;
    std::map<std::string, DataVersion> versions;
    // The question never waits for another program's lock: a file busy now is asked again next time.
    sqlite3_busy_handler(db, nullptr, nullptr);
    for (int i = 2; const char* name = sqlite3_db_name(db, i); ++i) { // after main and temp
        const std::string schema = name;
        const char* path = sqlite3_db_filename(db, name);
        const std::string file = path ? path : "";
        const auto known = m_versions.find(schema);
        DataVersion version;
        if (known != m_versions.end()) {
            version = known->second;
        } else {
            sqlite3_stmt* statement = nullptr;
            const std::string sql = "PRAGMA " + quoteName(schema) + ".data_version";
            if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(statement);
                continue;
            }
            version.statement.reset(statement, sqlite3_finalize);
        }
        // Another file attached under the name since is counted from now, as a file just attached.
        const bool counted = known != m_versions.end() && version.file == file;
        const bool read = sqlite3_step(version.statement.get()) == SQLITE_ROW;
        if (read) {
            const std::int64_t value = sqlite3_column_int64(version.statement.get(), 0);
            if (counted && value != version.value) {
                changed.push_back(schema);
            }
            version.value = value;
            version.file = file;
        }
        sqlite3_reset(version.statement.get());
        if (read || counted) { // a file not read yet is counted from its first read
            versions[schema] = std::move(version);
        }
    }
    sqlite3_busy_handler(db, &busyHandler, m_connection.get());
    m_versions = std::move(versions); // the files no longer attached are forgotten
    return changed;
}

std::string SqliteDriver::object(const RecordLayout& file, const std::string& table) const {
    return quoteName(file.name) + "." + quoteName(table);
}

// A bound on the first column keeps the plan a seek on the index rather than a scan. Every text sorts
// below every blob, so the empty blob bounds text columns from above.
std::string SqliteDriver::endCondition(const std::string& column, const FieldSpec* field, bool forward) const {
    if (forward) {
        return column + " >= " + (field && field->kind != FieldKind::Decimal ? "''" : "-9223372036854775808");
    }
    if (field && field->kind != FieldKind::Decimal) {
        return column + " < x''";
    }
    return column + " <= 9223372036854775807";
}

// The comparison split into statements that each search the index exactly: (k1 = v1 AND k2 = v2 AND
// rowid > r), then (k1 = v1 AND k2 > v2), then (k1 > v1). A comparison of the columns as one row,
// (k1, k2, rowid) > (v1, v2, r), would be one statement, but SQLite 3.40 searches the index only by
// the key's own columns in it and not by the row id after them: it steps through every record that
// shares the key's values, all of a page's worth of duplicates and more.
std::vector<KeyCondition> SqliteDriver::seek(const std::vector<std::string>& columns,
                                             const std::vector<FieldValue>& values, const std::string& op) const {
    const std::string strict = op.substr(0, 1);
    std::vector<KeyCondition> conditions;
    const auto add = [&](std::size_t last, const std::string& comparison) {
        KeyCondition condition;
        for (std::size_t i = 0; i < last; ++i) {
            condition.where += columns.at(i) + " = ? AND ";
            condition.binds.push_back(values.at(i));
        }
        condition.where += columns.at(last) + " " + comparison + " ?";
        condition.binds.push_back(values.at(last));
        conditions.push_back(std::move(condition));
    };
    add(columns.size() - 1, op);
    for (std::size_t level = columns.size() - 1; level-- > 0;) {
        add(level, strict);
    }
    return conditions;
}

std::vector<std::string> SqliteDriver::plan(const std::string& sql, const std::vector<FieldValue>&) {
    std::vector<std::string> lines;
    SqliteStatement explain(m_connection, "EXPLAIN QUERY PLAN " + sql);
    if (!explain.valid()) {
        lines.push_back("error: " + sql);
        return lines;
    }
    while (explain.step() == Step::Row) {
        lines.push_back(explain.text(3));
    }
    return lines;
}

std::unique_ptr<FileStore> SqliteDriver::store(KeyedFile& file) {
    return std::make_unique<SqliteStore>(file);
}

StepStats SqliteDriver::takeStats() {
    return std::exchange(m_connection->stats, StepStats{});
}

} // namespace runtime
