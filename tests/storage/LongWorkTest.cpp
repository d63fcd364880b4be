// SPDX-License-Identifier: GPL-3.0-or-later
// Long work and waits on the embedded files keep the event loop running: a wait for another station's
// lock, a purge of many records, and a thread ended inside the engine.
#include "core/Threads.h"
#include "core/Wait.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/SqliteDriver.h"
#include "support/Scripted.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace runtime;
using namespace testfiles;

namespace {

// The engine's own shell in a process of its own, as another station: it holds the file's write lock
// from the moment it is made until release() or its end; holds() says whether it got the lock.
class LockingStation {
public:
    explicit LockingStation(const std::string& path) {
        const std::string shell = program("sqlite3");
        int in[2], out[2];
        if (shell.empty() || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "the engine's shell (sqlite3) cannot be started";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(shell.c_str(), shell.c_str(), "-bail", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_to = in[1];
        m_from = out[0];
        // With -bail a lock it cannot have ends the shell before it prints.
        say(".timeout 0\nBEGIN IMMEDIATE;\n.print locked\n");
        m_holds = heard() == "locked";
    }
    ~LockingStation() { release(); }
    LockingStation(const LockingStation&) = delete;
    LockingStation& operator=(const LockingStation&) = delete;

    bool holds() const { return m_holds; }
    void release() {
        if (m_pid <= 0) {
            return;
        }
        say("ROLLBACK;\n.quit\n");
        ::close(m_to);
        ::close(m_from);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_holds = false;
    }

private:
    static std::string program(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        for (std::size_t start = 0; start <= folders.size();) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const std::string candidate = folders.substr(start, end - start) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            start = end + 1;
        }
        return {};
    }
    void say(const std::string& text) {
        // A shell that has ended takes nothing more; its pipe's end is no failure of the test's.
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        (void)!::write(m_to, text.data(), text.size());
        std::signal(SIGPIPE, previous);
    }
    std::string heard() {
        std::string line;
        char c = 0;
        while (::read(m_from, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    pid_t m_pid = 0;
    int m_to = -1, m_from = -1;
    bool m_holds = false;
};

// The wait's window, as the window system has it: what each wait said, and its Cancel.
class RecordingWaitWindow final : public WaitWindow {
public:
    RecordingWaitWindow() { setWaitWindow(this); }
    ~RecordingWaitWindow() override { setWaitWindow(nullptr); }
    void started(int wait, int, const WaitCause& cause, std::function<void()> cancel) override {
        causes.push_back(cause.text);
        cancels[wait] = std::move(cancel);
    }
    void ended(int wait) override {
        cancels.erase(wait);
        ++endedWaits;
    }
    void cancelAll() {
        for (auto& [wait, cancel] : std::map(cancels)) {
            cancel();
        }
    }

    std::vector<std::string> causes;
    std::map<int, std::function<void()>> cancels; // of the waits under way
    int endedWaits = 0;
};

constexpr int kMade = 2; // PART:MADE

// The parts with figures kept by the file, as the log keeps its own: of the whole file and of each day
// made. Its purge takes the figures of the records removed out as it steps through them.
const RecordLayout& tallyLayout() {
    static const RecordLayout layout = [] {
        RecordLayout tally = partLayout();
        tally.name = "TALLY";
        tally.summaries = {{"ENTRIES", "1"}, {"MAKERS", "{}.MAKER"}};
        tally.summaryField = kMade;
        return tally;
    }();
    return layout;
}

class LongWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(file.create(), errors::NoError);
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
        ticking.setInterval(0);
        QObject::connect(&ticking, &QTimer::timeout, [this] {
            ++ticks;
            if (onTick) {
                onTick();
            }
        });
        ticking.start();
    }
    void TearDown() override {
        ticking.stop();
        Database::instance().setLockWait(1000);
        if (file.isOpen()) {
            EXPECT_EQ(file.close(), errors::NoError);
        }
    }
    void add(const char* name) {
        part.NAME.set(name);
        part.MAKER.set(1);
        part.MADE.set(0);
        ASSERT_EQ(file.add(), errors::NoError) << name;
    }
    // Records made on ten days of January 2000, a tenth of them on each.
    void fill(int records) {
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(records) +
                             ") INSERT INTO TALLY (NAME, MAKER, MADE) SELECT 'p' || i, i % 999, "
                             "date('2000-01-01', '+' || (i % 10) || ' days') FROM n"),
                  0);
    }
    static FieldValue january(unsigned day) { return FieldValue(std::int64_t{*dayNumber(2000, 1, day)}); }
    // Runs work on a cooperative thread under the event loop, as a procedure runs, until the thread
    // has ended (a bound of passes keeps a fault from hanging the suite).
    void onThread(const std::function<void()>& work) {
        auto& scheduler = Scheduler::instance();
        const int thread = scheduler.start(work);
        for (int pass = 0; pass < 2'000'000 && scheduler.alive(thread); ++pass) {
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(scheduler.alive(thread)) << "the thread ended";
    }
    // Where the purge is, from the engine's trace of its statements: in its delete, in its steps through
    // the records removed, or in its commit (which runs on an OS thread of its own).
    enum Running { Other, Delete, Removed, Commit };
    void tracePurge() {
        sqlite3_trace_v2(
            static_cast<SqliteDriver&>(Database::instance().driver()).handle(),
            SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE,
            [](unsigned event, void* context, void* statement, void*) -> int {
                const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                const char* sql = text ? text : ""; // the engine's own statements may have no text
                const Running which = std::strncmp(sql, "DELETE FROM", 11) != 0
                                          ? std::strcmp(sql, "COMMIT") == 0 ? Commit : Other
                                      : event == SQLITE_TRACE_ROW ? Removed
                                                                  : Delete;
                if (which != Other) {
                    *static_cast<std::atomic<Running>*>(context) = event == SQLITE_TRACE_PROFILE ? Other : which;
                }
                return 0;
            },
            &running);
    }
    void untrace() {
        sqlite3_trace_v2(static_cast<SqliteDriver&>(Database::instance().driver()).handle(), 0, nullptr, nullptr);
    }
    std::int64_t records() { return std::stoll(OtherConnection(file.path()).value("SELECT count(*) FROM TALLY")); }

    support::TempFolder folder;
    support::TestClock testClock;
    Part part;
    KeyedFile file{tallyLayout(), part.image()};
    QTimer ticking; // a pass of the event loop at each tick
    int ticks = 0;
    std::function<void()> onTick;
    std::atomic<Running> running = Other;
};

// While the thread waits for another station's lock the event loop goes on; however the wait ends, the
// change is refused as access denied and nothing the file held is lost; once the lock is let go of, the
// same change goes in.
TEST_F(LongWorkTest, AWaitForAnotherStationsLockKeepsTheEventLoopRunningUntilItEnds) {
    add("kept");
    const struct {
        const char* end;
        const char* recover; // the lock wait, in seconds
        std::function<void(RecordingWaitWindow&)> atTheFifthTick;
    } cases[] = {
        {"cancelled in the wait's window", "Recover=600",
         [](RecordingWaitWindow& window) {
             window.cancelAll();
         }},
        {"every wait cancelled", "Recover=600",
         [](RecordingWaitWindow&) {
             cancelAllWaits(false);
         }},
        {"the lock wait runs out", "Recover=1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        RecordingWaitWindow window;
        LockingStation other(file.path());
        ASSERT_TRUE(other.holds());
        ASSERT_EQ(file.send(c.recover), errors::NoError);
        ticks = 0;
        int ticksWhileWaiting = 0;
        onTick = [&] {
            if (!window.cancels.empty() && ++ticksWhileWaiting == 5 && c.atTheFifthTick) {
                c.atTheFifthTick(window);
            }
        };
        StorageResult added;
        std::string error;
        onThread([&] {
            part.NAME.set("new");
            added = file.add();
            error = Database::instance().lastError().text;
        });
        onTick = {};
        EXPECT_EQ(added, errors::AccessDenied) << error;
        EXPECT_GE(ticksWhileWaiting, 5) << "the event loop ran while the thread waited";
        EXPECT_EQ(window.causes, std::vector<std::string>{"TALLY is locked by another station\u2026"});
        EXPECT_TRUE(window.cancels.empty()) << "the wait is over";
        EXPECT_EQ(records(), 1) << "nothing lost, nothing added";
        other.release();
        part.NAME.set("new");
        EXPECT_EQ(file.add(), errors::NoError) << "once the lock is gone";
        EXPECT_EQ(records(), 2);
        part.NAME.set("new");
        ASSERT_EQ(file.get(PartKeyName), errors::NoError);
        ASSERT_EQ(file.erase(), errors::NoError);
    }
}

// A purge of many records is one long statement of the engine's and a commit that writes much: the
// event loop runs during both, and the purge removes what it removes all the same.
TEST_F(LongWorkTest, APurgeOfManyRecordsLetsTheEventLoopRunDuringItsStatementAndItsCommit) {
    fill(200'000);
    int ticksDeleting = 0, ticksCommitting = 0;
    onTick = [&] {
        ticksDeleting += running == Delete ? 1 : 0;
        ticksCommitting += running == Commit ? 1 : 0;
    };
    tracePurge();
    std::int64_t removed = 0;
    StorageResult purged;
    onThread([&] { purged = file.eraseRange(kMade, january(3), january(4), removed); });
    untrace();
    EXPECT_EQ(purged, errors::NoError);
    EXPECT_EQ(removed, 40'000);
    EXPECT_GT(ticksDeleting, 0) << "the event loop ran while the engine deleted";
    EXPECT_GT(ticksCommitting, 0) << "the event loop ran while the engine committed";
    EXPECT_EQ(records(), 160'000);
}

// A thread ended (the program's end) while it waits inside the engine goes on ending once out of the
// engine: its work is undone, the file's lock is let go of for the other stations, and the connection
// goes on serving the program.
TEST_F(LongWorkTest, AThreadEndedInsideTheEngineEndsCleanlyAndLetsGoOfTheFile) {
    fill(100'000);
    const struct {
        const char* where;
        bool locked;     // another station holds the lock
        Running purging; // where the purge is, else waiting for the lock
    } cases[] = {
        {"waiting for another station's lock", true, Other},
        {"in the purge's delete", false, Delete},
        {"stepping through the records the purge removed", false, Removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::optional<LockingStation> other;
        if (c.locked) {
            other.emplace(file.path());
            ASSERT_TRUE(other->holds());
            ASSERT_EQ(file.send("Recover=600"), errors::NoError);
        }
        const auto figures = file.summary();
        ASSERT_EQ(figures.front(), 100'000);
        RecordingWaitWindow window;
        tracePurge();
        bool ended = false;
        onTick = [&] {
            // Ended from the top of the event loop, as the program's end does it.
            if ((c.locked ? !window.cancels.empty() : running == c.purging) && !ended) {
                Scheduler::instance().endAll();
                ended = true;
            }
        };
        std::int64_t removed = 0;
        bool returned = false;
        // The steps through the records removed are short: each lets the event loop run, so that the
        // end reaches the purge there for certain.
        setBreathInterval(c.purging == Removed ? 0 : 15);
        onThread([&] {
            (void)file.eraseRange(kMade, january(1), january(5), removed);
            returned = true;
        });
        setBreathInterval(15);
        onTick = {};
        untrace();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(returned) << "the thread ended where it was";
        EXPECT_FALSE(Database::instance().inTransaction());
        if (other) {
            other->release();
        }
        EXPECT_EQ(records(), 100'000) << "nothing removed";
        EXPECT_EQ(file.summary(), figures) << "the figures as they were";
        {
            LockingStation next(file.path());
            EXPECT_TRUE(next.holds()) << "the file's lock is let go of";
        }
        // The connection serves as before.
        add("after");
        EXPECT_EQ(records(), 100'001);
        ASSERT_EQ(file.get(PartKeyName), errors::NoError);
        ASSERT_EQ(file.erase(), errors::NoError);
    }
}

} // namespace
