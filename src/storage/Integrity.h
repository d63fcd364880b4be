// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's integrity check of a record file (its pages, their order and their links, and every key
// against its records), run beside the program's work so that a file of a million records opens
// without delay (the check takes seconds there): on an OS thread of its own,
// over a read-only connection of its own to the file, reporting back to the program's thread through
// the scheduler.
//
// A second connection of the engine's to the file is no danger to the locks of the program's own:
// the engine keeps one lock table for each file in the process, and a connection that closes while
// another holds locks on the file keeps its descriptor open until the last lock is let go of (only a
// descriptor that some other code opens and closes drops them).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace runtime {

class IntegrityCheck : public std::enable_shared_from_this<IntegrityCheck> {
public:
    enum class Outcome {
        Running,
        Whole,
        Damaged,
        NotChecked, // the check could not run to its end (the file locked, unreadable, or the check cancelled)
    };

    // Starts the check of the file at path; done runs on the program's thread once the outcome is known
    // there, never after cancel(). immutable: the program reads the file as it stands (a file it may not
    // write, with no journal beside it), and so does the check, making no journal either.
    static std::shared_ptr<IntegrityCheck> start(const std::string& path, bool immutable, std::function<void()> done);
    ~IntegrityCheck();
    IntegrityCheck(const IntegrityCheck&) = delete;
    IntegrityCheck& operator=(const IntegrityCheck&) = delete;

    // As known on the program's thread.
    Outcome outcome() const { return m_outcome; }
    // The engine's first complaint, or the error that stopped the check.
    const std::string& finding() const { return m_finding; }
    // The outcome, once known: a cooperative thread yields until it is; outside every thread (a tool,
    // a test) the caller waits.
    Outcome wait();
    // Stops the check and lets its thread end; done is not called. The outcome is then NotChecked.
    void cancel();

private:
    struct Work;
    IntegrityCheck() = default;
    void deliver(); // the outcome reaches the program's thread

    std::shared_ptr<Work> m_work; // shared with the checking thread
    std::thread m_thread;
    std::function<void()> m_done;
    Outcome m_outcome = Outcome::Running;
    std::string m_finding;
    std::vector<int> m_waiting; // cooperative threads waiting for the outcome
};

} // namespace runtime
