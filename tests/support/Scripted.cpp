// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles.
#include "support/Scripted.h"

#include "core/Date.h"
#include "core/Halt.h"

#include <QPrinter>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <libpq-fe.h>
#include <stdexcept>
#include <unistd.h>

namespace support {

// Stands in for the user, the clock, the halt and the data folder while a test runs. The message
// box, dialog, clock and halt doubles install themselves in the runtime when constructed and
// uninstall when destroyed, so a test holds one for as long as it needs it. Answers are set
// beforehand and used up or read as the program asks. TempFolder moves the process into a new
// folder and, on a server, uses serverExecute() to create and later drop a database of its own.
ScriptedMessageBoxes::ScriptedMessageBoxes() {
    runtime::setMessageBoxService(this);
}
ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    runtime::setMessageBoxService(nullptr);
}

runtime::MessageButton ScriptedMessageBoxes::show(const runtime::MessageRequest& request) {
    m_shown.push_back(request);
    if (m_answers.empty()) {
        return request.defaultButton;
    }
    // Taken off the queue before the action runs, so a box opened by the action gets the following
    // answer.
    Answer next = std::move(m_answers.front());
    m_answers.pop_front();
    if (next.action) {
        next.action();
    }
    return next.button;
}

void ScriptedMessageBoxes::answer(runtime::MessageButton button, std::function<void()> action) {
    m_answers.push_back(Answer{button, std::move(action)});
}

std::vector<std::string> ScriptedMessageBoxes::captions() const {
    std::vector<std::string> result;
    for (const auto& request : m_shown) {
        result.push_back(request.caption);
    }
    return result;
}

ScriptedDialogs::ScriptedDialogs() {
    runtime::setDialogService(this);
}
ScriptedDialogs::~ScriptedDialogs() {
    runtime::setDialogService(nullptr);
}

std::optional<std::string> ScriptedDialogs::saveFileName(const std::string&, const std::string& name,
                                                         const std::string&) {
    // The request is noted even when the dialog is then cancelled; the answer stays in place for
    // later calls until the test changes it.
    suggested.push_back(name);
    return file;
}

std::optional<std::string> ScriptedDialogs::openFileName(const std::string&, const std::string&) {
    return opened;
}

bool ScriptedDialogs::choosePrinter(QPrinter& printer, const std::string&) {
    printers.push_back(&printer);
    if (!pdf) {
        return false;
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(*pdf));
    return true;
}

TestClock::TestClock() : m_today(runtime::dayNumber(1999, 6, 1).value()) {
    runtime::setClock(this);
}
TestClock::~TestClock() {
    runtime::setClock(nullptr);
}

int TestClock::addTimer(std::int64_t interval, std::function<void()> tick) {
    const int id = m_nextTimer++;
    m_timers[id] = Timer{interval, m_now + interval, std::move(tick)};
    return id;
}

// With timers of 300 and 500 ms added at 1,000,000, advance(1000) fires them at +300, +500, +600,
// +900 and +1000, the end included. Timers due together fire in the order of their ids. The search
// starts afresh each round, so a tick may add or remove timers.
void TestClock::advance(std::int64_t ms) {
    const std::int64_t end = m_now + ms;
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due)) {
                next = it;
            }
        }
        if (next == m_timers.end()) {
            break;
        }
        m_now = next->second.due;
        // Counted from the due time and moved on before the tick runs, so the period does not
        // drift.
        next->second.due += next->second.interval;
        // A copy, because the tick may remove its own timer and with it the stored function.
        auto tick = next->second.tick;
        tick();
    }
    m_now = end;
}

HaltCatcher::HaltCatcher() {
    runtime::setHaltHandler([](int status, const std::string& reason) { throw Halted{status, reason}; });
}
HaltCatcher::~HaltCatcher() {
    runtime::setHaltHandler({});
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovask-test-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    m_path = pattern;
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_path);
    if (onServer()) {
        static std::atomic<int> made{0};
        // The process id keeps parallel runs apart and the counter the folders of one run: the
        // third folder of process 12 gets tovask_test_12_3.
        m_database = "tovask_test_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        // Two calls, since PostgreSQL refuses both statements inside a transaction, which one
        // string holding both would form. The drop clears a leftover under a reused process id.
        if (!serverExecute("DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)") ||
            !serverExecute("CREATE DATABASE " + m_database)) {
            throw std::runtime_error("cannot make a database on the test server");
        }
        std::ofstream(m_path / "tovask.conninfo") << testServer() << " dbname=" << m_database << "\n";
    }
}

TempFolder::~TempFolder() {
    // Leaves the folder before it is deleted.
    std::filesystem::current_path(m_previous);
    if (!m_database.empty()) {
        // FORCE ends sessions still connected, which would otherwise block the drop.
        serverExecute("DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
    }
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string testServer() {
    const char* server = std::getenv("TOVASK_TEST_SERVER");
    return server ? server : "";
}

bool serverExecute(const std::string& sql) {
    // Connects to postgres, as a database cannot be dropped from a session of its own.
    PGconn* conn = PQconnectdb((testServer() + " dbname=postgres").c_str());
    bool done = PQstatus(conn) == CONNECTION_OK;
    if (done) {
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(conn, sql.c_str());
        done = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
    }
    PQfinish(conn);
    return done;
}

} // namespace support
