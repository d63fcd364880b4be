// SPDX-License-Identifier: GPL-3.0-or-later
// A record file as the server keeps it: a table of the file's name with its record positions as an
// identity column, its keys as indexes and its summary kept by statement triggers.
#pragma once

#include "storage/Driver.h"
#include "storage/Statement.h"
#include "storage/Summary.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

class ServerStore : public FileStore {
public:
    ServerStore(KeyedFile& file, const Driver& driver);
    ~ServerStore() override;

    bool exists() override;
    ReadOnlyCause readOnly() const override { return m_readOnly; }
    StorageResult open(int accessMode) override;
    StorageResult create() override;
    StorageResult rebuildKeys() override;
    StorageResult close() override;
    std::string insertSql() const override;
    StorageResult eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) override;
    std::optional<KeyCondition> findCandidates(const std::string& lowered) const override;
    bool findIndexMissing() const override { return m_findMissing; }
    StorageResult buildFindIndex() override;

private:
    // The events whose statement triggers keep the summary.
    static constexpr const char* SummaryEvents[] = {"INSERT", "DELETE", "UPDATE", "TRUNCATE"};

    // An index of a key's as the file needs it: its name and its columns as the catalogue holds them.
    struct Index {
        std::string name;
        bool unique = false;
        std::vector<std::string> columns;
    };
    // What a repair has to make again: the indexes missing or altered, the summary, and only its groups
    // (a file made before the summary had them: nothing in it is damaged).
    struct Repairs {
        std::vector<Index> indexes;
        bool summary = false;
        bool groups = false;
        bool empty() const { return indexes.empty() && !summary && !groups; }
    };

    StorageResult found(bool& exists, bool& formerNames);
    StorageResult renameFormerNames();
    StorageResult waitForRepair();
    StorageResult checkPrivileges();
    StorageResult owner(const std::string& table, bool& owns, std::string& name);
    StorageResult verifySchema();
    StorageResult damage(Repairs& repairs);
    StorageResult verifyKeys(Repairs& repairs);
    StorageResult verifySummary(Repairs& repairs);
    StorageResult repair();
    StorageResult buildIndex(const Index& index, bool concurrently);
    StorageResult repairSummary();
    StorageResult makeGroups();
    StorageResult pinSearchPath();
    StorageResult makeSummaryTriggers();
    StorageResult columnsOf(const std::string& table, std::string& columns);
    StorageResult grantReaders(const std::string& table);
    std::string tableDefinition() const;
    std::vector<Index> indexes() const;
    std::string indexStatement(const Index& index, const std::string& how) const;
    std::vector<std::string> summaryTables() const;
    std::vector<std::string> summaryFigures() const;
    std::vector<std::string> summaryTriggers() const;
    std::vector<std::string> changeStatements() const;
    void addChangeTrigger();
    std::string summaryTriggerBody(const std::string& event) const;
    std::string applyRows(const std::string& rows, bool adds) const;
    std::string summaryColumns(const std::string& table) const;
    std::vector<std::string> summaryTableNames() const;
    FieldSpec keyField(std::size_t key) const;
    std::string applyGroups(const std::string& rows, bool adds) const;
    std::string repairLock() const;
    // The find index: a pg_trgm index over the text fields joined, in lower case.
    std::string findName() const;       // <name>_find
    std::string findExpression() const; // lower(a::text || chr(31) || b::text ...), "" without text
    std::string findIndexStatement(const std::string& how) const;
    StorageResult checkFindIndex(bool writing);
    StorageResult trigramsAvailable(bool& available);
    // The catalogue's rows for a check; at an open, read in the round trip that checksAhead() sent them
    // ahead with.
    std::optional<TextRows> catalogue(const std::string& sql, const std::vector<std::string>& values);
    void checkAhead(const std::string& sql, const std::vector<std::string>& values);
    void checksAhead();
    // The checks of the summary's triggers, of the change trigger and of the find index: their SQL and values.
    std::pair<std::string, std::vector<std::string>> triggersCheck() const;
    std::pair<std::string, std::vector<std::string>> changeTriggerCheck() const;
    std::pair<std::string, std::vector<std::string>> findIndexCheck() const;

    KeyedFile& m_file;
    // The checks of the open under way sent ahead, by their SQL and values.
    std::map<std::pair<std::string, std::vector<std::string>>, Statement> m_checks;
    const RecordLayout& m_layout;
    const Summary m_summary;
    bool m_attached = false;
    bool m_findIndex = false;   // there and valid
    bool m_findMissing = false; // missing, and this login may make it
    ReadOnlyCause m_readOnly = ReadOnlyCause::Writable;
};

} // namespace runtime
