// The default engine: each record file is a SQLite database in the data folder ("LOG" is LOG.sqlite),
// attached under its own name to the process's one connection.
#pragma once

#include "storage/Driver.h"

#include <memory>
#include <string>

struct sqlite3;

namespace runtime {

class KeyedFile;

// The connection, shared by the driver and every statement prepared on it, so that a statement
// outliving its driver is finalised before the connection closes.
struct SqliteConnection {
    SqliteConnection();
    ~SqliteConnection();
    sqlite3* db = nullptr;
    std::int64_t waitStarted = 0;
};

class SqliteDriver : public Driver {
public:
    SqliteDriver();

    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override;
    int execute(std::string_view sql) override;
    int begin() override;
    int commit() override;
    int rollback() override;
    bool inTransaction() const override;
    int failFromEngine(int rc) override;

    std::string object(const RecordLayout& file, const std::string& table) const override;
    std::string positionColumn() const override { return "rowid"; }
    std::string lockForChange() const override { return {}; } // the write transaction holds the file
    std::string endCondition(const std::string& column, const FieldSpec* field, bool forward) const override;
    bool rowValueSeeks() const override { return false; }
    std::vector<std::string> plan(const std::string& sql, const std::vector<FieldValue>& binds) override;
    std::unique_ptr<FileStore> store(KeyedFile& file) override;

    sqlite3* handle() const { return m_connection->db; } // for the benchmarks' trace of what runs

private:
    std::shared_ptr<SqliteConnection> m_connection;
};

class SqliteStore : public FileStore {
public:
    explicit SqliteStore(KeyedFile& file);
    ~SqliteStore() override;

    bool exists() override;
    int open(int accessMode) override;
    int create() override;
    int rebuildKeys() override;
    void close() override;
    std::string insertSql() const override;
    int eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) override;

private:
    std::string path() const;
    int attach(const std::string& file, bool create, bool readOnly);
    void detach();
    int verifySchema();
    int checksBytes();
    std::string tableDefinition(const std::string& name) const;
    int remakeTable();
    std::string createIndexSql(const KeySpec& key) const;
    int createSummary();
    int createPositions();
    std::string summaryTriggerSql(const std::string& event) const;
    std::string rangeWhere(int field) const;

    KeyedFile& m_file;
    const RecordLayout& m_layout;
    const std::string m_table; // "LOG"."LOG"
    bool m_attached = false;
};

} // namespace runtime
