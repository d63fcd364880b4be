// What the keyed files and views need of a database engine, so that they work the same whether the
// data folder keeps its files itself (SQLite, the default) or names a server that keeps them
// (PostgreSQL). Only the drivers know their engine; everything above them speaks this interface.
//
// SQL text given to a driver is built by the storage layer from the record layouts only, never from a
// user's input: every value goes in as a bound parameter, written `?`.
#pragma once

#include "core/Picture.h"
#include "storage/RecordLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

class KeyedFile;

// What stepping a statement gives: a row, the end, or any other number for an error, which the
// driver's failFromEngine() turns into the layer's error.
namespace step {
constexpr int Row = 100;
constexpr int Done = 101;
} // namespace step

// What the engine did for a statement: virtual-machine steps, rows stepped in full scans, sorts
// (where the engine counts them), and the rows given.
struct StepStats {
    std::int64_t vmSteps = 0;
    std::int64_t fullScanSteps = 0;
    std::int64_t sorts = 0;
    std::int64_t rows = 0;
    StepStats& operator+=(const StepStats& other);
};

class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    virtual bool valid() const = 0;
    virtual int prepareResult() const = 0;
    virtual void bind(int index, const FieldValue& value) = 0; // 1-based
    virtual int step() = 0;
    virtual void reset() = 0; // ready to run again, its values cleared
    virtual int columnCount() const = 0;
    virtual bool isNull(int column) const = 0;
    virtual bool isInteger(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::int64_t changes() const = 0; // the records the statement last added, changed or removed
    virtual StepStats takeStats() = 0;
};

// A record file as one engine keeps it: finding, opening, creating and checking it, and the few
// statements whose form differs from engine to engine.
class FileStore {
public:
    virtual ~FileStore() = default;
    virtual bool exists() = 0;
    // Attaches the file and checks it against the layout: 0; InvalidKeyFile with the file left open
    // so that its keys can be rebuilt; or another error with nothing left attached. A file refused is
    // left exactly as it was.
    virtual int open(int accessMode) = 0;
    virtual int create() = 0;      // a new empty file; access denied when the file is there already
    virtual int rebuildKeys() = 0; // keys, record positions and summary made again, in a transaction of its own
    virtual void close() = 0;
    // The statement that adds a record: the fields bound from 1 in layout order; its one row is the
    // new record's position, above every position ever given in the file.
    virtual std::string insertSql() const = 0;
    // Removes the records whose field lies between low and high inside the caller's transaction,
    // keeping the summary true.
    virtual int eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) = 0;
};

class Driver {
public:
    virtual ~Driver() = default;

    virtual std::unique_ptr<PreparedStatement> prepare(const std::string& sql) = 0;
    // SQL that takes no values (schema statements, settings). 0 or an error number.
    virtual int execute(std::string_view sql) = 0;
    // Write transactions that never wait for a lock halfway through a change.
    virtual int begin() = 0;
    virtual int commit() = 0;
    virtual int rollback() = 0;
    virtual bool inTransaction() const = 0;
    // Records the engine's error behind a failed step (or prepare) and returns the layer's number.
    virtual int failFromEngine(int rc) = 0;
    virtual void lockWaitChanged() {}

    // A table of a file's as SQL names it ("LOG" itself, "LOG_SUMMARY").
    virtual std::string object(const RecordLayout& file, const std::string& table) const = 0;
    // The column that holds each record's position.
    virtual std::string positionColumn() const = 0;
    // Added to the read of a record that is about to be changed or removed inside a transaction, so
    // that nobody changes it in between.
    virtual std::string lockForChange() const = 0;
    // The condition that starts a read at either end of a key whose first column is column (field
    // null: the record position); empty when the engine needs none to seek on the key.
    virtual std::string endCondition(const std::string& column, const FieldSpec* field, bool forward) const = 0;
    // Whether the engine seeks on an index by a comparison of its columns as one row, (a, b) > (?, ?).
    virtual bool rowValueSeeks() const = 0;
    // The engine's plan for a statement, a line for each step of it.
    virtual std::vector<std::string> plan(const std::string& sql, const std::vector<FieldValue>& binds) = 0;

    virtual std::unique_ptr<FileStore> store(KeyedFile& file) = 0;
};

// The names of a file's own tables beside its records.
std::string positionTable(const RecordLayout& layout);  // <name>_POSITION
std::string summaryTable(const RecordLayout& layout);   // <name>_SUMMARY
std::string summaryByTable(const RecordLayout& layout); // <name>_SUMMARY_BY_<field>; empty without a summary field
// A summary's expression over a record: "{}" stands for the record.
std::string summaryOver(std::string expression, const std::string& row);

} // namespace runtime
