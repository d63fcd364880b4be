// A record file as the server keeps it: a table of the file's name with its record positions as an
// identity column, its keys as indexes and its summary kept by statement triggers.
#pragma once

#include "storage/Driver.h"
#include "storage/Summary.h"

#include <string>
#include <vector>

namespace runtime {

class ServerStore : public FileStore {
public:
    explicit ServerStore(KeyedFile& file);
    ~ServerStore() override;

    bool exists() override;
    StorageResult open(int accessMode) override;
    StorageResult create() override;
    StorageResult rebuildKeys() override;
    StorageResult close() override;
    std::string insertSql() const override;
    StorageResult eraseRange(int field, const FieldValue& low, const FieldValue& high, std::int64_t& removed) override;

private:
    // The events whose statement triggers keep the summary.
    static constexpr const char* SummaryEvents[] = {"INSERT", "DELETE", "UPDATE", "TRUNCATE"};

    StorageResult found(bool& exists);
    StorageResult verifySchema();
    StorageResult verifyKeys();
    StorageResult verifySummary();
    std::string tableDefinition() const;
    std::vector<std::string> keyStatements() const;
    std::vector<std::string> summaryStatements() const;
    std::vector<std::string> changeStatements() const;
    void addChangeTrigger();
    std::string summaryTriggerBody(const std::string& event) const;
    std::string applyRows(const std::string& rows, bool adds) const;

    KeyedFile& m_file;
    const RecordLayout& m_layout;
    const Summary m_summary;
    bool m_attached = false;
};

} // namespace runtime
