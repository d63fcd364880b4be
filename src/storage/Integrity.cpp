// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's integrity check on a thread of its own, its outcome handed to the program's thread.
#include "storage/Integrity.h"

#include "core/Threads.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sqlite3.h>
#include <system_error>

namespace runtime {

namespace {

// Of the engine's answer, the first complaint, without the database's name before it.
std::string firstComplaint(std::string text) {
    constexpr std::string_view prefix = "*** in database main ***";
    if (text.starts_with(prefix)) {
        text.erase(0, prefix.size());
    }
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) {
        text.erase(0, 1);
    }
    if (const auto end = text.find('\n'); end != std::string::npos) {
        text.resize(end);
    }
    constexpr std::size_t kLongest = 120;
    if (text.size() > kLongest) {
        text.resize(kLongest);
    }
    return text;
}

} // namespace

struct IntegrityCheck::Work {
    std::mutex lock;
    sqlite3* db = nullptr; // while the check runs, so that a cancel can interrupt it
    std::atomic<bool> stop = false;
    bool finished = false;
    Outcome outcome = Outcome::NotChecked;
    std::string finding;

    // Another station's lock is waited for a while, but never past a cancel.
    static int busy(void* data, int attempts) {
        auto& work = *static_cast<Work*>(data);
        if (work.stop || attempts >= 500) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 1;
    }

    void run(const std::string& path, bool immutable) {
        sqlite3* connection = nullptr;
        // Its own read-only connection, with a cache of its own: nothing it does can write the file, and
        // it never checkpoints the program's journal as it closes.
        std::string uri = "file:";
        for (const char c : path) {
            // The characters a URI gives a meaning of its own are written as their codes.
            static constexpr char kHex[] = "0123456789ABCDEF";
            if (c == '%' || c == '?' || c == '#') {
                uri += {'%', kHex[static_cast<unsigned char>(c) >> 4], kHex[static_cast<unsigned char>(c) & 15]};
            } else {
                uri += c;
            }
        }
        uri += immutable ? "?mode=ro&immutable=1" : "?mode=ro";
        int rc = sqlite3_open_v2(
            uri.c_str(), &connection,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_URI, nullptr);
        Outcome found = Outcome::NotChecked;
        std::string text;
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(connection, 1);
            sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_busy_handler(connection, &Work::busy, this);
            // A cancel stops the check as the engine steps through it, even one asked before it began:
            // an interrupt reaches only a statement already running.
            sqlite3_progress_handler(
                connection, 1000, [](void* data) { return static_cast<Work*>(data)->stop ? 1 : 0; }, this);
            {
                const std::lock_guard guard(lock);
                db = connection;
            }
            sqlite3_stmt* statement = nullptr;
            // The whole check, not the quick one: a bit flipped in a record leaves its pages well formed,
            // and only the comparison of every key with its records finds it.
            rc = sqlite3_prepare_v2(connection, "PRAGMA integrity_check", -1, &statement, nullptr);
            if (rc == SQLITE_OK) {
                rc = sqlite3_step(statement);
                if (rc == SQLITE_ROW) {
                    const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                    text = answer ? answer : "";
                    found = text == "ok" ? Outcome::Whole : Outcome::Damaged;
                }
            }
            if (rc != SQLITE_ROW) {
                text = sqlite3_errmsg(connection);
                const int primary = rc & 0xFF;
                found = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Outcome::Damaged : Outcome::NotChecked;
            }
            sqlite3_finalize(statement);
            const std::lock_guard guard(lock);
            db = nullptr;
        } else {
            text = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
        }
        sqlite3_close(connection);
        const std::lock_guard guard(lock);
        outcome = stop ? Outcome::NotChecked : found;
        finding = firstComplaint(text);
        finished = true;
    }
};

std::shared_ptr<IntegrityCheck> IntegrityCheck::start(const std::string& path, bool immutable,
                                                      std::function<void()> done) {
    std::shared_ptr<IntegrityCheck> check(new IntegrityCheck);
    check->m_work = std::make_shared<Work>();
    check->m_done = std::move(done);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string file = ec ? path : absolute.string(); // never an empty name: that is a new database
    const std::weak_ptr<IntegrityCheck> weak = check;
    try {
        check->m_thread = std::thread([work = check->m_work, file, immutable, weak] {
            work->run(file, immutable);
            Scheduler::instance().reportFromOutside([weak] {
                if (const auto reported = weak.lock()) {
                    reported->deliver();
                }
            });
        });
    } catch (const std::system_error& error) {
        // No thread to be had: the file is not checked, and says so.
        check->m_outcome = Outcome::NotChecked;
        check->m_finding = error.what();
        return check;
    }
    Scheduler::instance().awaitOutside();
    return check;
}

IntegrityCheck::~IntegrityCheck() {
    cancel();
}

void IntegrityCheck::deliver() {
    if (m_outcome != Outcome::Running) {
        return;
    }
    {
        const std::lock_guard guard(m_work->lock);
        if (!m_work->finished) {
            return;
        }
        m_outcome = m_work->outcome;
        m_finding = m_work->finding;
    }
    for (int waiting : std::exchange(m_waiting, {})) {
        Scheduler::instance().wake(waiting);
    }
    if (m_done) {
        m_done();
    }
}

IntegrityCheck::Outcome IntegrityCheck::wait() {
    if (m_outcome != Outcome::Running) {
        return m_outcome;
    }
    const auto self = shared_from_this(); // kept while its waiter yields
    auto& scheduler = Scheduler::instance();
    if (const int thread = scheduler.current(); thread != 0) {
        m_waiting.push_back(thread);
        scheduler.waitUntil([this] { return m_outcome != Outcome::Running; });
    } else {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        deliver();
    }
    return m_outcome;
}

void IntegrityCheck::cancel() {
    m_done = nullptr;
    if (m_thread.joinable()) {
        {
            const std::lock_guard guard(m_work->lock);
            m_work->stop = true;
            if (m_work->db) {
                sqlite3_interrupt(m_work->db);
            }
        }
        m_thread.join();
    }
    if (m_outcome == Outcome::Running) {
        m_outcome = Outcome::NotChecked;
        m_finding = "the check was stopped";
        for (int waiting : std::exchange(m_waiting, {})) {
            Scheduler::instance().wake(waiting);
        }
    }
}

} // namespace runtime
