// SPDX-License-Identifier: GPL-3.0-or-later
// The process's storage: the driver of the data folder's engine, the layer's error state, its
// transactions and its lock wait. The data folder is the working folder: its record files are kept
// in it (LOG.sqlite) unless it holds a file tovask.conninfo naming the PostgreSQL server that keeps
// them.
#pragma once

#include "core/Threads.h"
#include "storage/Driver.h"
#include "storage/StorageError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {

class KeyedFile;

// The file in a data folder that names its server.
inline constexpr const char* ConnectionFile = "tovask.conninfo";

class Database {
public:
    static Database& instance();

    // The driver for the working folder. While no file is attached it follows the folder: its own
    // files, or the server its connection file names.
    Driver& driver();

    const StorageError& lastError() const { return m_error; }
    // Records an error of this layer and returns its number.
    StorageResult fail(Errc code);
    // Records a refusal of this layer with its reason in its user's words (StorageError::reason).
    StorageResult refuse(Errc code, std::string reason);
    // Records an error below this layer, with the system's or the engine's code and text.
    StorageResult failWith(Errc code, int systemCode, std::string systemText);
    // The error last recorded, as a result.
    StorageResult lastResult() const { return m_error.code; }
    void clearError() { m_error = {}; }
    void setError(StorageError error) { m_error = std::move(error); }

    // Runs SQL that takes no values (schema statements, settings).
    StorageResult execute(std::string_view sql);
    // Runs each in turn, up to the first error.
    StorageResult executeAll(const std::vector<std::string>& statements);

    // Write transactions: a change never waits for a lock halfway. A transaction holds the turn from
    // its begin to its end, so that no other thread's statement runs inside it.
    StorageResult begin();
    StorageResult commit();
    StorageResult rollback();
    // Ends the transaction as the work in it went: committed when the result is no error, else rolled
    // back with the error that stopped the work kept. Returns the result, or the commit's error.
    StorageResult end(StorageResult result);
    // What a list sends ahead to show a record once its change commits: given the written record's
    // position, its reads go with the commit's round trip (PreparedStatement::sendAhead). Set for the
    // running thread and one file; none (nullptr) forgets the thread's.
    void setAheadOfCommit(const KeyedFile* file, std::function<void(std::int64_t row)> send);
    bool wantsAheadOfCommit(const KeyedFile* file) const; // the running thread's list waits on this file
    // A change of the file wrote the record at row, in the transaction under way: its commit sends
    // the list's reads first.
    void writtenAhead(const KeyedFile* file, std::int64_t row);
    bool inTransaction() { return m_driver && m_driver->inTransaction(); }

    // How long an operation waits for another station's lock before it reports access denied.
    void setLockWait(std::int64_t milliseconds);
    std::int64_t lockWait() const { return m_lockWait; }

    // Long work on a file (a table made again with every record) reports how far it has come through
    // this, entries done and percent of the way, when the caller above has set it: the storage shows
    // nothing itself.
    using ProgressReport = std::function<void(std::int64_t done, int percent)>;
    void setProgress(ProgressReport report) { m_progress = std::move(report); }
    void progress(std::int64_t done, int percent) const {
        if (m_progress) {
            m_progress(done, percent);
        }
    }

    // The connection's turn: every operation on the files holds it, so that while one thread waits
    // for the engine (a lock, the server) the statements of another never interleave with its own.
    Turn& turn() { return m_turn; }
    // The file the operation holding the turn works on, for a wait to name ("LOG"); empty for none.
    const std::string& working() const { return m_working; }

    // Kept by the drivers' files: while any file is attached the driver stays. A file's changes
    // elsewhere are counted from its attach.
    void attached();
    void detached();

    // Asks the driver whether another station or program has committed a change to an attached file
    // since it was last asked, and counts it against the file (changesElsewhere), so that the lists
    // over it know to read again. No while the connection's turn is taken or a transaction is under
    // way: the question waits for the next time, and nothing is lost meanwhile.
    bool pollChangesElsewhere();
    // How many changes by other connections to the file have been heard of.
    std::uint64_t changesElsewhere(const std::string& file) const;

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

private:
    Database() = default;
    ~Database() = default;

    std::unique_ptr<Driver> m_driver;
    std::optional<std::string> m_connection; // the connection file's text the driver was made for
    int m_attached = 0;
    std::map<std::string, std::uint64_t> m_elsewhere; // changes heard of by file
    bool m_heardElsewhere = false;                    // heard of as a file attached, not yet told
    StorageError m_error; // each thread has its own: another's failure never becomes its error
    ThreadLocal<StorageError> m_threadError{m_error, {}};
    Turn m_turn;
    bool m_transactionTurn = false; // the turn taken by the transaction under way
    struct AheadOfCommit {
        const KeyedFile* file = nullptr;
        std::function<void(std::int64_t)> send;
        std::optional<std::int64_t> row; // written in the transaction under way
    };
    std::map<int, AheadOfCommit> m_aheadOfCommit; // by thread
    std::string m_working;
    friend class FileTurn;
    std::int64_t m_lockWait = 1000;
    ProgressReport m_progress;
};

// An operation on a file: the connection's turn held, and the file named as the one worked on.
class FileTurn {
public:
    explicit FileTurn(const std::string& file) : m_hold(Database::instance().turn()) {
        m_previous = std::exchange(Database::instance().m_working, file);
    }
    ~FileTurn() { Database::instance().m_working = std::move(m_previous); }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

private:
    TurnHold m_hold;
    std::string m_previous;
};

// A file's name as the storage layer accepts it: letters, digits and underscores, no path.
bool isPlainName(std::string_view name);
// SQL identifier quoting for a plain name.
std::string quoteName(std::string_view name);

} // namespace runtime
