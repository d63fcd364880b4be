// SPDX-License-Identifier: GPL-3.0-or-later
// A record file as the embedded engine keeps it: a database file of its own, attached to the
// process's connection under the file's name, with its keys as indexes and its summary and its
// highest record position kept by triggers.
#pragma once

#include "storage/Driver.h"
#include "storage/Summary.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

class SqliteStore : public FileStore {
public:
    explicit SqliteStore(KeyedFile& file);
    ~SqliteStore() override;

    bool exists() override;
    ReadOnlyCause readOnly() const override { return m_readOnly; }
    std::vector<SetAside> takeSetAside() override { return std::exchange(m_setAside, {}); }
    void longRead(bool on) override;
    StorageResult open(int accessMode) override;
    StorageResult create() override;
    StorageResult rebuildKeys() override;
    StorageResult close() override;
    std::string insertSql() const override;
    StorageResult eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) override;
    void bulk(bool on) override;
    std::shared_ptr<IntegrityCheck> check(std::function<void()> done) override;
    std::optional<KeyCondition> findCandidates(const std::string& lowered) const override;
    bool findIndexMissing() const override;
    StorageResult buildFindIndex() override;

private:
    // The events whose row triggers keep the summary.
    static constexpr const char* SummaryEvents[] = {"INSERT", "DELETE", "UPDATE"};
    static std::string collation(const FieldSpec& field); // of a column and its index

    std::string path() const;
    // Before the file is attached: stray journals moved aside, and whether it can be written at all.
    void prepareOpen();
    ReadOnlyCause writable() const;
    // After an open: a file opened for writing is watched for being removed or replaced; a file refused
    // leaves none of the side files its open made.
    void watchOpened();
    void removeSideFilesMade(const std::vector<bool>& present);
    std::vector<bool> sideFilesPresent() const;
    StorageResult attach(const std::string& file, bool create, bool readOnly);
    StorageResult detach();
    StorageResult verifySchema();
    StorageResult verifyKeys();
    StorageResult verifyTriggers();
    std::optional<bool> countsBytes();
    StorageResult build();
    StorageResult settle();
    std::string tableDefinition(const std::string& name) const;
    StorageResult remakeTable(std::int64_t& entries); // entries: how many records it made again
    std::string createIndexSql(const KeySpec& key) const;
    StorageResult createSummary();
    StorageResult createPositions();
    std::string summaryTriggerSql(const std::string& event) const;
    // The figures of the records a purge removed: the whole file's, each value's of the summary field, and
    // each group's.
    struct Share {
        std::vector<std::int64_t> whole;
        std::map<FieldValue, std::vector<std::int64_t>> byValue;
        std::map<std::vector<FieldValue>, std::vector<std::int64_t>> byGroup; // by the values of the groups' keys
    };
    StorageResult takeOutShare(int field, const FieldValue& low, const FieldValue& high, const Share& share);
    std::string rangeWhere(int field) const;
    // The find index: an FTS5 table of the trigrams of the text fields, over the file's own table
    // (external content), kept by row triggers.
    static constexpr const char* FindEvents[] = {"INSERT", "DELETE", "UPDATE"};
    std::string findTable() const; // <name>_FIND
    std::vector<const FieldSpec*> findFields() const;
    std::string findTriggerSql(const std::string& event) const;
    StorageResult checkFindIndex();
    StorageResult createFindIndex(bool report); // report: the progress of its fill

    KeyedFile& m_file;
    const RecordLayout& m_layout;
    const Summary m_summary;
    const std::string m_schema; // "LOG"
    const std::string m_table;  // "LOG"."LOG"
    bool m_attached = false;
    bool m_findIndex = false;      // the find index is there, with its triggers
    bool m_openedReadOnly = false; // opened to be read only
    bool m_groupsMissing = false;  // the summary's groups, in a file made before it had them
    bool m_immutable = false;      // read as it stands: no journal, no locks (a file nobody can write)
    ReadOnlyCause m_readOnly = ReadOnlyCause::Writable;
    std::vector<SetAside> m_setAside;
    std::vector<std::string> m_readSettings; // the mmap and cache sizes a long read set aside
};

} // namespace runtime
