// SPDX-License-Identifier: GPL-3.0-or-later
// A standby that takes over: the program's connection file names a primary and its standby, the
// primary fails, the standby is promoted, and the program carries on there. Nothing acknowledged is
// lost, and a save under way as the primary went is made once or reported not made.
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
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using namespace runtime;
using namespace testfiles;

namespace {

// Two clusters of the test's own, each in a folder: a primary and a standby that streams from it,
// whose commits the primary waits for. fail() stops the primary at once, promote() makes the standby
// the primary; rejoin() makes the old primary anew as a standby of the new one, so that it may take
// over in turn.
class Pair {
public:
    explicit Pair(const std::filesystem::path& root) : m_folders{root / "a", root / "b"} {
        // A server started by root runs as nobody, who must be able to enter the folder.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
        m_made = run("start", primaryFolder()) && run("createdb", primaryFolder(), "tovask") &&
                 run("standby", standbyFolder(), primaryFolder().string());
    }
    ~Pair() {
        for (const auto& folder : m_folders) {
            run("remove", folder);
        }
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    bool made() const { return m_made; }
    // The socket folders, as a connection file names them.
    std::string socket(int cluster) const { return (m_folders[cluster] / "socket").string(); }
    int primary() const { return m_primary; }
    int standby() const { return 1 - m_primary; }
    // Both clusters, the primary wherever it is.
    std::string conninfo() const {
        return "host=" + socket(0) + "," + socket(1) + " user=tovask dbname=tovask target_session_attrs=read-write";
    }

    bool fail() { return run("fail", primaryFolder()); }
    bool promote() {
        if (!run("promote", standbyFolder())) {
            return false;
        }
        m_primary = standby();
        return true;
    }
    bool failOver() { return fail() && promote(); }
    bool rejoin() {
        return run("remove", standbyFolder()) && run("standby", standbyFolder(), primaryFolder().string());
    }

private:
    const std::filesystem::path& primaryFolder() const { return m_folders[m_primary]; }
    const std::filesystem::path& standbyFolder() const { return m_folders[standby()]; }
    static bool run(const std::string& command, const std::filesystem::path& folder, const std::string& more = "") {
        const std::string line = std::string(TOVASK_PG_CLUSTER) + " " + command + " '" + folder.string() + "'" +
                                 (more.empty() ? "" : " '" + more + "'");
        return std::system(line.c_str()) == 0;
    }

    std::array<std::filesystem::path, 2> m_folders;
    int m_primary = 0;
    bool m_made = false;
};

// A port on the loopback address that takes connections and never answers, as a server whose
// machine has gone does not.
class Silent {
public:
    Silent() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~Silent() { ::close(m_fd); }
    Silent(const Silent&) = delete;
    Silent& operator=(const Silent&) = delete;
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

// One value of a connection string.
std::string option(const std::string& conninfo, std::string_view keyword) {
    std::string value;
    if (PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr)) {
        for (auto* each = options; each->keyword; ++each) {
            if (each->val && keyword == each->keyword) {
                value = each->val;
            }
        }
        PQconninfoFree(options);
    }
    return value;
}

class FailoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!support::onServer()) {
            GTEST_SKIP() << "a standby is a server's";
        }
    }
    void TearDown() override {
        if (file.isOpen()) {
            EXPECT_EQ(file.close(), errors::NoError);
        }
    }
    void makePair() {
        pair.emplace(folder.path());
        ASSERT_TRUE(pair->made());
    }
    // Names the folder's server anew and opens the file there, made first when asked.
    void useServer(const std::string& conninfo, bool make = true) {
        if (file.isOpen()) {
            ASSERT_EQ(file.close(), errors::NoError);
        }
        std::ofstream(ConnectionFile) << conninfo << "\n";
        if (make) {
            ASSERT_EQ(file.create(), errors::NoError);
        }
        ASSERT_EQ(file.open(mode::ReadWrite | mode::DenyNone), errors::NoError);
    }
    StorageResult add(const char* name) {
        part.NAME.set(name);
        part.MAKER.set(1);
        part.MADE.set(100);
        return file.add();
    }
    StorageResult addInTransaction(const char* name) {
        auto& db = Database::instance();
        if (const auto failed = db.begin()) {
            return failed;
        }
        return db.end(add(name));
    }
    // The socket folder of the server the program's connection is on.
    std::string serving() {
        Statement shown("SELECT current_setting('unix_socket_directories')");
        return shown.step() == Step::Row ? shown.text(0) : "";
    }
    // The first value a query gives on the primary, through a connection of the test's own.
    std::string onPrimary(const std::string& sql) {
        PGconn* conn = PQconnectdb(pair->conninfo().c_str());
        PGresult* result = PQexec(conn, sql.c_str());
        const std::string value = PQresultStatus(result) == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        PQfinish(conn);
        return value;
    }
    std::int64_t stored() {
        const std::string count = onPrimary("SELECT count(*) FROM PART");
        return count.empty() ? -1 : std::stoll(count);
    }

    // Runs the work on a cooperative thread with the event loop going, as the program runs it; what
    // it gave, and the error's text as that thread has it.
    std::pair<StorageResult, std::string> onThread(const std::function<StorageResult()>& work) {
        std::pair<StorageResult, std::string> outcome;
        bool done = false;
        auto& scheduler = Scheduler::instance();
        scheduler.start([&] {
            outcome.first = work();
            outcome.second = Database::instance().lastError().systemText;
            done = true;
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1); // a hang, not a bound
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            scheduler.runReady();
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "the work never ended";
                cancelAllWaits(false);
            }
        }
        return outcome;
    }

    support::TempFolder folder;
    std::optional<Pair> pair;
    Part part;
    KeyedFile file{partLayout(), part.image()};
};

// Twice over, so that each cluster is once the primary that fails and once the standby first in the
// connection file, passed over while it follows: the committed entries are all on the new primary,
// and the program's next read and its next save in a transaction are done there.
TEST_F(FailoverTest, AStandbyPromotedTakesOverAndNothingAcknowledgedIsLost) {
    makePair();
    useServer(pair->conninfo());
    View byName(file, PartKeyName);
    std::int64_t committed = 0;
    for (const char* round : {"the first host fails", "the second host fails"}) {
        SCOPED_TRACE(round);
        for (const char* name : {"a", "b", "c"}) {
            ASSERT_EQ(add(name), errors::NoError);
        }
        ASSERT_EQ(addInTransaction("d"), errors::NoError);
        committed += 4;
        EXPECT_EQ(serving(), pair->socket(pair->primary())) << "the standby is passed over";

        ASSERT_TRUE(pair->fail());
        const auto readAll = [&]() -> StorageResult {
            const auto rows = byName.read(Seek::first(), 100);
            if (byName.error()) {
                return byName.error();
            }
            return static_cast<std::int64_t>(rows.size()) == committed ? StorageResult{} : errors::RecordNotFound;
        };
        const auto followed = onThread(readAll);
        EXPECT_EQ(followed.first, errors::SystemError) << "a standby that still follows is not connected to";
        EXPECT_EQ(followed.second.rfind("Cannot connect to the server: ", 0), 0u) << followed.second;

        ASSERT_TRUE(pair->promote());
        const auto read = onThread(readAll);
        EXPECT_EQ(read.first, errors::NoError) << read.second << ": every committed entry, read on the new primary";
        const auto saved = onThread([&] { return addInTransaction("e"); });
        EXPECT_EQ(saved.first, errors::NoError) << saved.second;
        ++committed;
        EXPECT_EQ(serving(), pair->socket(pair->primary()));
        EXPECT_EQ(stored(), committed);

        ASSERT_TRUE(pair->rejoin());
        // The session ended by the server: the connection made again passes over the standby, even
        // where it is first in the file.
        Statement backend("SELECT pg_backend_pid()");
        ASSERT_EQ(backend.step(), Step::Row);
        EXPECT_EQ(onPrimary("SELECT pg_terminate_backend(" + std::to_string(backend.integer(0)) + ", 5000)"), "t");
        EXPECT_EQ(serving(), pair->socket(pair->primary()));
    }
}

// A save in a transaction of its own, under way as the primary fails: either it is made once, and
// the program says so (at once, or at the next save, which is refused once so that OK pressed again
// does not make it twice), or it is reported not made and the next save makes it. The program reaches
// the primary through a proxy that can lose the COMMIT or its answer and then refuse to connect, as a
// primary out of reach does until the standby is promoted.
TEST_F(FailoverTest, ASaveUnderWayAsThePrimaryFailsIsMadeOnceOrReportedNotMade) {
    makePair();
    using Break = support::ServerProxy::Break;
    struct Case {
        const char* save;
        bool writes;             // the save has written its record before the primary goes
        Break when;              // where the link breaks, before the primary fails (Never: it fails first)
        StorageResult committed; // what the COMMIT gave
        const char* told;        // and said
        bool elsewhere;          // another station saves on the new primary before that OK again
        StorageResult again;     // the user's OK again, on the new primary
    };
    constexpr const char* notMade = "The connection to the server was lost during a change; it was not made";
    constexpr const char* unknown = "The connection to the server was lost as the change was committed";
    const Case cases[] = {
        {"written, its COMMIT finds the primary gone", true, Break::Never, errors::SystemError, notMade, false,
         errors::NoError},
        // The new primary has never heard of this one's transaction id.
        {"nothing written yet, its COMMIT finds the primary gone", false, Break::Never, errors::SystemError, notMade,
         false, errors::NoError},
        {"its COMMIT lost on the way", true, Break::BeforeCommit, errors::OutcomeUnknown, unknown, false,
         errors::NoError},
        // The new primary gives out again the ids that the failed one gave after the last the standby had.
        {"its COMMIT lost on the way, and another save made first", true, Break::BeforeCommit, errors::OutcomeUnknown,
         unknown, true, errors::NoError},
        {"its COMMIT done and the answer lost", true, Break::AfterCommit, errors::OutcomeUnknown, unknown, false,
         errors::EarlierChangeMade},
        {"its COMMIT done and the answer lost, and another save made first", true, Break::AfterCommit,
         errors::OutcomeUnknown, unknown, true, errors::EarlierChangeMade},
    };
    auto& db = Database::instance();
    std::int64_t before = 0;
    bool make = true;
    for (const auto& [save, writes, when, committed, told, elsewhere, again] : cases) {
        SCOPED_TRACE(save);
        const int primary = pair->primary();
        support::ServerProxy proxy("host=" + pair->socket(primary) + " user=tovask");
        // The proxy to the primary first, then the standby's socket.
        useServer(
            "host=127.0.0.1," + pair->socket(pair->standby()) + " port=" + option(proxy.conninfo("tovask"), "port") +
                ",5432 user=tovask dbname=tovask sslmode=disable gssencmode=disable target_session_attrs=read-write",
            std::exchange(make, false));
        ASSERT_EQ(db.begin(), errors::NoError);
        if (writes) {
            ASSERT_EQ(add("under way"), errors::NoError);
        }
        if (when == Break::Never) {
            ASSERT_TRUE(pair->failOver());
        } else {
            proxy.breakAt(when);
            proxy.refuse(true);
        }
        const auto commit = onThread([&] { return db.commit(); });
        EXPECT_EQ(commit.first, committed);
        EXPECT_EQ(commit.second, told);
        EXPECT_FALSE(db.inTransaction());
        if (when != Break::Never) {
            EXPECT_TRUE(proxy.broken());
            ASSERT_TRUE(pair->failOver());
        }
        if (elsewhere) {
            ASSERT_EQ(onPrimary("INSERT INTO PART (NAME, MAKER, MADE) VALUES ('elsewhere', 2, "
                                "'2000-01-01') RETURNING 1"),
                      "1");
            ++before;
        }
        const auto retried = onThread([&] { return add("under way"); });
        EXPECT_EQ(retried.first, again) << retried.second;
        EXPECT_EQ(stored(), before + 1) << "made once, on the new primary";
        EXPECT_EQ(add("after"), errors::NoError) << "the program carries on";
        before += 2;
        EXPECT_EQ(stored(), before);
        EXPECT_NE(primary, pair->primary());
        ASSERT_TRUE(pair->rejoin());
    }
}

// A primary whose machine has gone does not answer at all: its connect is given up on once the
// connection file's connect_timeout has passed, and the next host is tried, as libpq tries each host.
TEST_F(FailoverTest, AHostThatNeverAnswersIsPassedOverForTheNextOne) {
    Silent gone;
    ASSERT_NE(gone.port(), 0);
    const std::string socketFolder = option(support::testServer(), "host");
    useServer("host=127.0.0.1," + socketFolder + " port=" + std::to_string(gone.port()) +
              ",5432 connect_timeout=2 user=tovask dbname=" + folder.database() +
              " sslmode=disable gssencmode=disable");
    EXPECT_EQ(add("a"), errors::NoError);
    EXPECT_EQ(std::filesystem::canonical(serving()), std::filesystem::canonical(socketFolder));
}

} // namespace
