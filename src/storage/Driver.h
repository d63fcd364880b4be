// SPDX-License-Identifier: GPL-3.0-or-later
// What the keyed files and views need of a database engine, so that they work the same whether the
// data folder keeps its files itself (SQLite, the default) or names a server that keeps them
// (PostgreSQL). Only the drivers know their engine; everything above them speaks this interface.
//
// SQL text given to a driver is built by the storage layer from the record layouts only, never from a
// user's input: every value goes in as a bound parameter, written `?`.
#pragma once

#include "core/Picture.h"
#include "storage/FileIdentity.h"
#include "storage/RecordLayout.h"
#include "storage/StorageError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

class IntegrityCheck;
class KeyedFile;

// What stepping a statement gives: a row, the end, or a failure, whose error the statement's fail()
// records. Each driver maps its engine's own result codes onto these.
enum class Step { Row, Done, Failed };

class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    virtual bool valid() const = 0;
    virtual void bind(int index, const FieldValue& value) = 0; // 1-based
    virtual Step step() = 0;
    // Records the error that stopped the statement (its prepare, or its last step that failed) as the
    // layer's error, and returns its number.
    virtual StorageResult fail() = 0;
    virtual void reset() = 0; // ready to run again, its values cleared
    // A read whose run, with the values bound now, goes with the engine's next round trip, so that its
    // step costs none of its own when it comes before any change and with the same values. An engine
    // with no round trips runs it when it is stepped.
    virtual void sendAhead() {}
    // Planned at each run for the values bound then, where the engine keeps one plan for any values: a
    // statement whose best plan depends on them (a filter's, a find's). An engine that always plans
    // with the values has nothing to do.
    virtual void planWithValues() {}
    virtual int columnCount() const = 0;
    virtual bool isNull(int column) const = 0;
    virtual bool isInteger(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    // The column's text without a copy where the engine allows it, valid until the next step or reset.
    virtual std::string_view textView(int column) const {
        if (m_texts.size() <= static_cast<std::size_t>(column)) {
            m_texts.resize(static_cast<std::size_t>(column) + 1);
        }
        return m_texts[static_cast<std::size_t>(column)] = text(column);
    }
    // Integers as integers, everything else as text.
    virtual FieldValue value(int column) const {
        if (isInteger(column)) {
            return std::int64_t{integer(column)};
        }
        return text(column);
    }
    // A record's every field is read in turn: the column's value and true, or false when it is null,
    // in one call each rather than two.
    virtual bool textOrNull(int column, std::string_view& text) const {
        if (isNull(column)) {
            return false;
        }
        text = textView(column);
        return true;
    }
    virtual bool integerOrNull(int column, std::int64_t& value) const {
        if (isNull(column)) {
            return false;
        }
        value = integer(column);
        return true;
    }
    virtual std::int64_t changes() const = 0; // the records the statement last added, changed or removed

private:
    mutable std::vector<std::string> m_texts; // textView()'s copies
};

// One statement of a seek on a key: the condition on the key's columns and the values bound to it.
struct KeyCondition {
    std::string where;
    std::vector<FieldValue> binds;
};

// Why a file opened for writing can only be read: the disk it is on is mounted read-only, the file
// may not be written, or its folder may not (the engine makes its journal beside the file); or the
// server lets the login read the file but not change it.
enum class ReadOnlyCause { Writable, Mount, File, Folder, Login };

// A record file as one engine keeps it: finding, opening, creating and checking it, and the few
// statements whose form differs from engine to engine.
class FileStore {
public:
    virtual ~FileStore() = default;
    virtual bool exists() = 0;
    // After an open: why the file, asked to be written, was opened read-only; Writable when it was not.
    virtual ReadOnlyCause readOnly() const { return ReadOnlyCause::Writable; }
    // The journals found beside the file at its open that were not its own, moved aside since the
    // last call.
    virtual std::vector<SetAside> takeSetAside() { return {}; }
    // A read of the whole file is under way (an export): the engine may map the file and keep more of
    // it in memory meanwhile; off, its reads are as they were.
    virtual void longRead(bool) {}
    // Attaches the file and checks it against the layout: no error; InvalidKeyFile with the file left
    // open so that its keys can be rebuilt; or another error with nothing left attached. A file refused
    // is left exactly as it was.
    virtual StorageResult open(int accessMode) = 0;
    virtual StorageResult create() = 0; // a new empty file; access denied when the file is there already
    virtual StorageResult
    rebuildKeys() = 0;                 // keys, record positions and summary made again, in a transaction of its own
    virtual StorageResult close() = 0; // the file let go of, even when the engine reports an error
    // The statement that adds a record: the fields bound from 1 in layout order; its one row is the
    // new record's position, above every position ever given in the file.
    virtual std::string insertSql() const = 0;
    // Removes the records whose field lies between low and high inside the caller's transaction,
    // keeping the summary true.
    virtual StorageResult eraseRange(int field, const FieldValue& low, const FieldValue& high,
                                     std::int64_t& removed) = 0;
    // Many records about to be added in one transaction (on), or done (off): an engine may keep more of
    // the file's pages in memory meanwhile. Only a matter of speed.
    virtual void bulk(bool) {}
    // The engine's check of the file, started beside the program's work (done runs on the program's
    // thread when its outcome is known); null for an engine that keeps its files' integrity itself.
    virtual std::shared_ptr<IntegrityCheck> check(std::function<void()>) { return nullptr; }

    // The find index: an index of the substrings of the file's text fields, kept by the engine as the
    // records change. findCandidates gives the statement that selects the positions of the records
    // whose text fields may hold a text (in lower case; the engine's index may fold more than ASCII,
    // so the caller checks each candidate); nullopt when the file has no such index or the text is
    // too short for it, and the caller scans.
    virtual std::optional<KeyCondition> findCandidates(const std::string&) const { return std::nullopt; }
    // The file opened for writing without its find index, which buildFindIndex() would make.
    virtual bool findIndexMissing() const { return false; }
    virtual StorageResult buildFindIndex() { return {}; }
};

class Driver {
public:
    virtual ~Driver() = default;

    virtual std::unique_ptr<PreparedStatement> prepare(const std::string& sql) = 0;
    // SQL that takes no values (schema statements, settings).
    virtual StorageResult execute(std::string_view sql) = 0;
    // Write transactions that never wait for a lock halfway through a change.
    virtual StorageResult begin() = 0;
    virtual StorageResult commit() = 0;
    virtual StorageResult rollback() = 0;
    virtual bool inTransaction() const = 0;
    virtual void lockWaitChanged() {}

    // Whether the file the engine has open is still the one under its name: FileReplaced, with the file
    // named in the error, once another program has removed it or put another file in its place. An
    // engine whose files have no names in a folder always finds them there.
    virtual StorageResult stillThere(const RecordLayout&) { return {}; }

    // The files ("LOG") to which another connection (another station, another program) has committed
    // a change since this was last asked, or since the file attached; the connection's own commits do
    // not count. Asked between statements, outside a transaction; it never waits, and costs no read of
    // a file that did not change. An engine that cannot tell names none, and its lists show the
    // others' changes as they read.
    virtual std::vector<std::string> changedElsewhere() { return {}; }

    // Where the engine keeps a file, as its user finds it ("LOG.sqlite").
    virtual std::string location(const RecordLayout& file) const = 0;
    // A name of the layouts' (a table, a column: "LOG", "DATE_COMPLETED") as the engine's SQL writes it:
    // quoted as the layout spells it, unless the engine spells its names otherwise.
    virtual std::string name(std::string_view layoutName) const;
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
    // A column as a view's filter writes it when the list's order cannot seek by the filter's test: the
    // page is then read in that order, each row tested, which stops once the page is full, rather than
    // searched by the test's own index and sorted whole. As it is by default, for a planner that weighs
    // the table's statistics itself.
    virtual std::string unsought(const std::string& column) const { return column; }
    // Whether the engine joins in the order a statement writes after a CROSS JOIN and takes its plan from
    // the columns written unsought: a view may then walk a bounded stretch of its order before it searches
    // a filter's own index.
    virtual bool steeredByWriting() const { return false; }
    // Whether reads sent ahead in a transaction go with its COMMIT's round trip (a list's reads of the
    // record a form writes): then a change waited for by a list is a transaction of its own.
    virtual bool answersWithCommit() const { return false; }
    // The statements, run in turn until a page is full, that read the records whose key lies beyond
    // values in the order of the key's columns: the columns compared as one row by op (">", ">=", "<",
    // "<="), each statement a search on the key's index. Each statement binds some of the values, as
    // they are given: a view asks once for each kind of seek and binds the values of each seek itself.
    virtual std::vector<KeyCondition> seek(const std::vector<std::string>& columns,
                                           const std::vector<FieldValue>& values, const std::string& op) const = 0;
    // The condition that a text column holds the text bound to it (given in lower case), the case of
    // ASCII letters ignored as the keys compare them.
    virtual std::string contains(const std::string& column) const = 0;
    // The condition that a text column matches the LIKE pattern bound to it (given in lower case, '!' its
    // escape), the case of ASCII letters ignored: a filter's test of every record it reads.
    virtual std::string matches(const std::string& column) const { return "lower(" + column + ") LIKE ? ESCAPE '!'"; }
    // The FROM of a read of the file's table (as P) over a set of candidate positions (source, selecting
    // them "AS found"): the engine reads the candidates first and each record by its position, whatever
    // it guesses of them (a plan made for any text would walk the key instead, testing every record).
    virtual std::string fromCandidates(const std::string& source, const std::string& table) const = 0;
    // The statement selecting, for each row of outer (a table and its alias) that meets outerWhere, the
    // rows of from (another) that on links to it, found through from's index: the engine reads outer
    // first, whatever it guesses of outerWhere. select names what each gives, "AS found".
    virtual std::string linked(const std::string& outer, const std::string& outerWhere, const std::string& select,
                               const std::string& from, const std::string& on) const = 0;
    // The engine's plan for a statement, a line for each step of it.
    virtual std::vector<std::string> plan(const std::string& sql, const std::vector<FieldValue>& binds) = 0;

    virtual std::unique_ptr<FileStore> store(KeyedFile& file) = 0;
};

// The name of a file's table of the highest record position given so far.
std::string positionTable(const RecordLayout& layout); // <name>_POSITION

} // namespace runtime
