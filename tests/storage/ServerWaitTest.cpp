// SPDX-License-Identifier: GPL-3.0-or-later
// The server's waits: a server that does not answer (its process stopped, a lock held elsewhere) is
// waited for while the event loop goes on, the wait ends when the user cancels it or its bound has
// passed, and a commit whose answer is lost is neither taken for done nor made twice.
#include "core/Threads.h"
#include "core/Wait.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/Statement.h"
#include "storage/View.h"
#include "support/Scripted.h"
#include "support/ServerProxy.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <utility>

using namespace runtime;
using namespace testfiles;

namespace {

// The waits the window system is told of, each with its Cancel.
class RecordedWaits final : public WaitWindow {
public:
    RecordedWaits() { setWaitWindow(this); }
    ~RecordedWaits() override { setWaitWindow(nullptr); }
    RecordedWaits(const RecordedWaits&) = delete;
    RecordedWaits& operator=(const RecordedWaits&) = delete;

    void started(int wait, int, const WaitCause& cause, std::function<void()> cancel) override {
        m_open[wait] = Open{cause, std::move(cancel)};
    }
    void ended(int wait) override { m_open.erase(wait); }

    // The cause of a wait under way that the user may cancel, or nothing.
    const WaitCause* cancellable() const {
        for (const auto& [id, open] : m_open) {
            if (open.cause.cancellable) {
                return &open.cause;
            }
        }
        return nullptr;
    }
    void cancel() {
        for (auto& [id, open] : m_open) {
            if (open.cause.cancellable) {
                open.cancel();
            }
        }
    }

private:
    struct Open {
        WaitCause cause;
        std::function<void()> cancel;
    };
    std::map<int, Open> m_open;
};

// A server process stopped, as a server that does not answer at all; it goes on however the test ends.
class Stopped {
public:
    explicit Stopped(int pid) : m_pid(pid) { ::kill(m_pid, SIGSTOP); }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void resume() {
        if (m_pid > 0) {
            ::kill(std::exchange(m_pid, 0), SIGCONT);
        }
    }

private:
    int m_pid;
};

// What a storage call on a thread gave, read on that thread (each thread has its own error).
struct Outcome {
    StorageResult result;
    std::string text;
};

class ServerWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!support::onServer()) {
            GTEST_SKIP() << "the files in the folder are not waited for through a socket";
        }
    }
    void TearDown() override {
        if (file.isOpen()) {
            EXPECT_EQ(file.close(), errors::NoError);
        }
        Database::instance().setLockWait(1000);
    }
    // Names the folder's server anew (while no file is open), makes the file there and opens it.
    void useServer(const std::string& conninfo, bool make = true) {
        std::ofstream(ConnectionFile) << conninfo << "\n";
        if (make) {
            ASSERT_EQ(file.create(), errors::NoError);
        }
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    }
    void open() { useServer(support::testServer() + " dbname=" + folder.database()); }
    StorageResult add(const char* name, DayNumber made = 100) {
        part.NAME.set(name);
        part.MAKER.set(1);
        part.MADE.set(made);
        return file.add();
    }
    // The server's process of the program's connection.
    int backend() {
        Statement pid("SELECT pg_backend_pid()");
        EXPECT_EQ(pid.step(), Step::Row);
        return static_cast<int>(pid.integer(0));
    }
    // A setting of the program's session, as the server shows it.
    std::string setting(const std::string& name) {
        Statement shown("SELECT current_setting('" + name + "')");
        return shown.step() == Step::Row ? shown.text(0) : "";
    }
    std::int64_t stored() { return std::stoll(OtherConnection(file.path()).value("SELECT count(*) FROM PART")); }

    // Runs the work on a cooperative thread with the event loop going, as the program runs it, and a
    // timer ticking on the loop. Once the thread has waited for the server through three ticks,
    // meanwhile() runs once, from the event loop (the user's Cancel, say).
    Outcome onThread(const std::function<StorageResult()>& work, const std::function<void()>& meanwhile = {}) {
        Outcome outcome;
        bool done = false;
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(5);
        auto& scheduler = Scheduler::instance();
        scheduler.start([&] {
            outcome.result = work();
            outcome.text = Database::instance().lastError().systemText;
            done = true;
        });
        int waitedFrom = -1;
        bool acted = false;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1); // a hang, not a bound
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            scheduler.runReady();
            if (const WaitCause* cause = waits.cancellable(); cause && !acted) {
                EXPECT_EQ(cause->text, "Waiting for the server\u2026");
                waitedFrom = waitedFrom < 0 ? ticks : waitedFrom;
                if (ticks - waitedFrom >= 3 && meanwhile) {
                    acted = true;
                    meanwhile();
                }
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "the work never ended";
                cancelAllWaits(false);
                giveUp = std::chrono::steady_clock::time_point::max();
            }
        }
        if (meanwhile) {
            EXPECT_TRUE(acted) << "the thread never waited for the server, or the event loop stood still";
        }
        return outcome;
    }

    support::TempFolder folder;
    support::TestClock testClock;
    RecordedWaits waits;
    Part part;
    KeyedFile file{partLayout(), part.image()};
};

// A page read, a save in a transaction and a purge, each while the server's process is stopped: the
// program goes on, the user's Cancel ends the wait with the error, nothing half-done is kept, and
// once the server goes on the same action is done.
TEST_F(ServerWaitTest, AStoppedServerIsWaitedForWhileTheProgramGoesOnAndTheWaitIsCancelled) {
    open();
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(add(name, 100), errors::NoError);
    }
    std::optional<Stopped> server;
    int pid = 0;
    const auto stop = [&] {
        if (pid > 0) {
            server.emplace(std::exchange(pid, 0));
        }
    };
    struct Case {
        const char* action;
        std::function<StorageResult()> work; // stops the server where the case has it stop
        std::int64_t afterwards;             // records stored once it is done
    };
    View byName(file, PartKeyName);
    std::int64_t removed = 0;
    const Case cases[] = {
        {"a page read",
         [&] {
             stop();
             const auto rows = byName.read(Seek::first(), 10);
             return byName.error() ? byName.error() : rows.size() == 3 ? StorageResult{} : errors::RecordNotFound;
         },
         3},
        {"a save in a transaction",
         [&] {
             auto& db = Database::instance();
             if (const auto failed = db.begin()) {
                 return failed;
             }
             stop();
             return db.end(add("d", 200));
         },
         4},
        {"a purge",
         [&] {
             stop();
             const FieldValue day{std::int64_t{200}};
             return file.eraseRange(2, day, day, removed);
         },
         3},
    };
    for (const auto& [action, work, afterwards] : cases) {
        SCOPED_TRACE(action);
        pid = backend();
        const Outcome cancelled = onThread(work, [&] { waits.cancel(); });
        ASSERT_TRUE(server) << "stopped";
        EXPECT_EQ(cancelled.result, errors::SystemError);
        EXPECT_EQ(cancelled.text, "The wait for the server was cancelled");
        EXPECT_FALSE(Database::instance().inTransaction());
        server.reset();
        EXPECT_EQ(onThread(work).result, errors::NoError) << "once the server goes on";
        EXPECT_EQ(stored(), afterwards);
    }
    EXPECT_EQ(removed, 1);
}

// A lock that another station holds on the table: the wait for it yields and is cancelled like any
// other, the server cancels the statement and the connection stays; once the lock is released the
// same read and save are done.
TEST_F(ServerWaitTest, ALockHeldElsewhereIsWaitedForWhileTheProgramGoesOnAndTheWaitIsCancelled) {
    open();
    ASSERT_EQ(add("a"), errors::NoError);
    Database::instance().setLockWait(60'000);
    const std::pair<const char*, std::function<StorageResult()>> cases[] = {
        {"a read",
         [&] {
             part.NAME.set("a");
             return file.get(PartKeyName);
         }},
        {"a save",
         [&] {
             return add("b");
         }},
    };
    for (const auto& [action, work] : cases) {
        SCOPED_TRACE(action);
        const int before = backend();
        OtherConnection other(file.path());
        ASSERT_EQ(other.exec(R"(BEGIN; LOCK TABLE PART IN ACCESS EXCLUSIVE MODE)"), 0);
        const Outcome cancelled = onThread(work, [&] { waits.cancel(); });
        EXPECT_EQ(cancelled.result, errors::SystemError);
        EXPECT_EQ(cancelled.text, "The wait for the server was cancelled");
        ASSERT_EQ(other.exec("ROLLBACK"), 0);
        EXPECT_EQ(onThread(work).result, errors::NoError) << "once the lock is released";
        EXPECT_EQ(backend(), before) << "the server answered the cancel: the connection was kept";
    }
    EXPECT_EQ(stored(), 2);
}

// The session's statement timeout is thirty seconds unless the connection file sets its own, and the
// program waits for a server that does not answer at all only a little longer than that.
TEST_F(ServerWaitTest, AWaitIsBoundedByTheStatementTimeoutTheConnectionFileMaySet) {
    open();
    EXPECT_EQ(setting("statement_timeout"), "30s");
    EXPECT_EQ(file.close(), errors::NoError);
    useServer(support::testServer() + " dbname=" + folder.database() + " options='-c statement_timeout=1000'", false);
    EXPECT_EQ(setting("statement_timeout"), "1s") << "the file's own";
    ASSERT_EQ(add("a"), errors::NoError);
    Stopped server(backend());
    const Outcome timedOut = onThread([&] {
        part.NAME.set("a");
        return file.get(PartKeyName);
    });
    EXPECT_EQ(timedOut.result, errors::SystemError);
    EXPECT_EQ(timedOut.text, "The server did not answer within 1 s");
    server.resume();
    part.NAME.set("a");
    EXPECT_EQ(file.get(PartKeyName), errors::NoError) << "on a new connection";
}

// The link breaks as the program commits: before the server has the COMMIT, or after it has done it
// and answered. Either way the program asks the server on a new connection and tells what happened,
// for a change in a transaction of the caller's and for an insert on its own (the form's).
TEST_F(ServerWaitTest, ACommitWhoseAnswerIsLostIsReportedAsTheServerDidIt) {
    support::ServerProxy proxy(support::testServer());
    useServer(proxy.conninfo(folder.database()));
    struct Case {
        const char* change;
        bool framed; // in a transaction of its own caller's
        support::ServerProxy::Break when;
        bool made;
    };
    const Case cases[] = {
        {"in a transaction, the COMMIT lost", true, support::ServerProxy::Break::BeforeCommit, false},
        {"in a transaction, the answer lost", true, support::ServerProxy::Break::AfterCommit, true},
        {"on its own, the COMMIT lost", false, support::ServerProxy::Break::BeforeCommit, false},
        {"on its own, the answer lost", false, support::ServerProxy::Break::AfterCommit, true},
    };
    auto& db = Database::instance();
    std::int64_t expected = 0;
    for (const auto& [change, framed, when, made] : cases) {
        SCOPED_TRACE(change);
        proxy.breakAt(when);
        StorageResult result;
        if (framed) {
            ASSERT_EQ(db.begin(), errors::NoError);
            ASSERT_EQ(add("framed"), errors::NoError);
            result = db.commit();
            EXPECT_FALSE(db.inTransaction());
        } else {
            result = add("alone");
        }
        ASSERT_TRUE(proxy.broken());
        if (made) {
            EXPECT_EQ(result, errors::NoError) << db.lastError().systemText;
            ++expected;
        } else {
            EXPECT_EQ(result, errors::SystemError);
            EXPECT_EQ(db.lastError().systemText,
                      "The connection to the server was lost during a change; it was not made");
        }
        EXPECT_EQ(stored(), expected);
    }
    EXPECT_EQ(add("after"), errors::NoError) << "the connection made again serves on";
    EXPECT_EQ(stored(), expected + 1);
}

// When the server cannot be asked at once, the insert's outcome is unknown and the user is told so;
// the next change asks first. One that was made is never made twice by the user's OK again: that OK
// is refused once with the news, and only the one after it adds the record again.
TEST_F(ServerWaitTest, AnOutcomeNotKnownYetIsAskedAfterBeforeTheNextChange) {
    support::ServerProxy proxy(support::testServer());
    useServer(proxy.conninfo(folder.database()));
    struct Case {
        support::ServerProxy::Break when;
        StorageResult retried; // the user's OK again, once the server answers
        std::int64_t stored;   // then
    };
    const Case cases[] = {
        {support::ServerProxy::Break::AfterCommit, errors::EarlierChangeMade, 1},
        {support::ServerProxy::Break::BeforeCommit, errors::NoError, 2},
    };
    auto& db = Database::instance();
    for (const auto& [when, retried, count] : cases) {
        SCOPED_TRACE(when == support::ServerProxy::Break::AfterCommit ? "made" : "not made");
        proxy.breakAt(when);
        proxy.refuse(true);
        EXPECT_EQ(add("entry"), errors::OutcomeUnknown);
        EXPECT_EQ(db.lastError().text, "Change May Have Been Made; It Is Checked When The Server Answers Again");
        EXPECT_EQ(add("entry"), errors::OutcomeUnknown) << "nothing is written while the server cannot say";
        proxy.refuse(false);
        EXPECT_EQ(add("entry"), retried);
        EXPECT_EQ(stored(), count);
    }
    EXPECT_EQ(add("entry"), errors::NoError) << "the user's OK once more, knowing";
    EXPECT_EQ(stored(), 3);
}

} // namespace
