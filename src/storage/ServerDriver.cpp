// Record files on a PostgreSQL server through libpq: the connection, its statements and transactions,
// and creating, checking and repairing a file's table, keys and summary.
#include "storage/ServerDriver.h"

#include "storage/Database.h"
#include "storage/KeyedFile.h"
#include "storage/SqlCodec.h"
#include "storage/Statement.h"

#include <charconv>
#include <libpq-fe.h>
#include <optional>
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

} // namespace

ServerConnection::~ServerConnection() {
    if (conn) {
        PQfinish(conn);
    }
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

bool ServerConnection::retryable(bool reads) const {
    if (transaction || !conn || PQstatus(conn) != CONNECTION_BAD) {
        return false;
    }
    return reads || state == "57P01" || state == "57P02" || state == "57P03";
}

StorageResult ServerConnection::lockWait() {
    const std::string sql =
        "SET lock_timeout = " + std::to_string(std::max<std::int64_t>(1, Database::instance().lockWait()));
    PGresult* result = PQexec(conn, sql.c_str());
    const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
    const StorageResult code = done ? StorageResult{} : fail(result);
    PQclear(result);
    return code;
}

StorageResult ServerConnection::connect() {
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        return {};
    }
    if (transaction) {
        return failWith("08006", "The connection to the server was lost during a change; it was not made");
    }
    if (conn) {
        PQfinish(conn);
        conn = nullptr;
    }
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
    std::vector<const char*> values = {"tovask", "10", "10000", "10", "5", "3"};
    bool password = false;
    for (auto* option = options; option->keyword; ++option) {
        if (!option->val) {
            continue;
        }
        if (std::string_view(option->keyword) == "password") {
            password = true;
        }
        keywords.push_back(option->keyword);
        values.push_back(option->val);
    }
    if (password) {
        PQconninfoFree(options);
        return failWith("", std::string(ConnectionFile) +
                                " holds a password. Remove it: the server's own authentication "
                                "(~/.pgpass, peer or certificates) is used");
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn = PQconnectdbParams(keywords.data(), values.data(), 0);
    PQconninfoFree(options);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string why = PQerrorMessage(conn);
        PQfinish(conn);
        conn = nullptr;
        return failWith("08001", "Cannot connect to the server: " + why);
    }
    ++epoch;
    named = 0;
    for (const char* setting : {"SET client_encoding = 'UTF8'", "SET standard_conforming_strings = on",
                                "SET client_min_messages = warning"}) {
        PGresult* result = PQexec(conn, setting);
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        const StorageResult code = done ? StorageResult{} : fail(result);
        PQclear(result);
        if (code) {
            return code;
        }
    }
    return lockWait();
}

namespace {

// A statement prepared on the server under a name of its own, prepared again when the connection is
// made again. Its rows come back whole: every read of this layer is a page or a single record.
class ServerStatement : public PreparedStatement {
public:
    ServerStatement(std::shared_ptr<ServerConnection> connection, const std::string& sql)
        : m_connection(std::move(connection)) {
        m_sql = numberedPlaceholders(sql, m_parameters);
        m_values.resize(static_cast<std::size_t>(m_parameters));
        m_reads = (m_sql.starts_with("SELECT ") || m_sql.starts_with("EXPLAIN ")) &&
                  m_sql.find(" FOR UPDATE") == std::string::npos;
    }
    ~ServerStatement() override {
        PQclear(m_result);
        // Statements prepared on a connection go with it; one kept open is closed on the server.
        if (!m_name.empty() && m_connection->conn && m_connection->epoch == m_epoch &&
            PQstatus(m_connection->conn) == CONNECTION_OK && !m_connection->transaction) {
            PQclear(PQexec(m_connection->conn, ("DEALLOCATE " + m_name).c_str()));
        }
    }

    // Prepared on the server at its first run, so that a statement made while the server was away
    // works once it is back; what goes wrong shows when it runs.
    bool valid() const override { return true; }
    void bind(int index, const FieldValue& value) override {
        auto& slot = m_values.at(static_cast<std::size_t>(index - 1));
        slot = std::holds_alternative<std::int64_t>(value) ? std::to_string(std::get<std::int64_t>(value))
                                                           : std::get<std::string>(value);
    }
    Step step() override {
        if (!m_result) {
            if (run()) {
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
    std::string text(int column) const override {
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }
    std::int64_t changes() const override { return m_changes; }

private:
    StorageResult prepare() {
        auto& connection = *m_connection;
        if (const auto failed = connection.connect()) {
            return failed;
        }
        m_name = "tovask_" + std::to_string(++connection.named);
        PGresult* result = PQprepare(connection.conn, m_name.c_str(), m_sql.c_str(), m_parameters, nullptr);
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        const StorageResult code = done ? StorageResult{} : connection.fail(result);
        PQclear(result);
        if (code) {
            m_name.clear();
            return code;
        }
        m_epoch = connection.epoch;
        return {};
    }
    // A connection that the server ended while it lay idle (a restart) is found out only by the next
    // statement: that statement is run again on a new connection, once, when it cannot have been
    // done (the server said it ended the session first, or the statement only reads) and no
    // transaction was lost with the connection.
    StorageResult run() {
        const StorageResult failed = runOnce();
        if (!failed || !m_connection->retryable(m_reads)) {
            return failed;
        }
        Database::instance().clearError();
        return runOnce();
    }
    StorageResult runOnce() {
        auto& connection = *m_connection;
        if (const auto failed = connection.connect()) {
            return failed;
        }
        if (m_epoch != connection.epoch || m_name.empty()) {
            if (const auto failed = prepare()) {
                return failed;
            }
        }
        std::vector<const char*> values;
        values.reserve(m_values.size());
        for (const auto& value : m_values) {
            values.push_back(value ? value->c_str() : nullptr);
        }
        m_result = PQexecPrepared(connection.conn, m_name.c_str(), m_parameters, values.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(m_result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const StorageResult code = connection.fail(m_result);
            PQclear(m_result);
            m_result = nullptr;
            return code;
        }
        const char* affected = PQcmdTuples(m_result);
        m_changes = 0;
        std::from_chars(affected, affected + std::char_traits<char>::length(affected), m_changes);
        m_row = -1;
        return {};
    }

    std::shared_ptr<ServerConnection> m_connection;
    std::string m_sql;
    bool m_reads = false; // the statement changes nothing
    int m_parameters = 0;
    std::vector<std::optional<std::string>> m_values;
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
    const std::string text(sql);
    const auto once = [&] {
        if (const auto failed = connection.connect()) {
            return failed;
        }
        PGresult* result = PQexec(connection.conn, text.c_str());
        const auto status = PQresultStatus(result);
        const StorageResult code =
            status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? StorageResult{} : connection.fail(result);
        PQclear(result);
        return code;
    };
    const StorageResult failed = once();
    // As for a statement: a BEGIN, a SET or a read on a connection that the server ended meanwhile.
    const bool harmless = text == "BEGIN" || text.starts_with("SET ") || text.starts_with("SELECT ");
    if (!failed || !connection.retryable(harmless)) {
        return failed;
    }
    Database::instance().clearError();
    return once();
}

StorageResult ServerDriver::begin() {
    if (const auto failed = execute("BEGIN")) {
        return failed;
    }
    m_connection->transaction = true;
    return {};
}

// A transaction that an error has cancelled on the server answers COMMIT with a rollback: that is a
// failure, never a change made.
StorageResult ServerDriver::commit() {
    auto& connection = *m_connection;
    if (connection.conn && PQtransactionStatus(connection.conn) == PQTRANS_INERROR) {
        // What the user is told is the cancelled change; the rollback's own error would hide it.
        (void)rollback();
        return connection.failWith("25P02", "The change was cancelled by an earlier error");
    }
    if (const auto failed = connection.connect()) {
        connection.transaction = false;
        return failed;
    }
    PGresult* result = PQexec(connection.conn, "COMMIT");
    StorageResult code;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        code = connection.fail(result);
    } else if (std::string_view(PQcmdStatus(result)) != "COMMIT") {
        code = connection.failWith("40000", "The server rolled the change back");
    }
    PQclear(result);
    connection.transaction = false;
    return code;
}

// A connection that is lost takes its transaction with it: the server rolls it back itself.
StorageResult ServerDriver::rollback() {
    auto& connection = *m_connection;
    connection.transaction = false;
    if (!connection.conn || PQstatus(connection.conn) != CONNECTION_OK) {
        return {};
    }
    PGresult* result = PQexec(connection.conn, "ROLLBACK");
    const StorageResult code = PQresultStatus(result) == PGRES_COMMAND_OK ? StorageResult{} : connection.fail(result);
    PQclear(result);
    return code;
}

bool ServerDriver::inTransaction() const {
    return m_connection->transaction;
}

// A lock wait the server refuses is recorded as the layer's error; the session keeps its former one.
void ServerDriver::lockWaitChanged() {
    if (m_connection->conn && PQstatus(m_connection->conn) == CONNECTION_OK) {
        (void)m_connection->lockWait();
    }
}

std::string serverName(std::string_view layoutName) {
    std::string lower(layoutName);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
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
