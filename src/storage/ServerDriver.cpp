// SPDX-License-Identifier: GPL-3.0-or-later
// Record files on a PostgreSQL server through libpq's asynchronous calls: the connection, its round
// trips, statements and transactions, and the outcome of a commit whose answer was lost.
#include "storage/ServerDriver.h"

#include "core/Fields.h"
#include "core/Threads.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/SqlCodec.h"
#include "storage/Statement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <libpq-fe.h>
#include <optional>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace runtime {

namespace {

// The server's messages on one line, as the message boxes show them: its lines joined, the hints
// that libpq indents after them left out, and no closing full stop (the message adds its own).
std::string oneLine(const std::string& text) {
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part.front() == '\t') {
            continue;
        }
        std::string words;
        for (char c : part) {
            const bool space = c == '\t' || c == '\r' || c == ' ';
            if (!space) {
                words += c;
            } else if (!words.empty() && words.back() != ' ') {
                words += ' ';
            }
        }
        while (!words.empty() && (words.back() == ' ' || words.back() == '.')) {
            words.pop_back();
        }
        if (!words.empty()) {
            line += (line.empty() ? "" : "; ") + words;
        }
    }
    return line;
}

// `?` placeholders written as the server's `$1`, `$2`, ... outside quoted text and names.
std::string numberedPlaceholders(const std::string& sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    count = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) {
                quote = 0; // a doubled quote closes and opens again: the same text
            }
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

// What the window that shows a lasting wait says of it.
WaitCause serverWait(bool cancellable) {
    return WaitCause{"Waiting", "Waiting for the server\u2026", cancellable};
}

bool answered(const PGresult* result) {
    const auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A time as the messages give it: "30 s", "1500 ms".
std::string duration(std::int64_t milliseconds) {
    return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s" : std::to_string(milliseconds) + " ms";
}

constexpr const char* kStatementTimeout = "30000"; // ms: the session's own, unless the connection file sets one
constexpr const char* kConnectTimeout = "5";       // s, unless the connection file sets it
constexpr std::int64_t kCancelWait = 1000;         // ms for the server to answer a cancel
constexpr std::int64_t kAtOnce = 1000;             // ms: a connection found closed within it was closed before
// The plans of a statement planned with its values, for the rest of the transaction (implicit, in a
// pipeline's group), and the session's own again.
constexpr const char* kCustomPlans = "SELECT set_config('plan_cache_mode', 'force_custom_plan', true)";
constexpr const char* kSessionPlans = "SET LOCAL plan_cache_mode TO DEFAULT";
constexpr const char* kLostChange = "The connection to the server was lost during a change; it was not made";
// A transaction's id, taken after its BEGIN, and the timeline and position of the server's log ("" on a
// standby).
constexpr const char* kTransactionId =
    "SELECT pg_current_xact_id()::text, substr(pg_walfile_name(here), 1, 8), here::text "
    "FROM (SELECT CASE WHEN pg_is_in_recovery() THEN NULL ELSE pg_current_wal_insert_lsn() "
    "END AS here) AS wal";
// How a transaction ended, and whether this server took over after it began (its timeline another)
// from a log that ended before the transaction's position.
constexpr const char* kOutcome =
    "SELECT pg_xact_status($1::xid8), coalesce(substr(pg_walfile_name(here), 1, 8) <> $2 AND pg_last_wal_replay_lsn() "
    "<= nullif($3, '')::pg_lsn, false) FROM (SELECT CASE WHEN pg_is_in_recovery() THEN NULL ELSE "
    "pg_current_wal_insert_lsn() END AS here) AS wal";

// A server that does not answer at all (its process stopped, the link gone) never enforces its own
// statement timeout: the program waits as long and a little more, so that the server's own answer
// comes first whenever there is one.
std::int64_t roundTripLimit(std::int64_t bound) {
    return bound > 0 ? bound + std::clamp<std::int64_t>(bound, 1000, 5000) : -1;
}

std::int64_t elapsedSince(std::chrono::steady_clock::time_point start) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// A cancel request on its way to the server, sent from an OS thread of its own since libpq's call
// blocks while it connects; its descriptor can be read once the request is done.
class CancelRequest {
public:
    CancelRequest() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CancelRequest() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    CancelRequest(const CancelRequest&) = delete;
    CancelRequest& operator=(const CancelRequest&) = delete;
    int fd() const { return m_fd; }
    void done() {
        const std::uint64_t one = 1;
        (void)!::write(m_fd, &one, sizeof one);
    }

private:
    int m_fd;
};

// False when the request could not be sent at all.
bool sendCancel(PGconn* conn, const std::shared_ptr<CancelRequest>& request) {
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel || request->fd() < 0) {
        PQfreeCancel(cancel);
        return false;
    }
    try {
        std::thread([cancel, request] {
            char why[256];
            // A request that fails leaves the query running: the connection is then dropped.
            (void)PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
            request->done();
        }).detach();
    } catch (const std::system_error&) {
        PQfreeCancel(cancel);
        return false;
    }
    return true;
}

// The hosts of a connection string (its lists of host, hostaddr and port, separated by commas), so
// that a connect goes on with the hosts after one that failed. libpq tries the next host itself only
// when one cannot be reached or will not serve the session asked for (a standby, for read-write); it
// gives up on the whole list when a host takes the connection and then fails it (a server that is
// shutting down, a proxy before a server gone), and it leaves the time a host may take to the caller
// that polls, so that a host whose machine has gone would hold the connect until its end.
class HostList {
public:
    HostList(const std::vector<const char*>& keywords, std::vector<const char*>& values) : m_values(values) {
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            for (std::size_t list = 0; keywords[i] && list < kLists.size(); ++list) {
                if (std::string_view(keywords[i]) == kLists[list]) {
                    m_index[list] = i;
                    m_items[list] = split(values[i]);
                }
            }
        }
        m_count = std::max(m_items[0].size(), m_items[1].size());
    }

    // The hosts after the one the connection was trying, named in the values; false when it was the last.
    bool passOver(const PGconn* conn) {
        const std::string_view host = PQhost(conn) ? PQhost(conn) : "";
        const std::string_view port = PQport(conn) ? PQport(conn) : "";
        for (std::size_t i = m_first; i + 1 < m_count; ++i) {
            const bool named = item(0, i) == host || item(1, i) == host;
            // A list of ports as long as the hosts' tells two entries of the same host apart.
            const bool itsPort = m_items[2].size() != m_count || item(2, i).empty() || item(2, i) == port;
            if (named && itsPort) {
                m_first = i + 1;
                for (std::size_t list = 0; list < kLists.size(); ++list) {
                    if (m_items[list].size() == m_count) {
                        m_joined[list].clear();
                        for (std::size_t j = m_first; j < m_count; ++j) {
                            m_joined[list] += (j > m_first ? "," : "") + m_items[list][j];
                        }
                        m_values[m_index[list]] = m_joined[list].c_str();
                    }
                }
                return true;
            }
        }
        return false;
    }
    // What is said of the host the connection was trying when it did not answer in time.
    static std::string silent(const PGconn* conn, const std::string& limit) {
        return std::string("connection to server at \"") + (PQhost(conn) ? PQhost(conn) : "") + "\", port " +
               (PQport(conn) ? PQport(conn) : "") + " did not answer within " + limit + "\n";
    }

private:
    static constexpr std::array<std::string_view, 3> kLists = {"host", "hostaddr", "port"};
    static std::vector<std::string> split(const char* text) {
        std::vector<std::string> items(1);
        for (const char* c = text; *c; ++c) {
            if (*c == ',') {
                items.emplace_back();
            } else {
                items.back() += *c;
            }
        }
        return items;
    }
    std::string_view item(std::size_t list, std::size_t i) const {
        return i < m_items[list].size() ? std::string_view(m_items[list][i]) : std::string_view();
    }

    std::vector<const char*>& m_values;
    std::array<std::size_t, 3> m_index{};
    std::array<std::vector<std::string>, 3> m_items;
    std::array<std::string, 3> m_joined;
    std::size_t m_count = 0;
    std::size_t m_first = 0; // the first host still to try
};

} // namespace

ServerConnection::Reply::Reply(Reply&& other) noexcept
    : result(std::exchange(other.result, nullptr)), end(other.end), refused(other.refused) {}

ServerConnection::Reply::~Reply() {
    PQclear(result);
}

ServerConnection::~ServerConnection() {
    if (conn) {
        PQfinish(conn);
    }
}

void ServerConnection::drop() {
    if (!conn) {
        return;
    }
    if (transaction && !xid.empty()) {
        abandoned = Unsettled{xid, backend, xidTimeline, xidWal};
    }
    PQfinish(conn);
    conn = nullptr;
}

StorageResult ServerConnection::failWith(std::string failedState, std::string failedMessage) {
    state = std::move(failedState);
    message = oneLine(std::move(failedMessage));
    auto& db = Database::instance();
    // A lost connection's statements fail with no state of the server's.
    if (state == "23505") {
        return db.fail(errors::DuplicateKey);
    }
    // A refusal says why, naming the file the operation works on.
    const std::string& file = db.working();
    if (state == "55P03" || state == "55006") {
        return db.refuse(errors::AccessDenied, reasons::locked(file));
    }
    if (state == "40P01" || state == "40001") {
        return db.refuse(errors::AccessDenied, reasons::crossed(file));
    }
    if (state == "25006") {
        return db.refuse(errors::AccessDenied, reasons::readOnly(file));
    }
    if (state == "42501" || state.starts_with("28")) {
        return db.refuse(errors::AccessDenied, reasons::notAllowed(message));
    }
    return db.failWith(errors::SystemError, 0, message.empty() ? "The server did not answer" : message);
}

StorageResult ServerConnection::fail(const PGresult* result) {
    const char* sqlState = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = primary ? primary : (conn ? PQerrorMessage(conn) : "");
    if (conn && PQstatus(conn) == CONNECTION_BAD) {
        // The next operation connects again, unless a transaction was lost with the connection.
        text = "The connection to the server was lost: " + text;
    }
    return failWith(sqlState ? sqlState : "", std::move(text));
}

std::string ServerConnection::waitText(WaitEnd end) const {
    return end == WaitEnd::TimedOut ? "The server did not answer within " + duration(bound)
                                    : "The wait for the server was cancelled";
}

// Only the server's ending of the session, or a connection found closed as soon as it was used, says
// that the server went away before the statement: after a wait that ran out or was cancelled, a
// second wait to connect would only double the first.
bool ServerConnection::retryable(bool reads) const {
    if (transaction || !conn || PQstatus(conn) != CONNECTION_BAD) {
        return false;
    }
    if (state == "57P01" || state == "57P02" || state == "57P03") {
        return true;
    }
    return reads && lostAtOnce;
}

StorageResult ServerConnection::check(const Reply& reply) {
    if (reply.refused) {
        return failWith("", "The connection to the server is in use by another operation");
    }
    if (reply.end != WaitEnd::Ready) {
        return failWith("57014", waitText(reply.end));
    }
    return reply.result && answered(reply.result) ? StorageResult{} : fail(reply.result);
}

// The request on its way: libpq keeps what the socket does not take yet.
WaitEnd ServerConnection::flush(Wait& wait) {
    for (int flushed = PQflush(conn); flushed == 1; flushed = PQflush(conn)) {
        const int socket = PQsocket(conn);
        if (socket < 0) {
            break;
        }
        if (const WaitEnd end = wait.socket(socket, true); end != WaitEnd::Ready) {
            return end;
        }
        if (!PQconsumeInput(conn)) {
            break;
        }
    }
    return WaitEnd::Ready;
}

namespace {

// The answer to a page's read comes within a fraction of a millisecond: the socket is read for that long
// before the wait sleeps, since going to sleep and being woken cost as much again as the round trip. On a
// machine of one processor that would only keep a server there from answering.
const auto kWatch = std::chrono::microseconds(std::thread::hardware_concurrency() > 1 ? 250 : 0);

// The next result of the reply, waited for as the socket becomes readable; null at the end of a
// request's results, or when the connection has gone.
WaitEnd nextResult(PGconn* conn, Wait& wait, PGresult*& next) {
    next = nullptr;
    const auto watched = std::chrono::steady_clock::now() + kWatch;
    while (PQisBusy(conn) && PQstatus(conn) == CONNECTION_OK && std::chrono::steady_clock::now() < watched) {
        if (!PQconsumeInput(conn)) {
            break; // the connection is gone: the next result says so
        }
    }
    while (PQisBusy(conn) && PQstatus(conn) == CONNECTION_OK) {
        const int socket = PQsocket(conn);
        if (socket < 0) {
            break;
        }
        if (const WaitEnd end = wait.socket(socket, false); end != WaitEnd::Ready) {
            return end;
        }
        if (!PQconsumeInput(conn)) {
            break; // the connection is gone: the next result says so
        }
    }
    next = PQgetResult(conn);
    return WaitEnd::Ready;
}

// A result kept in a reply: the first failure is the one to tell.
void keep(PGresult*& kept, PGresult* next) {
    if (kept && !answered(kept)) {
        PQclear(next);
    } else {
        PQclear(std::exchange(kept, next));
    }
}

std::int64_t g_roundTrips = 0;

} // namespace

std::int64_t serverRoundTrips() {
    return g_roundTrips;
}

// The request on its way, then every result of the reply.
WaitEnd ServerConnection::finish(Wait& wait, Reply& reply) {
    if (const WaitEnd end = flush(wait); end != WaitEnd::Ready) {
        return end;
    }
    for (;;) {
        PGresult* next = nullptr;
        if (const WaitEnd end = nextResult(conn, wait, next); end != WaitEnd::Ready) {
            return end;
        }
        if (!next) {
            return WaitEnd::Ready;
        }
        keep(reply.result, next);
    }
}

// The server is asked to cancel the statement and given a second to answer; one that does not is
// dropped with its connection, so that no statement is left under way on it. A transaction lost so is
// rolled back by the server.
void ServerConnection::giveUp(const std::function<WaitEnd(Wait&)>& drain) {
    auto request = std::make_shared<CancelRequest>();
    const bool sent = sendCancel(conn, request);
    Wait wait(serverWait(false), kCancelWait);
    // Until the request is done, it could still cancel the next statement.
    if (!sent || drain(wait) != WaitEnd::Ready || wait.socket(request->fd(), false) != WaitEnd::Ready ||
        PQstatus(conn) != CONNECTION_OK) {
        drop();
    }
}

ServerConnection::Reply ServerConnection::exchange(const std::function<int(PGconn*)>& send) {
    Reply reply;
    if (!conn) {
        return reply; // no result: the caller's check tells that the server did not answer
    }
    if (busy) {
        reply.refused = true;
        return reply;
    }
    busy = true;
    ++g_roundTrips;
    const auto started = std::chrono::steady_clock::now();
    Wait wait(serverWait(true), roundTripLimit(bound));
    if (send(conn)) {
        reply.end = finish(wait, reply);
        if (reply.end != WaitEnd::Ready) {
            giveUp([&](Wait& drain) { return finish(drain, reply); });
        }
    }
    lostAtOnce = conn && PQstatus(conn) == CONNECTION_BAD && elapsedSince(started) < kAtOnce;
    busy = false;
    return reply;
}

// Each request's results end with a null, each group's with its sync. A connection that goes on the
// way leaves the replies after it with no result, which their checks tell as the server's silence.
std::vector<ServerConnection::Reply> ServerConnection::exchange(const std::vector<Request>& requests) {
    std::vector<Reply> replies(requests.size());
    if (!conn) {
        return replies;
    }
    if (busy) {
        for (auto& reply : replies) {
            reply.refused = true;
        }
        return replies;
    }
    busy = true;
    ++g_roundTrips;
    const auto started = std::chrono::steady_clock::now();
    Wait wait(serverWait(true), roundTripLimit(bound));
    bool sent = PQenterPipelineMode(conn) == 1;
    std::size_t count = 0; // the requests sent
    for (; sent && count < requests.size(); ++count) {
        sent = requests[count].send(conn) == 1 && (!requests[count].endsGroup || PQpipelineSync(conn) == 1);
    }
    if (sent && !requests.back().endsGroup) {
        sent = PQpipelineSync(conn) == 1;
    }
    if (!sent) {
        // A pipeline that could not be sent whole leaves the connection in no known state.
        drop();
        count = 0;
    }
    std::size_t read = 0; // the replies read whole
    bool inSync = false;  // the results of the request read, its group's sync still to come
    const auto readAll = [&](Wait& within) {
        if (const WaitEnd end = flush(within); end != WaitEnd::Ready) {
            return end;
        }
        while (read < count && PQstatus(conn) == CONNECTION_OK) {
            PGresult* next = nullptr;
            if (const WaitEnd end = nextResult(conn, within, next); end != WaitEnd::Ready) {
                return end;
            }
            if (inSync) {
                if (!next) {
                    break; // the connection went before the sync came
                }
                PQclear(next);
                inSync = false;
                ++read;
            } else if (next) {
                keep(replies[read].result, next);
            } else if (requests[read].endsGroup || read + 1 == count) {
                inSync = true;
            } else {
                ++read;
            }
        }
        return WaitEnd::Ready;
    };
    if (count > 0) {
        const WaitEnd end = readAll(wait);
        for (auto& reply : replies) {
            reply.end = end;
        }
        if (end != WaitEnd::Ready) {
            giveUp(readAll);
        }
    }
    // A connection left with replies unread, or in the middle of its pipeline, is given up on.
    if (conn && PQstatus(conn) == CONNECTION_OK && PQexitPipelineMode(conn) != 1) {
        drop();
    }
    lostAtOnce = conn && PQstatus(conn) == CONNECTION_BAD && elapsedSince(started) < kAtOnce;
    busy = false;
    return replies;
}

void ServerConnection::closeUnused(std::vector<Request>& requests, std::vector<std::string>& closing) {
    if ((transaction && !beginPending) || unused.empty() || !conn || PQtransactionStatus(conn) != PQTRANS_IDLE) {
        return;
    }
    closing.clear();
    for (auto& name : std::exchange(unused, {})) {
        closing.push_back("DEALLOCATE " + name);
    }
    for (std::size_t i = 0; i < closing.size(); ++i) {
        const char* sql = closing[i].c_str();
        requests.push_back(Request{[sql](PGconn* connection) {
                                       return PQsendQueryParams(connection, sql, 0, nullptr, nullptr, nullptr, nullptr,
                                                                0);
                                   },
                                   i + 1 == closing.size()});
    }
}

StorageResult ServerConnection::run(const char* sql, const std::vector<std::string>& values, PGresult** rows) {
    std::vector<const char*> texts;
    for (const auto& value : values) {
        texts.push_back(value.c_str());
    }
    Reply reply = exchange([&](PGconn* connection) {
        return PQsendQueryParams(connection, sql, static_cast<int>(texts.size()), nullptr, texts.data(), nullptr,
                                 nullptr, 0);
    });
    if (const auto failed = check(reply)) {
        return failed;
    }
    if (rows) {
        *rows = reply.take();
    }
    return {};
}

StorageResult ServerConnection::lockWait() {
    lockWaitStale = true;
    const std::string wait = std::to_string(std::max<std::int64_t>(1, Database::instance().lockWait()));
    if (const auto failed = run("SELECT set_config('lock_timeout', $1, false)", {wait})) {
        return failed;
    }
    lockWaitStale = false;
    return {};
}

StorageResult ServerConnection::connect() {
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        return {};
    }
    if (transaction && !beginPending) {
        return failWith("08006", kLostChange);
    }
    drop();
    // The folder's file names the server, the database and the login; the server authenticates.
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &parseError);
    if (!options) {
        std::string why = parseError ? parseError : "it cannot be read";
        PQfreemem(parseError);
        return failWith("", std::string(ConnectionFile) + " is not a connection string: " + why);
    }
    // A server that goes away under a running program is found out within seconds, not at the
    // network's own timeouts; the connection file may set these itself.
    std::vector<const char*> keywords = {"fallback_application_name", "connect_timeout",     "tcp_user_timeout",
                                         "keepalives_idle",           "keepalives_interval", "keepalives_count"};
    std::vector<const char*> values = {"tovask", kConnectTimeout, "5000", "5", "2", "2"};
    bool password = false;
    bool ownTimeout = false; // the file sets the statement timeout in the session's options
    std::string connectTimeout = kConnectTimeout;
    std::string fileOptions;
    for (auto* option = options; option->keyword; ++option) {
        if (!option->val) {
            continue;
        }
        const std::string_view keyword(option->keyword);
        password = password || keyword == "password";
        if (keyword == "options") {
            fileOptions = option->val;
            ownTimeout = fileOptions.find("statement_timeout") != std::string::npos;
            continue;
        }
        if (keyword == "connect_timeout") {
            connectTimeout = option->val;
        }
        keywords.push_back(option->keyword);
        values.push_back(option->val);
    }
    // The session's settings go with the connection's start, costing no round trip of their own; the
    // file's own options come after them, and so win. The statements are planned once for any values
    // (a page's seek plans the same for every key), which halves a page's time on the server. Every
    // statement of the program's is short: compiling one (JIT) would cost more than it saves.
    const std::string sessionOptions =
        std::string(std::getenv("PGOPTIONS") ? std::getenv("PGOPTIONS") + std::string(" ") : "") +
        "-c client_encoding=UTF8 -c standard_conforming_strings=on -c client_min_messages=warning "
        "-c plan_cache_mode=force_generic_plan -c jit=off -c statement_timeout=" +
        std::string(kStatementTimeout) +
        " -c lock_timeout=" + std::to_string(std::max<std::int64_t>(1, Database::instance().lockWait())) +
        (fileOptions.empty() ? "" : " " + fileOptions);
    keywords.push_back("options");
    values.push_back(sessionOptions.c_str());
    if (password) {
        PQconninfoFree(options);
        return failWith("", std::string(ConnectionFile) +
                                " holds a password. Remove it: the server's own authentication "
                                "(~/.pgpass, peer or certificates) is used");
    }
    // libpq leaves its connect_timeout to the caller that polls; as it reads it: whole seconds, at least
    // two, none for zero.
    std::int64_t seconds = 0;
    std::from_chars(connectTimeout.data(), connectTimeout.data() + connectTimeout.size(), seconds);
    connectLimit = seconds <= 0 ? -1 : std::max<std::int64_t>(seconds, 2) * 1000;
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    HostList hosts(keywords, values);
    std::string passedOver; // what each host passed over said
    for (;;) {
        conn = PQconnectStartParams(keywords.data(), values.data(), 0);
        if (!conn) {
            PQconninfoFree(options);
            return failWith("08001", "Cannot connect to the server: out of memory");
        }
        WaitEnd end = WaitEnd::Ready;
        {
            Wait wait(serverWait(true), connectLimit);
            auto polling = PGRES_POLLING_WRITING;
            while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
                // The socket may be another one at each step: each address of the server is tried in turn.
                const int socket = PQsocket(conn);
                if (socket < 0) {
                    break;
                }
                if (end = wait.socket(socket, polling == PGRES_POLLING_WRITING); end != WaitEnd::Ready) {
                    break;
                }
                polling = PQconnectPoll(conn);
            }
        }
        if (end == WaitEnd::Ready && PQstatus(conn) == CONNECTION_OK) {
            break;
        }
        const std::string why =
            end == WaitEnd::TimedOut ? hosts.silent(conn, duration(connectLimit)) : PQerrorMessage(conn);
        const bool more = end != WaitEnd::Cancelled && hosts.passOver(conn);
        drop();
        if (more) {
            passedOver += why;
            continue;
        }
        PQconninfoFree(options);
        if (end == WaitEnd::Cancelled) {
            return failWith("08001", "The wait for the server was cancelled");
        }
        if (end == WaitEnd::TimedOut && passedOver.empty()) {
            return failWith("08001",
                            "Cannot connect to the server: it did not answer within " + duration(connectLimit));
        }
        return failWith("08001", "Cannot connect to the server: " + passedOver + why);
    }
    PQconninfoFree(options);
    PQsetnonblocking(conn, 1);
    // The program tells of what went wrong through its results; the server's notices have no reader.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    ++epoch;
    named = 0;
    unused.clear();
    backend = PQbackendPID(conn);
    bound = std::stoll(kStatementTimeout);
    lockWaitStale = false;
    // The statement timeout the file's options set is read back, as the server took it.
    const char* settings = ownTimeout ? "LISTEN tovask_changes; SELECT setting FROM pg_settings WHERE name = "
                                        "'statement_timeout'"
                                      : "LISTEN tovask_changes";
    Reply reply = exchange([&](PGconn* connection) { return PQsendQuery(connection, settings); });
    const StorageResult failed = check(reply);
    if (!failed && ownTimeout && PQntuples(reply.result) == 1) {
        const char* setting = PQgetvalue(reply.result, 0, 0);
        std::from_chars(setting, setting + std::char_traits<char>::length(setting), bound);
    }
    if (failed) {
        drop(); // the next operation connects again, its settings made whole
        return failed;
    }
    // A transaction that went with an earlier connection may still run on the server (its link
    // dead, not noticed there yet): it is ended, so that its locks go now.
    if (const auto old = std::exchange(abandoned, std::nullopt)) {
        endSession(*old, 0);
    }
    return {};
}

// The server's process that runs the transaction is ended, and waited for as long as given: only the
// process that holds the transaction's own lock, never another that has come to have its number.
void ServerConnection::endSession(const Unsettled& change, std::int64_t wait) {
    // What is wrong shows in the transaction's outcome, asked after.
    (void)run("SELECT pg_terminate_backend(pid, $3) FROM pg_locks WHERE locktype = 'transactionid' AND mode = "
              "'ExclusiveLock' AND granted AND pid = $1 AND transactionid::text = ($2::xid8::text::bigint & "
              "4294967295)::text",
              {std::to_string(change.backend), change.xid, std::to_string(wait)});
}

StorageResult ServerConnection::ready() {
    if (const auto failed = connect()) {
        return failed;
    }
    if (transaction) {
        return {};
    }
    if (lockWaitStale) {
        if (const auto failed = lockWait()) {
            return failed;
        }
    }
    return {};
}

// The session that ran the change is ended if it still runs it, so that the change can no longer be
// made behind the program's back (a COMMIT on its way would be read after the end), and the server is
// asked how the transaction ended.
ServerConnection::Outcome ServerConnection::settle(const Unsettled& change) {
    transaction = false;
    beginPending = false;
    xid.clear();
    if (conn && PQstatus(conn) != CONNECTION_OK) {
        drop();
    }
    if (connect()) {
        return Outcome::Unknown;
    }
    endSession(change, 1000);
    // A standby that has taken over since the transaction began gives out ids again from where it
    // had them: an id is this transaction's there only if the transaction's log reached it before
    // it was promoted. Its log came after the position taken as it began, so where the promotion's
    // replay ended before that position, nothing of it is there, whatever the id is now.
    PGresult* rows = nullptr;
    if (run(kOutcome, {change.xid, change.timeline, change.wal}, &rows)) {
        // An id the server has not given yet: nothing of the transaction reached it. It is not made
        // here, and is said so now, since the server will give the same id to a transaction of its own.
        if (state == "22023") {
            Database::instance().clearError();
            return Outcome::NotMade;
        }
        return Outcome::Unknown;
    }
    const bool one = PQntuples(rows) == 1;
    const std::string status = one ? PQgetvalue(rows, 0, 0) : "";
    const bool missed = one && std::string_view(PQgetvalue(rows, 0, 1)) == "t";
    PQclear(rows);
    Database::instance().clearError();
    if (missed) {
        return Outcome::NotMade;
    }
    return status == "committed" ? Outcome::Made : status == "aborted" ? Outcome::NotMade : Outcome::Unknown;
}

// The transaction's id is taken as it begins, in the round trip of its first statement: should the
// answer to its COMMIT be lost, the server is asked by it how the transaction ended.
StorageResult ServerConnection::begin() {
    auto& db = Database::instance();
    ++changesMade;
    if (const auto earlier = unknown) {
        switch (settle(*earlier)) {
        case Outcome::Made:
            unknown.reset();
            // The user was told it might not have been made: this one, perhaps the same again, waits
            // until the user has seen that it was.
            return db.failWith(errors::EarlierChangeMade, 0, "The change whose outcome was not known was made");
        case Outcome::NotMade:
            unknown.reset();
            break;
        case Outcome::Unknown:
            return db.failWith(errors::OutcomeUnknown, 0,
                               "The server cannot say yet whether an earlier change was made");
        }
    }
    if (const auto failed = ready()) {
        return failed;
    }
    transaction = true;
    beginPending = true;
    xid.clear();
    return {};
}

std::vector<std::size_t> ServerConnection::addAhead(std::vector<Request>& requests) {
    std::vector<std::size_t> at;
    if (busy) {
        return at;
    }
    aheadSent = std::exchange(ahead, {});
    for (auto* read : aheadSent) {
        at.push_back(requests.size());
        read->addRequests(requests);
    }
    return at;
}

void ServerConnection::takeAhead(std::vector<Reply>& replies, const std::vector<std::size_t>& at) {
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (auto* read = aheadSent[i]) {
            read->takeReplies(replies, at[i]);
        }
    }
    aheadSent.clear();
}

void ServerConnection::addBegin(std::vector<Request>& requests) {
    for (const char* sql : {"BEGIN", kTransactionId}) {
        requests.push_back(Request{[sql](PGconn* connection) {
                                       return PQsendQueryParams(connection, sql, 0, nullptr, nullptr, nullptr, nullptr,
                                                                0);
                                   },
                                   false});
    }
}

// A failure leaves the transaction to its caller's rollback: a BEGIN whose id could not be taken leaves
// it cancelled on the server.
StorageResult ServerConnection::takeBegin(std::vector<Reply>& replies, std::size_t first) {
    beginPending = false;
    StorageResult failed = check(replies[first]);
    if (!failed) {
        failed = check(replies[first + 1]);
    }
    if (!failed && PQntuples(replies[first + 1].result) != 1) {
        failed = failWith("", "The server gave the transaction no id");
    }
    if (failed) {
        return failed;
    }
    const PGresult* id = replies[first + 1].result;
    xid = PQgetvalue(id, 0, 0);
    xidTimeline = PQgetvalue(id, 0, 1);
    xidWal = PQgetvalue(id, 0, 2);
    backend = PQbackendPID(conn);
    return {};
}

StorageResult ServerConnection::sendBegin() {
    std::vector<Request> requests;
    addBegin(requests);
    std::vector<Reply> replies = exchange(requests);
    return takeBegin(replies, 0);
}

bool ServerConnection::beginAgain() {
    const bool ended = state == "57P01" || state == "57P02" || state == "57P03";
    if (!transaction || !conn || PQstatus(conn) != CONNECTION_BAD || !(ended || lostAtOnce)) {
        return false;
    }
    drop(); // a transaction that took its id there is ended as the connection is made again
    beginPending = true;
    xid.clear();
    return true;
}

// A transaction that an error has cancelled on the server answers COMMIT with a rollback: that is a
// failure, never a change made.
StorageResult ServerConnection::commit() {
    if (beginPending) {
        return commitEmpty();
    }
    if (conn && PQtransactionStatus(conn) == PQTRANS_INERROR) {
        // What the user is told is the cancelled change; the rollback's own error would hide it.
        (void)rollback();
        return failWith("25P02", "The change was cancelled by an earlier error");
    }
    if (!transaction) {
        if (const auto failed = connect()) {
            return failed;
        }
        const Reply reply = exchange([](PGconn* connection) { return PQsendQuery(connection, "COMMIT"); });
        return check(reply);
    }
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        (void)rollback(); // lost with the connection: the server rolls it back itself
        return failWith("08006", kLostChange);
    }
    const Unsettled change{xid, backend, xidTimeline, xidWal};
    // The reads sent ahead meanwhile go after the COMMIT, in groups of their own: they see the change
    // made, and a failure among them passes over nothing of it.
    std::vector<Request> requests{Request{[](PGconn* connection) {
        return PQsendQueryParams(connection, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
    }}};
    const auto aheadAt = addAhead(requests);
    std::vector<Reply> replies = exchange(requests);
    takeAhead(replies, aheadAt);
    Reply reply = std::move(replies.front());
    transaction = false;
    xid.clear();
    const bool connected = conn && PQstatus(conn) == CONNECTION_OK;
    if (reply.result && answered(reply.result)) {
        // Its answer came, however late: it tells.
        return std::string_view(PQcmdStatus(reply.result)) == "COMMIT"
                   ? StorageResult{}
                   : failWith("40000", "The server rolled the change back");
    }
    if (reply.result && connected) {
        // The server refused it, and rolled it back.
        return reply.end == WaitEnd::Ready ? fail(reply.result) : failWith("57014", waitText(reply.end));
    }
    // Its answer is lost: the COMMIT may or may not have reached the server.
    abandoned.reset();
    const std::string why = reply.end == WaitEnd::Ready ? kLostChange : waitText(reply.end);
    switch (settle(change)) {
    case Outcome::Made:
        return {};
    case Outcome::NotMade:
        return failWith("08006", why);
    case Outcome::Unknown:
        break;
    }
    unknown = change;
    state = "08007";
    message = "The connection to the server was lost as the change was committed";
    return Database::instance().failWith(errors::OutcomeUnknown, 0, message);
}

// An empty transaction: its BEGIN and COMMIT in one round trip, and a connection lost on the way is a
// change not made, as for any other.
StorageResult ServerConnection::commitEmpty() {
    transaction = false;
    beginPending = false;
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        return failWith("08006", kLostChange);
    }
    std::vector<Request> requests;
    addBegin(requests);
    requests.push_back(Request{[](PGconn* connection) {
        return PQsendQueryParams(connection, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
    }});
    std::vector<Reply> replies = exchange(requests);
    const Reply& reply = replies.back();
    if (reply.result && answered(reply.result)) {
        return std::string_view(PQcmdStatus(reply.result)) == "COMMIT"
                   ? StorageResult{}
                   : failWith("40000", "The server rolled the change back");
    }
    if (reply.end == WaitEnd::Ready && conn && PQstatus(conn) == CONNECTION_OK) {
        if (const auto failed = check(replies.front())) {
            return failed;
        }
        return check(reply);
    }
    return failWith("08006", reply.end == WaitEnd::Ready ? kLostChange : waitText(reply.end));
}

// A connection that is lost takes its transaction with it: the server rolls it back itself.
StorageResult ServerConnection::rollback() {
    const bool open = transaction;
    transaction = false;
    if (std::exchange(beginPending, false)) {
        return {}; // nothing of it was sent
    }
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (open && !xid.empty()) {
            abandoned = Unsettled{xid, backend, xidTimeline, xidWal};
        }
        xid.clear();
        return {};
    }
    xid.clear();
    const Reply reply = exchange([](PGconn* connection) { return PQsendQuery(connection, "ROLLBACK"); });
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        return {}; // dropped or lost on the way: the server rolls it back
    }
    return check(reply);
}

namespace {

// A statement prepared on the server under a name of its own, prepared again when the connection is
// made again. Its rows come back whole: every read of this layer is a page or a single record.
class ServerStatement : public PreparedStatement, public ServerConnection::AheadRead {
public:
    ServerStatement(std::shared_ptr<ServerConnection> connection, const std::string& sql)
        : m_connection(std::move(connection)) {
        m_sql = numberedPlaceholders(sql, m_parameters);
        m_values.resize(static_cast<std::size_t>(m_parameters));
        m_reads = (m_sql.starts_with("SELECT ") || m_sql.starts_with("EXPLAIN ")) &&
                  m_sql.find(" FOR UPDATE") == std::string::npos;
    }
    ~ServerStatement() override {
        notAhead();
        PQclear(m_result);
        // Statements prepared on a connection go with it; one kept open is closed on the server with
        // the next operation, since a destructor may not wait for the server.
        if (!m_name.empty() && m_connection->conn && m_connection->epoch == m_epoch) {
            m_connection->unused.push_back(m_name);
        }
    }

    // Prepared on the server at its first run, so that a statement made while the server was away
    // works once it is back; what goes wrong shows when it runs.
    bool valid() const override { return true; }
    void bind(int index, const FieldValue& value) override {
        auto& slot = m_values.at(static_cast<std::size_t>(index - 1));
        std::string text = std::holds_alternative<std::int64_t>(value) ? std::to_string(std::get<std::int64_t>(value))
                                                                       : std::get<std::string>(value);
        // A read sent ahead with other values is not the one asked for now.
        if ((m_queued || m_cameAhead) && slot != text) {
            notAhead();
        }
        slot = std::move(text);
    }
    void planWithValues() override { m_withValues = true; }
    void sendAhead() override {
        notAhead();
        if (m_reads) {
            m_connection->ahead.push_back(this);
            m_queued = true;
        }
    }
    Step step() override {
        // Stepped before its round trip, it runs now; its answer sent ahead holds only while this
        // connection has begun no change since.
        if (m_queued ||
            (m_cameAhead && (m_aheadEpoch != m_connection->epoch || m_aheadChanges != m_connection->changesMade))) {
            notAhead();
        }
        m_cameAhead = false;
        if (!m_result) {
            const StorageResult failed = run();
            Scheduler::instance().unwindIfEnded(); // a thread ended while it waited goes on ending
            if (failed) {
                // The connection recorded the server's error as it failed.
                m_failure = Database::instance().lastError();
                return Step::Failed;
            }
            if (PQresultStatus(m_result) == PGRES_COMMAND_OK) {
                return Step::Done;
            }
        }
        return ++m_row < PQntuples(m_result) ? Step::Row : Step::Done;
    }
    StorageResult fail() override {
        if (m_failure.code == errors::NoError) {
            return Database::instance().failWith(errors::SystemError, 0, "The statement gave no error to report");
        }
        Database::instance().setError(m_failure);
        return m_failure.code;
    }
    void reset() override {
        notAhead();
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
        m_failure = {};
        for (auto& value : m_values) {
            value.reset();
        }
    }
    int columnCount() const override { return m_result ? PQnfields(m_result) : 0; }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    bool isInteger(int column) const override {
        const Oid type = PQftype(m_result, column);
        return type == 20 || type == 21 || type == 23; // int8, int2, int4
    }
    std::int64_t integer(int column) const override {
        const char* text = PQgetvalue(m_result, m_row, column);
        std::int64_t value = 0;
        std::from_chars(text, text + PQgetlength(m_result, m_row, column), value);
        return value;
    }
    std::string text(int column) const override { return std::string(textView(column)); }
    // The rows stay in the result until the statement runs again or is reset.
    std::string_view textView(int column) const override {
        return {PQgetvalue(m_result, m_row, column), static_cast<std::size_t>(PQgetlength(m_result, m_row, column))};
    }
    std::int64_t changes() const override { return m_changes; }

private:
    // Taken off the connection's reads to send ahead, and any answer that came ahead let go of.
    void notAhead() {
        if (m_queued) {
            auto& ahead = m_connection->ahead;
            ahead.erase(std::remove(ahead.begin(), ahead.end(), static_cast<ServerConnection::AheadRead*>(this)),
                        ahead.end());
            m_queued = false;
        }
        // One on its way, closed while its thread waits, is not answered.
        std::replace(m_connection->aheadSent.begin(), m_connection->aheadSent.end(),
                     static_cast<ServerConnection::AheadRead*>(this),
                     static_cast<ServerConnection::AheadRead*>(nullptr));
        if (m_cameAhead) {
            PQclear(m_result);
            m_result = nullptr;
            m_cameAhead = false;
        }
    }
    // This statement's prepare the first time it runs on the connection, and its run. One planned with its
    // values sets the session's one plan for any values aside for its run: in the same group, whose sync
    // ends the setting with the implicit transaction, and in a transaction until it is set back after.
    void addRun(std::vector<ServerConnection::Request>& requests) {
        auto& connection = *m_connection;
        m_sending.clear();
        for (const auto& value : m_values) {
            m_sending.push_back(value ? value->c_str() : nullptr);
        }
        const bool setBack = m_withValues && connection.transaction;
        if (m_withValues) {
            requests.push_back({[](PGconn* conn) {
                                    return PQsendQueryParams(conn, kCustomPlans, 0, nullptr, nullptr, nullptr, nullptr,
                                                             0);
                                },
                                false});
        }
        m_preparing = m_epoch != connection.epoch || m_name.empty();
        if (m_preparing) {
            m_name = "tovask_" + std::to_string(++connection.named);
            requests.push_back({[this](PGconn* conn) {
                                    return PQsendPrepare(conn, m_name.c_str(), m_sql.c_str(), m_parameters, nullptr);
                                },
                                false});
        }
        requests.push_back({[this](PGconn* conn) {
                                return PQsendQueryPrepared(conn, m_name.c_str(), m_parameters, m_sending.data(),
                                                           nullptr, nullptr, 0);
                            },
                            !setBack});
        if (setBack) {
            requests.push_back({[](PGconn* conn) {
                return PQsendQueryParams(conn, kSessionPlans, 0, nullptr, nullptr, nullptr, nullptr, 0);
            }});
        }
    }
    // Where the replies of the run's requests begin: its setting, its prepare, its run.
    std::size_t prepareReply(std::size_t first) const { return first + (m_withValues ? 1 : 0); }
    std::size_t runReply(std::size_t first) const { return prepareReply(first) + (m_preparing ? 1 : 0); }
    void addRequests(std::vector<ServerConnection::Request>& requests) override {
        m_queued = false;
        addRun(requests);
    }
    // What failed is left to the statement's own run, when it is stepped: its error is told then.
    void takeReplies(std::vector<ServerConnection::Reply>& replies, std::size_t first) override {
        if (m_preparing) {
            const auto& prepared = replies[prepareReply(first)];
            if (prepared.end != WaitEnd::Ready || !prepared.result || !answered(prepared.result)) {
                m_name.clear();
                return;
            }
            m_epoch = m_connection->epoch;
        }
        auto& reply = replies[runReply(first)];
        if (reply.end != WaitEnd::Ready || !reply.result || PQresultStatus(reply.result) != PGRES_TUPLES_OK) {
            return;
        }
        PQclear(m_result);
        m_result = reply.take();
        m_row = -1;
        m_changes = 0;
        m_cameAhead = true;
        m_aheadEpoch = m_connection->epoch;
        m_aheadChanges = m_connection->changesMade;
    }

    // A connection that the server ended while it lay idle (a restart) is found out only by the next
    // statement: that statement is run again on a new connection, once, when it cannot have been
    // done (the server said it ended the session first, or the statement only reads and found the
    // connection closed at once) and no transaction was lost with the connection. A change outside a
    // transaction is a transaction of its own, so that an answer lost as it commits is asked after
    // instead of being taken for a change not made.
    StorageResult run() {
        auto& connection = *m_connection;
        if (m_reads || connection.transaction) {
            const bool opening = connection.beginPending;
            const StorageResult failed = runOnce();
            if (!failed || !((opening && connection.beginAgain()) || connection.retryable(m_reads))) {
                return failed;
            }
            Database::instance().clearError();
            return runOnce();
        }
        if (const auto failed = connection.begin()) {
            return failed;
        }
        StorageResult failed = runOnce();
        if (failed && connection.beginAgain()) {
            Database::instance().clearError();
            failed = runOnce();
        }
        if (failed) {
            // What the caller is told is the statement's error; the rollback's own would hide it.
            const StorageError error = Database::instance().lastError();
            (void)connection.rollback();
            Database::instance().setError(error);
            return failed;
        }
        if (const auto failed = connection.commit()) {
            PQclear(m_result);
            m_result = nullptr;
            return failed;
        }
        return {};
    }
    StorageResult runOnce() {
        auto& connection = *m_connection;
        if (const auto failed = connection.ready()) {
            return failed;
        }
        if (!m_reads) {
            ++connection.changesMade;
        }
        // The statements closed meanwhile, the reads sent ahead, the transaction's BEGIN when this is its
        // first statement, this one's prepare the first time it runs on the connection and its run go in
        // one round trip.
        std::vector<ServerConnection::Request> requests;
        std::vector<std::string> closing;
        connection.closeUnused(requests, closing);
        // Reads go ahead only outside a transaction: a failure among them would cancel it.
        const auto aheadAt = connection.transaction ? std::vector<std::size_t>{} : connection.addAhead(requests);
        const bool opening = connection.beginPending;
        const std::size_t begun = requests.size();
        if (opening) {
            connection.addBegin(requests); // in this statement's group: a BEGIN that fails passes over it
        }
        const std::size_t own = requests.size();
        addRun(requests);
        std::vector<ServerConnection::Reply> replies = connection.exchange(requests);
        connection.takeAhead(replies, aheadAt);
        if (opening) {
            if (const auto failed = connection.takeBegin(replies, begun)) {
                if (m_preparing) {
                    m_name.clear(); // passed over with the BEGIN
                }
                return failed;
            }
        }
        // A statement the server will not close stays prepared on it, unused: a wait that ended, or a
        // connection that went, shows in this statement's own reply.
        if (m_withValues) {
            if (const auto failed = connection.check(replies[own])) {
                if (m_preparing) {
                    m_name.clear(); // its prepare was passed over with the rest of the group
                }
                return failed;
            }
        }
        if (m_preparing) {
            if (const auto failed = connection.check(replies[prepareReply(own)])) {
                m_name.clear();
                return failed;
            }
            m_epoch = connection.epoch;
        }
        ServerConnection::Reply& reply = replies[runReply(own)];
        if (const auto failed = connection.check(reply)) {
            return failed;
        }
        m_result = reply.take();
        const char* affected = PQcmdTuples(m_result);
        m_changes = 0;
        std::from_chars(affected, affected + std::char_traits<char>::length(affected), m_changes);
        m_row = -1;
        return {};
    }

    std::shared_ptr<ServerConnection> m_connection;
    std::string m_sql;
    bool m_reads = false;      // the statement changes nothing
    bool m_withValues = false; // planned at each run with the values bound
    int m_parameters = 0;
    std::vector<std::optional<std::string>> m_values;
    std::vector<const char*> m_sending; // the values of the run on its way
    bool m_preparing = false;           // and whether it is prepared with it
    bool m_queued = false;              // sent ahead with the connection's next round trip
    bool m_cameAhead = false;           // the result is the answer to a read sent ahead
    int m_aheadEpoch = 0;
    std::uint64_t m_aheadChanges = 0;
    std::string m_name;
    int m_epoch = 0;
    PGresult* m_result = nullptr;
    int m_row = -1;
    std::int64_t m_changes = 0;
    StorageError m_failure; // as the server gave it when the statement failed
};

} // namespace

namespace {

// The connection file as a person writes it: the blanks and line ends an editor leaves around the text
// are no part of it (a URI would take them into its last value).
std::string trimmed(std::string text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) {
        ++start;
    }
    return text.substr(start);
}

} // namespace

ServerDriver::ServerDriver(std::string connectionText)
    : m_connection(std::make_shared<ServerConnection>(trimmed(std::move(connectionText)))) {}

std::unique_ptr<PreparedStatement> ServerDriver::prepare(const std::string& sql) {
    return std::make_unique<ServerStatement>(m_connection, sql);
}

StorageResult ServerDriver::execute(std::string_view sql) {
    auto& connection = *m_connection;
    ++connection.changesMade;
    const std::string text(sql);
    const auto once = [&] {
        if (const auto failed = connection.ready()) {
            return failed;
        }
        if (connection.beginPending) {
            if (const auto failed = connection.sendBegin()) {
                return failed;
            }
        }
        const ServerConnection::Reply reply =
            connection.exchange([&](PGconn* conn) { return PQsendQuery(conn, text.c_str()); });
        return connection.check(reply);
    };
    StorageResult failed = once();
    // As for a statement: a SET or a read on a connection that the server ended meanwhile.
    const bool harmless = text.starts_with("SET ") || text.starts_with("SELECT ");
    if (failed && connection.retryable(harmless)) {
        Database::instance().clearError();
        failed = once();
    }
    Scheduler::instance().unwindIfEnded();
    return failed;
}

StorageResult ServerDriver::begin() {
    const StorageResult result = m_connection->begin();
    Scheduler::instance().unwindIfEnded();
    return result;
}

StorageResult ServerDriver::commit() {
    const StorageResult result = m_connection->commit();
    Scheduler::instance().unwindIfEnded();
    return result;
}

StorageResult ServerDriver::rollback() {
    const StorageResult result = m_connection->rollback();
    Scheduler::instance().unwindIfEnded();
    return result;
}

bool ServerDriver::inTransaction() const {
    return m_connection->transaction;
}

// Set with the next operation outside a transaction: a SET inside one would be undone with it, and
// another thread's round trip may be under way. A lock wait the server refuses is that operation's
// error; the session keeps its former one.
void ServerDriver::lockWaitChanged() {
    m_connection->lockWaitStale = true;
}

static_assert(std::string_view(ServerChangeChannel) == "tovask_changes", "the channel that connect() listens on");

// The notices that came in with the answers to earlier statements, and any that wait on the socket,
// read without a round trip; never while a statement is under way. The connection's own commits
// notify it too: those are left out. A connection found lost says nothing: the next statement
// connects again, and listens again.
std::vector<std::string> ServerDriver::changedElsewhere() {
    std::vector<std::string> changed;
    PGconn* conn = m_connection->conn;
    // Only an idle connection is read: a round trip under way reads its own answers.
    if (!conn || m_connection->busy || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
        return changed;
    }
    (void)PQconsumeInput(conn);
    const int own = PQbackendPID(conn);
    while (PGnotify* notice = PQnotifies(conn)) {
        const std::string file = notice->extra;
        if (notice->be_pid != own && std::find(changed.begin(), changed.end(), file) == changed.end()) {
            changed.push_back(file);
        }
        PQfreemem(notice);
    }
    return changed;
}

std::string serverName(std::string_view layoutName) {
    return utf8::lowerAscii(std::string(layoutName));
}

std::string ServerDriver::name(std::string_view layoutName) const {
    return quoteName(serverName(layoutName));
}

std::string ServerDriver::object(const RecordLayout&, const std::string& table) const {
    return name(table);
}

std::string ServerDriver::positionColumn() const {
    return name(ServerPositionColumn);
}

// The server searches an index by a comparison of its columns as one row: one statement does it.
std::vector<KeyCondition> ServerDriver::seek(const std::vector<std::string>& columns,
                                             const std::vector<FieldValue>& values, const std::string& op) const {
    std::string names, marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + columns[i];
        marks += i ? ", ?" : "?";
    }
    return {KeyCondition{"(" + names + ") " + op + " (" + marks + ")", values}};
}

std::vector<std::string> ServerDriver::plan(const std::string& sql, const std::vector<FieldValue>& binds) {
    std::vector<std::string> lines;
    ServerStatement explain(m_connection, "EXPLAIN " + sql);
    if (!explain.valid()) {
        lines.push_back("error: " + sql);
        return lines;
    }
    int index = 1;
    for (const auto& value : binds) {
        explain.bind(index++, value);
    }
    while (explain.step() == Step::Row) {
        lines.push_back(explain.text(0));
    }
    return lines;
}

} // namespace runtime
