// SPDX-License-Identifier: GPL-3.0-or-later
// The default engine: each record file is a SQLite database in the data folder ("LOG" is LOG.sqlite),
// attached under its own name to the process's one connection.
#pragma once

#include "core/Wait.h"
#include "storage/Driver.h"
#include "storage/FileIdentity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace runtime {

class KeyedFile;

// What the engine did for the statements run since the last look: virtual-machine steps, rows stepped
// in full scans, and sorts. The embedded engine's own counters, for the benchmarks and the tests of
// what a page costs.
struct StepStats {
    std::int64_t vmSteps = 0;
    std::int64_t fullScanSteps = 0;
    std::int64_t sorts = 0;
};

// A file attached for writing, as it was when it opened: the file itself, and the journal and index
// the engine keeps beside it. Once another program has removed it or put another file under its name,
// it is gone for good: nothing more is committed to it.
struct WatchedFile {
    std::string schema; // "LOG"
    std::string path;   // "LOG.sqlite"
    FileIdentity file;
    std::optional<FileIdentity> journal, index;
    bool gone = false;
};

// The connection, shared by the driver and every statement prepared on it, so that a statement
// outliving its driver is finalised before the connection closes.
struct SqliteConnection {
    SqliteConnection();
    ~SqliteConnection();
    // The engine's error behind result rc, mapped to the layer's numbers; fail() records it too.
    StorageError error(int rc);
    StorageResult fail(int rc);
    // Files attached for writing, checked before every commit.
    void watch(const std::string& schema, const std::string& path);
    void unwatch(const std::string& schema);
    WatchedFile* watched(const std::string& schema);
    // False once the file under the name is not the one open; the file is then gone for good, its
    // journal and index (still the open file's) moved aside so that nobody applies them to the file
    // now under the name, and kept by the engine when it lets the file go.
    bool inPlace(WatchedFile& file);
    // Whether a commit may go ahead: every file it writes is still in place.
    bool mayCommit();

    // Around every call of the engine that runs statements: as it is entered, the time its long work is
    // measured from; as it returns, the lock wait under way ends, and a thread ended meanwhile lets go of
    // the transaction it had begun (nobody is left to end it, and its lock would keep every other station
    // out) and goes on ending, out of the engine's frames.
    void enterEngine();
    void leaveEngine();
    // The engine's call run on an OS thread of its own while the cooperative thread yields for it: for a
    // commit of long work, whose writing and syncing of the journal and checkpoint of the file are the
    // engine's alone, with no steps of its machine to breathe at. Elsewhere, or with no thread to be
    // had, it runs here.
    int executeBeside(const std::string& sql);
    // Every use of the connection on the program's thread first waits for a call beside it to end (a
    // statement that another thread's list lets go of meanwhile): the engine's connection is used by one
    // OS thread at a time.
    void settle() {
        if (beside.joinable()) {
            awaitBeside();
        }
    }
    void awaitBeside();

    sqlite3* db = nullptr;
    std::int64_t waitStarted = 0;
    std::int64_t entered = 0;       // when the engine's call under way began, on the steady clock, in ms
    bool longWork = false;          // the transaction under way has run a long statement
    std::thread beside;             // the OS thread of the call beside the event loop, until it is joined
    std::unique_ptr<Wait> lockWait; // while the engine waits for another program's lock
    StepStats stats;                // of the statements reset since the driver's last takeStats()
    std::vector<WatchedFile> files;
    std::string refused; // the file whose going refused the last commit
};

class SqliteDriver : public Driver {
public:
    SqliteDriver();

    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override;
    StorageResult execute(std::string_view sql) override;
    StorageResult begin() override;
    StorageResult commit() override;
    StorageResult rollback() override;
    bool inTransaction() const override;
    StorageResult stillThere(const RecordLayout& file) override;
    std::vector<std::string> changedElsewhere() override;

    std::string location(const RecordLayout& file) const override { return fileName(file); }
    std::string object(const RecordLayout& file, const std::string& table) const override;
    std::string positionColumn() const override { return "rowid"; }
    std::string lockForChange() const override { return {}; } // the write transaction holds the file
    std::string endCondition(const std::string& column, const FieldSpec* field, bool forward) const override;
    // A unary plus: the planner takes no index from the term, and the column keeps its collation.
    std::string unsought(const std::string& column) const override { return "+" + column; }
    bool steeredByWriting() const override { return true; }
    // The engine's lower() folds ASCII letters only, as the files' NOCASE keys compare.
    std::string contains(const std::string& column) const override { return "instr(lower(" + column + "), ?) > 0"; }
    // The engine's own LIKE ignores the case of ASCII letters alone, as lower() lowers them: the column
    // is tested as it is stored, without a lowered copy of every record's text.
    std::string matches(const std::string& column) const override { return column + " LIKE ? ESCAPE '!'"; }
    // A CROSS JOIN keeps the candidates as the outer loop.
    std::string fromCandidates(const std::string& source, const std::string& table) const override {
        return "(" + source + ") AS C CROSS JOIN " + table + " AS P ON P.rowid = C.found";
    }
    std::string linked(const std::string& outer, const std::string& outerWhere, const std::string& select,
                       const std::string& from, const std::string& on) const override {
        return "SELECT " + select + " FROM " + outer + " CROSS JOIN " + from + " ON " + on + " WHERE " + outerWhere;
    }
    std::vector<KeyCondition> seek(const std::vector<std::string>& columns, const std::vector<FieldValue>& values,
                                   const std::string& op) const override;
    std::vector<std::string> plan(const std::string& sql, const std::vector<FieldValue>& binds) override;
    std::unique_ptr<FileStore> store(KeyedFile& file) override;

    // The file that keeps a record file: its name with the extension .sqlite, in the data folder.
    static std::string fileName(const RecordLayout& file) { return file.name + ".sqlite"; }
    // The engine's counters since the last call.
    StepStats takeStats();
    sqlite3* handle() const { return m_connection->db; } // for the benchmarks' trace of what runs
    SqliteConnection& connection() { return *m_connection; }

private:
    // An attached file's change counter as last asked, and the statement that asks it.
    struct DataVersion {
        std::shared_ptr<sqlite3_stmt> statement;
        std::string file; // attached under the schema then
        std::int64_t value = 0;
    };

    std::shared_ptr<SqliteConnection> m_connection;
    std::map<std::string, DataVersion> m_versions; // by schema; finalised before the connection closes
};

} // namespace runtime
