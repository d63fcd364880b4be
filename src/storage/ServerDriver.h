// The log on a PostgreSQL server: a data folder whose tovask.conninfo names the server keeps each
// record file there as a table of the same name, with its keys as indexes, its record positions as
// an identity column and its summary kept by triggers. Several stations share it safely.
#pragma once

#include "storage/Driver.h"

#include <memory>
#include <string>
#include <string_view>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace runtime {

// The connection, shared by the driver and every statement prepared on it.
struct ServerConnection {
    explicit ServerConnection(std::string connectionText) : text(std::move(connectionText)) {}
    ~ServerConnection();
    // Connected, connecting first if need be; else the error, recorded. A connection lost in a
    // transaction stays lost until the transaction is rolled back, so that nothing of it is taken
    // for done.
    StorageResult connect();
    // Records the failure of a call on the connection; returns the layer's number for it.
    StorageResult fail(const PGresult* result);
    StorageResult failWith(std::string state, std::string message);
    StorageResult lockWait(); // the session's lock_timeout set to the storage's lock wait
    // Whether a statement that has just failed may be run again on a new connection: the server
    // ended this one, no transaction was lost with it, and the statement cannot have been done.
    bool retryable(bool reads) const;

    std::string text;
    PGconn* conn = nullptr;
    int epoch = 0; // changes with each new connection, so that statements are prepared again
    int named = 0; // statements named so far on this connection
    bool transaction = false;
    std::string state;   // the SQLSTATE of the last failure ("" when the server gave none)
    std::string message; // and its text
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

    std::string location(const RecordLayout& file) const override { return file.name; } // its table
    std::string name(std::string_view layoutName) const override; // in lower case, as SQL unquoted writes it
    std::string object(const RecordLayout& file, const std::string& table) const override;
    std::string positionColumn() const override;
    std::string lockForChange() const override { return " FOR UPDATE"; }
    std::string endCondition(const std::string&, const FieldSpec*, bool) const override { return {}; }
    std::vector<KeyCondition> seek(const std::vector<std::string>& columns, const std::vector<FieldValue>& values,
                                   const std::string& op) const override;
    std::vector<std::string> plan(const std::string& sql, const std::vector<FieldValue>& binds) override;
    std::unique_ptr<FileStore> store(KeyedFile& file) override;

private:
    std::shared_ptr<ServerConnection> m_connection;
};

// The column of record positions on the server.
inline constexpr const char* ServerPositionColumn = "RECORD_POSITION";

// A layout's name as the server's catalogue holds it: in lower case, the case PostgreSQL folds a name
// written without quotes to, so that SQL names the server's tables and columns as plainly as the
// embedded files' ("SELECT vendor FROM log" on the one, "SELECT VENDOR FROM LOG" on the other).
std::string serverName(std::string_view layoutName);

} // namespace runtime
