// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of driver, the layer's error state and its transactions.
#include "storage/Database.h"

#include "storage/ServerDriver.h"
#include "storage/SqliteDriver.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace runtime {

// The storage lives as long as the process: record files held by program-wide objects may be
// released as late as the process's exit, in any order.
Database& Database::instance() {
    static Database* database = new Database;
    return *database;
}

namespace {

// The connection file's text, or nothing when the folder has none.
std::optional<std::string> readConnectionFile() {
    std::ifstream in(ConnectionFile, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

Driver& Database::driver() {
    if (m_attached == 0 || !m_driver) {
        auto connection = readConnectionFile();
        if (!m_driver || connection != m_connection) {
            m_driver.reset();
            if (connection) {
                m_driver = std::make_unique<ServerDriver>(*connection);
            } else {
                m_driver = std::make_unique<SqliteDriver>();
            }
            m_connection = std::move(connection);
        }
    }
    return *m_driver;
}

StorageResult Database::fail(Errc code) {
    m_error = StorageError{code, errorText(code), 0, {}};
    return code;
}

StorageResult Database::refuse(Errc code, std::string reason) {
    m_error = StorageError{code, errorText(code), 0, {}, false, std::move(reason)};
    return code;
}

StorageResult Database::failWith(Errc code, int systemCode, std::string systemText) {
    m_error = StorageError{code, errorText(code), systemCode, std::move(systemText)};
    return code;
}

StorageResult Database::execute(std::string_view sql) {
    const TurnHold turn(m_turn);
    return driver().execute(sql);
}

StorageResult Database::begin() {
    m_turn.take();
    if (const auto failed = driver().begin()) {
        m_turn.give();
        return failed;
    }
    m_transactionTurn = true;
    return {};
}

void Database::setAheadOfCommit(const KeyedFile* file, std::function<void(std::int64_t row)> send) {
    const int thread = Scheduler::instance().current();
    if (send) {
        m_aheadOfCommit[thread] = AheadOfCommit{file, std::move(send), std::nullopt};
    } else {
        m_aheadOfCommit.erase(thread);
    }
}

bool Database::wantsAheadOfCommit(const KeyedFile* file) const {
    const auto found = m_aheadOfCommit.find(Scheduler::instance().current());
    return found != m_aheadOfCommit.end() && found->second.file == file;
}

void Database::writtenAhead(const KeyedFile* file, std::int64_t row) {
    if (const auto found = m_aheadOfCommit.find(Scheduler::instance().current());
        found != m_aheadOfCommit.end() && found->second.file == file) {
        found->second.row = row;
    }
}

StorageResult Database::commit() {
    if (const auto found = m_aheadOfCommit.find(Scheduler::instance().current());
        found != m_aheadOfCommit.end() && found->second.row) {
        // Once: taken out before it runs, since what it sends may itself read.
        const auto send = std::move(found->second.send);
        const std::int64_t row = *found->second.row;
        m_aheadOfCommit.erase(found);
        send(row);
    }
    const StorageResult result = driver().commit();
    if (m_transactionTurn && !inTransaction()) {
        m_transactionTurn = false;
        m_turn.give();
    }
    return result;
}

StorageResult Database::rollback() {
    if (const auto found = m_aheadOfCommit.find(Scheduler::instance().current()); found != m_aheadOfCommit.end()) {
        found->second.row.reset(); // nothing of it is written
    }
    if (!inTransaction()) {
        return {};
    }
    const StorageResult result = driver().rollback();
    if (m_transactionTurn && !inTransaction()) {
        m_transactionTurn = false;
        m_turn.give();
    }
    return result;
}

// The error that stopped the work is the one the user is told of; a rollback's own error would hide it.
StorageResult Database::end(StorageResult result) {
    if (!result) {
        return commit();
    }
    const StorageError error = lastError();
    (void)rollback();
    setError(error);
    return result;
}

StorageResult Database::executeAll(const std::vector<std::string>& statements) {
    const TurnHold turn(m_turn);
    for (const auto& statement : statements) {
        if (const auto failed = execute(statement)) {
            return failed;
        }
    }
    return {};
}

void Database::attached() {
    ++m_attached;
    // The driver starts counting the new file's changes from here; what it says of the others is kept.
    if (m_driver) {
        for (const auto& file : m_driver->changedElsewhere()) {
            ++m_elsewhere[file];
            m_heardElsewhere = true;
        }
    }
}

void Database::detached() {
    if (--m_attached == 0) {
        m_heardElsewhere = false; // no list is left to tell
    }
}

// Called from the event loop between statements: a thread that holds the turn may be waiting inside
// one, and a transaction under way would be asked about its own snapshot.
bool Database::pollChangesElsewhere() {
    if (!m_driver || m_attached == 0 || m_turn.heldElsewhere() || inTransaction()) {
        return false;
    }
    const TurnHold turn(m_turn);
    bool heard = std::exchange(m_heardElsewhere, false);
    for (const auto& file : m_driver->changedElsewhere()) {
        ++m_elsewhere[file];
        heard = true;
    }
    return heard;
}

std::uint64_t Database::changesElsewhere(const std::string& file) const {
    const auto found = m_elsewhere.find(file);
    return found == m_elsewhere.end() ? 0 : found->second;
}

void Database::setLockWait(std::int64_t milliseconds) {
    m_lockWait = milliseconds;
    if (m_driver) {
        m_driver->lockWaitChanged();
    }
}

bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string Driver::name(std::string_view layoutName) const {
    return quoteName(layoutName);
}

std::string quoteName(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    quoted.append(name);
    quoted += '"';
    return quoted;
}

} // namespace runtime
