// SPDX-License-Identifier: GPL-3.0-or-later
// The log on a PostgreSQL server: a data folder whose tovask.conninfo names the server keeps each
// record file there as a table of the same name, with its keys as indexes, its record positions as
// an identity column and its summary kept by triggers. Several stations share it safely.
#pragma once

#include "core/Wait.h"
#include "storage/Driver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace runtime {

// The connection, shared by the driver and every statement prepared on it. Every round trip goes
// through exchange(): the request is sent and its reply read without blocking, and the socket is
// waited for as a yield of the running thread, bounded by the session's statement timeout and
// cancellable by the user. A wait that ends asks the server to cancel; a server that does not answer
// that either loses the connection, and the next operation connects again.
struct ServerConnection {
    explicit ServerConnection(std::string connectionText) : text(std::move(connectionText)) {}
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // What one round trip gave: its last result, or the first that failed (null when the connection
    // went before any came), and how the wait for it ended.
    struct Reply {
        Reply() = default;
        Reply(Reply&& other) noexcept;
        Reply& operator=(Reply&&) = delete;
        ~Reply();
        PGresult* take() { return std::exchange(result, nullptr); }

        PGresult* result = nullptr;
        WaitEnd end = WaitEnd::Ready;
        bool refused = false; // another round trip was under way on the connection
    };
    // A transaction whose end was not seen: its id, the server's process that ran it, and the
    // timeline and position of the server's log as it began ("" on a standby).
    struct Unsettled {
        std::string xid;
        int backend = 0;
        std::string timeline;
        std::string wal;
    };
    enum class Outcome { Made, NotMade, Unknown };

    // Connected, connecting first if need be; else the error, recorded. A connection lost in a
    // transaction stays lost until the transaction is rolled back, so that nothing of it is taken
    // for done.
    StorageResult connect();
    // Connected, and outside a transaction its settings brought up to date and the statements closed
    // meanwhile closed on the server.
    StorageResult ready();
    // One round trip: send() puts the request on its way (one of libpq's PQsend calls).
    Reply exchange(const std::function<int(PGconn*)>& send);
    // Several requests in one round trip, in libpq's pipeline mode, and a reply for each in turn. A
    // request that ends its group is followed by a sync: a failure passes over the rest of its group
    // only, never the groups after it.
    struct Request {
        std::function<int(PGconn*)> send;
        bool endsGroup = true;
    };
    std::vector<Reply> exchange(const std::vector<Request>& requests);
    // A read sent ahead: its requests go before those of the next round trip's, and its replies come
    // back to it.
    struct AheadRead {
        virtual ~AheadRead() = default;
        virtual void addRequests(std::vector<Request>& requests) = 0;
        virtual void takeReplies(std::vector<Reply>& replies, std::size_t first) = 0;
    };
    // The reads sent ahead, their requests added to a round trip's (unless one is under way): where each
    // read's first request lies; then their replies handed back to them.
    std::vector<std::size_t> addAhead(std::vector<Request>& requests);
    void takeAhead(std::vector<Reply>& replies, const std::vector<std::size_t>& at);
    // The statements closed here meanwhile, to be closed on the server before the requests given,
    // in the same round trip: outside a transaction only, so that a failure there never cancels one.
    void closeUnused(std::vector<Request>& requests, std::vector<std::string>& closing);
    // No error when the reply is a result; else its failure, recorded.
    StorageResult check(const Reply& reply);
    // SQL with values bound, one statement: its result in rows when asked for.
    StorageResult run(const char* sql, const std::vector<std::string>& values, PGresult** rows = nullptr);

    // A transaction's BEGIN goes with its first statement, in the same round trip, and an empty one's
    // with its COMMIT: begin() only connects and asks after an earlier commit whose answer was lost.
    StorageResult begin();
    // The BEGIN and the taking of the transaction's id, to go before a statement; their answers.
    void addBegin(std::vector<Request>& requests);
    StorageResult takeBegin(std::vector<Reply>& replies, std::size_t first);
    // The BEGIN on its own, before a statement that cannot go in a pipeline.
    StorageResult sendBegin();
    // A transaction whose BEGIN went in a round trip that found the connection ended by the server, or
    // closed at once, had nothing done and nothing committed: it is begun again on a new connection.
    bool beginAgain();
    // A commit whose answer is lost is asked after on a new connection: done, not done, or not known
    // yet (then kept, and asked after again before the next transaction begins).
    StorageResult commit();
    StorageResult rollback();
    Outcome settle(const Unsettled& change);

    // Records the failure of a call on the connection; returns the layer's number for it.
    StorageResult fail(const PGresult* result);
    StorageResult failWith(std::string state, std::string message);
    StorageResult lockWait(); // the session's lock_timeout set to the storage's lock wait
    // Whether a statement that has just failed may be run again on a new connection: the server
    // ended this one, or it was found closed at once, no transaction was lost with it, and the
    // statement cannot have been done.
    bool retryable(bool reads) const;
    void drop(); // the connection given up on
    void endSession(const Unsettled& change, std::int64_t wait);

    std::string text;
    PGconn* conn = nullptr;
    int epoch = 0; // changes with each new connection, so that statements are prepared again
    int named = 0; // statements named so far on this connection
    bool transaction = false;
    bool beginPending = false; // the transaction's BEGIN not sent yet: the server is outside it still
    std::string xid;           // the transaction's id, taken as it began
    std::string xidTimeline;   // and where the server's log stood then
    std::string xidWal;
    int backend = 0;        // the server's process of this connection
    std::int64_t bound = 0; // the session's statement timeout in ms, 0 for none
    std::int64_t connectLimit = 0;
    bool lockWaitStale = false;         // the lock wait changed since it was last set
    std::vector<std::string> unused;    // statements closed here, still prepared on the server
    std::vector<AheadRead*> ahead;      // reads to go with the next round trip
    std::vector<AheadRead*> aheadSent;  // and those on their way, null for one closed meanwhile
    std::uint64_t changesMade = 0;      // the changes this connection began: a read sent ahead is as of none after it
    std::optional<Unsettled> abandoned; // a transaction lost with its connection
    std::optional<Unsettled> unknown;   // a commit whose answer was lost, its outcome not known yet
    bool busy = false;                  // a round trip under way
    bool lostAtOnce = false;            // the last round trip found the connection closed at once
    std::string state;                  // the SQLSTATE of the last failure ("" when the server gave none)
    std::string message;                // and its text

private:
    StorageResult commitEmpty();
    WaitEnd flush(Wait& wait);
    WaitEnd finish(Wait& wait, Reply& reply);
    void giveUp(const std::function<WaitEnd(Wait&)>& drain);
    std::string waitText(WaitEnd end) const;
};

class ServerDriver : public Driver {
public:
    explicit ServerDriver(std::string connectionText);

    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override;
    StorageResult execute(std::string_view sql) override;
    StorageResult begin() override;
    StorageResult commit() override;
    StorageResult rollback() override;
    bool inTransaction() const override;
    void lockWaitChanged() override;
    std::vector<std::string> changedElsewhere() override;

    std::string location(const RecordLayout& file) const override { return file.name; } // its table
    std::string name(std::string_view layoutName) const override; // in lower case, as SQL unquoted writes it
    std::string object(const RecordLayout& file, const std::string& table) const override;
    std::string positionColumn() const override;
    std::string lockForChange() const override { return " FOR UPDATE"; }
    std::string endCondition(const std::string&, const FieldSpec*, bool) const override { return {}; }
    // Under the "C" collation lower() folds ASCII letters only, as citext compares the keys.
    std::string fromCandidates(const std::string& source, const std::string& table) const override {
        return "(" + source + " OFFSET 0) AS C CROSS JOIN LATERAL (SELECT * FROM " + table + " AS R WHERE R." +
               positionColumn() + " = C.found OFFSET 0) AS P";
    }
    // A lateral subquery that is not pulled up (OFFSET 0) is a nested loop over outer's rows.
    std::string linked(const std::string& outer, const std::string& outerWhere, const std::string& select,
                       const std::string& from, const std::string& on) const override {
        return "SELECT L.found FROM " + outer + " CROSS JOIN LATERAL (SELECT " + select + " FROM " + from + " WHERE " +
               on + " OFFSET 0) AS L WHERE " + outerWhere;
    }
    bool answersWithCommit() const override { return true; }
    std::string contains(const std::string& column) const override {
        return "strpos(lower((" + column + "::text) COLLATE \"C\"), ?) > 0";
    }
    std::vector<KeyCondition> seek(const std::vector<std::string>& columns, const std::vector<FieldValue>& values,
                                   const std::string& op) const override;
    std::vector<std::string> plan(const std::string& sql, const std::vector<FieldValue>& binds) override;
    std::unique_ptr<FileStore> store(KeyedFile& file) override;

private:
    std::shared_ptr<ServerConnection> m_connection;
};

// The round trips made to the server since the program started: the benchmarks' count of what each
// action costs on a link with a delay.
std::int64_t serverRoundTrips();

// The column of record positions on the server.
inline constexpr const char* ServerPositionColumn = "RECORD_POSITION";
// The channel each file's trigger tells of a committed change on, the file's name as its payload;
// every connection listens on it.
inline constexpr const char* ServerChangeChannel = "tovask_changes";

// A layout's name as the server's catalogue holds it: in lower case, the case PostgreSQL folds a name
// written without quotes to, so that SQL names the server's tables and columns as plainly as the
// embedded files' ("SELECT vendor FROM log" on the one, "SELECT VENDOR FROM LOG" on the other).
std::string serverName(std::string_view layoutName);

} // namespace runtime
