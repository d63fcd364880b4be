// SPDX-License-Identifier: GPL-3.0-or-later
// A keyed record file, read and written through one record buffer. The data folder's driver keeps it:
// as its own SQLite database ("LOG" is LOG.sqlite in the working folder), or as tables on the server
// that the folder names.
#pragma once

#include "core/Threads.h"
#include "storage/Driver.h"
#include "storage/Position.h"
#include "storage/RecordLayout.h"
#include "storage/Statement.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

class View;

namespace mode {
constexpr int ReadOnly = 0x00;
constexpr int ReadWrite = 0x02;
constexpr int DenyAll = 0x10;
constexpr int DenyWrite = 0x20;
constexpr int DenyRead = 0x30;
constexpr int DenyNone = 0x40;
} // namespace mode

class KeyedFile {
public:
    // What belongs to the reader of the file rather than to the file: the record in the buffer, its
    // change detection and the place in a sequential read.
    struct Cursor {
        std::int64_t current = 0;    // row of the record last read or written, 0 when none
        bool watchNext = false;      // arm change detection on the next read
        bool watched = false;        // the current record was read with change detection armed
        std::vector<std::byte> read; // the current record as last read or written; empty when none
        int sequenceKey = -1;        // key of the sequential read; -1 record order
        bool sequenceSet = false;
        bool sequenceFromValues = false; // the next read starts at the values given to set()
        std::vector<FieldValue> sequenceValues;
        Position sequencePosition;
    };

    KeyedFile(const RecordLayout& layout, std::span<std::byte> buffer);
    ~KeyedFile();
    KeyedFile(const KeyedFile&) = delete;
    KeyedFile& operator=(const KeyedFile&) = delete;

    const RecordLayout& layout() const { return m_layout; }
    const std::string& name() const { return m_layout.name; }
    std::string path() const; // where the driver keeps it, as its user finds it ("PART.sqlite")
    std::span<std::byte> buffer() const { return m_buffer; }
    // Changes each time the file is really opened, so that views know to prepare their statements again.
    int generation() const { return m_generation; }

    // All operations give no error or an error number; Database::instance().lastError() has its text.
    StorageResult open(int accessMode); // never creates: FileNotFound when the file is not there
    StorageResult create();             // a new empty file; access denied when the file is there already
    bool exists() const;
    // The file is closed even when the engine reports an error letting it go; the error is given.
    StorageResult close();
    bool isOpen() const { return m_open; }
    // Open, but only to be read: why (the file, its folder or its disk may not be written).
    ReadOnlyCause readOnly() const { return m_readOnly; }
    // The journals found beside the file at its opens that were not its own and were moved aside.
    std::vector<SetAside> takeSetAside() { return std::exchange(m_setAside, {}); }
    // Whether the file open is still the one under its name (FileReplaced when another program has
    // removed or replaced it); checked before every commit, and by lists as they read.
    StorageResult stillThere() const;
    StorageResult rebuildKeys();
    StorageResult send(std::string_view option); // "Recover=N": wait up to N seconds for another process's lock

    StorageResult add(); // the buffer as a new record; it becomes the current record
    // Many records are about to be added in a transaction (on, before it begins), or have been (off, after
    // it ended).
    void bulk(bool on);
    // The buffer over the current record, writing only the fields that differ from the record as read,
    // so that what the record could not hold stays as stored. 33 when no record is stored at its
    // position any more; 89 when it was read with watch() and the stored record differs since.
    StorageResult put();
    StorageResult erase();                      // the current record
    StorageResult get(int key);                 // the first record whose key values equal the buffer's
    StorageResult getAt(const Position& where); // the record at a position; 33 when none is stored there
    bool isDuplicate(int key);                  // a stored record has the buffer's values in the key
    void watch() { m_cursor.watchNext = true; } // arm change detection for the next read
    Position position() const;                  // of the current record, in record order

    StorageResult setStart(int key); // sequential reads from the start of a key (-1: record order)
    StorageResult set(int key);      // sequential reads from the buffer's key values
    StorageResult next();            // 33 after the last record
    StorageResult previous();        // 33 before the first record
    std::int64_t records();          // how many records the file holds
    // The file's summaries, in the order of the layout; empty on an error.
    std::vector<std::int64_t> summary();
    // A read of the whole file is under way, or over (FileStore::longRead).
    void longRead(bool on) const;
    // The same figures over the records whose field lies between low and high, both included (record
    // form, dates as day numbers), counted by the database; empty on an error.
    std::vector<std::int64_t> summary(int field, const FieldValue& low, const FieldValue& high);
    // The same figures' read sent ahead with the engine's next round trip (a page's read): the
    // summary() after it costs the server no round trip of its own.
    void summaryAhead();
    void summaryAhead(int field, const FieldValue& low, const FieldValue& high);
    // The figures kept by group (RecordLayout::summaryKeys), for the groups whose first key lies between
    // low and high, both included, as its column holds it ("2024-03"); in the order of the keys, each
    // the keys' values and then the figures. Nothing on an error.
    struct SummaryGroup {
        std::vector<FieldValue> keys;
        std::vector<std::int64_t> figures;
    };
    std::optional<std::vector<SummaryGroup>> summaryGroups(const FieldValue& low, const FieldValue& high);
    // Removes every record whose field lies between low and high, both included, all or none: in the
    // caller's transaction, or in one of its own; removed counts the records. The file is checked first,
    // unless the caller has checked it (verify()) inside its transaction already.
    StorageResult eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed,
                             bool verified = false);

    // A file the engine's check finds damaged is read-only from then on, until it is closed: every
    // write, purge and repair of its keys gives FileDamaged, and nothing is written to it. The file is
    // checked as it opens, beside the program's work; a write waits for that check to end.
    bool damaged() const { return m_damaged; }
    const std::string& damage() const { return m_damage; } // the engine's first complaint
    void markDamaged(std::string finding);
    // Called on the program's thread as the file is found damaged.
    void setDamageHandler(std::function<void()> handler) { m_onDamage = std::move(handler); }
    // A check of the file as it is now, waited for (a cooperative thread yields): no error when it is
    // whole; FileDamaged; or the error that kept the engine from checking it.
    StorageResult verify();
    // The file may be written: the check it opened with has ended (waited for as verify() waits) and
    // has not found it damaged; else FileDamaged.
    StorageResult writable();

    // The find index (FileStore::findCandidates): the statement selecting the positions of the records
    // that may hold a text in lower case, or nullopt; and, for a file opened for writing without it,
    // the index built, with the engine's progress reported as a remake's is.
    std::optional<KeyCondition> findCandidates(const std::string& lowered) const;
    bool findIndexMissing() const;
    StorageResult buildFindIndex();

    Cursor& cursor() { return m_cursor; }
    // Counts the changes this process has made to the file, and those it has heard of from other
    // stations and programs (Database::pollChangesElsewhere), so that lists over it know to read again.
    std::uint64_t changes() const;
    // Called after each change this process makes to any file.
    static void setChangeHandler(std::function<void()> handler);

    // Plumbing for views: the schema name, the column list and the key columns.
    std::string table() const;
    std::string columns(const std::string& alias) const;

private:
    Statement& statement(const std::string& sql);
    Statement& keyLookup(int key, const std::string& select);
    std::string rangeWhere(int field) const;
    std::vector<std::int64_t> figuresOf(Statement& statement, const std::vector<FieldValue>& binds);
    Statement* summaryStatement();
    Statement* summaryStatement(int field, const FieldValue& low, const FieldValue& high,
                                std::vector<FieldValue>& binds);
    StorageResult readRow(Statement& statement);
    void remember(std::int64_t row); // the buffer becomes the current record as read
    void startSequence(int key);
    StorageResult readSequence(bool forward);
    void forgetStatements();
    void noteChange();
    Driver& driver() const;
    StorageResult written(StorageResult result); // a write the engine found damaged marks the file
    // The file's keys or indexes made again by the store, on a writable open file: its statements are
    // forgotten first, and the views' texts after.
    StorageResult remade(StorageResult (FileStore::*make)());
    void checked();

    const RecordLayout& m_layout;
    std::span<std::byte> m_buffer;
    bool m_open = false;
    ReadOnlyCause m_readOnly = ReadOnlyCause::Writable;
    std::vector<SetAside> m_setAside;
    std::unique_ptr<FileStore> m_store; // while the file is attached
    int m_generation = 0;
    std::uint64_t m_changes = 0;
    Cursor m_cursor;
    ThreadLocal<Cursor> m_cursorSlot{m_cursor, Cursor{}}; // each thread reads the file on its own
    std::map<std::string, Statement> m_statements;
    std::unique_ptr<Statement> m_insert;
    std::unique_ptr<View> m_sequence;
    int m_sequenceViewKey = -2;
    std::shared_ptr<IntegrityCheck> m_check; // the check the file opened with
    bool m_damaged = false;
    std::string m_damage;
    std::function<void()> m_onDamage;
};

} // namespace runtime
