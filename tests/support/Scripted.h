// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles for the program's seams: message boxes answered from a script, a clock that tests
// move by hand, the halt caught as an exception, and a fresh data folder for each test.
#pragma once

#include "core/Clock.h"
#include "core/MessageBox.h"
#include "gui/Dialogs.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace support {

// Answers each message box with the next scripted answer, or with its default button when the
// script has run out; keeps every message it was shown.
class ScriptedMessageBoxes final : public runtime::MessageBoxService {
public:
    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes() override;
    runtime::MessageButton show(const runtime::MessageRequest& request) override;

    // The answer to the next box; the action, if any, runs before the answer is returned.
    void answer(runtime::MessageButton button, std::function<void()> action = {});
    const std::vector<runtime::MessageRequest>& shown() const { return m_shown; }
    std::vector<std::string> captions() const;
    void clear() { m_shown.clear(); }

private:
    struct Answer {
        runtime::MessageButton button;
        std::function<void()> action;
    };
    std::deque<Answer> m_answers;
    std::vector<runtime::MessageRequest> m_shown;
};

// Answers the file dialogs with scripted files, and the printer dialog by printing to a scripted PDF
// file; keeps what each was asked.
class ScriptedDialogs final : public runtime::DialogService {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    std::optional<std::string> saveFileName(const std::string& caption, const std::string& suggested,
                                            const std::string& filter) override;
    std::optional<std::string> openFileName(const std::string& caption, const std::string& filter) override;
    bool choosePrinter(QPrinter& printer, const std::string& caption) override;

    std::optional<std::string> file;    // the file chosen to save to; nothing: the dialog is cancelled
    std::optional<std::string> opened;  // the file chosen to read; nothing: the dialog is cancelled
    std::optional<std::string> pdf;     // the PDF file printed to; nothing: the dialog is cancelled
    std::vector<std::string> suggested; // the file name each file dialog suggested
    std::vector<QPrinter*> printers;    // the printer each printer dialog was opened on
};

class TestClock final : public runtime::Clock {
public:
    TestClock();
    ~TestClock() override;
    runtime::DayNumber today() override { return m_today; }
    std::int64_t milliseconds() override { return m_now; }
    void sleep(std::int64_t ms) override { m_now += ms; }
    int addTimer(std::int64_t interval, std::function<void()> tick) override;
    void removeTimer(int timer) override { m_timers.erase(timer); }
    bool passesByItself() const override { return false; }

    void setToday(runtime::DayNumber day) { m_today = day; }
    // Moves time on, firing the timers that fall due on the way, in order.
    void advance(std::int64_t ms);

private:
    struct Timer {
        std::int64_t interval;
        std::int64_t due;
        std::function<void()> tick;
    };
    runtime::DayNumber m_today;
    std::int64_t m_now = 1'000'000;
    std::map<int, Timer> m_timers;
    int m_nextTimer = 1;
};

// Thrown by the halt handler that HaltCatcher installs.
struct Halted {
    int status;
    std::string reason;
};

class HaltCatcher {
public:
    HaltCatcher();
    ~HaltCatcher();
};

// A new empty folder made the working folder for the life of the object. Where the suite runs on a
// server (TOVASK_TEST_SERVER holds the connection string of its cluster), the folder names a new
// empty database of its own there, removed with the folder.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return m_path; }
    const std::string& database() const { return m_database; } // on the server; "" on the files

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
    std::string m_database;
};

// The cluster the suite runs on, or empty when it runs on the embedded files.
std::string testServer();
inline bool onServer() {
    return !testServer().empty();
}
// Runs SQL on the test cluster's maintenance database; false on an error.
bool serverExecute(const std::string& sql);

} // namespace support
