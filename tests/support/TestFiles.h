// SPDX-License-Identifier: GPL-3.0-or-later
// Two small record files of the tests' own, to exercise the keyed-file layer on its own:
// PART (NAME, MAKER, MADE) with keys on NAME, on (MADE, NAME) and on MAKER, and MAKER (ID, TITLE)
// with a unique key on ID.
#pragma once

#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/RecordLayout.h"
#include "support/Scripted.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testfiles {

struct Part {
    runtime::FixedString<10> NAME;
    runtime::Decimal<3> MAKER;
    runtime::DateField MADE;
    std::span<std::byte> image() { return std::as_writable_bytes(std::span<Part, 1>(this, 1)); }
};

struct Maker {
    runtime::Decimal<3> ID;
    runtime::FixedString<12> TITLE;
    std::span<std::byte> image() { return std::as_writable_bytes(std::span<Maker, 1>(this, 1)); }
};

constexpr int PartKeyName = 0, PartKeyMade = 1, PartKeyMaker = 2;
constexpr int MakerKeyId = 0;

inline const runtime::RecordLayout& partLayout() {
    using runtime::describeField;
    static const runtime::RecordLayout layout{
        "PART",
        "PRT",
        sizeof(Part),
        {describeField<decltype(Part::NAME)>("NAME", offsetof(Part, NAME)),
         describeField<decltype(Part::MAKER)>("MAKER", offsetof(Part, MAKER)),
         describeField<decltype(Part::MADE)>("MADE", offsetof(Part, MADE))},
        {{"KeyNAME", "PRT:KeyNAME", {0}, false},
         {"KeyMade", "PRT:KeyMade", {2, 0}, false},
         {"KeyMAKER", "PRT:KeyMAKER", {1}, false}},
        {},
        -1,
    };
    return layout;
}

inline const runtime::RecordLayout& makerLayout() {
    using runtime::describeField;
    static const runtime::RecordLayout layout{
        "MAKER",
        "MAK",
        sizeof(Maker),
        {describeField<decltype(Maker::ID)>("ID", offsetof(Maker, ID)),
         describeField<decltype(Maker::TITLE)>("TITLE", offsetof(Maker, TITLE))},
        {{"KeyID", "MAK:KeyID", {0}, true}},
        {},
        -1,
    };
    return layout;
}

// A second connection of the test's own to a file, as another program would hold it: to the file
// itself, or, where the folder names a server, to the server's database. exec() gives 0 on success.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& path) {
        std::ifstream named(runtime::ConnectionFile);
        std::string server;
        if (named && std::getline(named, server)) {
            m_server = PQconnectdb(server.c_str());
            PQsetNoticeProcessor(
                m_server, [](void*, const char*) {}, nullptr);
        } else {
            sqlite3_open(path.c_str(), &m_db);
        }
    }
    ~OtherConnection() {
        if (m_server) {
            PQfinish(m_server);
        }
        sqlite3_close(m_db);
    }
    int exec(const std::string& sql) {
        if (!m_server) {
            return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        PGresult* result = PQexec(m_server, sql.c_str());
        const auto status = PQresultStatus(result);
        PQclear(result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? 0 : 1;
    }
    // The first column of the first row of a query, as text.
    std::string value(const std::string& sql) {
        std::string text;
        if (m_server) {
            PGresult* result = PQexec(m_server, sql.c_str());
            if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
                text = PQgetvalue(result, 0, 0);
            }
            PQclear(result);
            return text;
        }
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return text;
    }

private:
    sqlite3* m_db = nullptr;
    PGconn* m_server = nullptr;
};

// The test's database on the suite's cluster as its owner sees it, the cluster's user who made the files:
// SQL run there (exec() gives 0 on success), and logins of the test's own for the stations of an office,
// named after the database ("tovask_test_12_3_clerk"), removed with all they were granted as the test
// ends. use() points the data folder's connection file at the database as one of them, or as the owner.
class ServerLogins {
public:
    ServerLogins(std::string database, std::vector<std::string> kinds) : m_database(std::move(database)) {
        m_owner = PQconnectdb((support::testServer() + " dbname=" + m_database).c_str());
        PQsetNoticeProcessor(
            m_owner, [](void*, const char*) {}, nullptr);
        for (auto& kind : kinds) {
            m_logins.push_back(m_database + "_" + kind);
            support::serverExecute("CREATE ROLE " + m_logins.back() + " LOGIN");
        }
    }
    ~ServerLogins() {
        for (const auto& login : m_logins) {
            exec("DROP OWNED BY " + login);
        }
        PQfinish(m_owner);
        for (const auto& login : m_logins) {
            support::serverExecute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + login +
                                   "'");
            support::serverExecute("DROP ROLE IF EXISTS " + login);
        }
    }
    ServerLogins(const ServerLogins&) = delete;
    ServerLogins& operator=(const ServerLogins&) = delete;

    std::string login(const std::string& kind) const { return m_database + "_" + kind; }
    // The owner for an empty kind. The line ends as an editor leaves it.
    void use(const std::string& kind) const {
        std::ofstream(runtime::ConnectionFile) << support::testServer() << " dbname=" << m_database
                                               << (kind.empty() ? "" : " user=" + login(kind)) << "\n";
    }
    int exec(const std::string& sql) const {
        PGresult* result = PQexec(m_owner, sql.c_str());
        const auto status = PQresultStatus(result);
        PQclear(result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? 0 : 1;
    }
    // The first column of the first row of a query, as text.
    std::string value(const std::string& sql) const {
        std::string text;
        PGresult* result = PQexec(m_owner, sql.c_str());
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
            text = PQgetvalue(result, 0, 0);
        }
        PQclear(result);
        return text;
    }

private:
    std::string m_database;
    std::vector<std::string> m_logins;
    PGconn* m_owner = nullptr;
};

// Writes garbage over the first bytes of an index's first page, as a failing disk or another program
// could; true when they are written. The bytes are written by a process of its own: a descriptor of
// the file opened and closed in this one would let go of the engine's locks on it.
inline bool damageIndex(const std::string& path, const std::string& index) {
    long long page = 0, size = 0;
    {
        OtherConnection other(path);
        page = std::stoll(other.value("SELECT rootpage FROM sqlite_master WHERE name = '" + index + "'"));
        size = std::stoll(other.value("PRAGMA page_size"));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        char junk[64];
        std::memset(junk, 0xA5, sizeof junk);
        const int fd = ::open(path.c_str(), O_WRONLY);
        const bool written = fd >= 0 && ::pwrite(fd, junk, sizeof junk, (page - 1) * size) == sizeof junk;
        ::_exit(written ? 0 : 1);
    }
    int status = -1;
    return child > 0 && ::waitpid(child, &status, 0) == child && status == 0;
}

// A file's bytes, read while nothing has it open.
inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace testfiles
